#!/usr/bin/python3
"""Draws icons/source.png, the one piece of artwork the icon set is derived from.

Usage: /usr/bin/python3 icons/draw_source.py   (then run make_icons.py)

The artwork is plain geometry: a full-bleed teal square with a soft diagonal shade and a cream
lower-case "m" built from three stems and two arches. Full bleed keeps every pixel opaque, which
the 32 x 32 window icon needs; the heavy stroke keeps the glyph legible at 16 pixels.
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_icons import write_png  # noqa: E402

SIZE = 1024
TOP_LEFT = (44, 140, 130)  # background shade at the top-left corner
BOTTOM_RIGHT = (20, 78, 86)  # and at the bottom-right corner
GLYPH = (247, 240, 225)

# Glyph geometry in source pixels: arch radius (centre line), stroke width, baseline, arch centres.
RADIUS = 150.0
STROKE = 118.0
LEFT = SIZE / 2 - 2 * RADIUS  # centre line of the first stem
BASELINE = 800.0
ARCH_CENTRE_Y = 232.0 + STROKE / 2 + RADIUS  # the arches' outer edge touches y = 232


def _clamp01(v):
    return min(max(v, 0.0), 1.0)


def _coverage(x, y):
    """Anti-aliased glyph coverage of the pixel centred at (x, y), one pixel of soft edge."""
    half = STROKE / 2
    best = 0.0
    # Stems: upright bars cut square at the baseline; the first rises flat to the arches' top.
    for i in range(3):
        sx = LEFT + 2 * RADIUS * i
        top = ARCH_CENTRE_Y if i else ARCH_CENTRE_Y - RADIUS - half
        best = max(best, _clamp01(half - abs(x - sx) + 0.5) * _clamp01(y - top + 0.5))
    # Arches: upper half rings joining stems 1-2 and 2-3.
    for i in range(2):
        cx = LEFT + RADIUS * (2 * i + 1)
        dx, dy = x - cx, y - ARCH_CENTRE_Y
        if dy <= 0:
            best = max(best, _clamp01(half - abs(math.hypot(dx, dy) - RADIUS) + 0.5))
    return best * _clamp01(BASELINE - y + 0.5)


def draw():
    pixels = bytearray(SIZE * SIZE * 4)
    span = 2.0 * (SIZE - 1)
    glyph_left, glyph_right = LEFT - STROKE, LEFT + 4 * RADIUS + STROKE
    glyph_top = ARCH_CENTRE_Y - RADIUS - STROKE
    for y in range(SIZE):
        cy = y + 0.5
        for x in range(SIZE):
            cx = x + 0.5
            t = (x + y) / span
            colour = [a + (b - a) * t for a, b in zip(TOP_LEFT, BOTTOM_RIGHT)]
            if glyph_left <= cx <= glyph_right and glyph_top <= cy <= BASELINE + 1:
                k = _coverage(cx, cy)
                if k:
                    colour = [c + (g - c) * k for c, g in zip(colour, GLYPH)]
            p = 4 * (y * SIZE + x)
            pixels[p : p + 4] = bytes([int(round(c)) for c in colour] + [255])
    return pixels


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "source.png")
    with open(path, "wb") as f:
        f.write(write_png(SIZE, SIZE, draw()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
