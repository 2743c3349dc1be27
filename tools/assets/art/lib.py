"""Small cartoon drawing kit on top of PIL.

Everything is drawn SS times larger than the final picture and scaled down at
the end, which gives smooth edges without relying on PIL's anti-aliasing.
Shapes are built as masks; `Canvas.part` fills a mask (flat colour or an
image), adds soft highlight / shade bands clipped to it and lays a dark ink
outline around it, which is what gives every sprite the same look.
"""
import math
import random

import numpy as np
from PIL import Image, ImageChops, ImageDraw, ImageFilter

INK = (43, 18, 52, 255)


def hexc(s, a=255):
    s = s.lstrip("#")
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16), a)


def mix(c1, c2, t):
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(c1, c2))


def lighten(c, t):
    return mix(c, (255, 255, 255, c[3] if len(c) > 3 else 255), t)


def darken(c, t):
    return mix(c, (0, 0, 0, c[3] if len(c) > 3 else 255), t)


class Pen:
    """Draws on a mask or image in final-pixel coordinates (scaled by ss)."""

    def __init__(self, img, ss, ox=0.0, oy=0.0):
        self.d = ImageDraw.Draw(img)
        self.ss = ss
        self.ox = ox
        self.oy = oy

    def _p(self, x, y):
        return ((x + self.ox) * self.ss, (y + self.oy) * self.ss)

    def ellipse(self, cx, cy, rx, ry, fill=255):
        x0, y0 = self._p(cx - rx, cy - ry)
        x1, y1 = self._p(cx + rx, cy + ry)
        self.d.ellipse((x0, y0, x1, y1), fill=fill)

    def circle(self, cx, cy, r, fill=255):
        self.ellipse(cx, cy, r, r, fill)

    def poly(self, pts, fill=255):
        self.d.polygon([self._p(x, y) for x, y in pts], fill=fill)

    def rect(self, x0, y0, x1, y1, fill=255, r=0):
        a = self._p(x0, y0)
        b = self._p(x1, y1)
        if r > 0:
            self.d.rounded_rectangle((a, b), radius=r * self.ss, fill=fill)
        else:
            self.d.rectangle((a, b), fill=fill)

    def line(self, pts, w, fill=255):
        """Polyline of constant width with round joins and caps."""
        sp = [self._p(x, y) for x, y in pts]
        self.d.line(sp, fill=fill, width=max(1, int(round(w * self.ss))))
        r = w * self.ss / 2
        for x, y in sp:
            self.d.ellipse((x - r, y - r, x + r, y + r), fill=fill)

    def stroke(self, pts, w0, w1=None, fill=255):
        """Tapered stroke along a path: width goes from w0 to w1."""
        if w1 is None:
            w1 = w0
        pts = resample(pts, 0.35)
        n = len(pts)
        for i, (x, y) in enumerate(pts):
            t = i / max(1, n - 1)
            r = (w0 + (w1 - w0) * t) / 2
            self.circle(x, y, r, fill)

    def arc(self, cx, cy, rx, ry, a0, a1, w, fill=255):
        pts = [(cx + rx * math.cos(math.radians(a)), cy + ry * math.sin(math.radians(a)))
               for a in np.linspace(a0, a1, 40)]
        self.line(pts, w, fill)


def bezier(p0, p1, p2, p3=None, n=40):
    pts = []
    for i in range(n + 1):
        t = i / n
        if p3 is None:
            x = (1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0]
            y = (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1]
        else:
            x = ((1 - t) ** 3 * p0[0] + 3 * (1 - t) ** 2 * t * p1[0]
                 + 3 * (1 - t) * t * t * p2[0] + t ** 3 * p3[0])
            y = ((1 - t) ** 3 * p0[1] + 3 * (1 - t) ** 2 * t * p1[1]
                 + 3 * (1 - t) * t * t * p2[1] + t ** 3 * p3[1])
        pts.append((x, y))
    return pts


def resample(pts, step):
    out = [pts[0]]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        d = math.hypot(x1 - x0, y1 - y0)
        k = max(1, int(d / step))
        for i in range(1, k + 1):
            out.append((x0 + (x1 - x0) * i / k, y0 + (y1 - y0) * i / k))
    return out


def dilate(mask, r):
    """Round dilation of a mask by r pixels (hi-res units)."""
    if r <= 0:
        return mask
    b = mask.filter(ImageFilter.GaussianBlur(r / 2.2))
    return b.point(lambda v: 255 if v > 8 else int(v * 255 / 8))


def vgradient(size, stops):
    """Vertical gradient image (RGBA). stops: list of (t, colour)."""
    w, h = size
    t = np.linspace(0, 1, h)[:, None]
    out = np.zeros((h, 1, 4), dtype=np.float64)
    cols = [np.array(c, dtype=np.float64) for _, c in stops]
    ts = [s for s, _ in stops]
    for ch in range(4):
        out[:, 0, ch] = np.interp(t[:, 0], ts, [c[ch] for c in cols])
    out = np.repeat(out, w, axis=1)
    return Image.fromarray(out.round().astype(np.uint8), "RGBA")


def radial(size, cx, cy, r, inner, outer):
    w, h = size
    yy, xx = np.mgrid[0:h, 0:w]
    d = np.clip(np.hypot(xx - cx, yy - cy) / r, 0, 1)[..., None]
    a = np.array(inner, dtype=np.float64)
    b = np.array(outer, dtype=np.float64)
    out = a + (b - a) * d
    return Image.fromarray(out.round().astype(np.uint8), "RGBA")


class Canvas:
    def __init__(self, w, h, ss=4, bg=(0, 0, 0, 0)):
        self.w = w
        self.h = h
        self.ss = ss
        self.img = Image.new("RGBA", (w * ss, h * ss), bg)

    def size(self):
        return self.img.size

    def mask(self, fn, ox=0.0, oy=0.0):
        m = Image.new("L", self.img.size, 0)
        fn(Pen(m, self.ss, ox, oy))
        return m

    def pen(self):
        return Pen(self.img, self.ss)

    def fill(self, mask, colour):
        if isinstance(colour, Image.Image):
            layer = colour
        else:
            layer = Image.new("RGBA", self.img.size, colour)
        self.paste(layer, mask)

    def paste(self, layer, mask):
        la = layer.copy()
        a = ImageChops.multiply(la.getchannel("A"), mask)
        la.putalpha(a)
        self.img.alpha_composite(la)

    def part(self, fn, colour, outline=INK, ow=2.2, hi=None, shade=None, clip=None,
             rim=None):
        """One outlined cartoon shape. fn draws the shape on a mask.

        hi / shade: (colour, fn) drawn inside the shape only.
        rim: (colour, dx, dy) shades the band of the shape that is left
        uncovered when the shape is moved by (dx, dy): a cheap form shadow.
        clip: optional mask the whole part is limited to.
        """
        m = self.mask(fn)
        if clip is not None:
            m = ImageChops.multiply(m, clip)
        if outline is not None and ow > 0:
            self.fill(dilate(m, ow * self.ss), outline)
        self.fill(m, colour)
        if rim:
            c, dx, dy = rim
            moved = Image.new("L", m.size, 0)
            moved.paste(m, (int(dx * self.ss), int(dy * self.ss)))
            band = ImageChops.multiply(m, ImageChops.invert(moved))
            band = band.filter(ImageFilter.GaussianBlur(self.ss * 1.5))
            self.fill(ImageChops.multiply(band, m), c)
        for extra in (shade, hi):
            if extra:
                c, f = extra
                em = self.mask(f).filter(ImageFilter.GaussianBlur(self.ss * 1.2))
                self.fill(ImageChops.multiply(em, m), c)
        return m

    def soft(self, fn, colour, blur=2.0):
        m = self.mask(fn).filter(ImageFilter.GaussianBlur(blur * self.ss))
        self.fill(m, colour)

    def flat(self, fn, colour, clip=None):
        m = self.mask(fn)
        if clip is not None:
            m = ImageChops.multiply(m, clip)
        self.fill(m, colour)
        return m

    def result(self, size=None):
        return self.img.resize(size or (self.w, self.h), Image.LANCZOS)


def transform(img, angle=0.0, pivot=None, scale=(1.0, 1.0), shift=(0, 0)):
    """Rotate (degrees, counter-clockwise), scale about pivot, then shift (hi-res px)."""
    w, h = img.size
    px, py = pivot if pivot else (w / 2, h / 2)
    a = math.radians(angle)
    c, s = math.cos(a), math.sin(a)
    sx, sy = scale
    # Screen y points down, so a positive angle turns counter-clockwise on
    # screen: p = S^-1 R^-1 (p' - pivot - shift) + pivot.
    tx = px + shift[0]
    ty = py + shift[1]
    ia, ib, id_, ie = c / sx, -s / sx, s / sy, c / sy
    coeffs = (ia, ib, px - ia * tx - ib * ty, id_, ie, py - id_ * tx - ie * ty)
    return img.transform(img.size, Image.AFFINE, coeffs, resample=Image.BICUBIC)


def strip(frames):
    w = sum(f.width for f in frames)
    h = max(f.height for f in frames)
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    x = 0
    for f in frames:
        out.paste(f, (x, 0))
        x += f.width
    return out


def periodic_noise(n, cells, seed, octaves=4):
    """Seamless fractal noise in [0,1] of size n x n."""
    rng = np.random.default_rng(seed)
    total = np.zeros((n, n))
    amp = 1.0
    norm = 0.0
    c = cells
    for _ in range(octaves):
        grid = rng.random((c, c))
        tiled = np.tile(grid, (3, 3))
        im = Image.fromarray((tiled * 255).astype(np.float32), "F")
        big = im.resize((n * 3, n * 3), Image.BICUBIC)
        arr = np.asarray(big)[n:2 * n, n:2 * n] / 255.0
        total += arr * amp
        norm += amp
        amp *= 0.5
        c *= 2
    total /= norm
    lo, hi = total.min(), total.max()
    return (total - lo) / (hi - lo + 1e-9)


def rng(seed):
    return random.Random(seed)
