"""Lobsters (the Baron's army), the Baron himself and the hermit crab.

Lobster sheets are never recoloured, so they may use any colour; they stay
in lobster red so the two sides never look alike.
"""
import math

from .lib import INK, Canvas, bezier, darken, hexc, lighten, transform
from .squid import WHITE, PUPIL, MOUTH, star

RED = hexc("#ff5a3c")
RED_HI = hexc("#ffa083")
RED_SHADE = hexc("#b9311c", 210)
RED_BACK = hexc("#dc4328")
BELLY = hexc("#ffc09a")
TEETH = (255, 250, 240, 255)

H = 160


class LPose:
    def __init__(self, **kw):
        self.dx = 0.0
        self.by = 0.0
        self.sy = 1.0
        self.tilt = 0.0
        self.legs = "stand"
        self.phase = 0.0
        self.open = 0.3            # claw opening 0..1
        self.claw = 25.0           # front claw angle, degrees
        self.back_claw = 70.0
        self.arm_lift = 0.0        # raise the front arm (elbow up)
        self.look = (0.5, 0.0)
        self.eyes = "open"
        self.mouth = "frown"
        self.sway = 0.0
        self.extra = None
        self.baron = False
        self.__dict__.update(kw)


def pincer(c, x, y, ang, opening, s, colour, back=False):
    """A claw at (x, y) pointing at angle ang (degrees, counter-clockwise)."""
    a = math.radians(ang)
    ca, sa = math.cos(a), math.sin(a)

    def tr(pts):
        return [(x + px * ca + py * sa, y - px * sa + py * ca) for px, py in pts]

    o = opening
    upper = tr(bezier((0.3 * s, -0.7 * s), (1.3 * s, -1.05 * s - o * 0.5 * s),
                      (2.1 * s, -0.5 * s - o * 0.7 * s), (2.0 * s, -0.05 * s - o * 0.55 * s), n=20)
               + bezier((2.0 * s, -0.05 * s - o * 0.55 * s), (1.4 * s, -0.2 * s - o * 0.3 * s),
                        (1.0 * s, -0.05 * s), (0.5 * s, 0.05 * s), n=12))
    lower = tr(bezier((0.5 * s, 0.1 * s), (1.1 * s, 0.05 * s + o * 0.2 * s),
                      (1.6 * s, 0.2 * s + o * 0.5 * s), (1.75 * s, 0.3 * s + o * 0.65 * s), n=14)
               + bezier((1.75 * s, 0.3 * s + o * 0.65 * s), (1.4 * s, 0.75 * s + o * 0.3 * s),
                        (0.9 * s, 0.8 * s), (0.3 * s, 0.6 * s), n=14))
    shade = RED_SHADE
    c.part(lambda pen: pen.poly(lower), darken(colour, 0.08), ow=2.0, rim=(shade, -2, -2))
    c.part(lambda pen: pen.poly(tr([(math.cos(t) * 0.95 * s, math.sin(t) * 0.72 * s)
                                    for t in [k * math.pi / 20 for k in range(40)]])),
           colour, ow=2.2, rim=(shade, -3, -3),
           hi=(RED_HI, lambda pen: pen.ellipse(*tr([(-0.2 * s, -0.35 * s)])[0], 0.35 * s, 0.2 * s)))
    c.part(lambda pen: pen.poly(upper), colour, ow=2.2, rim=(shade, -2, -3))
    # little bumps along the claw
    bumps = tr([(0.9 * s, -0.55 * s), (1.35 * s, -0.6 * s - o * 0.25 * s)])
    c.flat(lambda pen: [pen.circle(bx, by, 0.1 * s) for bx, by in bumps], RED_SHADE)


def arm(c, pts, w, colour):
    c.part(lambda pen: pen.line(pts, w), colour, ow=2.0, rim=(RED_SHADE, -2, -2))


def leg_paths(p, cx, b):
    out = []
    for i, x in enumerate((-9, 1, 11)):
        hip = (cx + x, b + 6)
        ph = p.phase + i * 2.1
        if p.legs == "stand":
            foot = (cx + x + 8 + 2 * i, 157)
            knee = (cx + x + 14, b + 22)
        elif p.legs == "walk":
            st = math.sin(ph)
            foot = (cx + x + 8 + 10 * st, 157 - max(0, math.cos(ph)) * 7)
            knee = (cx + x + 14 + 4 * st, b + 20 - max(0, math.cos(ph)) * 4)
        elif p.legs == "tuck":
            foot = (cx + x + 4, b + 26)
            knee = (cx + x + 14, b + 18)
        elif p.legs == "flung":
            foot = (cx + x + 26, b + 28 - i * 4)
            knee = (cx + x + 16, b + 22)
        out.append((hip, knee, foot))
    return out


def draw_lobster(c, p, cx):
    b = 118 + p.by            # bottom of the body shell
    top = b - 72 * p.sy       # top of the head
    bodyc = (cx, (b + top) / 2 + 4)
    rx, ry = 25, (b - top) / 2

    # antennae, behind everything
    for k, (ex, ey) in enumerate(((-42, 2), (-54, 20))):
        sw = p.sway * (1 if k else -1)
        pts = bezier((cx + 16, top + 12), (cx + 24, top - 30), (cx - 10 + sw, top - 34 + ey * 0.3),
                     (cx + ex + sw * 2, top + ey - 6), n=40)
        c.part(lambda pen, pts=pts: pen.stroke(pts, 3.2, 1.6), RED_BACK, ow=1.6)

    # back claw
    bc_elbow = (cx - 24, b - 26)
    bc_hand = (cx - 30, b - 46)
    arm(c, [(cx - 10, b - 30), bc_elbow, bc_hand], 8, RED_BACK)
    pincer(c, bc_hand[0], bc_hand[1], p.back_claw, p.open * 0.8, 13, RED_BACK)

    # tail: segments curling down behind to a fan on the ground
    segs = [(cx - 16, b - 2, 14, 10), (cx - 26, b + 12, 12, 9), (cx - 33, b + 24, 10, 8)]
    fan_c = (cx - 38, 152)

    def fan(pen):
        for ang in (-50, -10, 30):
            a = math.radians(ang + 180)
            pen.ellipse(fan_c[0] + math.cos(a) * 9, fan_c[1] + math.sin(a) * 3 + 1, 9, 5.5)
    c.part(fan, RED_BACK, ow=2.0, rim=(RED_SHADE, 0, -2))
    for sx, sy, srx, sry in reversed(segs):
        c.part(lambda pen, sx=sx, sy=sy, srx=srx, sry=sry: pen.ellipse(sx, sy, srx, sry), RED,
               ow=2.0, rim=(RED_SHADE, -2, -3))

    # legs
    legs = leg_paths(p, cx, b)
    for k, (hip, knee, foot) in enumerate(legs):
        col = RED_BACK if k == 1 else RED
        c.part(lambda pen, pts=(hip, knee, foot): pen.line(pts, 4.2), col, ow=1.8)

    # body
    def body(pen):
        pen.poly(bezier((bodyc[0], b + 4), (bodyc[0] + rx * 1.35, b + 4),
                        (bodyc[0] + rx * 1.25, top + 4), (bodyc[0] + 6, top), n=30)
                 + bezier((bodyc[0] + 6, top), (bodyc[0] - rx * 1.3, top),
                          (bodyc[0] - rx * 1.45, b + 4), (bodyc[0], b + 4), n=30))
    bm = c.part(body, RED, ow=2.5, rim=(RED_SHADE, -5, -3),
                hi=(RED_HI, lambda pen: pen.ellipse(bodyc[0] - 9, top + 22, 7, 12)))
    # belly plates on the front
    c.flat(lambda pen: pen.ellipse(bodyc[0] + 18, b - 12, 12, 22), BELLY, clip=bm)
    for k in range(3):
        yy = b - 30 + k * 10
        c.flat(lambda pen, yy=yy: pen.arc(bodyc[0] + 4, yy - 6, 24, 8, 15, 100, 1.6), RED_SHADE, clip=bm)
    # rostrum spike
    c.part(lambda pen: pen.poly([(cx + 10, top + 6), (cx + 30, top + 2), (cx + 20, top + 14)]), RED, ow=1.8)

    # eyes on stalks
    eyes = [(cx + 4, top - 6), (cx + 20, top - 3)]
    for ex, ey in eyes:
        c.part(lambda pen, ex=ex, ey=ey: pen.line([(ex + 1, ey + 14), (ex, ey + 3)], 5), RED, ow=1.6)
    lx, ly = p.look
    for k, (ex, ey) in enumerate(eyes):
        if p.eyes in ("open", "angry"):
            em = c.part(lambda pen, ex=ex, ey=ey: pen.ellipse(ex, ey, 7.5, 8.5), WHITE, ow=1.9)
            px, py = ex + lx * 2.8, ey + ly * 3 + 1
            c.flat(lambda pen, px=px, py=py: pen.circle(px, py, 3.8), PUPIL, clip=em)
            c.flat(lambda pen, px=px, py=py: pen.circle(px - 1.2, py - 1.5, 1.3), WHITE, clip=em)
            # heavy lid: lobsters look grumpy
            c.flat(lambda pen, ex=ex, ey=ey: pen.rect(ex - 9, ey - 10, ex + 9, ey - 3.5), RED, clip=em)
            c.flat(lambda pen, ex=ex, ey=ey: pen.line([(ex - 7.5, ey - 3.5), (ex + 7.5, ey - 3.5)], 1.8), INK,
                   clip=em)
        elif p.eyes == "happy":
            c.part(lambda pen, ex=ex, ey=ey: pen.circle(ex, ey, 7.5), RED, ow=1.9)
            c.flat(lambda pen, ex=ex, ey=ey: pen.arc(ex, ey + 3, 5, 5, 200, 340, 2.6), INK)
        elif p.eyes == "squint":
            c.part(lambda pen, ex=ex, ey=ey: pen.circle(ex, ey, 7.5), RED, ow=1.9)
            s = 1 if k == 0 else -1
            c.flat(lambda pen, ex=ex, ey=ey, s=s: pen.line([(ex - 4 * s, ey - 4), (ex + 4 * s, ey),
                                                           (ex - 4 * s, ey + 4)], 2.6), INK)
    # brows: a thick slanted bar over each eye
    if p.eyes in ("open", "angry"):
        for k, (ex, ey) in enumerate(eyes):
            c.flat(lambda pen, ex=ex, ey=ey: pen.line([(ex - 7, ey - 13), (ex + 6, ey - 9)], 3.4), INK)

    # mouth and mandibles
    mx, my = cx + 22, top + 28
    if p.mouth == "frown":
        c.flat(lambda pen: pen.arc(mx, my + 6, 7, 5, 200, 330, 2.8), INK)
    elif p.mouth == "grin":
        m = c.part(lambda pen: pen.poly([(mx - 9, my - 1), (mx + 8, my - 3)] +
                                        [(mx + 8 * math.cos(math.radians(a)), my + 7 * math.sin(math.radians(a)))
                                         for a in range(0, 181, 15)]), MOUTH, ow=1.6)
        c.flat(lambda pen: pen.rect(mx - 9, my - 3, mx + 9, my + 1.5), TEETH, clip=m)
    elif p.mouth == "shout":
        m = c.part(lambda pen: pen.ellipse(mx, my + 3, 5, 6), MOUTH, ow=1.6)
        c.flat(lambda pen: pen.rect(mx - 6, my - 4, mx + 6, my - 0.5), TEETH, clip=m)
    elif p.mouth == "grit":
        m = c.part(lambda pen: pen.rect(mx - 7, my - 1, mx + 7, my + 6, r=2), TEETH, ow=1.6)
        c.flat(lambda pen: (pen.line([(mx - 7, my + 2.5), (mx + 7, my + 2.5)], 1.1),
                            pen.line([(mx, my - 1), (mx, my + 6)], 1.1)), INK, clip=m)

    if p.baron:
        baron_dress(c, p, cx, top, b, eyes)

    # front claw
    sh = (cx + 12, b - 34)
    elbow = (cx + 30, b - 18 - p.arm_lift)
    hand = (cx + 40 + p.arm_lift * 0.2, b - 34 - p.arm_lift * 1.2)
    arm(c, [sh, elbow, hand], 9, RED)
    pincer(c, hand[0], hand[1], p.claw, p.open, 15, RED)


def baron_dress(c, p, cx, top, b, eyes):
    gold = hexc("#ffd36b")
    # moustache: two curls under the eyes
    def tache(pen):
        for s in (-1, 1):
            pts = bezier((cx + 20, top + 22), (cx + 20 + s * 10, top + 28),
                         (cx + 20 + s * 20, top + 24), (cx + 20 + s * 17, top + 15), n=20)
            pen.stroke(pts, 7, 2.6)
    c.part(tache, (250, 246, 236, 255), ow=1.8)
    # monocle on the front eye with its chain
    ex, ey = eyes[1]
    c.flat(lambda pen: pen.line(bezier((ex + 6, ey + 6), (ex + 14, ey + 26), (ex + 4, ey + 40), (cx + 10, top + 52),
                                       n=20), 1.2), gold)
    c.part(lambda pen: (pen.circle(ex, ey, 10.5)), (255, 255, 255, 0), ow=0)
    c.flat(lambda pen: pen.arc(ex, ey, 9.5, 9.5, 0, 360, 2.4), gold)
    c.flat(lambda pen: pen.arc(ex, ey, 10.8, 10.8, 0, 360, 0.9), INK)
    # top hat
    hx, hy = cx + 8, top - 14

    def hat(pen):
        pen.poly([(hx - 14, hy), (hx - 12, hy - 32), (hx + 14, hy - 34), (hx + 16, hy - 2)])
    def brim(pen):
        pen.ellipse(hx + 1, hy, 23, 5.5)
    c.part(brim, (34, 22, 44, 255), ow=2)
    hm = c.part(hat, (38, 24, 48, 255), ow=2.2, hi=((90, 70, 110, 255), lambda pen: pen.rect(hx - 10, hy - 30,
                                                                                            hx - 6, hy - 4)))
    c.flat(lambda pen: pen.poly([(hx - 14, hy - 4), (hx - 13.4, hy - 11), (hx + 15.4, hy - 12), (hx + 16, hy - 5)]),
           hexc("#7b2cbf"), clip=hm)
    # medal
    c.part(lambda pen: pen.circle(cx + 4, b - 22, 5), gold, ow=1.6)
    c.part(lambda pen: pen.poly([(cx + 1, b - 34), (cx + 7, b - 34), (cx + 6, b - 27), (cx + 2, b - 27)]),
           hexc("#7b2cbf"), ow=1.2)


def draw_cape(c, cx, top, b):
    purple = hexc("#5a1c8f")
    def cape(pen):
        pen.poly(bezier((cx - 6, top + 22), (cx - 40, top + 40), (cx - 52, b + 10), (cx - 58, 150), n=20)
                 + [(cx - 20, 148), (cx + 4, b - 10)])
    c.part(cape, purple, ow=2.2, rim=(hexc("#2e0b4d", 220), 3, -3))
    c.flat(lambda pen: pen.line([(cx - 58, 150), (cx - 20, 148)], 3), hexc("#ffd36b"))


def frame(w, pose, ss=4, size=None, logical_w=None):
    lw = logical_w or w
    c = Canvas(lw, H, ss)
    x0 = lw / 2 + pose.dx
    if pose.baron:
        draw_cape(c, x0, 118 - 72 * pose.sy + pose.by, 118 + pose.by)
    draw_lobster(c, pose, x0)
    if pose.tilt:
        c.img = transform(c.img, pose.tilt, pivot=(x0 * ss, 150 * ss))
    if pose.extra == "stars":
        for (sx, sy, r) in ((x0 - 44, 26, 7), (x0 - 24, 10, 5), (x0 + 14, 14, 6)):
            c.part(lambda pen, sx=sx, sy=sy, r=r: star(pen, sx, sy, r), hexc("#ffe890"), ow=1.6)
    return c.result(size or (w, H))


def sheets():
    out = {}
    out["lobster_idle"] = [frame(148, LPose(sy=(1.0, 1.02, 1.035, 1.02)[k], open=(0.15, 0.45, 0.15, 0.0)[k],
                                            sway=(0, 3, 5, 3)[k], dx=4))
                           for k in range(4)]
    out["lobster_walk"] = [frame(150, LPose(legs="walk", phase=k * math.pi / 2, by=-2 * (k % 2), tilt=-4,
                                            sway=(2, -2, 2, -2)[k], open=0.2, dx=2))
                           for k in range(4)]
    out["lobster_jump"] = [frame(145, LPose(legs="tuck", by=-8, claw=60, arm_lift=16, open=0.7, back_claw=100,
                                            mouth="shout", look=(0.6, -0.6), dx=3))]
    out["lobster_hurt"] = [frame(169, LPose(legs="flung", tilt=22, dx=-10, eyes="squint", mouth="grit",
                                            claw=-20, open=0.9, extra="stars"))]
    out["lobster_win"] = [frame(152, LPose(eyes="happy", mouth="grin", claw=80, arm_lift=24, back_claw=110,
                                           open=0.8, sy=1.04, dx=4))]
    return out


def baron():
    pose = LPose(baron=True, claw=40, arm_lift=10, open=0.85, back_claw=95, mouth="grin", dx=12, eyes="angry",
                 look=(0.6, 0.1), sy=0.84)
    return frame(252, pose, ss=6, size=(252, 240), logical_w=168)


def armory_lobster(size):
    pose = LPose(claw=50, arm_lift=12, open=0.7, back_claw=100, mouth="grin", dx=6)
    return frame(size, pose, ss=6, size=(size, size), logical_w=160)


# ---- hermit crab -----------------------------------------------------------

CRAB = hexc("#ff8d3a")
CRAB_SHADE = hexc("#c45a1a", 210)
SHELL = hexc("#f6e2b8")
SHELL_STRIPE = hexc("#c9825a")


def crab_frame(phase, w=99, h=96, ss=5, walking=True):
    c = Canvas(w, h, ss)
    cx = w / 2
    bob = -1.5 * abs(math.sin(phase)) if walking else 0
    # legs, three a side, scuttling
    for side in (-1, 1):
        for k in range(3):
            ph = phase + k * 2.1 + (0 if side > 0 else math.pi)
            st = math.sin(ph) if walking else 0
            hip = (cx + side * (6 + k * 5), 72 + bob)
            knee = (cx + side * (16 + k * 7) + 3 * st, 70 + bob - 3)
            foot = (cx + side * (20 + k * 8) + 5 * st, 93 - max(0, math.cos(ph)) * 4 * walking)
            c.part(lambda pen, pts=(hip, knee, foot): pen.line(pts, 3.6), darken(CRAB, 0.12), ow=1.6)
    # body peeking out of the shell
    c.part(lambda pen: pen.ellipse(cx + 8, 70 + bob, 20, 11), CRAB, ow=2.0, rim=(CRAB_SHADE, -2, -3))
    # shell: a spiral cone on the back
    sx, sy = cx - 6, 50 + bob

    def shell(pen):
        pen.poly(bezier((sx - 28, sy + 20), (sx - 34, sy - 10), (sx - 6, sy - 30), (sx + 14, sy - 20), n=24)
                 + bezier((sx + 14, sy - 20), (sx + 32, sy - 8), (sx + 30, sy + 18), (sx + 14, sy + 24), n=24))
    sm = c.part(shell, SHELL, ow=2.2, rim=(hexc("#b58b5e", 200), -3, -3))
    for k in range(4):
        r = 6 + k * 6
        c.flat(lambda pen, r=r: pen.arc(sx + 2, sy - 2, r, r * 0.8, 100 + k * 25, 300 + k * 25, 3.0), SHELL_STRIPE,
               clip=sm)
    # fuse wick from the top of the shell; the game draws its spark
    c.flat(lambda pen: pen.line(bezier((cx - 2, sy - 26), (cx + 6, 14), (cx - 6, 10), (cx, 3), n=20), 2.6), INK)
    # eyes on stalks
    for k, ex in enumerate((cx + 18, cx + 27)):
        ey = 48 + bob + k
        c.part(lambda pen, ex=ex, ey=ey: pen.line([(ex - 2, 66 + bob), (ex, ey)], 3), CRAB, ow=1.4)
        em = c.part(lambda pen, ex=ex, ey=ey: pen.ellipse(ex, ey, 5, 5.5), WHITE, ow=1.6)
        c.flat(lambda pen, ex=ex, ey=ey: pen.circle(ex + 1.5, ey + 0.5, 2.6), PUPIL, clip=em)
    # claws in front
    for k, (hx, hy) in enumerate(((cx + 34, 64 + bob), (cx + 30, 76 + bob))):
        c.part(lambda pen, hx=hx, hy=hy: (pen.circle(hx, hy, 6.5),), CRAB, ow=1.8, rim=(CRAB_SHADE, -2, -2))
        c.flat(lambda pen, hx=hx, hy=hy: pen.line([(hx + 2, hy - 1), (hx + 7, hy - 1)], 1.6), INK)
    c.flat(lambda pen: pen.arc(cx + 22, 70 + bob, 4, 3, 20, 160, 1.8), INK)
    return c.result()


def crab_sheets():
    return {
        "crab_walk": [crab_frame(k * math.pi / 2) for k in range(4)],
        "crab": [crab_frame(0, walking=False)],
    }
