#!/usr/bin/python3
"""Derives the five files of the icon set from icons/source.png (run by hand; outputs are committed).

Usage: /usr/bin/python3 icons/make_icons.py [--check]

With --check nothing is written: the script exits 1 if any committed file differs from what it
would write, so a hand-edited output cannot drift from the source artwork unnoticed.

Standard library only (zlib + struct), so it runs on any machine with Debian's python3.
"""

import argparse
import bisect
import functools
import itertools
import operator
import os
import struct
import sys
import zlib

from decode_ico import PNG_SIGNATURE, paeth, read_png_chunks, unfilter_scanlines

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "source.png")

# The Windows icon's first image becomes the compiled-in default window icon, so 32 comes first.
ICO_SIZES = (32, 16, 24, 48, 64, 256)
# (OSType, pixel size): the PNG-capable ICNS element types, standard and Retina.
ICNS_ENTRIES = (
    (b"icp4", 16),
    (b"icp5", 32),
    (b"ic11", 32),
    (b"icp6", 64),
    (b"ic12", 64),
    (b"ic07", 128),
    (b"ic13", 256),
    (b"ic08", 256),
    (b"ic14", 512),
    (b"ic09", 512),
)


# ---------------------------------------------------------------- PNG


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


# Index with a difference in -255..255 to get it modulo 256 (negative indexes wrap around).
_MOD256 = list(range(256))
# The usual filter heuristic: the smallest sum of residuals read as signed bytes.
_SIGNED_COST = [v if v < 128 else 256 - v for v in range(256)]


def _filter_row(kind, row, prev, bpp):
    """The residuals of one row under PNG filter `kind` (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth)."""
    left = bytes(bpp) + row[:-bpp]
    if kind == 0:
        return bytes(row)
    if kind == 1:
        predictor = left
    elif kind == 2:
        predictor = prev
    elif kind == 3:
        predictor = map(operator.rshift, map(operator.add, left, prev), itertools.repeat(1))
    else:
        predictor = map(paeth, left, prev, bytes(bpp) + prev[:-bpp])
    return bytes(map(_MOD256.__getitem__, map(operator.sub, row, predictor)))


def write_png(width, height, rgba):
    """Encodes 8-bit RGBA rows (top first) as a PNG, choosing each row's filter adaptively."""
    stride = width * 4
    prev = bytes(stride)
    raw = bytearray()
    for y in range(height):
        row = rgba[y * stride : (y + 1) * stride]
        best = None
        for kind in range(5):
            candidate = _filter_row(kind, row, prev, 4)
            cost = sum(map(_SIGNED_COST.__getitem__, candidate))
            if best is None or cost < best[0]:
                best = (cost, kind, candidate)
        raw.append(best[1])
        raw += best[2]
        prev = row
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (
        PNG_SIGNATURE
        + _chunk(b"IHDR", ihdr)
        + _chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        + _chunk(b"IEND", b"")
    )


def read_png(data):
    """Decodes a non-interlaced 8-bit RGB or RGBA PNG into (width, height, RGBA bytes)."""
    header, idat = read_png_chunks(data)
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("only non-interlaced 8-bit RGB/RGBA PNGs are supported")
    bpp = 4 if colour == 6 else 3
    pixels = unfilter_scanlines(zlib.decompress(bytes(idat)), height, width * bpp, bpp)
    if colour == 2:
        rgba = bytearray()
        for i in range(0, len(pixels), 3):
            rgba += pixels[i : i + 3] + b"\xff"
        pixels = rgba
    return width, height, bytes(pixels)


# ---------------------------------------------------------------- resampling

# Averaging happens in linear light on premultiplied colour; averaging sRGB codes directly
# darkens anti-aliased edges, most visibly at 16 and 24 pixels. Loops run through map() over
# whole rows so that the check run in the test suite stays quick in plain Python.


def _srgb_to_linear(s):
    return s / 12.92 if s <= 0.04045 else ((s + 0.055) / 1.055) ** 2.4


_TO_LINEAR = [_srgb_to_linear(c / 255) for c in range(256)]
_ALPHA = [c / 255 for c in range(256)]
# Linear values at which the nearest sRGB code steps from k to k + 1.
_CODE_STEPS = [_srgb_to_linear((k + 0.5) / 255) for k in range(255)]
_to_code = functools.partial(bisect.bisect_right, _CODE_STEPS)
_ALPHA_STEPS = [(k + 0.5) / 255 for k in range(255)]
_to_alpha_code = functools.partial(bisect.bisect_right, _ALPHA_STEPS)


def _area_weights(src, dst):
    """For each destination cell, the source cells it covers and the share each contributes."""
    scale = src / dst
    table = []
    for i in range(dst):
        lo, hi = i * scale, (i + 1) * scale
        taps = []
        j = int(lo)
        while j < hi and j < src:
            overlap = min(hi, j + 1) - max(lo, j)
            if overlap > 1e-12:
                taps.append((j, overlap / scale))
            j += 1
        table.append(taps)
    return table


class linear_image:
    """Premultiplied linear-light planes (R, G, B, A lists of floats) of a square image."""

    def __init__(self, size, planes):
        self.size, self.planes = size, planes

    @classmethod
    def from_rgba(cls, size, rgba):
        alpha = list(map(_ALPHA.__getitem__, rgba[3::4]))
        planes = [
            list(map(operator.mul, map(_TO_LINEAR.__getitem__, rgba[c::4]), alpha)) for c in range(3)
        ]
        return cls(size, planes + [alpha])

    def halve(self):
        """Exact 2 x 2 box average: each output pixel is the mean of the four it covers."""
        n, half = self.size, self.size // 2
        if n % 2:
            raise ValueError("halving needs an even size")
        out = []
        for plane in self.planes:
            pairs = list(map(operator.add, plane[0::2], plane[1::2]))  # rows now half as wide
            rows = []
            for y in range(half):
                top = pairs[2 * y * half : (2 * y + 1) * half]
                bottom = pairs[(2 * y + 1) * half : (2 * y + 2) * half]
                rows.extend(map(operator.mul, map(operator.add, top, bottom), itertools.repeat(0.25)))
            out.append(rows)
        return linear_image(half, out)

    def area_average(self, size):
        """Box filter to any smaller size: each source pixel counts by the area it covers."""
        n = self.size
        taps = _area_weights(n, size)
        out = []
        for plane in self.planes:
            horizontal = []
            for y in range(n):
                row = plane[y * n : (y + 1) * n]
                horizontal.extend(sum(row[j] * w for j, w in t) for t in taps)
            vertical = [0.0] * (size * size)
            for y, t in enumerate(taps):
                for j, w in t:
                    src = horizontal[j * size : (j + 1) * size]
                    dst = vertical[y * size : (y + 1) * size]
                    weighted = map(operator.mul, src, itertools.repeat(w))
                    vertical[y * size : (y + 1) * size] = map(operator.add, dst, weighted)
            out.append(vertical)
        return linear_image(size, out)

    def to_rgba(self):
        r, g, b, a = self.planes
        alpha = list(map(min, map(max, a, itertools.repeat(0.0)), itertools.repeat(1.0)))
        divisor = list(map(max, alpha, itertools.repeat(1e-12)))  # colour is 0 wherever alpha is
        result = bytearray(4 * self.size * self.size)
        for c, plane in enumerate((r, g, b)):
            result[c::4] = bytes(map(_to_code, map(operator.truediv, plane, divisor)))
        result[3::4] = bytes(map(_to_alpha_code, alpha))
        return bytes(result)


def downscale_all(size, rgba, sizes):
    """Every requested size of a square image. Power-of-two steps are exact area averages of the
    source, by repeated 2 x 2 boxes; other sizes are area-averaged from the smallest such level at
    least four times their size, where the sub-pixel error of the shortcut is invisible."""
    levels = {size: linear_image.from_rgba(size, rgba)}
    level = levels[size]
    while level.size % 2 == 0 and level.size // 2 >= min(sizes):
        level = level.halve()
        levels[level.size] = level
    out = {}
    for s in sizes:
        if s == size:
            out[s] = rgba
        elif s in levels:
            out[s] = levels[s].to_rgba()
        else:
            base = min((n for n in levels if n >= 4 * s), default=size)
            out[s] = levels[base].area_average(s).to_rgba()
    return out


# ---------------------------------------------------------------- containers


def make_ico(pngs):
    """ICO with PNG-compressed 32-bit entries in the given order; pngs is [(size, png bytes)]."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = len(header) + 16 * len(pngs)
    directory, payload = b"", b""
    for size, png in pngs:
        dim = 0 if size == 256 else size  # a zero byte means 256 in an ICO directory
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
        payload += png
    return header + directory + payload


def make_icns(entries):
    """Apple icon image with PNG elements; entries is [(OSType, png bytes)]."""
    body = b"".join(kind + struct.pack(">I", 8 + len(png)) + png for kind, png in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def build_outputs():
    with open(SOURCE, "rb") as f:
        width, height, rgba = read_png(f.read())
    if width != height or width < 512:
        raise SystemExit(f"source.png must be square and at least 512 pixels, got {width}x{height}")
    sizes = sorted({*ICO_SIZES, 128, *(s for _, s in ICNS_ENTRIES)})
    scaled = downscale_all(width, rgba, sizes)
    if any(scaled[32][i] != 255 for i in range(3, len(scaled[32]), 4)):
        raise SystemExit("the 32x32 image must be fully opaque: it is the default window icon")
    png = {s: write_png(s, s, scaled[s]) for s in sizes}
    return {
        "32x32.png": png[32],
        "128x128.png": png[128],
        "128x128@2x.png": png[256],
        "icon.icns": make_icns([(kind, png[s]) for kind, s in ICNS_ENTRIES]),
        "icon.ico": make_ico([(s, png[s]) for s in ICO_SIZES]),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with the committed files")
    args = parser.parse_args()
    outputs = build_outputs()
    stale = []
    for name, data in outputs.items():
        path = os.path.join(HERE, name)
        if args.check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except FileNotFoundError:
                stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("out of date with source.png: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
