"""Weapon icons, crates, the grave and the kraken's arm.

Icons are drawn on a 128 x 128 square with a thick outline so they still
read at 14 world pixels. Projectiles point to the right: the game rotates
them along their flight and along the aim when a squid holds them.
"""
import math

from .lib import INK, Canvas, bezier, darken, hexc, lighten
from .squid import WHITE, PUPIL, star

N = 128
OW = 4.0


def icon(fn, ss=4):
    c = Canvas(N, N, ss)
    fn(c)
    return c.result()


def shine(c, m, x, y, rx, ry):
    c.soft(lambda pen: pen.ellipse(x, y, rx, ry), (255, 255, 255, 150), 1.0)


def i_torpedo(c):
    body = hexc("#5b2a86")
    c.part(lambda pen: (pen.poly([(22, 64), (8, 40), (22, 40), (34, 56)]), pen.poly([(22, 64), (8, 88), (22, 88),
                                                                                        (34, 72)])),
           hexc("#ffd36b"), ow=OW)
    m = c.part(lambda pen: (pen.rect(20, 46, 96, 82, r=18), pen.ellipse(96, 64, 22, 18)), body, ow=OW,
               rim=(darken(body, 0.35), -4, -5),
               hi=(lighten(body, 0.45), lambda pen: pen.rect(32, 50, 96, 56, r=3)))
    c.flat(lambda pen: pen.rect(60, 46, 68, 82), hexc("#ff5fb0"), clip=m)
    c.part(lambda pen: pen.ellipse(110, 64, 8, 11), hexc("#ff5fb0"), ow=OW)
    c.part(lambda pen: pen.rect(10, 58, 22, 70, r=3), hexc("#ffd36b"), ow=OW * 0.8)


def i_urchin(c):
    col = hexc("#6b3fa0")
    def spikes(pen):
        for k in range(16):
            a = k * math.pi / 8
            pen.poly([(64 + math.cos(a) * 58, 64 + math.sin(a) * 58),
                      (64 + math.cos(a + 0.22) * 28, 64 + math.sin(a + 0.22) * 28),
                      (64 + math.cos(a - 0.22) * 28, 64 + math.sin(a - 0.22) * 28)])
    c.part(spikes, hexc("#b78cff"), ow=OW * 0.8)
    m = c.part(lambda pen: pen.circle(64, 64, 34), col, ow=OW, rim=(darken(col, 0.35), -5, -5))
    shine(c, m, 52, 50, 10, 7)
    for x in (54, 76):
        c.part(lambda pen, x=x: pen.circle(x, 66, 7), WHITE, ow=2.5)
        c.flat(lambda pen, x=x: pen.circle(x + 2, 67, 3.5), PUPIL)
    c.flat(lambda pen: pen.line([(46, 54), (60, 59)], 4), INK)
    c.flat(lambda pen: pen.line([(84, 54), (70, 59)], 4), INK)


def i_jelly(c):
    col = hexc("#ff7ad9", 235)
    def tent(pen):
        for k, x in enumerate((36, 50, 64, 78, 92)):
            pts = [(x + 6 * math.sin(t * 0.5 + k), 62 + t * 5) for t in range(0, 11)]
            pen.stroke(pts, 7, 4)
    c.part(tent, hexc("#ffb3ea"), ow=OW * 0.7)
    m = c.part(lambda pen: (pen.ellipse(64, 56, 44, 38), pen.rect(20, 56, 108, 66, r=5)), col, ow=OW,
               rim=(hexc("#c23c9f", 200), -4, -5), clip=c.mask(lambda pen: pen.rect(0, 0, 128, 70)))
    c.flat(lambda pen: [pen.circle(x, 66, 6) for x in range(26, 108, 12)], hexc("#ffc7f0"))
    shine(c, m, 48, 36, 12, 8)
    for x in (50, 78):
        c.flat(lambda pen, x=x: pen.circle(x, 50, 4.5), PUPIL)
    c.flat(lambda pen: pen.arc(64, 54, 8, 6, 20, 160, 3.2), INK)


def i_puffer(c):
    col = hexc("#ffd84a")
    def spikes(pen):
        for k in range(14):
            a = k * 2 * math.pi / 14
            pen.poly([(62 + math.cos(a) * 52, 66 + math.sin(a) * 50),
                      (62 + math.cos(a + 0.2) * 36, 66 + math.sin(a + 0.2) * 36),
                      (62 + math.cos(a - 0.2) * 36, 66 + math.sin(a - 0.2) * 36)])
    c.part(spikes, hexc("#f0a830"), ow=OW * 0.7)
    c.part(lambda pen: pen.poly([(18, 66), (2, 48), (2, 84)]), hexc("#f0a830"), ow=OW)
    m = c.part(lambda pen: pen.circle(62, 66, 40), col, ow=OW, rim=(hexc("#c9902a", 220), -5, -6))
    c.flat(lambda pen: pen.ellipse(62, 86, 30, 18), hexc("#fff3c4"), clip=m)
    shine(c, m, 48, 44, 12, 7)
    c.part(lambda pen: pen.circle(80, 56, 11), WHITE, ow=3)
    c.flat(lambda pen: pen.circle(84, 57, 5.5), PUPIL)
    c.part(lambda pen: pen.ellipse(99, 74, 6, 7), hexc("#a8325a"), ow=3)


def i_bubbles(c):
    for (x, y, r) in ((52, 74, 30), (92, 44, 20), (90, 94, 14), (30, 30, 12), (104, 110, 8)):
        m = c.part(lambda pen, x=x, y=y, r=r: pen.circle(x, y, r), hexc("#9fe3ff", 150), ow=OW * 0.8, outline=hexc("#1d5d8a"))
        c.flat(lambda pen, x=x, y=y, r=r: pen.arc(x, y, r * 0.72, r * 0.72, 200, 260, max(2.5, r * 0.16)), WHITE)
        c.flat(lambda pen, x=x, y=y, r=r: pen.circle(x + r * 0.35, y + r * 0.4, r * 0.1), WHITE)


def i_nuke(c):
    col = hexc("#2e2440")
    c.soft(lambda pen: pen.circle(62, 70, 56), hexc("#7dff6b", 110), 5)
    c.flat(lambda pen: pen.line(bezier((78, 30), (86, 14), (100, 22), (106, 10), n=20), 5), hexc("#b08a5a"))
    c.part(lambda pen: star(pen, 108, 10, 10), hexc("#ffd36b"), ow=2.5)
    c.part(lambda pen: pen.rect(66, 24, 90, 40, r=3), hexc("#6b6478"), ow=OW, rim=None)
    m = c.part(lambda pen: pen.circle(60, 72, 44), col, ow=OW, rim=(hexc("#130d1c"), -5, -6))
    # trefoil in toxic green
    def tre(pen):
        for k in range(3):
            a0 = -90 + k * 120 - 30
            pts = [(60, 72)] + [(60 + math.cos(math.radians(a)) * 28, 72 + math.sin(math.radians(a)) * 28)
                                for a in range(a0, a0 + 61, 6)]
            pen.poly(pts)
    c.flat(tre, hexc("#7dff6b"), clip=m)
    c.flat(lambda pen: pen.circle(60, 72, 9), col)
    c.flat(lambda pen: pen.circle(60, 72, 5), hexc("#7dff6b"))
    shine(c, m, 42, 52, 10, 7)


def i_harpoon(c):
    wood = hexc("#a86a3c")
    metal = hexc("#c9d3e0")
    c.part(lambda pen: pen.poly([(10, 70), (40, 66), (46, 98), (30, 104), (24, 80)]), wood, ow=OW,
           rim=(darken(wood, 0.3), -3, -3))
    c.part(lambda pen: pen.rect(30, 56, 92, 74, r=6), hexc("#5f6b7a"), ow=OW, rim=(hexc("#3b4350"), -3, -4))
    c.part(lambda pen: pen.rect(36, 61, 118, 67), metal, ow=OW * 0.7)
    c.part(lambda pen: pen.poly([(106, 52), (126, 64), (106, 76), (110, 64)]), metal, ow=OW,
           rim=(hexc("#8893a3"), -2, -3))
    c.part(lambda pen: pen.rect(48, 74, 58, 88, r=3), hexc("#5f6b7a"), ow=OW * 0.8)


def i_eel(c):
    col = hexc("#3fc2a8")
    pts = [(12 + t * 9, 66 + 18 * math.sin(t * 0.75)) for t in range(0, 11)]
    c.part(lambda pen: pen.stroke(pts, 14, 26), col, ow=OW, rim=(darken(col, 0.35), -3, -4))
    c.flat(lambda pen: [pen.circle(x, y - 2, 2.2) for x, y in pts[1:-1:2]], hexc("#ffe86b"))
    hx, hy = pts[-1]
    c.part(lambda pen: pen.circle(hx - 2, hy - 6, 6), WHITE, ow=2.5)
    c.flat(lambda pen: pen.circle(hx, hy - 6, 3), PUPIL)
    c.part(lambda pen: pen.poly([(70, 6), (52, 44), (66, 44), (56, 74), (86, 32), (70, 32), (82, 6)]),
           hexc("#ffe23b"), ow=OW * 0.8)


def i_slap(c):
    col = hexc("#ff5fb0")
    pts = bezier((8, 112), (40, 104), (60, 60), (92, 44), n=30)
    c.part(lambda pen: pen.stroke(pts, 26, 18), col, ow=OW, rim=(hexc("#d2378a"), -3, -3))
    c.part(lambda pen: pen.circle(96, 44, 20), col, ow=OW, rim=(hexc("#d2378a"), -3, -3))
    c.flat(lambda pen: [pen.circle(x - 2, y + 6, 3) for x, y in pts[8:28:5]], hexc("#ffb8dc"))
    for k in range(3):
        y = 20 + k * 14
        c.flat(lambda pen, y=y: pen.line([(14 + k * 8, y + 10), (44 + k * 6, y)], 5), WHITE)
    c.part(lambda pen: star(pen, 116, 20, 12), hexc("#ffe23b"), ow=2.5)


def i_anchor(c):
    col = hexc("#5d6a7e")
    def anc(pen):
        pen.rect(58, 26, 70, 104)
        pen.rect(38, 36, 90, 46, r=4)
        pen.arc(64, 74, 40, 34, 20, 160, 11)
        pen.poly([(18, 78), (30, 96), (34, 74)])
        pen.poly([(110, 78), (98, 96), (94, 74)])
    m = c.part(anc, col, ow=OW, rim=(hexc("#333b48"), -3, -3))
    ring = c.part(lambda pen: pen.arc(64, 18, 12, 12, 0, 360, 7), col, ow=OW)
    c.soft(lambda pen: pen.rect(60, 30, 63, 96), (255, 255, 255, 110), 0.6)


def i_kraken(c):
    col = hexc("#7a2f8f")
    pts = bezier((36, 126), (20, 70), (100, 60), (86, 20), n=40)
    c.part(lambda pen: pen.stroke(pts, 38, 14), col, ow=OW, rim=(darken(col, 0.35), -4, -4))
    curl = [(86 + 10 * math.cos(a), 20 + 10 * math.sin(a)) for a in [k * 0.3 for k in range(22)]]
    c.part(lambda pen: pen.stroke(curl, 14, 8), col, ow=OW)
    c.flat(lambda pen: [pen.circle(x + 9, y + 2, 4.2 - k * 0.1) for k, (x, y) in enumerate(pts[4:36:5])],
           hexc("#f3c2ff"))


def i_whirlpool(c):
    for k, col in enumerate(("#1f6fb2", "#3b9be0", "#7fd3ff", "#d8f4ff")):
        r0 = 58 - k * 12
        pts = []
        for t in range(0, 260):
            a = t * 0.045 + k * 1.6
            r = r0 * (1 - t / 320)
            pts.append((64 + math.cos(a) * r, 64 + math.sin(a) * r * 0.95))
        c.part(lambda pen, pts=pts: pen.stroke(pts, 14 - k * 2, 3), hexc(col), ow=OW * 0.6, outline=hexc("#0f3a66"))
    c.part(lambda pen: pen.circle(64, 64, 8), hexc("#0f3a66"), ow=0)


def i_seaquake(c):
    rock = hexc("#a5805a")
    c.part(lambda pen: pen.poly([(6, 80), (58, 74), (50, 120), (6, 120)]), rock, ow=OW, rim=(darken(rock, 0.3), -3, -3))
    c.part(lambda pen: pen.poly([(68, 70), (122, 78), (122, 120), (76, 120)]), rock, ow=OW,
           rim=(darken(rock, 0.3), -3, -3))
    c.flat(lambda pen: pen.line([(62, 120), (58, 98), (68, 88), (62, 72)], 5), INK)
    for k, (x, y) in enumerate(((30, 56), (96, 54))):
        c.flat(lambda pen, x=x, y=y: (pen.arc(x, y, 16, 12, 200, 340, 5), pen.arc(x, y - 8, 26, 20, 210, 330, 5)),
               hexc("#ffe23b"))
    c.part(lambda pen: pen.poly([(64, 8), (50, 40), (62, 40), (54, 62), (78, 30), (66, 30), (76, 8)]),
           hexc("#ff9a3b"), ow=OW * 0.8)


def i_crabs(c):
    from .lobster import crab_frame
    im = crab_frame(0.5, w=99, h=96, ss=5, walking=False)
    c2 = im.resize((int(99 * 1.25), int(96 * 1.25)))
    from PIL import Image
    layer = Image.new("RGBA", (N, N), (0, 0, 0, 0))
    layer.alpha_composite(c2, ((N - c2.width) // 2, N - c2.height - 2))
    c.img.alpha_composite(layer.resize(c.img.size, Image.LANCZOS))
    c.part(lambda pen: star(pen, 66, 10, 9), hexc("#ffd36b"), ow=2.5)


def i_mine(c):
    col = hexc("#3a3f4a")
    def horns(pen):
        for k in range(8):
            a = k * math.pi / 4
            pen.rect(64 + math.cos(a) * 38 - 6, 66 + math.sin(a) * 38 - 6,
                     64 + math.cos(a) * 38 + 6, 66 + math.sin(a) * 38 + 6, r=3)
            pen.line([(64, 66), (64 + math.cos(a) * 40, 66 + math.sin(a) * 40)], 8)
    c.part(horns, hexc("#8d96a6"), ow=OW * 0.8)
    m = c.part(lambda pen: pen.circle(64, 66, 36), col, ow=OW, rim=(hexc("#1c1f26"), -5, -6))
    c.flat(lambda pen: pen.rect(28, 62, 100, 70), hexc("#c44b3b"), clip=m)
    shine(c, m, 50, 50, 10, 6)
    c.part(lambda pen: pen.circle(64, 66, 7), hexc("#ff3b3b"), ow=2.5)


def i_inkjet(c):
    ink = hexc("#2a1640")
    def cloud(pen):
        for (x, y, r) in ((50, 70, 28), (78, 62, 26), (64, 46, 22), (88, 84, 18), (36, 90, 16), (64, 92, 20)):
            pen.circle(x, y, r)
    m = c.part(cloud, ink, ow=OW, outline=hexc("#7b2cbf"))
    c.flat(lambda pen: pen.stroke([(64 + math.cos(a * 0.3) * (22 - a), 70 + math.sin(a * 0.3) * (22 - a))
                                   for a in range(0, 20)], 6, 2), hexc("#c79bff"), clip=m)
    for (x, y, r) in ((104, 30, 8), (22, 34, 6), (112, 104, 6), (18, 112, 5)):
        c.part(lambda pen, x=x, y=y, r=r: star(pen, x, y, r * 1.5), hexc("#ffd36b"), ow=2)


def i_coral(c):
    col = hexc("#ff7a6b")
    def branches(pen):
        pen.stroke([(64, 124), (62, 90), (64, 60)], 18, 12)
        pen.stroke(bezier((62, 90), (40, 84), (30, 64), (28, 36)), 14, 9)
        pen.stroke(bezier((64, 70), (86, 66), (98, 46), (96, 22)), 13, 8)
        pen.stroke(bezier((64, 60), (60, 40), (70, 24), (64, 8)), 11, 7)
        pen.stroke(bezier((34, 60), (20, 56), (14, 44), (12, 30)), 9, 6)
    m = c.part(branches, col, ow=OW, rim=(hexc("#c2453c"), -3, -3))
    c.flat(lambda pen: [pen.circle(x, y, 2.6) for x, y in ((60, 100), (40, 74), (84, 56), (66, 36), (24, 48))],
           hexc("#ffd0c4"), clip=m)
    c.part(lambda pen: pen.rect(24, 112, 104, 126, r=6), hexc("#c9b18a"), ow=OW)


ICONS = {
    "w_anchor": i_anchor, "w_bubbles": i_bubbles, "w_coral": i_coral, "w_crabs": i_crabs, "w_eel": i_eel,
    "w_harpoon": i_harpoon, "w_inkjet": i_inkjet, "w_jelly": i_jelly, "w_kraken": i_kraken, "w_mine": i_mine,
    "w_nuke": i_nuke, "w_puffer": i_puffer, "w_seaquake": i_seaquake, "w_slap": i_slap, "w_torpedo": i_torpedo,
    "w_urchin": i_urchin, "w_whirlpool": i_whirlpool,
}


def icons():
    return {k: [icon(fn)] for k, fn in ICONS.items()}


# ---- crates, grave, tentacle ----------------------------------------------

WOOD = hexc("#c98a4b")
WOOD_DARK = hexc("#8a5526")


def crate(symbol, size=96, ss=4):
    c = Canvas(size, size, ss)
    m = c.part(lambda pen: pen.rect(6, 10, 90, 92, r=6), WOOD, ow=3.2, rim=(hexc("#7a4a1f", 200), -4, -4))
    for y in (34, 58):
        c.flat(lambda pen, y=y: pen.line([(8, y), (88, y)], 2.2), WOOD_DARK, clip=m)
    c.flat(lambda pen: (pen.line([(14, 18), (82, 84)], 7), pen.line([(82, 18), (14, 84)], 7)), hexc("#b07438"), clip=m)
    c.flat(lambda pen: pen.rect(6, 10, 90, 92, r=6), (0, 0, 0, 0))
    c.part(lambda pen: (pen.rect(6, 10, 90, 18, r=3), pen.rect(6, 84, 90, 92, r=3)), hexc("#a86b34"), ow=2.2)
    # rope ties for the parachute
    for x in (10, 86):
        c.part(lambda pen, x=x: pen.circle(x, 12, 4), hexc("#e8e0d0"), ow=2)
    badge = (48, 51)
    c.part(lambda pen: pen.circle(badge[0], badge[1], 24), WHITE, ow=3)
    if symbol == "health":
        col = hexc("#ff3b5c")
        c.part(lambda pen: (pen.rect(42, 33, 54, 69, r=3), pen.rect(30, 45, 66, 57, r=3)), col, ow=2.4)
    else:
        col = hexc("#7b2cbf")
        c.part(lambda pen: star(pen, badge[0], badge[1] + 1, 20), hexc("#ffd36b"), ow=2.6)
    return c.result()


def grave(w=80, h=96, ss=4):
    c = Canvas(w, h, ss)
    stone = hexc("#a7a3b8")
    c.part(lambda pen: pen.ellipse(40, 91, 36, 6), hexc("#6c8a4a"), ow=2)
    m = c.part(lambda pen: (pen.rect(12, 30, 68, 92, r=4), pen.ellipse(40, 32, 28, 26)), stone, ow=3.2,
               rim=(hexc("#6e6a82"), -5, -4), hi=(hexc("#d2cfe0"), lambda pen: pen.ellipse(28, 26, 8, 6)))
    c.flat(lambda pen: (pen.line([(40, 24), (40, 54)], 6), pen.line([(28, 34), (52, 34)], 6)), hexc("#6e6a82"),
           clip=m)
    c.flat(lambda pen: (pen.line([(22, 66), (58, 66)], 3), pen.line([(26, 76), (54, 76)], 3)), hexc("#8b87a0"),
           clip=m)
    # a little sea weed at the base
    c.part(lambda pen: pen.stroke(bezier((62, 92), (70, 80), (60, 72), (66, 60)), 5, 2), hexc("#4fa35a"), ow=1.8)
    return c.result()


def tentacle(w=128, h=1536, ss=2):
    """Long arm, base at the top, tip at the bottom; the game stretches it."""
    c = Canvas(w, h, ss)
    col = hexc("#8a3a9e")
    cx = w / 2
    pts = []
    for k in range(0, 101):
        t = k / 100
        y = t * (h - 40) - 10
        x = cx - 4 + 6 * math.sin(t * 7.0) * (0.3 + t)
        pts.append((x, y))
    # tip curls at the bottom
    x, y = pts[-1]
    a = math.pi / 2
    for k in range(16):
        a -= 0.22
        x += math.cos(a) * 3
        y += math.sin(a) * 3
        pts.append((x, y))
    m = c.part(lambda pen: pen.stroke(pts, 90, 12), col, ow=4, rim=(darken(col, 0.4), -7, 0),
               hi=(lighten(col, 0.35), lambda pen: pen.stroke([(px - 20 * (1 - k / len(pts)), py)
                                                              for k, (px, py) in enumerate(pts[:100])], 14, 3)))
    # suckers down the inner side
    for k in range(3, 96, 4):
        px, py = pts[k]
        t = k / 100
        r = 13 * (1 - t) + 4
        sx = px + (90 * (1 - t) + 12 * t) * 0.26
        c.part(lambda pen, sx=sx, py=py, r=r: pen.ellipse(sx, py, r, r * 0.9), hexc("#f0b8ff"), ow=2.2,
               outline=darken(col, 0.45), clip=m)
        c.flat(lambda pen, sx=sx, py=py, r=r: pen.ellipse(sx, py, r * 0.5, r * 0.45), hexc("#c47fd6"), clip=m)
    return c.result()
