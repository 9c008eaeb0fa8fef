#!/usr/bin/env python3
"""Draws the login window's images (fields, buttons, check boxes, icons, the
menus' backgrounds and the loading animation) beside this script. Run it
again after changing a drawing; the PNG and GIF files are committed. The
animation's frames are joined by ImageMagick's convert."""

import math
import os
import subprocess
import tempfile

from make_shell_images import Canvas, HERE, WHITE, BLUE, RED, GREY, shade

LINE = (209, 213, 217, 255)
LIGHT = (186, 186, 186, 255)
CLEAR = (0, 0, 0, 0)


def disc(img, cx, cy, r, c):
    for y in range(int(cy - r - 1), int(cy + r + 2)):
        for x in range(int(cx - r - 1), int(cx + r + 2)):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                img.put(x, y, c)


def ring(img, cx, cy, r, width, c):
    for y in range(int(cy - r - 1), int(cy + r + 2)):
        for x in range(int(cx - r - 1), int(cx + r + 2)):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if r - width <= d <= r:
                img.put(x, y, c)


def field(name, border):
    img = Canvas(294, 45)
    img.frame(0, 0, 294, 45, 4, border, WHITE)
    img.save(name)


def login_button(name, k):
    img = Canvas(294, 40)
    img.round_rect(0, 0, 294, 40, 4, shade(BLUE, k))
    img.save(name)


def person(name, c):
    img = Canvas(16, 16)
    disc(img, 8, 5, 3.2, c)
    img.round_rect(2, 10, 14, 16, 4, c)
    img.save(name)


def lock(name, c):
    img = Canvas(16, 16)
    ring(img, 8, 6, 4.5, 1.6, c)
    img.rect(2, 7, 14, 16, c)
    img.rect(7, 10, 9, 13, WHITE)
    img.save(name)


def meeting_id(name, c):
    img = Canvas(16, 16)
    for x in (5, 10):
        img.line(x, 2, x - 1, 14, c, 2)
    for y in (5, 10):
        img.line(1, y, 14, y, c, 2)
    img.save(name)


def badge(name, c):
    img = Canvas(16, 16)
    img.frame(1, 2, 15, 14, 2, c, WHITE)
    disc(img, 5.5, 7, 1.8, c)
    img.rect(9, 6, 13, 7, c)
    img.rect(9, 9, 13, 10, c)
    img.rect(3, 10, 8, 12, c)
    img.save(name)


def eye(name, c, open_):
    img = Canvas(20, 14)
    for x in range(20):
        h = 5.5 * math.sin(math.pi * x / 19)
        img.put(x, round(7 - h), c)
        img.put(x, round(7 + h), c)
    if open_:
        disc(img, 10, 7, 2.6, c)
    else:
        img.line(3, 12, 17, 2, c, 2)
    img.save(name)


def check(name, checked):
    img = Canvas(14, 14)
    if checked:
        img.round_rect(0, 0, 14, 14, 2, BLUE)
        img.line(3, 7, 5, 10, WHITE, 2)
        img.line(6, 10, 10, 3, WHITE, 2)
    else:
        img.frame(0, 0, 14, 14, 2, LIGHT, WHITE)
    img.save(name)


def globe(name, c):
    img = Canvas(16, 16)
    ring(img, 8, 8, 7, 1.3, c)
    for y in range(2, 15):
        dx = 3.2 * math.sqrt(max(0.0, 1 - ((y - 8) / 6.5) ** 2))
        img.put(round(8 - dx), y, c)
        img.put(round(8 + dx), y, c)
    img.rect(2, 7, 14, 8, c)
    img.rect(8, 1, 9, 15, c)
    img.save(name)


def qr_corner(name, k):
    img = Canvas(50, 50)
    for y in range(50):
        for x in range(50):
            if x - y >= 0:
                img.put(x, y, shade((236, 244, 255, 255), k))
    for (ox, oy) in ((30, 5), (40, 5), (40, 15)):
        img.frame(ox, oy, ox + 7, oy + 7, 0, shade(BLUE, k), WHITE)
        img.rect(ox + 2, oy + 2, ox + 5, oy + 5, shade(BLUE, k))
    img.save(name)


def spinner_frames(folder, count):
    paths = []
    for i in range(count):
        img = Canvas(48, 48, (251, 251, 251, 255))
        for j in range(8):
            a = 2 * math.pi * j / 8
            k = ((j - i) % 8) / 8.0
            c = tuple(int(251 - (251 - v) * (1 - k)) for v in BLUE[:3]) + (255,)
            disc(img, 24 + 15 * math.sin(a), 24 - 15 * math.cos(a), 4, c)
        path = os.path.join(folder, "f%02d.png" % i)
        img.save(path)
        paths.append(path)
    return paths


def main():
    field("2016.png", LINE)
    field("2024.png", RED)
    for ident, k in ((2012, 1.0), (2014, 1.1), (2013, 0.85)):
        login_button("%d.png" % ident, k)
    lock("2017.png", GREY)
    person("2018.png", GREY)
    meeting_id("2021.png", GREY)
    badge("2022.png", GREY)
    eye("2019.png", BLUE, True)
    eye("2020.png", GREY, False)
    check("2031.png", False)
    check("2032.png", True)
    globe("1999.png", GREY)
    globe("2000.png", BLUE)

    arrow = Canvas(12, 8)
    for y in range(6):
        arrow.rect(y + 1, y + 1, 11 - y, y + 2, GREY)
    arrow.save("2033.png")

    x = Canvas(14, 14)
    x.line(3, 3, 10, 10, GREY, 2)
    x.line(10, 3, 3, 10, GREY, 2)
    x.save("2025.png")

    underline = Canvas(70, 3)
    underline.round_rect(20, 0, 50, 3, 1, BLUE)
    underline.save("2028.png")

    # The caps-lock hint: a bubble whose pointer names the field above it.
    hint = Canvas(90, 30)
    hint.frame(0, 6, 90, 30, 4, BLUE, WHITE)
    for y in range(6):
        hint.rect(14 - y, y + 1, 16 + y, y + 2, BLUE)
        hint.rect(15 - y, y + 2, 15 + y, y + 3, WHITE)
    hint.save("2023.png")

    # The product's mark over the switch: a camera in a rounded square.
    mark = Canvas(64, 64)
    mark.round_rect(4, 4, 60, 60, 14, BLUE)
    mark.round_rect(15, 22, 40, 42, 4, WHITE)
    for y in range(22, 42):
        d = abs(y - 32)
        mark.rect(42, y, 50 - d // 2, y + 1, WHITE)
    mark.save("2011.png")

    menu = Canvas(100, 94)
    menu.frame(2, 2, 98, 92, 4, LINE, WHITE)
    menu.save("2523.png")

    for ident, k in ((2562, 1.0), (2563, 0.95), (2564, 0.9)):
        qr_corner("%d.png" % ident, k)

    download = Canvas(14, 14)
    download.rect(6, 1, 8, 9, BLUE)
    for y in range(4):
        download.rect(3 + y, 6 + y, 11 - y, 7 + y, BLUE)
    download.rect(1, 12, 13, 14, BLUE)
    download.save("2637.png")

    thumb = Canvas(10, 40)
    thumb.round_rect(2, 0, 8, 40, 3, (200, 204, 208, 255))
    thumb.save("1901.png")
    track = Canvas(10, 40, (245, 246, 247, 255))
    track.save("1902.png")

    with tempfile.TemporaryDirectory() as folder:
        frames = spinner_frames(folder, 8)
        subprocess.run(["convert", "-delay", "10", "-loop", "0", "-dispose", "background"] + frames
                       + [os.path.join(HERE, "1905.gif")], check=True)


if __name__ == "__main__":
    main()
