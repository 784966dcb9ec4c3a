// The window's icon from RGBA pixels.
#include "platform/win32/icon.hpp"

#include <cstdint>
#include <vector>

namespace mirel::win32 {

unique_icon make_icon(const toolkit::window_icon& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != icon.width * icon.height * 4u)
    return {};
  // 32-bit colour rows from the top with the alpha channel, which Windows reads as the icon's
  // transparency; the monochrome mask is then all zero.
  std::vector<std::uint8_t> bgra(icon.rgba.size());
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    bgra[i + 0] = icon.rgba[i + 2];
    bgra[i + 1] = icon.rgba[i + 1];
    bgra[i + 2] = icon.rgba[i + 0];
    bgra[i + 3] = icon.rgba[i + 3];
  }
  const int w = static_cast<int>(icon.width), h = static_cast<int>(icon.height);
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>((w + 15) / 16 * 2 * h), 0);
  // The icon keeps copies of the bitmaps: ours go when this returns.
  const unique_bitmap color(::CreateBitmap(w, h, 1, 32, bgra.data()));
  const unique_bitmap mask(::CreateBitmap(w, h, 1, 1, zeros.data()));
  if (!color || !mask) return {};
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color.get();
  info.hbmMask = mask.get();
  return unique_icon(::CreateIconIndirect(&info));
}

}  // namespace mirel::win32
