// Proves the compiled-in default window icon is the Windows icon's first image, pixel for pixel.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "generated/default_window_icon.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

bytes read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot open ") + path);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t le16(const bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at) | (b.at(at + 1) << 8));
}
std::uint32_t le32(const bytes& b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }
std::uint32_t be32(const bytes& b, std::size_t at) {
  return (static_cast<std::uint32_t>(b.at(at)) << 24) | (b.at(at + 1) << 16) | (b.at(at + 2) << 8) |
         b.at(at + 3);
}

struct ico_entry {
  int width = 0;  // the directory's 0 already turned into 256
  int height = 0;
  std::uint32_t planes = 0;
  std::uint32_t bit_count = 0;
  bytes payload;
};

std::vector<ico_entry> read_ico(const bytes& file) {
  if (le16(file, 0) != 0 || le16(file, 2) != 1) throw std::runtime_error("not an ICO file");
  std::vector<ico_entry> entries(le16(file, 4));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = 6 + 16 * i;
    auto& e = entries[i];
    e.width = file.at(at) == 0 ? 256 : file.at(at);
    e.height = file.at(at + 1) == 0 ? 256 : file.at(at + 1);
    e.planes = le16(file, at + 4);
    e.bit_count = le16(file, at + 6);
    const std::uint32_t length = le32(file, at + 8);
    const std::uint32_t offset = le32(file, at + 12);
    if (std::size_t{offset} + length > file.size()) throw std::runtime_error("entry past the end");
    e.payload.assign(file.begin() + offset, file.begin() + offset + length);
  }
  return entries;
}

constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

struct png_header {
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = 0, interlace = 0;
};

bool is_png(const bytes& data) {
  return data.size() >= 8 && std::equal(png_signature.begin(), png_signature.end(), data.begin());
}

// Walks the chunks; collects IHDR and the concatenated IDAT stream.
png_header read_png_chunks(const bytes& png, bytes* idat) {
  if (!is_png(png)) throw std::runtime_error("missing PNG signature");
  png_header h;
  bool have_header = false;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = be32(png, at);
    const std::string_view type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    const std::size_t body = at + 8;
    if (body + length + 4 > png.size()) throw std::runtime_error("PNG chunk past the end");
    if (type == "IHDR") {
      h.width = be32(png, body);
      h.height = be32(png, body + 4);
      h.bit_depth = png.at(body + 8);
      h.colour_type = png.at(body + 9);
      h.interlace = png.at(body + 12);
      have_header = true;
    } else if (type == "IDAT" && idat != nullptr) {
      idat->insert(idat->end(), png.begin() + body, png.begin() + body + length);
    } else if (type == "IEND") {
      break;
    }
    at = body + length + 4;
  }
  if (!have_header) throw std::runtime_error("PNG without IHDR");
  return h;
}

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Full decode of an 8-bit RGBA, non-interlaced PNG: inflate, then undo each row's filter.
bytes decode_rgba(const bytes& png, png_header* header_out) {
  bytes idat;
  const png_header h = read_png_chunks(png, &idat);
  if (h.bit_depth != 8 || h.colour_type != 6 || h.interlace != 0) {
    throw std::runtime_error("expected 8-bit non-interlaced RGBA");
  }
  const std::size_t stride = std::size_t{h.width} * 4;
  bytes raw(h.height * (stride + 1));
  uLongf raw_length = raw.size();
  if (uncompress(raw.data(), &raw_length, idat.data(), idat.size()) != Z_OK ||
      raw_length != raw.size()) {
    throw std::runtime_error("PNG image data does not inflate to the expected size");
  }
  bytes pixels(h.height * stride);
  for (std::size_t y = 0; y < h.height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* row = &pixels[y * stride];
    const std::uint8_t* up = y > 0 ? &pixels[(y - 1) * stride] : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= 4 ? row[i - 4] : 0;
      const int b = up != nullptr ? up[i] : 0;
      const int c = (up != nullptr && i >= 4) ? up[i - 4] : 0;
      int predictor = 0;
      switch (filter) {
        case 0:
          predictor = 0;
          break;
        case 1:
          predictor = a;
          break;
        case 2:
          predictor = b;
          break;
        case 3:
          predictor = (a + b) / 2;
          break;
        case 4:
          predictor = paeth(a, b, c);
          break;
        default:
          throw std::runtime_error("unknown PNG filter type");
      }
      row[i] = static_cast<std::uint8_t>(in[i] + predictor);
    }
  }
  if (header_out != nullptr) *header_out = h;
  return pixels;
}

const std::vector<ico_entry>& icon_file_entries() {
  static const std::vector<ico_entry> entries = read_ico(read_file(MIREL_ICON_ICO_PATH));
  return entries;
}

TEST(default_window_icon, equals_the_first_image_of_the_windows_icon_pixel_for_pixel) {
  using mirel::generated::default_window_icon_rgba;
  using mirel::generated::default_window_icon_size;
  ASSERT_EQ(default_window_icon_size, 32);
  ASSERT_EQ(default_window_icon_rgba.size(), 4096u);

  const auto& entries = icon_file_entries();
  ASSERT_FALSE(entries.empty());
  png_header header;
  const bytes expected = decode_rgba(entries.front().payload, &header);
  ASSERT_EQ(header.width, 32u);
  ASSERT_EQ(header.height, 32u);
  ASSERT_EQ(expected.size(), default_window_icon_rgba.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Stop at the first difference: one pixel's position says more than 4096 failures.
    ASSERT_EQ(int{default_window_icon_rgba[i]}, int{expected[i]})
        << "pixel x=" << (i / 4) % 32 << " y=" << i / 128 << " channel "
        << "RGBA"[i % 4];
  }
}

TEST(default_window_icon, is_fully_opaque) {
  const auto& rgba = mirel::generated::default_window_icon_rgba;
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    ASSERT_EQ(int{rgba[i]}, 255) << "pixel x=" << (i / 4) % 32 << " y=" << i / 128;
  }
}

TEST(default_window_icon, is_not_a_flat_colour) {
  // A blank or single-colour array would satisfy the opacity check on its own.
  const auto& rgba = mirel::generated::default_window_icon_rgba;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    if (!std::equal(rgba.begin() + i, rgba.begin() + i + 4, rgba.begin())) ++differing;
  }
  EXPECT_GT(differing, 100u);
}

struct icon_entry_case {
  std::string_view name;
  int size;
};
constexpr icon_entry_case icon_entry_cases[] = {
    {"first: 32, the window icon", 32},
    {"second: 16", 16},
    {"third: 24", 24},
    {"fourth: 48", 48},
    {"fifth: 64", 64},
    {"sixth: 256", 256},
};

TEST(windows_icon_file, holds_six_png_rgba_images_in_order) {
  const auto& entries = icon_file_entries();
  ASSERT_EQ(entries.size(), std::size(icon_entry_cases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& c = icon_entry_cases[i];
    const auto& e = entries[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e.width, c.size);
    EXPECT_EQ(e.height, c.size);
    EXPECT_EQ(e.planes, 1u);
    EXPECT_EQ(e.bit_count, 32u);
    ASSERT_TRUE(is_png(e.payload));
    const png_header h = read_png_chunks(e.payload, nullptr);
    EXPECT_EQ(h.width, static_cast<std::uint32_t>(c.size));
    EXPECT_EQ(h.height, static_cast<std::uint32_t>(c.size));
    EXPECT_EQ(h.bit_depth, 8);
    EXPECT_EQ(h.colour_type, 6) << "colour type 6 is RGBA";
    // Every image must decode, not just carry a plausible header.
    EXPECT_NO_THROW(decode_rgba(e.payload, nullptr));
  }
}

}  // namespace
