#!/usr/bin/env python3
"""Draws the login window's security-verification and QR-page images beside
this script: the twenty puzzle pictures (294 x 140) with their slot, the
twenty pieces cut from the same picture at the slot, the slider track and
handle, the refresh and cancel buttons, the QR page's switch and its refresh
icon. Run it again after changing a drawing; the PNG files are committed.

It also writes puzzle_slots.txt: for each puzzle the slot's left edge in the
picture and the answer that puts the piece exactly into the slot on a
294-pixel slider (the piece's left edge is position x (294 - piece width) /
294), for a scripted service that judges answers."""

import math
import os

from make_shell_images import Canvas, HERE, WHITE, BLUE, GREY, shade

WIDTH, HEIGHT = 294, 140

# identifier, picture, piece, piece width, piece height, piece top
PUZZLES = [
    ("CAPTCHA00001", 2420, 2425, 69, 60, 43),
    ("CAPTCHA00002", 2421, 2426, 62, 62, 37),
    ("CAPTCHA00003", 2422, 2427, 64, 47, 46),
    ("CAPTCHA00004", 2423, 2428, 70, 52, 44),
    ("CAPTCHA00005", 2424, 2429, 70, 69, 45),
    ("CAPTCHA00006", 4006, 4106, 82, 72, 41),
    ("CAPTCHA00007", 4007, 4107, 70, 72, 41),
    ("CAPTCHA00008", 4008, 4108, 69, 52, 61),
    ("CAPTCHA00009", 4009, 4109, 64, 48, 65),
    ("CAPTCHA00010", 4010, 4110, 82, 72, 41),
    ("CAPTCHA00011", 4011, 4111, 82, 72, 41),
    ("CAPTCHA00012", 4012, 4112, 69, 51, 62),
    ("CAPTCHA00013", 4013, 4113, 69, 51, 62),
    ("CAPTCHA00014", 4014, 4114, 64, 47, 66),
    ("CAPTCHA00015", 4015, 4115, 70, 72, 41),
    ("CAPTCHA00016", 4016, 4116, 63, 63, 50),
    ("CAPTCHA00017", 4017, 4117, 63, 63, 50),
    ("CAPTCHA00018", 4018, 4118, 70, 71, 42),
    ("CAPTCHA00019", 4019, 4119, 64, 47, 66),
    ("fallback", 4020, 4120, 63, 63, 50),
]


def slot_left(index, piece_width):
    # Well right of the start, so that the piece must be moved to fit.
    span = WIDTH - piece_width - 110
    return 100 + (index * 37) % max(1, span)


def answer_for(left, piece_width):
    position = math.ceil(left * WIDTH / (WIDTH - piece_width))
    return int((position - piece_width // 2) * 100 / WIDTH)


def scenery(index):
    """A picture of hills under a sky, different for each puzzle."""
    img = Canvas(WIDTH, HEIGHT)
    hue = (index * 47) % 360
    sky = tuple(int(v) for v in colour(hue, 0.35, 0.95))
    far = tuple(int(v) for v in colour((hue + 40) % 360, 0.5, 0.7))
    near = tuple(int(v) for v in colour((hue + 90) % 360, 0.6, 0.5))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            k = 1.0 - 0.35 * y / HEIGHT
            c = tuple(min(255, int(v * k + 60 * (1 - k))) for v in sky)
            h1 = 70 + 18 * math.sin((x + index * 13) / 31.0)
            h2 = 100 + 14 * math.sin((x * 1.7 + index * 29) / 23.0)
            if y > h1:
                c = far
            if y > h2:
                c = tuple(max(0, int(v - (y - h2) * 0.8)) for v in near)
            # A pattern so that the piece is easy to match by eye.
            if (x // 9 + y // 9 + index) % 5 == 0 and y > h1:
                c = tuple(min(255, v + 25) for v in c)
            img.put(x, y, c + (255,))
    return img


def colour(h, s, v):
    c = v * s
    x = c * (1 - abs((h / 60.0) % 2 - 1))
    m = v - c
    r, g, b = [(c, x, 0), (x, c, 0), (0, c, x), (0, x, c), (x, 0, c), (c, 0, x)][int(h // 60) % 6]
    return ((r + m) * 255, (g + m) * 255, (b + m) * 255)


def inside_piece(x, y, w, h):
    """A rounded square with a round knob on its top edge."""
    r = 6
    body_top = 10 if h > 40 else 6
    knob = (x - w / 2.0) ** 2 + (y - body_top) ** 2 <= (body_top + 0.5) ** 2
    if y >= body_top:
        cx = min(max(x, r), w - 1 - r)
        cy = min(max(y, body_top + r), h - 1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return knob


def puzzle(index, row):
    _, picture, piece, pw, ph, top = row
    img = scenery(index)
    left = slot_left(index, pw)
    cut = Canvas(pw, ph)
    for y in range(ph):
        for x in range(pw):
            if not inside_piece(x, y, pw, ph):
                continue
            src = img.px[(top + y) * WIDTH + left + x]
            edge = not (inside_piece(x - 2, y, pw, ph) and inside_piece(x + 2, y, pw, ph)
                        and inside_piece(x, y - 2, pw, ph) and inside_piece(x, y + 2, pw, ph))
            cut.put(x, y, WHITE if edge else tuple(src))
            # The slot: darkened, with a light rim.
            dark = (230, 230, 230, 255) if edge else tuple(int(v * 0.35) for v in src[:3]) + (255,)
            img.put(left + x, top + y, dark)
    img.save("%d.png" % picture)
    cut.save("%d.png" % piece)
    return left


def buttons():
    track = Canvas(301, 24)
    track.frame(0, 0, 301, 24, 12, (209, 213, 217, 255), (240, 242, 245, 255))
    track.save("2434.png")

    handle = Canvas(51, 38)
    handle.frame(0, 0, 51, 38, 6, shade(BLUE, 0.85), BLUE)
    for dx in (-6, 0, 6):
        handle.rect(24 + dx, 12, 26 + dx, 26, WHITE)
    handle.save("2435.png")

    refresh = Canvas(17, 19)
    for a in range(0, 300, 4):
        t = math.radians(a)
        refresh.put(round(8 + 6.5 * math.cos(t)), round(10 + 6.5 * math.sin(t)), GREY)
        refresh.put(round(8 + 6 * math.cos(t)), round(10 + 6 * math.sin(t)), GREY)
    for y in range(4):
        refresh.rect(13 - y, 1 + y, 16, 2 + y, GREY)
    refresh.save("2433.png")

    for ident, fill in ((2430, WHITE), (2431, BLUE), (2432, shade(BLUE, 0.85))):
        b = Canvas(94, 36)
        b.frame(0, 0, 94, 36, 4, BLUE, fill)
        b.save("%d.png" % ident)

    # The QR page's switch back to the account page: a monitor in the corner.
    for ident, k in ((2559, 1.0), (2560, 0.95), (2561, 0.9)):
        s = Canvas(36, 33)
        for y in range(33):
            for x in range(36):
                if x * 33 >= y * 36:
                    s.put(x, y, shade((236, 244, 255, 255), k))
        s.frame(18, 4, 32, 14, 1, shade(BLUE, k), WHITE)
        s.rect(24, 14, 26, 17, shade(BLUE, k))
        s.rect(21, 17, 29, 18, shade(BLUE, k))
        s.save("%d.png" % ident)

    icon = Canvas(55, 55)
    for a in range(0, 300, 2):
        t = math.radians(a)
        for r in (18, 19, 20, 21):
            icon.put(round(27 + r * math.cos(t)), round(28 + r * math.sin(t)), BLUE)
    for y in range(9):
        icon.rect(40 - y, 2 + y, 49, 3 + y, BLUE)
    icon.save("2565.png")


def main():
    lines = ["# identifier slot-left piece-width answer (drawn by make_verify_images.py)"]
    for index, row in enumerate(PUZZLES):
        left = puzzle(index, row)
        lines.append("%s %d %d %d" % (row[0], left, row[3], answer_for(left, row[3])))
    with open(os.path.join(HERE, "puzzle_slots.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    buttons()


if __name__ == "__main__":
    main()
