#!/usr/bin/env python3
"""Draws the shell's own images (message boxes, prompt, title buttons, the
environment chooser, the rich-edit menu) as RGBA PNG files beside this script.
Run it again after changing a drawing; the PNG files are committed."""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(fill) for _ in range(w * h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = list(c)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.put(x, y, c)

    def round_rect(self, x0, y0, x1, y1, r, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                cx = min(max(x, x0 + r), x1 - 1 - r)
                cy = min(max(y, y0 + r), y1 - 1 - r)
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, r, c, fill):
        self.round_rect(x0, y0, x1, y1, r, c)
        self.round_rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, max(0, r - 1), fill)

    def line(self, x0, y0, x1, y1, c, width=1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = round(x0 + (x1 - x0) * i / steps)
            y = round(y0 + (y1 - y0) * i / steps)
            for dx in range(width):
                for dy in range(width):
                    self.put(x + dx, y + dy, c)

    def save(self, name):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(self.png())

    def png(self):
        raw = b"".join(b"\0" + bytes(v for p in self.px[y * self.w:(y + 1) * self.w] for v in p)
                       for y in range(self.h))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
        return png


WHITE = (255, 255, 255, 255)
BLUE = (32, 129, 235, 255)
RED = (222, 53, 61, 255)
GREY = (120, 120, 120, 255)


def shade(c, k):
    return tuple(min(255, max(0, int(v * k))) for v in c[:3]) + (c[3],)


def shadow(name, w, h, inset, fill=None):
    img = Canvas(w, h)
    for y in range(h):
        for x in range(w):
            d = min(x, y, w - 1 - x, h - 1 - y)
            if d >= inset and fill:
                img.put(x, y, fill)
                continue
            a = 60 if d >= inset else int(60 * (d + 1) / inset)
            img.put(x, y, (0, 0, 0, a))
    img.save(name)


def button(name, w, h, fill, border=None):
    img = Canvas(w, h)
    if border:
        img.frame(0, 0, w, h, 4, border, fill)
    else:
        img.round_rect(0, 0, w, h, 4, fill)
    img.save(name)


def cross(name, size, c):
    img = Canvas(size, size)
    img.line(1, 1, size - 2, size - 2, c, 2)
    img.line(size - 2, 1, 1, size - 2, c, 2)
    img.save(name)


def main():
    # Message boxes.
    # A white card in its shadow: under a message box's body, and the login window's background.
    shadow("2515.png", 557, 433, 8, WHITE)
    body = Canvas(481, 200, WHITE)
    body.save("2129.png")
    title = Canvas(480, 40, (245, 246, 247, 255))
    title.rect(0, 39, 480, 40, (226, 228, 230, 255))
    title.save("2130.png")
    cross("2005.png", 13, GREY)
    cross("2010.png", 13, RED)
    for ident, k in ((2120, 1.0), (2122, 1.12), (2121, 0.85)):
        button("%d.png" % ident, 103, 32, shade(BLUE, k))
    for ident, fill in ((2123, WHITE), (2125, (240, 244, 250, 255)), (2124, (225, 230, 238, 255))):
        button("%d.png" % ident, 72, 32, fill, (200, 200, 200, 255))
    for ident, k in ((2126, 1.0), (2128, 1.1), (2127, 0.85)):
        button("%d.png" % ident, 115, 35, shade(RED, k))
    prompt = Canvas(300, 55)
    prompt.round_rect(0, 0, 300, 55, 8, (0, 0, 0, 178))
    prompt.save("2382.png")
    box = Canvas(13, 13)
    box.frame(0, 0, 13, 13, 2, (153, 153, 153, 255), WHITE)
    box.save("4608.png")
    box = Canvas(13, 13)
    box.round_rect(0, 0, 13, 13, 2, BLUE)
    box.line(3, 6, 5, 9, WHITE, 2)
    box.line(5, 9, 10, 3, WHITE, 2)
    box.save("4609.png")
    # Title-bar buttons.
    for ident, c in ((2001, GREY), (2006, shade(GREY, 0.6))):
        img = Canvas(16, 14)
        for y in (2, 6, 10):
            img.rect(1, y, 15, y + 2, c)
        img.save("%d.png" % ident)
    img = Canvas(13, 13)
    img.rect(1, 6, 12, 8, GREY)
    img.save("2002.png")
    for ident, c in ((2003, GREY), (2008, shade(GREY, 0.6))):
        img = Canvas(15, 14)
        img.frame(4, 0, 15, 10, 0, c, (0, 0, 0, 0))
        img.frame(0, 4, 11, 14, 0, c, WHITE)
        img.save("%d.png" % ident)
    for ident, c in ((2004, GREY), (2009, shade(GREY, 0.6))):
        img = Canvas(13, 13)
        img.frame(0, 0, 13, 13, 0, c, (0, 0, 0, 0))
        img.rect(0, 0, 13, 2, c)
        img.save("%d.png" % ident)
    img = Canvas(14, 12)
    img.line(3, 2, 7, 7, GREY, 2)
    img.line(7, 7, 11, 2, GREY, 2)
    img.save("150.png")
    # The rich edit's menu.
    menu = Canvas(110, 40)
    menu.frame(0, 0, 110, 40, 4, (210, 210, 210, 255), WHITE)
    menu.save("1910.png")
    # The environment chooser.
    chooser = Canvas(200, 140)
    chooser.frame(0, 0, 200, 140, 6, (190, 200, 214, 255), (238, 243, 250, 255))
    chooser.save("2273.png")
    for ident, fill in ((2085, WHITE), (2087, (222, 236, 253, 255)), (2086, (190, 215, 248, 255))):
        button("%d.png" % ident, 120, 35, fill, BLUE)


if __name__ == "__main__":
    main()
