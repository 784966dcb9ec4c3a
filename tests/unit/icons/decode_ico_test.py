#!/usr/bin/python3
"""The build's icon decoder refuses icon files that would give the window a wrong icon."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

ICONS = os.environ.get("MIREL_ICONS_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "icons")
sys.path.insert(0, ICONS)
from make_icons import make_ico, write_png  # noqa: E402

OPAQUE_32 = bytes([40, 120, 110, 255]) * 32 * 32


def with_pixel(rgba, index, value):
    out = bytearray(rgba)
    out[index] = value
    return bytes(out)


def rgb_png(size):
    """A valid PNG of colour type 2 (no alpha channel)."""
    raw = b"".join(b"\x00" + bytes([10, 20, 30]) * size for _ in range(size))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def bmp_entry_ico():
    """An ICO whose first image is a classic DIB rather than a PNG."""
    dib = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 32, 0, 0, 0, 0, 0, 0) + OPAQUE_32 + bytes(128)
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(dib), 22) + dib


CASES = [
    # (name, ico bytes, expected exit status, text the error must contain)
    ("32x32 opaque first image is accepted", make_ico([(32, write_png(32, 32, OPAQUE_32))]), 0, ""),
    ("16x16 first image", make_ico([(16, write_png(16, 16, OPAQUE_32[: 16 * 16 * 4])),
                                    (32, write_png(32, 32, OPAQUE_32))]), 1, "16x16"),
    ("one pixel with alpha 254", make_ico([(32, write_png(32, 32, with_pixel(OPAQUE_32, 4 * 70 + 3, 254)))]),
     1, "x=6, y=2"),
    ("fully transparent corner", make_ico([(32, write_png(32, 32, with_pixel(OPAQUE_32, 3, 0)))]), 1,
     "not fully opaque"),
    ("first image is a DIB, not a PNG", bmp_entry_ico(), 1, "not PNG"),
    ("PNG without alpha channel", make_ico([(32, rgb_png(32))]), 1, "8-bit RGBA"),
    ("directory says 32 but PNG is 48", make_ico([(32, write_png(48, 48, bytes([1, 2, 3, 255]) * 48 * 48))]),
     1, "48x48"),
    ("not an icon file", b"GIF89a" + bytes(40), 1, "not an icon file"),
]


class decode_ico_test(unittest.TestCase):
    def test_each_case(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name, data, status, message in CASES:
                with self.subTest(name):
                    ico = os.path.join(tmp, "icon.ico")
                    with open(ico, "wb") as f:
                        f.write(data)
                    hpp = os.path.join(tmp, "generated", "default_window_icon.hpp")
                    cpp = os.path.join(tmp, "default_window_icon.cpp")
                    result = subprocess.run(
                        [sys.executable, os.path.join(ICONS, "decode_ico.py"), ico, hpp, cpp],
                        capture_output=True, text=True, check=False)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertIn(message, result.stderr)

    def test_pixels_are_written_in_row_order(self):
        # Distinct values per pixel so a transposed or flipped copy cannot pass.
        rgba = b"".join(bytes([x * 7 % 256, y * 7 % 256, (x + y) % 256, 255])
                        for y in range(32) for x in range(32))
        with tempfile.TemporaryDirectory() as tmp:
            ico = os.path.join(tmp, "icon.ico")
            with open(ico, "wb") as f:
                f.write(make_ico([(32, write_png(32, 32, rgba))]))
            cpp = os.path.join(tmp, "out.cpp")
            subprocess.run([sys.executable, os.path.join(ICONS, "decode_ico.py"), ico,
                            os.path.join(tmp, "out.hpp"), cpp], check=True)
            with open(cpp) as f:
                body = f.read().split("= {", 1)[1].split("};", 1)[0]
            values = bytes(int(v, 16) for v in body.replace(",", " ").split())
            self.assertEqual(values, rgba)


if __name__ == "__main__":
    unittest.main()
