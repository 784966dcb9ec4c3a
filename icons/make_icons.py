#!/usr/bin/python3
"""Derives the five files of the icon set from icons/source.png (run by hand; outputs are committed).

Usage: /usr/bin/python3 icons/make_icons.py [--check]

With --check nothing is written: the script exits 1 if any committed file differs from what it
would write, so a hand-edited output cannot drift from the source artwork unnoticed.

Standard library only (zlib + struct), so it runs on any machine with Debian's python3.
"""

import argparse
import array
import os
import struct
import sys
import zlib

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
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


# ---------------------------------------------------------------- PNG


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _filter_row(kind, row, prev, bpp):
    out = bytearray(len(row))
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if kind == 0:
            pred = 0
        elif kind == 1:
            pred = a
        elif kind == 2:
            pred = b
        elif kind == 3:
            pred = (a + b) >> 1
        else:
            pred = _paeth(a, b, c)
        out[i] = (x - pred) & 0xFF
    return out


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
            # Smallest sum of bytes taken as signed: the usual heuristic for deflate-friendliness.
            cost = sum(v if v < 128 else 256 - v for v in candidate)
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
    if data[:8] != PNG_SIGNATURE:
        raise ValueError("not a PNG file")
    pos, idat, header = 8, bytearray(), None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        body = data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError("PNG without IHDR")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("only non-interlaced 8-bit RGB/RGBA PNGs are supported")
    bpp = 4 if colour == 6 else 3
    stride = width * bpp
    raw = zlib.decompress(bytes(idat))
    prev = bytearray(stride)
    pixels = bytearray()
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 0:
                pred = 0
            elif kind == 1:
                pred = a
            elif kind == 2:
                pred = b
            elif kind == 3:
                pred = (a + b) >> 1
            elif kind == 4:
                pred = _paeth(a, b, c)
            else:
                raise ValueError(f"bad filter type {kind} in row {y}")
            row[i] = (row[i] + pred) & 0xFF
        pixels += row
        prev = row
    if colour == 2:
        rgba = bytearray()
        for i in range(0, len(pixels), 3):
            rgba += pixels[i : i + 3] + b"\xff"
        pixels = rgba
    return width, height, bytes(pixels)


# ---------------------------------------------------------------- resampling

# Averaging happens in linear light on premultiplied colour; averaging sRGB codes directly
# darkens anti-aliased edges, most visibly at 16 and 24 pixels.
_TO_LINEAR = [((c / 255) / 12.92) if c <= 10 else (((c / 255) + 0.055) / 1.055) ** 2.4 for c in range(256)]


def _to_srgb_code(linear):
    linear = min(max(linear, 0.0), 1.0)
    s = linear * 12.92 if linear <= 0.0031308 else 1.055 * linear ** (1 / 2.4) - 0.055
    return int(round(s * 255))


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
    """Premultiplied linear-light planes of an RGBA image, ready for area averaging."""

    def __init__(self, width, height, rgba):
        self.width, self.height = width, height
        self.planes = [array.array("d", bytes(8 * width * height)) for _ in range(4)]
        r, g, b, a = self.planes
        for p in range(width * height):
            alpha = rgba[4 * p + 3] / 255
            r[p] = _TO_LINEAR[rgba[4 * p]] * alpha
            g[p] = _TO_LINEAR[rgba[4 * p + 1]] * alpha
            b[p] = _TO_LINEAR[rgba[4 * p + 2]] * alpha
            a[p] = alpha

    def downscale(self, size):
        """Box-filters to size x size: every source pixel counts by the area it covers."""
        if size > self.width or size > self.height:
            raise ValueError("only downscaling is supported")
        cols = _area_weights(self.width, size)
        rows = _area_weights(self.height, size)
        w = self.width
        horizontal = []
        for plane in self.planes:
            out = array.array("d", bytes(8 * size * self.height))
            for y in range(self.height):
                base = y * w
                for x, taps in enumerate(cols):
                    out[y * size + x] = sum(plane[base + j] * wt for j, wt in taps)
            horizontal.append(out)
        result = bytearray(size * size * 4)
        for y, taps in enumerate(rows):
            for x in range(size):
                r, g, b, a = (sum(h[j * size + x] * wt for j, wt in taps) for h in horizontal)
                p = 4 * (y * size + x)
                alpha = min(max(a, 0.0), 1.0)
                result[p + 3] = int(round(alpha * 255))
                if result[p + 3]:
                    result[p] = _to_srgb_code(r / alpha)
                    result[p + 1] = _to_srgb_code(g / alpha)
                    result[p + 2] = _to_srgb_code(b / alpha)
        return bytes(result)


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
    source = linear_image(width, height, rgba)
    sizes = sorted({*ICO_SIZES, 128, *(s for _, s in ICNS_ENTRIES)})
    scaled = {s: (rgba if s == width else source.downscale(s)) for s in sizes}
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
