#!/usr/bin/env python3
"""Draws the tray's images beside this script: the program icon 107 (an icon
file of 14 sizes, each a PNG image) and the tray menu's background 2517.
Run it again after changing a drawing; the files are committed."""

import os
import struct

from make_shell_images import HERE, Canvas

ICON_SIDES = (16, 20, 24, 30, 32, 36, 40, 48, 60, 64, 72, 96, 128, 256)
BLUE = (32, 129, 235, 255)
WHITE = (255, 255, 255, 255)


def icon_image(side):
    img = Canvas(side, side)
    img.round_rect(0, 0, side, side, max(2, side // 5), BLUE)
    # A white ring open to the right, the program's letter.
    c, r_out, r_in = (side - 1) / 2, side * 0.34, side * 0.20
    for y in range(side):
        for x in range(side):
            d2 = (x - c) ** 2 + (y - c) ** 2
            if r_in ** 2 <= d2 <= r_out ** 2 and not (x > c and abs(y - c) < side * 0.12):
                img.put(x, y, WHITE)
    return img.png()


def icon_file(name):
    images = [icon_image(s) for s in ICON_SIDES]
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for side, data in zip(ICON_SIDES, images):
        entries += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(head + entries + b"".join(images))


def main():
    icon_file("107.ico")
    menu = Canvas(143, 66)
    menu.frame(0, 0, 143, 66, 4, (220, 220, 220, 255), WHITE)
    menu.save("2517.png")


if __name__ == "__main__":
    main()
