#!/usr/bin/python3
# Draws the window's small pictures (supersampled, then reduced). Run from this folder.
import math
from PIL import Image, ImageDraw

S = 8  # supersampling factor
RED = (229, 98, 82, 255)
BLUE = (61, 132, 221, 255)
GREY = (90, 90, 90, 255)
WHITE = (255, 255, 255, 255)
INK = (20, 20, 20, 255)


def canvas(w, h):
    im = Image.new('RGBA', (w * S, h * S), (0, 0, 0, 0))
    return im, ImageDraw.Draw(im)


def save(im, w, h, name):
    im.resize((w, h), Image.LANCZOS).save(name)


# btnAbout: an "i" in a blue disc.
im, d = canvas(24, 24)
d.ellipse([1 * S, 1 * S, 23 * S, 23 * S], fill=BLUE)
d.ellipse([10.5 * S, 5 * S, 13.5 * S, 8 * S], fill=WHITE)
d.rounded_rectangle([10.6 * S, 10 * S, 13.4 * S, 19 * S], radius=S, fill=WHITE)
save(im, 24, 24, 'about.png')

# imgReset: a circular arrow.
im, d = canvas(32, 32)
d.arc([5 * S, 5 * S, 27 * S, 27 * S], start=40, end=330, fill=RED, width=int(3.2 * S))
a = math.radians(330)
x, y = 16 + 11 * math.cos(a), 16 + 11 * math.sin(a)
d.polygon([((x - 5) * S, (y - 1) * S), ((x + 5) * S, (y - 1) * S), (x * S, (y + 6) * S)], fill=RED)
save(im, 32, 32, 'reset.png')

# images16 / images24: entry 0 a chevron down (show the summary), entry 1 a chevron up (hide it).
for size, pts_down, pts_up, width in ((16, [(3, 6), (8, 11), (13, 6)], [(3, 10), (8, 5), (13, 10)], 2.2),
                                      (24, [(5, 9), (12, 16), (19, 9)], [(5, 15), (12, 8), (19, 15)], 3)):
    for name, pts in (('show%d.png' % size, pts_down), ('hide%d.png' % size, pts_up)):
        im, d = canvas(size, size)
        d.line([(px * S, py * S) for px, py in pts], fill=GREY, width=int(width * S), joint='curve')
        save(im, size, size, name)

# The logo: an answer sheet with its two reference marks, row marks and bubbles.
im, d = canvas(64, 64)
d.rounded_rectangle([8 * S, 3 * S, 56 * S, 61 * S], radius=3 * S, fill=WHITE, outline=(120, 120, 120, 255), width=S)
d.rectangle([12 * S, 7 * S, 18 * S, 13 * S], fill=INK)
d.rectangle([46 * S, 7 * S, 52 * S, 13 * S], fill=INK)
for row in range(5):
    y = 20 + row * 8
    d.rectangle([12 * S, (y + 1) * S, 15 * S, (y + 3) * S], fill=INK)
    for col in range(4):
        x = 20 + col * 8
        d.ellipse([x * S, y * S, (x + 5) * S, (y + 4) * S], outline=BLUE, width=S,
                  fill=RED if col == (row * 3) % 4 else None)
save(im, 64, 64, 'logo.png')
im.resize((128, 128), Image.LANCZOS).save('logo128.png')
