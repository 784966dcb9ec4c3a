// Proves the compiled-in default window icon is the Windows icon's first image, pixel for pixel.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "generated/default_window_icon.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

// Binary mode keeps the bytes as they are; text mode on Windows would translate line endings and
// damage the image data.
bytes read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot open ") + path);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// at() makes a read past the end throw instead of returning stray memory. The low byte comes
// first, so 0x20 0x00 gives 32.
std::uint32_t le16(const bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at) | (b.at(at + 1) << 8));
}
// le16 returns an unsigned 32-bit value, so shifting the upper half by 16 cannot overflow a signed
// int.
std::uint32_t le32(const bytes& b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

struct ico_entry {
  int width = 0;  // the directory's 0 already turned into 256
  int height = 0;
  std::uint32_t planes = 0;
  std::uint32_t bit_count = 0;
  bytes payload;
};

// Reads the directory and copies out each image, keeping the directory's order, on which the tests
// for the first image and for the six sizes depend. A truncated file throws from at().
std::vector<ico_entry> read_ico(const bytes& file) {
  if (le16(file, 0) != 0 || le16(file, 2) != 1) throw std::runtime_error("not an ICO file");
  std::vector<ico_entry> entries(le16(file, 4));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The header takes 6 bytes and each directory entry 16, so the third entry (i = 2) starts at
    // byte 38.
    const std::size_t at = 6 + 16 * i;
    auto& e = entries[i];
    // The size is stored in a single byte, which cannot hold 256, so the format writes 0 for it.
    e.width = file.at(at) == 0 ? 256 : file.at(at);
    e.height = file.at(at + 1) == 0 ? 256 : file.at(at + 1);
    e.planes = le16(file, at + 4);
    e.bit_count = le16(file, at + 6);
    const std::uint32_t length = le32(file, at + 8);
    const std::uint32_t offset = le32(file, at + 12);
    // The offset is widened before the addition. In 32 bits, 0xFFFFFFF0 + 0x20 would wrap to 0x10
    // and pass the check, and the copy below would then read outside the file.
    if (std::size_t{offset} + length > file.size()) throw std::runtime_error("entry past the end");
    e.payload.assign(file.begin() + offset, file.begin() + offset + length);
  }
  return entries;
}

constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The size test comes first because std::equal reads eight bytes from data without knowing where
// it ends.
bool is_png(const bytes& data) {
  return data.size() >= 8 && std::equal(png_signature.begin(), png_signature.end(), data.begin());
}

struct decoded_png {
  std::uint32_t width = 0, height = 0;
  png_uint_32 stored_format = 0;  // the file's own layout, PNG_FORMAT_*
  bytes rgba;                     // 8 bits per channel, rows from the top
};

// Decodes with libpng's simplified reader; the reader's state is freed however the read ends.
decoded_png decode_png(const bytes& data) {
  struct reader {
    png_image image{};
    // libpng checks the version field when a read begins, so it has to be set beforehand; the rest
    // of the structure starts zeroed.
    reader() { image.version = PNG_IMAGE_VERSION; }
    ~reader() { png_image_free(&image); }
    // A copy would share the reader's state, and both destructors would free it.
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;
  } r;
  if (!png_image_begin_read_from_memory(&r.image, data.data(), data.size()))
    throw std::runtime_error(std::string("PNG: ") + r.image.message);
  // The stored format is saved now because the next line overwrites that field with the requested
  // output layout.
  decoded_png out{r.image.width, r.image.height, r.image.format, {}};
  r.image.format = PNG_FORMAT_RGBA;
  // The size follows from the format just set: a 32 by 32 image needs 32 * 32 * 4 = 4096 bytes.
  out.rgba.resize(PNG_IMAGE_SIZE(r.image));
  // A stride of 0 asks for tightly packed rows. No background or colour map is needed, as the
  // output keeps its alpha channel and is not palette-based.
  if (!png_image_finish_read(&r.image, nullptr, out.rgba.data(), 0, nullptr))
    throw std::runtime_error(std::string("PNG: ") + r.image.message);
  return out;
}

// Reads and parses the icon once and shares the entries between tests; a failure throws and is
// tried again on the next call.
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
  const decoded_png first = decode_png(entries.front().payload);
  ASSERT_EQ(first.width, 32u);
  ASSERT_EQ(first.height, 32u);
  const bytes& expected = first.rgba;
  ASSERT_EQ(expected.size(), default_window_icon_rgba.size());
  // A byte index turns into a position with 4 bytes per pixel and 128 per row: i = 390 is x = 1, y
  // = 3, channel B.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Stop at the first difference: one pixel's position says more than 4096 failures.
    ASSERT_EQ(int{default_window_icon_rgba[i]}, int{expected[i]})
        << "pixel x=" << (i / 4) % 32 << " y=" << i / 128 << " channel "
        << "RGBA"[i % 4];
  }
}

TEST(default_window_icon, is_fully_opaque) {
  const auto& rgba = mirel::generated::default_window_icon_rgba;
  // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    ASSERT_EQ(int{rgba[i]}, 255) << "pixel x=" << (i / 4) % 32 << " y=" << i / 128;
  }
}

TEST(default_window_icon, is_not_a_flat_colour) {
  // A blank or single-colour array would satisfy the opacity check on its own.
  const auto& rgba = mirel::generated::default_window_icon_rgba;
  std::size_t differing = 0;
  // Each pixel is compared with the first one, so a single-colour image counts 0, and more than
  // 100 of the 1024 pixels have to differ.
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
  // The loop indexes icon_entry_cases by the entry's position, so the counts must match before it
  // starts.
  ASSERT_EQ(entries.size(), std::size(icon_entry_cases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& c = icon_entry_cases[i];
    const auto& e = entries[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e.width, c.size);
    EXPECT_EQ(e.height, c.size);
    EXPECT_EQ(e.planes, 1u);
    EXPECT_EQ(e.bit_count, 32u);
    // An ICO entry may also hold a bitmap without the PNG signature, so the kind is checked before
    // decoding.
    ASSERT_TRUE(is_png(e.payload));
    // Every image must decode, not just carry a plausible header.
    const decoded_png png = decode_png(e.payload);
    // The directory and the PNG header state the size separately, and both have to agree with the
    // case.
    EXPECT_EQ(png.width, static_cast<std::uint32_t>(c.size));
    EXPECT_EQ(png.height, static_cast<std::uint32_t>(c.size));
    EXPECT_EQ(png.stored_format, png_uint_32{PNG_FORMAT_RGBA}) << "8-bit RGBA, no palette";
  }
}

}  // namespace
