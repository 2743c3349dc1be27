"""Arena backdrops, terrain textures, portraits and menu art."""
import math
import os

import numpy as np
from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

from . import lobster, squid
from .lib import INK, Canvas, bezier, darken, hexc, lighten, mix, periodic_noise, radial, rng, vgradient

BG_W, BG_H = 1920, 1072

# Each arena: water from top to bottom, the silhouette colour of far and near
# scenery, an accent colour for lights and life, and the ground palette of its
# terrain texture (dark, mid, light, speck).
THEMES = {
    "reef": dict(water=("#46d0e8", "#1d84c4", "#0d3f7a"), far="#2b7fb5", near="#1b5a92", accent="#ff7a9c",
                 ground=("#8a4a52", "#d98a7a", "#f6c9a8", "#ff6f91")),
    "wreck": dict(water=("#5bb5a8", "#2a6f76", "#113a48"), far="#2f6a6e", near="#1b4650", accent="#e0a35b",
                  ground=("#4a2e22", "#7b4a2e", "#b07a4a", "#d9a05b")),
    "trench": dict(water=("#1f4f8f", "#0f2656", "#050b24"), far="#16306a", near="#0a1840", accent="#6bf0ff",
                   ground=("#121a33", "#2a3558", "#4a5a86", "#6bf0ff")),
    "vent": dict(water=("#5a3a6e", "#3a1a3a", "#2a0a12"), far="#4a2038", near="#2a0e1c", accent="#ff7a2a",
                 ground=("#1a1216", "#3a2a2c", "#5a4446", "#ff6a1a")),
    "kelp": dict(water=("#9ad86b", "#3f9a6a", "#174a3e"), far="#3a8a5a", near="#1f6a40", accent="#e8d05a",
                 ground=("#2e3a1e", "#5a6a2e", "#8a9a4a", "#c8d86b")),
    "ice": dict(water=("#d8f6ff", "#8ad0f0", "#3a7ab8"), far="#a8dcf4", near="#6ab0dc", accent="#ffffff",
                ground=("#4a7aa8", "#8ac0e8", "#d8f2ff", "#ffffff")),
    "atlantis": dict(water=("#5a7ae8", "#2e3aa8", "#140e4a"), far="#3a44a8", near="#22287a", accent="#6bffe0",
                     ground=("#3a3a6a", "#6a6aa0", "#a8a8d0", "#6bffe0")),
    "toxic": dict(water=("#8aa04a", "#4a5a2e", "#1e2216"), far="#4a5a30", near="#2a3218", accent="#9dff3b",
                  ground=("#1e1a22", "#3a3046", "#5a4a6a", "#9dff3b")),
}


def water(w, h, cols):
    a, b, c = (hexc(x) for x in cols)
    return vgradient((w, h), [(0, a), (0.45, b), (1, c)])


def rays(c, w, h, col, n, seed):
    r = rng(seed)
    for k in range(n):
        x = r.uniform(-0.1, 1.0) * w
        wd = r.uniform(40, 140)
        sk = r.uniform(120, 420)
        a = r.randint(20, 45)
        c.soft(lambda pen, x=x, wd=wd, sk=sk: pen.poly([(x, -10), (x + wd, -10), (x + wd + sk, h * 0.85),
                                                        (x + sk, h * 0.85)]), col[:3] + (a,), 18)


def bubbles(c, w, h, seed, n=60, col=(255, 255, 255)):
    r = rng(seed)
    for k in range(n):
        x, y = r.uniform(0, w), r.uniform(0, h)
        rad = r.choice((3, 4, 5, 7, 9, 12))
        c.flat(lambda pen, x=x, y=y, rad=rad: pen.arc(x, y, rad, rad, 0, 360, max(1.5, rad * 0.22)), col + (90,))
        c.flat(lambda pen, x=x, y=y, rad=rad: pen.circle(x - rad * 0.35, y - rad * 0.35, rad * 0.22), col + (150,))


def motes(c, w, h, seed, col, n=250):
    r = rng(seed)
    m = c.mask(lambda pen: [pen.circle(r.uniform(0, w), r.uniform(0, h), r.uniform(1.0, 2.6)) for _ in range(n)])
    c.fill(m.filter(ImageFilter.GaussianBlur(2)), col[:3] + (170,))


def hills(c, w, h, base, amp, col, seed, blur=0.0, step=80):
    r = rng(seed)
    pts = [(-20, h + 20)]
    x = -20
    phase = r.uniform(0, 6)
    while x < w + 100:
        y = base - amp * (0.5 + 0.5 * math.sin(x / 260 + phase)) - r.uniform(0, amp * 0.3)
        pts.append((x, y))
        x += step
    pts.append((w + 20, h + 20))
    fn = lambda pen: pen.poly(pts)
    if blur:
        c.soft(fn, col, blur)
    else:
        c.flat(fn, col)


def coral_tree(pen, x, y, size, r, depth=0):
    ang = -math.pi / 2 + r.uniform(-0.35, 0.35)
    _branch(pen, x, y, ang, size, size * 0.16, r, depth)


def _branch(pen, x, y, ang, ln, wd, r, depth):
    x2, y2 = x + math.cos(ang) * ln, y + math.sin(ang) * ln
    pen.stroke([(x, y), ((x + x2) / 2 + r.uniform(-6, 6), (y + y2) / 2), (x2, y2)], wd, wd * 0.75)
    if depth < 3:
        for d in (-0.5, 0.45):
            _branch(pen, x2, y2, ang + d + r.uniform(-0.2, 0.2), ln * 0.68, wd * 0.72, r, depth + 1)
    else:
        pen.circle(x2, y2, wd * 0.7)


def fan_coral(pen, x, y, size):
    pen.ellipse(x, y - size * 0.55, size * 0.55, size * 0.5)
    pen.rect(x - size * 0.05, y - size * 0.2, x + size * 0.05, y)


def fish(pen, x, y, s, flip=1):
    pen.ellipse(x, y, s, s * 0.5)
    pen.poly([(x - flip * s * 0.8, y), (x - flip * s * 1.5, y - s * 0.5), (x - flip * s * 1.5, y + s * 0.5)])


def scenery(theme, c, w, h):
    t = THEMES[theme]
    far, near, acc = hexc(t["far"]), hexc(t["near"]), hexc(t["accent"])
    r = rng("scene-" + theme)
    if theme == "reef":
        hills(c, w, h, h * 0.8, 90, far, 1, blur=3)
        c.soft(lambda pen: [coral_tree(pen, x, h * 0.8, r.uniform(60, 120), r) for x in range(60, w, 170)], far, 2)
        c.soft(lambda pen: [fish(pen, r.uniform(0, w), r.uniform(h * 0.15, h * 0.55), r.uniform(12, 26),
                                 r.choice((-1, 1))) for _ in range(14)], mix(far, hexc("#ffffff"), 0.15), 1)
        hills(c, w, h, h * 0.92, 70, near, 2)
        for k, x in enumerate(range(40, w, 240)):
            col = hexc(("#ff7a9c", "#ffa05a", "#c77dff", "#ff5f7a")[k % 4])
            c.flat(lambda pen, x=x: coral_tree(pen, x + r.uniform(-30, 30), h * 0.9, r.uniform(90, 150), r),
                   mix(col, near, 0.35))
            c.flat(lambda pen, x=x: fan_coral(pen, x + 120, h * 0.93, r.uniform(70, 110)),
                   mix(hexc("#ffd36b"), near, 0.45))
    elif theme == "wreck":
        hills(c, w, h, h * 0.82, 60, far, 3, blur=3)

        def ship(pen):
            pen.poly([(w * 0.18, h * 0.62), (w * 0.78, h * 0.5), (w * 0.74, h * 0.86), (w * 0.26, h * 0.92)])
            pen.poly([(w * 0.66, h * 0.52), (w * 0.84, h * 0.42), (w * 0.8, h * 0.6)])
            pen.rect(w * 0.4, h * 0.12, w * 0.4 + 16, h * 0.6)
            pen.rect(w * 0.6, h * 0.2, w * 0.6 + 14, h * 0.56)
            pen.line([(w * 0.33, h * 0.26), (w * 0.5, h * 0.2)], 10)
            pen.line([(w * 0.54, h * 0.3), (w * 0.68, h * 0.26)], 9)
        c.soft(ship, mix(far, near, 0.5), 1.5)
        c.flat(lambda pen: [pen.circle(w * (0.3 + k * 0.08), h * (0.68 - k * 0.018), 16) for k in range(6)],
               mix(acc, near, 0.55))
        hills(c, w, h, h * 0.93, 60, near, 4)
        c.flat(lambda pen: [pen.rect(x, h * 0.86, x + 60, h * 0.95, r=12) for x in (180, 260, 1500)], near)
    elif theme == "trench":
        def walls(pen):
            left = [(-10, -10)] + [(140 + 90 * math.sin(y / 90) + r.uniform(0, 60), y) for y in range(0, h + 80, 60)] \
                + [(-10, h + 10)]
            right = [(w + 10, -10)] + [(w - 160 - 90 * math.sin(y / 110) - r.uniform(0, 60), y)
                                       for y in range(0, h + 80, 60)] + [(w + 10, h + 10)]
            pen.poly(left)
            pen.poly(right)
        c.soft(walls, near, 2)
        c.soft(lambda pen: [pen.circle(r.uniform(0, w), r.uniform(0, h), r.uniform(2, 5)) for _ in range(140)],
               acc[:3] + (200,), 2.5)
        for k in range(4):
            x, y = r.uniform(300, w - 300), r.uniform(h * 0.2, h * 0.6)
            c.soft(lambda pen, x=x, y=y: pen.circle(x, y, 40), acc[:3] + (90,), 20)
            c.soft(lambda pen, x=x, y=y: pen.circle(x, y, 8), (255, 255, 220, 255), 3)
        hills(c, w, h, h * 0.95, 50, near, 5)
    elif theme == "vent":
        c.soft(lambda pen: pen.ellipse(w / 2, h * 1.05, w * 0.7, h * 0.4), acc[:3] + (120,), 60)
        hills(c, w, h, h * 0.84, 80, far, 6, blur=3)
        for x in (260, 700, 1180, 1620):
            ht = r.uniform(0.3, 0.5) * h
            c.soft(lambda pen, x=x, ht=ht: [pen.circle(x + math.sin(k * 0.7) * 30 + k * 6, h * 0.9 - ht - k * 38,
                                                     26 + k * 7) for k in range(12)], (40, 24, 32, 120), 18)
            c.flat(lambda pen, x=x, ht=ht: pen.poly([(x - 70, h), (x - 24, h * 0.9 - ht), (x + 24, h * 0.9 - ht),
                                                     (x + 70, h)]), near)
            c.soft(lambda pen, x=x, ht=ht: pen.ellipse(x, h * 0.9 - ht, 22, 8), acc[:3] + (230,), 4)
        hills(c, w, h, h * 0.95, 50, darken(near, 0.3), 7)
    elif theme == "kelp":
        for layer, col, blur in ((0, far, 3), (1, near, 0)):
            for k in range(14 if layer == 0 else 9):
                x = r.uniform(0, w)
                pts = [(x + 40 * math.sin(y / 140 + k), y) for y in range(int(h) + 20, int(h * r.uniform(0, 0.3)), -20)]
                fn = lambda pen, pts=pts: (pen.stroke(pts, 22, 12),
                                           [pen.ellipse(px + 26 * (1 if i % 2 else -1), py, 26, 10)
                                            for i, (px, py) in enumerate(pts[4::4])])
                if blur:
                    c.soft(fn, col, blur)
                else:
                    c.flat(fn, mix(col, acc, 0.12))
        hills(c, w, h, h * 0.95, 40, darken(near, 0.2), 8)
    elif theme == "ice":
        def ceiling(pen):
            pts = [(-10, -10)]
            x = -10
            while x < w + 60:
                pts.append((x, r.uniform(60, 130)))
                x += r.uniform(40, 90)
                pts.append((x, r.uniform(150, 320)))
                x += r.uniform(20, 40)
            pts.append((w + 10, -10))
            pen.poly(pts)
        c.soft(ceiling, (255, 255, 255, 200), 1.5)
        c.soft(lambda pen: [pen.poly([(x, h), (x + 90, h * 0.45 - r.uniform(0, 120)), (x + 200, h * 0.6),
                                      (x + 320, h)]) for x in range(-100, w, 420)], far, 3)
        hills(c, w, h, h * 0.94, 50, near, 9)
        motes(c, w, h, 91, (255, 255, 255), 300)
    elif theme == "atlantis":
        hills(c, w, h, h * 0.85, 50, far, 10, blur=3)

        def city(pen):
            for x in range(80, w, 260):
                top = h * r.uniform(0.35, 0.6)
                pen.rect(x, top, x + 120, h)
                pen.ellipse(x + 60, top, 70, 55)
                pen.rect(x + 52, top - 110, x + 68, top - 40)
            for x in range(0, w, 90):
                pen.rect(x, h * 0.78, x + 30, h)
        c.soft(city, mix(far, near, 0.5), 1.5)
        c.soft(lambda pen: [pen.rect(x + 40, h * 0.66, x + 80, h * 0.74, r=12) for x in range(80, w, 260)],
               acc[:3] + (150,), 4)
        hills(c, w, h, h * 0.95, 40, near, 11)
        motes(c, w, h, 92, acc, 150)
    elif theme == "toxic":
        c.flat(lambda pen: pen.poly([(-10, -10), (w + 10, -10)] +
                                    [(x, 110 + 30 * math.sin(x / 160)) for x in range(w + 10, -20, -40)]),
               (20, 16, 24, 240))
        for k, col in enumerate(("#ff5fb0", "#ffd36b", "#6bf0ff")):
            c.soft(lambda pen, k=k: pen.line([(x, 112 + 30 * math.sin(x / 160) + k * 5) for x in range(-20, w + 40, 40)],
                                             4), hexc(col, 120), 2)
        hills(c, w, h, h * 0.86, 70, far, 12, blur=3)

        def barrels(pen):
            for x in (220, 520, 1340, 1700):
                pen.rect(x, h * 0.78, x + 70, h * 0.9, r=10)
        c.flat(barrels, mix(near, hexc("#c8a030"), 0.3))
        c.soft(lambda pen: [pen.ellipse(x + 35, h * 0.91, 80, 14) for x in (220, 520, 1340, 1700)], acc[:3] + (140,), 6)
        hills(c, w, h, h * 0.95, 50, near, 13)
        c.soft(lambda pen: [pen.circle(r.uniform(0, w), r.uniform(h * 0.2, h), r.uniform(3, 9)) for _ in range(60)],
               acc[:3] + (80,), 3)


def background(theme, w=BG_W, h=BG_H, ss=2):
    t = THEMES[theme]
    c = Canvas(w, h, ss)
    c.img = water(w * ss, h * ss, t["water"])
    rays(c, w, h, (255, 255, 255), 9, "rays-" + theme)
    scenery(theme, c, w, h)
    bubbles(c, w, h, "bub-" + theme, 50)
    vig = radial((w * ss, h * ss), w * ss / 2, h * ss * 0.4, w * ss * 0.75, (0, 0, 0, 0), (10, 4, 30, 120))
    c.img.alpha_composite(vig)
    return c.result().convert("RGB")


# ---- terrain textures -------------------------------------------------------

def texture(theme, n=512):
    t = THEMES[theme]
    dark, mid, light, speck = (np.array(hexc(x)[:3], dtype=np.float64) for x in t["ground"])
    noise = periodic_noise(n, 8, sum(map(ord, theme)), octaves=5)
    fine = periodic_noise(n, 64, sum(map(ord, theme)) + 7, octaves=2)
    v = np.clip(noise * 0.8 + fine * 0.35 - 0.1, 0, 1)[..., None]
    base = np.where(v < 0.5, dark + (mid - dark) * (v / 0.5), mid + (light - mid) * ((v - 0.5) / 0.5))
    img = Image.fromarray(base.round().astype(np.uint8), "RGB").convert("RGBA")

    # features drawn with wrap-around so the tile stays seamless
    c = Canvas(n, n, 2)
    c.img = img.resize((n * 2, n * 2), Image.BICUBIC)
    r = rng("tex-" + theme)

    def wrapped(fn):
        return lambda pen: [fn(pen, dx, dy) for dx in (-n, 0, n) for dy in (-n, 0, n)]

    def pebbles(count, rmin, rmax, col, hi):
        items = [(r.uniform(0, n), r.uniform(0, n), r.uniform(rmin, rmax)) for _ in range(count)]
        c.part(wrapped(lambda pen, dx, dy: [pen.ellipse(x + dx, y + dy, rr, rr * 0.8) for x, y, rr in items]),
               col, outline=tuple(int(v) for v in dark) + (255,), ow=1.2,
               hi=(hi, wrapped(lambda pen, dx, dy: [pen.ellipse(x + dx - rr * 0.3, y + dy - rr * 0.3, rr * 0.35,
                                                                rr * 0.25) for x, y, rr in items])))

    lt = tuple(int(v) for v in light) + (255,)
    md = tuple(int(v) for v in mid) + (255,)
    sp = tuple(int(v) for v in speck) + (255,)
    if theme in ("reef", "kelp", "wreck"):
        pebbles(40, 5, 14, md, lt)
    if theme == "reef":
        shells = [(r.uniform(0, n), r.uniform(0, n)) for _ in range(14)]
        c.part(wrapped(lambda pen, dx, dy: [pen.ellipse(x + dx, y + dy, 9, 7) for x, y in shells]), sp, ow=1.2,
               outline=tuple(int(v) for v in dark) + (255,))
    if theme == "wreck":
        c.flat(wrapped(lambda pen, dx, dy: [pen.line([(dx, y + dy), (n + dx, y + dy)], 3) for y in range(0, n, 64)]),
               tuple(int(v) for v in dark) + (200,))
        c.flat(wrapped(lambda pen, dx, dy: [pen.circle(x + dx, y + dy + 10, 3) for y in range(0, n, 64)
                                            for x in range(16, n, 64)]), sp)
    if theme in ("trench", "vent", "toxic"):
        cracks = []
        for _ in range(10):
            x, y = r.uniform(0, n), r.uniform(0, n)
            pts = [(x, y)]
            for _ in range(6):
                x += r.uniform(-30, 30)
                y += r.uniform(-30, 30)
                pts.append((x, y))
            cracks.append(pts)
        glow = theme != "trench"
        if glow:
            c.soft(wrapped(lambda pen, dx, dy: [pen.line([(x + dx, y + dy) for x, y in p], 7) for p in cracks]),
                   sp[:3] + (160,), 4)
        c.flat(wrapped(lambda pen, dx, dy: [pen.line([(x + dx, y + dy) for x, y in p], 2.5) for p in cracks]),
               sp if glow else tuple(int(v) for v in dark) + (255,))
        if theme == "trench":
            dots = [(r.uniform(0, n), r.uniform(0, n)) for _ in range(30)]
            c.soft(wrapped(lambda pen, dx, dy: [pen.circle(x + dx, y + dy, 2.5) for x, y in dots]), sp, 1.5)
        if theme == "toxic":
            pools = [(r.uniform(0, n), r.uniform(0, n), r.uniform(10, 24)) for _ in range(8)]
            c.part(wrapped(lambda pen, dx, dy: [pen.ellipse(x + dx, y + dy, rr, rr * 0.6) for x, y, rr in pools]),
                   sp[:3] + (220,), outline=tuple(int(v) for v in dark) + (255,), ow=1.5)
    if theme == "ice":
        cracks = [[(r.uniform(0, n), r.uniform(0, n))] for _ in range(12)]
        for p in cracks:
            for _ in range(4):
                x, y = p[-1]
                p.append((x + r.uniform(-40, 40), y + r.uniform(-40, 40)))
        c.flat(wrapped(lambda pen, dx, dy: [pen.line([(x + dx, y + dy) for x, y in p], 2) for p in cracks]), sp)
        bub = [(r.uniform(0, n), r.uniform(0, n), r.uniform(2, 6)) for _ in range(40)]
        c.flat(wrapped(lambda pen, dx, dy: [pen.arc(x + dx, y + dy, rr, rr, 0, 360, 1.2) for x, y, rr in bub]), sp)
    if theme == "atlantis":
        rows = 8
        bh = n / rows
        def bricks(pen, dx, dy):
            for i in range(rows):
                off = (i % 2) * bh
                for j in range(-1, 4):
                    x0 = j * 2 * bh + off
                    pen.rect(x0 + dx + 3, i * bh + dy + 3, x0 + 2 * bh + dx - 3, (i + 1) * bh + dy - 3, r=6)
        c.part(wrapped(bricks), md[:3] + (110,), outline=tuple(int(v) for v in dark) + (255,), ow=1.2)
        runes = [(r.uniform(0, n), r.uniform(0, n)) for _ in range(6)]
        c.soft(wrapped(lambda pen, dx, dy: [pen.arc(x + dx, y + dy, 8, 8, 0, 300, 2.5) for x, y in runes]), sp, 1.2)
    if theme == "kelp":
        blades = [(r.uniform(0, n), r.uniform(0, n)) for _ in range(30)]
        c.flat(wrapped(lambda pen, dx, dy: [pen.stroke([(x + dx, y + dy), (x + dx + 6, y + dy - 14),
                                                        (x + dx + 2, y + dy - 26)], 4, 1.5) for x, y in blades]), sp)
    return c.result().convert("RGB")


# ---- portraits and menu art -------------------------------------------------

def octavia_dress(c, cx, b, p):
    # reading glasses, a lace cap and a pearl necklace
    fx, fy = cx + 3, b - 33
    for ex in (fx - 13, fx + 12):
        c.flat(lambda pen, ex=ex: pen.arc(ex, fy + 1, 12.5, 12.5, 0, 360, 2.4), hexc("#c9a03a"))
    c.flat(lambda pen: pen.line([(fx - 1, fy), (fx + 0, fy - 1)], 2.4), hexc("#c9a03a"))
    top = b - 92
    c.part(lambda pen: (pen.ellipse(cx, top + 14, 22, 10),
                        [pen.circle(cx + 20 * math.cos(a), top + 14 + 10 * math.sin(a), 4.2)
                         for a in [k * math.pi / 6 for k in range(12)]]), (250, 246, 252, 255), ow=1.8)
    c.flat(lambda pen: pen.circle(cx + 14, top + 8, 4), hexc("#b06be0"))
    c.part(lambda pen: [pen.circle(cx + 30 * math.cos(a), b + 2 + 6 * math.sin(a), 2.6)
                        for a in np.linspace(0.1, math.pi - 0.1, 11)], (255, 250, 240, 255), ow=1.0)


def calamaria_dress(c, cx, b, p):
    top = b - 92
    navy = hexc("#1d2a5c")
    c.part(lambda pen: pen.ellipse(cx + 2, top + 16, 30, 7), navy, ow=2)
    hm = c.part(lambda pen: pen.poly(bezier((cx - 22, top + 14), (cx - 26, top - 14), (cx + 30, top - 16),
                                            (cx + 26, top + 14), n=24)), (250, 250, 250, 255), ow=2.2)
    c.flat(lambda pen: pen.rect(cx - 26, top + 6, cx + 30, top + 14), navy, clip=hm)
    c.part(lambda pen: pen.circle(cx + 2, top + 2, 5), hexc("#ffd36b"), ow=1.5)
    # neckerchief
    c.part(lambda pen: pen.poly([(cx - 22, b - 4), (cx + 26, b - 4), (cx + 6, b + 12)]), hexc("#ffd36b"), ow=1.8)


OCTAVIA_PAL = {"body": hexc("#b58ae6"), "hi": hexc("#dcc6f7"), "shade": hexc("#7d56b5", 200),
               "back": hexc("#9f74d6"), "blush": hexc("#ff7ab8", 140)}


def portrait(who, size=384):
    bgcol = {"octavia": ("#ffe6a8", "#b56be0"), "calamaria": ("#ffd6ec", "#ff5fb0"),
             "baron": ("#ffb38a", "#5a1c8f")}[who]
    img = radial((size, size), size / 2, size * 0.4, size * 0.75, hexc(bgcol[0]), hexc(bgcol[1]))
    if who == "baron":
        big = lobster.frame(168, lobster.LPose(baron=True, claw=50, arm_lift=14, open=0.85, back_claw=95,
                                               mouth="grin", eyes="angry", look=(0.6, 0.2), dx=2),
                            ss=5, size=(840, 800), logical_w=168)
        crop = big.crop((220, -30, 220 + 540, 510)).resize((size, size), Image.LANCZOS)
    else:
        if who == "octavia":
            pose = squid.Pose(palette=OCTAVIA_PAL, dress=octavia_dress, mouth="smile", look=(0.2, 0.3), lid=0.25,
                              suckers=True)
        else:
            pose = squid.Pose(dress=calamaria_dress, mouth="grin", look=(0.6, -0.1), suckers=True)
        big = squid.frame(160, pose, ss=5, size=(800, 800))
        crop = big.crop((110, 0, 690, 580)).resize((size, size), Image.LANCZOS)
    img.alpha_composite(crop)
    # round frame
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((3, 3, size - 4, size - 4), radius=28, outline=INK, width=6)
    mask = Image.new("L", (size, size), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, size - 1, size - 1), radius=30, fill=255)
    img.putalpha(mask)
    return img


def lilita(px):
    here = os.path.dirname(__file__)
    root = os.path.abspath(os.path.join(here, "..", "..", ".."))
    path = os.path.join(root, "node_modules", "@fontsource", "lilita-one", "files", "lilita-one-latin-400-normal.woff")
    return ImageFont.truetype(path, px)


def logo(w=924, h=520, ss=2):
    c = Canvas(w, h, ss)
    font = lilita(200 * ss)
    text = "Korvalle"
    m = Image.new("L", c.img.size, 0)
    d = ImageDraw.Draw(m)
    bb = d.textbbox((0, 0), text, font=font)
    tw, th = bb[2] - bb[0], bb[3] - bb[1]
    tx, ty = (c.img.width - tw) / 2 - bb[0], c.img.height * 0.56 - th / 2 - bb[1]
    d.text((tx, ty), text, font=font, fill=255)
    # wobble the letters a little like a wave
    arr = np.asarray(m)
    shifted = np.zeros_like(arr)
    for x in range(arr.shape[1]):
        off = int(round(10 * ss * math.sin(x / (70 * ss))))
        shifted[:, x] = np.roll(arr[:, x], off)
    m = Image.fromarray(shifted, "L")
    # a squid peeking out from behind the last letters
    sq = squid.frame(160, squid.Pose(mouth="grin", look=(-0.6, 0.2), eyes="open", arms_up=(150, 30)), ss=4,
                     size=(220 * ss, 220 * ss))
    c.img.alpha_composite(sq, (int(c.img.width - 262 * ss), int(34 * ss)))
    from .lib import dilate
    shadow = dilate(m, 14 * ss)
    sh = Image.new("L", m.size, 0)
    sh.paste(shadow, (0, 10 * ss))
    c.fill(sh, (26, 6, 40, 200))
    c.fill(dilate(m, 12 * ss), hexc("#1a0628"))
    c.fill(dilate(m, 7 * ss), hexc("#7b2cbf"))
    grad = vgradient(m.size, [(0, hexc("#fff4e6")), (0.45, hexc("#ffd36b")), (0.5, hexc("#ff9ad0")),
                              (1, hexc("#ff5fb0"))])
    top = int(ty + bb[1])
    grad = vgradient(m.size, [(0, hexc("#fff4e6")), (top / m.height, hexc("#fff4e6")),
                              ((top + th * 0.5) / m.height, hexc("#ffd36b")),
                              ((top + th * 0.55) / m.height, hexc("#ff9ad0")),
                              ((top + th) / m.height, hexc("#ff5fb0")), (1, hexc("#ff5fb0"))])
    c.fill(m, grad)
    # glossy band on the upper half of the letters
    band = Image.new("L", m.size, 0)
    ImageDraw.Draw(band).rectangle((0, top, m.width, top + th * 0.28), fill=110)
    c.fill(ImageChops.multiply(band, m), (255, 255, 255, 255))
    for (x, y, r) in ((70, 90, 16), (110, 50, 10), (130, 110, 7), (820, 440, 14), (860, 400, 9)):
        c.part(lambda pen, x=x, y=y, r=r: pen.circle(x, y, r), (190, 240, 255, 120), ow=3,
               outline=hexc("#1a0628"))
        c.flat(lambda pen, x=x, y=y, r=r: pen.circle(x - r * 0.35, y - r * 0.35, r * 0.25), (255, 255, 255, 230))
    return c.result()


def title(w=1920, h=1080):
    base = background("reef", w, h)
    c = Canvas(w, h, 1)
    c.img = base.convert("RGBA")
    # dusk tint so the menu text reads
    c.img.alpha_composite(vgradient((w, h), [(0, hexc("#7b2cbf", 60)), (1, hexc("#1a0628", 150))]))
    sq = squid.frame(160, squid.Pose(mouth="grin", arm=40, look=(0.8, 0), suckers=True), ss=4, size=(560, 560))
    c.img.alpha_composite(sq, (180, h - 560 - 20))
    sq2 = squid.frame(160, squid.Pose(tent="jump", sy=1.1, sx=0.92, mouth="grin", look=(0.6, -0.8)), ss=4,
                      size=(300, 300))
    c.img.alpha_composite(sq2.transpose(Image.FLIP_LEFT_RIGHT).rotate(-15, resample=Image.BICUBIC), (520, 180))
    lb = lobster.frame(160, lobster.LPose(claw=50, arm_lift=12, open=0.7, back_claw=100, mouth="frown"),
                       ss=4, size=(560, 560), logical_w=160)
    c.img.alpha_composite(lb.transpose(Image.FLIP_LEFT_RIGHT), (w - 560 - 160, h - 560 - 20))
    return c.img.convert("RGB")


def editor_bg(w=1920, h=1080):
    img = vgradient((w, h), [(0, hexc("#1e3a78")), (1, hexc("#0c1638"))])
    d = ImageDraw.Draw(img)
    for x in range(0, w, 40):
        d.line((x, 0, x, h), fill=(120, 170, 255, 40 if x % 200 else 90), width=1 if x % 200 else 2)
    for y in range(0, h, 40):
        d.line((0, y, w, y), fill=(120, 170, 255, 40 if y % 200 else 90), width=1 if y % 200 else 2)
    c = Canvas(w, h, 1)
    c.img = img
    # faint chalk sketches of scenery and a compass rose
    c.flat(lambda pen: pen.line([(x, h * 0.8 - 80 * math.sin(x / 230) - 40 * math.sin(x / 71)) for x in range(0, w + 20, 20)],
                                3), (200, 225, 255, 90))
    c.flat(lambda pen: (pen.arc(w - 200, 200, 110, 110, 0, 360, 3), pen.arc(w - 200, 200, 80, 80, 0, 360, 2),
                        pen.line([(w - 200, 70), (w - 200, 330)], 3), pen.line([(w - 330, 200), (w - 70, 200)], 3)),
           (255, 211, 107, 90))
    bubbles(c, w, h, "editor", 40, (200, 225, 255))
    return img.convert("RGB")
