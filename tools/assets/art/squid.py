"""The squid: one parametric drawing, posed frame by frame.

Drawn in the pink of the first team; the game turns it blue, green and
orange by hue rotation, so every colour here is either a shade of that pink
or a neutral (white, black, ink) that the rotation leaves alone.
"""
import math

from PIL import Image, ImageChops

from .lib import INK, Canvas, bezier, hexc, transform

PINK = hexc("#ff5fb0")
PINK_HI = hexc("#ffa8d6")
PINK_SHADE = hexc("#d2378a", 200)
PINK_BACK = hexc("#e6479c")
BLUSH = hexc("#ff2f86", 150)
WHITE = (255, 255, 255, 255)
PUPIL = (28, 14, 36, 255)
MOUTH = (92, 14, 52, 255)
TONGUE = hexc("#ff8fc4")

PALETTE = {"body": PINK, "hi": PINK_HI, "shade": PINK_SHADE, "back": PINK_BACK, "blush": BLUSH}

H = 160


def tentacle_path(base, tip, bend, curl):
    """Bezier from base to tip; bend pushes the middle sideways, curl rolls the tip."""
    bx, by = base
    tx, ty = tip
    dx, dy = tx - bx, ty - by
    ln = math.hypot(dx, dy) or 1
    nx, ny = -dy / ln, dx / ln
    c1 = (bx + dx * 0.3 + nx * bend, by + dy * 0.3 + ny * bend)
    c2 = (bx + dx * 0.7 - nx * bend * 0.6, by + dy * 0.7 - ny * bend * 0.6)
    pts = bezier(base, c1, c2, tip, n=30)
    if curl:
        # roll the tip into a small hook
        ang = math.atan2(pts[-1][1] - pts[-3][1], pts[-1][0] - pts[-3][0])
        r = 4.0
        x, y = tip
        for k in range(1, 10):
            ang += curl / 9
            x += math.cos(ang) * r * 0.55
            y += math.sin(ang) * r * 0.55
            pts.append((x, y))
    return pts


class Pose:
    def __init__(self, **kw):
        self.dx = 0.0          # body shift from frame centre
        self.by = 0.0          # body bob (negative lifts)
        self.sy = 1.0          # mantle stretch
        self.sx = 1.0
        self.tilt = 0.0        # whole-body rotation, degrees, positive leans back
        self.tent = "stand"
        self.phase = 0.0
        self.arm = None        # throwing arm angle, degrees from +x, counter-clockwise
        self.arm_behind = False
        self.arms_up = None    # (left, right) raised arm angles for cheering
        self.look = (0.35, 0.0)
        self.lid = 0.0
        self.eyes = "open"
        self.mouth = "smile"
        self.extra = None      # "stars", "sweat", "zz"
        self.suckers = False
        self.palette = None
        self.dress = None      # callable(canvas, cx, mantle_bottom, pose) for hats and glasses
        self.__dict__.update(kw)


def tentacle_set(p, cx, b):
    """Six tentacles as (base, tip, bend, curl, back)."""
    xs = [-21, -12.5, -4, 4.5, 13, 21]
    out = []
    for i, x in enumerate(xs):
        base = (cx + x * 0.9, b - 4)
        back = i in (1, 4)
        ph = p.phase + i * 1.1
        if p.tent == "stand":
            tip = (cx + x * 1.55 + 2.5 * math.sin(ph), 155)
            bend = 5 * math.sin(ph + 0.8) * (1 if x > 0 else -1)
            curl = 1.9 * (1 if x >= 0 else -1)
        elif p.tent == "walk":
            step = math.sin(p.phase + i * math.pi / 2)
            lift = max(0.0, step) * 9
            tip = (cx + x * 1.45 + 9 * step + 5, 155 - lift)
            bend = 6 * math.cos(p.phase + i) + 2
            curl = 1.7 if x >= -5 else -1.5
        elif p.tent == "jump":
            tip = (cx + x * 0.55 - 6 + 3 * math.sin(ph), 157)
            bend = 4 * math.sin(ph)
            curl = 0.8 * (1 if x >= 0 else -1)
        elif p.tent == "flail":
            # falling: the tentacles splay out and wave about
            w = math.sin(p.phase * 1.7 + i * 2.1)
            tip = (cx + x * 2.45 + 5 * w, b + 24 + 12 * w - abs(x) * 0.7)
            bend = 10 * math.sin(p.phase * 2 + i)
            curl = 2.6 * (1 if i % 2 else -1)
        elif p.tent == "hurt":
            tip = (cx + x * 1.1 + 26 + 4 * math.sin(ph), 150 + abs(x) * 0.2)
            bend = -7
            curl = 1.8
        elif p.tent == "sit":
            tip = (cx + x * 1.8 + 2 * math.sin(ph), 156)
            bend = 3 * (1 if x > 0 else -1)
            curl = 2.2 * (1 if x >= 0 else -1)
        else:
            raise ValueError(p.tent)
        out.append((base, tip, bend, curl, back))
    return out


def draw_squid(c, p, cx):
    """Draw the squid on canvas c, bottom at y=H, body centred at cx."""
    pal = p.palette or PALETTE
    b = 104 + p.by                       # mantle bottom
    mh = 92 * p.sy                       # mantle height
    mw = 32 * p.sx                       # mantle half-width
    top = b - mh

    tents = tentacle_set(p, cx, b)

    def tent(t, w0=11.5, w1=3.4):
        base, tip, bend, curl, _ = t
        return lambda pen: pen.stroke(tentacle_path(base, tip, bend, curl), w0, w1)

    for t in tents:
        if t[4]:
            c.part(tent(t, 10.5, 3.0), pal['back'], ow=2.0, rim=(pal['shade'], -2, -2))

    # fins: two rounded diamonds at the top of the mantle
    def fins(pen):
        for s in (-1, 1):
            pen.poly(bezier((cx + s * mw * 0.2, top + mh * 0.08), (cx + s * mw * 1.35, top - 2),
                            (cx + s * mw * 1.45, top + mh * 0.22), (cx + s * mw * 0.5, top + mh * 0.42), n=20)
                     + [(cx, top + mh * 0.3)])
    c.part(fins, pal['back'], ow=2.0, rim=(pal['shade'], 0, -2))

    if p.arm is not None and p.arm_behind:
        # wound up: the throwing arm reaches back behind the head
        a = math.radians(p.arm)
        sx, sy = cx + mw * 0.3, b - 40
        tip = (sx + math.cos(a) * 58, sy - math.sin(a) * 58)
        pts = tentacle_path((sx, sy), tip, -8, -2.2)
        c.part(lambda pen: pen.stroke(pts, 10, 4), pal['back'], ow=2.2, rim=(pal['shade'], -2, -2))

    def mantle(pen):
        right = bezier((cx, b + 2), (cx + mw * 1.25, b + 3), (cx + mw * 1.08, top + mh * 0.28), (cx, top), n=40)
        left = [(2 * cx - x, y) for x, y in reversed(right)]
        pen.poly(right + left)

    def mantle_hi(pen):
        pen.ellipse(cx - mw * 0.42, top + mh * 0.36, mw * 0.22, mh * 0.2)

    def mantle_spots(pen):
        pen.ellipse(cx + mw * 0.35, top + mh * 0.22, 3.2, 4.2)
        pen.ellipse(cx + mw * 0.05, top + mh * 0.12, 2.2, 2.8)
        pen.ellipse(cx - mw * 0.12, top + mh * 0.5, 2.6, 3.2)

    mm = c.part(mantle, pal['body'], ow=2.4, rim=(pal['shade'], -4, -3), hi=(pal['hi'], mantle_hi))
    c.flat(mantle_spots, pal['shade'], clip=mm)

    for t in tents:
        if not t[4]:
            c.part(tent(t), pal['body'], ow=2.2, rim=(pal['shade'], -2, -2))
            if p.suckers:
                base, tip, bend, curl, _ = t
                pts = tentacle_path(base, tip, bend, curl)
                c.flat(lambda pen: [pen.circle(x + 2.2, y, 1.4) for x, y in pts[8:28:4]], pal['hi'])

    # the skirt where tentacles join the mantle
    c.part(lambda pen: pen.ellipse(cx, b - 2, mw * 0.85, 7), pal['body'], ow=0, rim=(pal['shade'], 0, -3))

    # cheeks
    c.soft(lambda pen: (pen.ellipse(cx - 19, b - 17, 6, 3.5), pen.ellipse(cx + 25, b - 17, 6, 3.5)), pal['blush'], 1.2)

    draw_face(c, p, cx + 3, b - 33)
    if p.dress:
        p.dress(c, cx, b, p)

    if p.arm is not None and not p.arm_behind:
        a = math.radians(p.arm)
        sx, sy = cx + mw * 0.75, b - 22
        ln = 38
        tip = (sx + math.cos(a) * ln, sy - math.sin(a) * ln)
        pts = tentacle_path((sx, sy), tip, 7, 2.2)
        c.part(lambda pen: pen.stroke(pts, 10, 4), pal['body'], ow=2.2, rim=(pal['shade'], -2, -2))
    if p.arms_up is not None:
        for s, ang in zip((-1, 1), p.arms_up):
            a = math.radians(ang)
            sx, sy = cx + s * mw * 0.8, b - 20
            tip = (sx + math.cos(a) * 40, sy - math.sin(a) * 40)
            pts = tentacle_path((sx, sy), tip, -6 * s, 2.4 * s)
            c.part(lambda pen, pts=pts: pen.stroke(pts, 10, 4), pal['body'], ow=2.2, rim=(pal['shade'], -2, -2))


def draw_face(c, p, fx, fy):
    """Eyes around (fx, fy); mouth below."""
    pal = p.palette or PALETTE
    eyes = [(fx - 13, fy), (fx + 12, fy + 1)]
    lx, ly = p.look
    if p.eyes in ("open", "wide"):
        rx, ry = (11, 13) if p.eyes == "open" else (12, 14.5)
        for ex, ey in eyes:
            em = c.part(lambda pen, ex=ex, ey=ey: pen.ellipse(ex, ey, rx, ry), WHITE, ow=2.0)
            pr = 5.8 if p.eyes == "open" else 4.2
            px, py = ex + lx * 4.5, ey + ly * 5.5 + 1.5
            c.flat(lambda pen, px=px, py=py: pen.circle(px, py, pr), PUPIL, clip=em)
            c.flat(lambda pen, px=px, py=py: pen.circle(px - 1.8, py - 2.2, 1.9), WHITE, clip=em)
            if p.lid > 0:
                lid = p.lid
                c.flat(lambda pen, ex=ex, ey=ey: pen.rect(ex - 14, ey - 16, ex + 14, ey - ry + 2 * ry * lid),
                       pal['body'], clip=em)
                c.flat(lambda pen, ex=ex, ey=ey: pen.line([(ex - rx, ey - ry + 2 * ry * lid),
                                                          (ex + rx, ey - ry + 2 * ry * lid)], 2.0),
                       INK, clip=em)
    elif p.eyes == "happy":
        for ex, ey in eyes:
            c.flat(lambda pen, ex=ex, ey=ey: pen.arc(ex, ey + 3, 7.5, 7, 195, 345, 3.2), INK)
    elif p.eyes == "closed":
        for ex, ey in eyes:
            c.flat(lambda pen, ex=ex, ey=ey: pen.arc(ex, ey - 1, 7.5, 5, 20, 160, 3.0), INK)
    elif p.eyes == "x":
        for ex, ey in eyes:
            c.flat(lambda pen, ex=ex, ey=ey: (pen.line([(ex - 6, ey - 6), (ex + 6, ey + 6)], 3.2),
                                              pen.line([(ex - 6, ey + 6), (ex + 6, ey - 6)], 3.2)), INK)
    elif p.eyes == "squint":
        for k, (ex, ey) in enumerate(eyes):
            s = 1 if k == 0 else -1
            c.flat(lambda pen, ex=ex, ey=ey, s=s: pen.line([(ex - 6 * s, ey - 5), (ex + 5 * s, ey),
                                                           (ex - 6 * s, ey + 5)], 3.2), INK)

    mx, my = fx + 1, fy + 20
    if p.mouth == "smile":
        c.flat(lambda pen: pen.arc(mx, my - 4, 6.5, 5, 20, 160, 2.8), INK)
    elif p.mouth == "grin":
        def grin(pen):
            pen.poly([(mx - 9, my - 3)] + [(mx + 9 * math.cos(math.radians(a)), my - 3 + 9 * math.sin(math.radians(a)))
                                           for a in range(0, 181, 10)])
        m = c.part(grin, MOUTH, ow=1.8)
        c.flat(lambda pen: pen.ellipse(mx, my + 5, 5, 3.2), TONGUE, clip=m)
    elif p.mouth == "o":
        m = c.part(lambda pen: pen.ellipse(mx, my, 4.2, 5.2), MOUTH, ow=1.8)
        c.flat(lambda pen: pen.ellipse(mx, my + 3, 3, 2), TONGUE, clip=m)
    elif p.mouth == "yawn":
        m = c.part(lambda pen: pen.ellipse(mx, my + 1, 6, 8), MOUTH, ow=1.8)
        c.flat(lambda pen: pen.ellipse(mx, my + 6, 4.5, 3), TONGUE, clip=m)
    elif p.mouth == "flat":
        c.flat(lambda pen: pen.line([(mx - 5, my - 1), (mx + 5, my - 2)], 2.8), INK)
    elif p.mouth == "grit":
        m = c.part(lambda pen: pen.rect(mx - 8, my - 4, mx + 8, my + 3, r=3), WHITE, ow=1.8)
        c.flat(lambda pen: (pen.line([(mx - 8, my - 0.5), (mx + 8, my - 0.5)], 1.2),
                            pen.line([(mx - 3, my - 4), (mx - 3, my + 3)], 1.2),
                            pen.line([(mx + 3, my - 4), (mx + 3, my + 3)], 1.2)), INK, clip=m)


def star(pen, x, y, r):
    pts = []
    for k in range(10):
        a = math.radians(-90 + k * 36)
        rr = r if k % 2 == 0 else r * 0.45
        pts.append((x + math.cos(a) * rr, y + math.sin(a) * rr))
    pen.poly(pts)


def frame(w, pose, ss=4, size=None, cx=None):
    c = Canvas(w, H, ss)
    x0 = (cx if cx is not None else w / 2) + pose.dx
    draw_squid(c, pose, x0)
    img = c.img
    if pose.tilt:
        img = transform(img, pose.tilt, pivot=(x0 * ss, 150 * ss))
        c.img = img
    if pose.extra == "stars":
        for (sx, sy, r) in ((x0 - 40, 30, 7), (x0 - 24, 14, 5), (x0 + 18, 10, 6)):
            c.part(lambda pen, sx=sx, sy=sy, r=r: star(pen, sx, sy, r), WHITE, ow=1.6)
    if pose.extra == "zz":
        c.flat(lambda pen: (pen.line([(x0 + 30, 14), (x0 + 40, 14), (x0 + 30, 24), (x0 + 40, 24)], 2.2)), INK)
    if pose.extra == "sweat":
        c.part(lambda pen: (pen.poly([(x0 + 36, 40), (x0 + 33, 48), (x0 + 39, 48)]), pen.circle(x0 + 36, 48.5, 3)),
               (200, 235, 255, 255), ow=1.5)
    return c.result(size)


IDLE = [Pose(sy=s, sx=2 - s, phase=k * math.pi / 2) for k, s in enumerate((1.0, 1.025, 1.045, 1.025))]


def sheets():
    """Every squid sheet: name -> list of frames (PIL images)."""
    out = {}
    out["squid_idle"] = [frame(126, p) for p in IDLE]
    out["squid_walk"] = [frame(132, Pose(tent="walk", phase=k * math.pi / 2, by=-3 * (k % 2), tilt=-5,
                                         dx=-2, look=(0.8, 0.1)))
                         for k in range(4)]
    arms = (128, 75, 22, -18)
    faces = ("flat", "o", "grin", "smile")
    out["squid_throw"] = [frame(133, Pose(arm=a, arm_behind=(k == 0), mouth=m, dx=-10,
                                          tilt=(7, 3, -5, -7)[k], look=(1, -0.2),
                                          sy=(1.0, 1.03, 0.98, 1.0)[k]))
                          for k, (a, m) in enumerate(zip(arms, faces))]
    out["squid_flail"] = [frame(133, Pose(tent="flail", phase=k * 1.6, eyes="wide", mouth="o",
                                          tilt=(9, -7, 6, -9)[k], by=-6, look=(0, -0.6), sy=1.04,
                                          extra="sweat" if k % 2 else None))
                          for k in range(4)]
    bored = [
        Pose(look=(-1, 0), mouth="flat", lid=0.3),
        Pose(look=(0.4, -1), mouth="flat", lid=0.45, sy=1.02),
        Pose(eyes="closed", mouth="yawn", sy=1.06, sx=0.97, extra="zz"),
        Pose(look=(1, 0.3), mouth="flat", lid=0.5, tent="sit", phase=1.0),
    ]
    out["squid_bored"] = [frame(133, p) for p in bored]
    out["squid_jump"] = [frame(125, Pose(tent="jump", sy=1.1, sx=0.92, by=-2, mouth="grin", look=(0.6, -0.8)))]
    out["squid_hurt"] = [frame(170, Pose(tent="hurt", tilt=18, dx=2, by=-4, eyes="squint", mouth="grit", extra="stars"))]
    out["squid_win"] = [frame(153, Pose(arms_up=(130, 50), eyes="happy", mouth="grin", sy=1.05, by=-2))]
    return out


def portrait_body(size, ss=6, pose=None):
    """A large squid for menus: the same drawing with suckers, square."""
    pose = pose or Pose(suckers=True, mouth="grin", look=(0.4, 0.2))
    return frame(160, pose, ss=ss, size=(size, size))
