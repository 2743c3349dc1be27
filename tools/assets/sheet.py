#!/usr/bin/env python3
"""Contact sheet of the picture pack for review: every picture, every frame of
every sheet (split apart and labelled), squid sheets in all four team hues
(the same colour matrix the game uses), terrain textures tiled 2 x 2.

Usage: sheet.py ASSET_DIR OUT.png
"""
import json
import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

TEAM_HUES = (0, 240, 140, 60)
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def hue_rotate(img, deg):
    """Rotate hues with the W3C hueRotate colour matrix, alpha untouched."""
    if deg == 0:
        return img
    t = deg * math.pi / 180
    c, s = math.cos(t), math.sin(t)
    m = np.array([
        [0.213 + 0.787 * c - 0.213 * s, 0.715 - 0.715 * c - 0.715 * s, 0.072 - 0.072 * c + 0.928 * s],
        [0.213 - 0.213 * c + 0.143 * s, 0.715 + 0.285 * c + 0.140 * s, 0.072 - 0.072 * c - 0.283 * s],
        [0.213 - 0.213 * c - 0.787 * s, 0.715 - 0.715 * c + 0.715 * s, 0.072 + 0.928 * c + 0.072 * s],
    ])
    a = np.asarray(img.convert("RGBA")).astype(np.float64)
    rgb = np.clip(np.rint(a[..., :3] @ m.T), 0, 255)
    out = np.concatenate([rgb, a[..., 3:]], axis=2).astype(np.uint8)
    return Image.fromarray(out, "RGBA")


def checker(w, h, k=12):
    img = Image.new("RGBA", (w, h), (70, 80, 100, 255))
    d = ImageDraw.Draw(img)
    for y in range(0, h, k):
        for x in range((y // k % 2) * k, w, 2 * k):
            d.rectangle((x, y, x + k - 1, y + k - 1), fill=(88, 100, 124, 255))
    return img


class Sheet:
    def __init__(self, width):
        self.width = width
        self.rows = []       # (height, [(x, img, label)])
        self.font = ImageFont.truetype(FONT, 13)
        self.head = ImageFont.truetype(FONT, 22)

    def heading(self, text):
        self.rows.append(("head", text))

    def row(self, cells, gap=10):
        cur, x, h = [], 0, 0
        for img, label in cells:
            if cur and x + img.width > self.width:
                self.rows.append(("cells", h, cur))
                cur, x, h = [], 0, 0
            cur.append((x, img, label))
            x += img.width + gap
            h = max(h, img.height)
        if cur:
            self.rows.append(("cells", h, cur))

    def render(self):
        total = 10
        for r in self.rows:
            total += 40 if r[0] == "head" else r[1] + 28
        out = Image.new("RGBA", (self.width + 20, total), (24, 14, 36, 255))
        d = ImageDraw.Draw(out)
        y = 10
        for r in self.rows:
            if r[0] == "head":
                d.text((10, y + 8), r[1], font=self.head, fill=(255, 211, 107, 255))
                y += 40
                continue
            _, h, cells = r
            for x, img, label in cells:
                bg = checker(img.width, img.height)
                bg.alpha_composite(img.convert("RGBA"))
                out.alpha_composite(bg, (10 + x, y))
                d.text((10 + x, y + img.height + 4), label, font=self.font, fill=(255, 244, 230, 255))
            y += h + 28
        return out


def main():
    src, dst = sys.argv[1], sys.argv[2]
    man = json.load(open(os.path.join(src, "manifest.json")))
    pics = {k: v for k, v in man.items() if v["file"].endswith(".webp")}
    sh = Sheet(2240)

    def frames(key, hue=0):
        e = pics[key]
        img = hue_rotate(Image.open(os.path.join(src, e["file"])).convert("RGBA"), hue)
        n, w, h = e.get("frames", 1), e.get("w", img.width), e.get("h", img.height)
        return [img.crop((i * w, 0, (i + 1) * w, h)) for i in range(n)]

    squids = sorted(k for k in pics if k.startswith("squid_"))
    sh.heading("Squid sheets in the four team hues (0, 240, 140, 60 degrees)")
    for key in squids:
        cells = []
        for hue in TEAM_HUES:
            cells += [(f, (f"{key} " if i == 0 and hue == 0 else "") + f"[{i}] {hue}")
                      for i, f in enumerate(frames(key, hue))]
        sh.row(cells)
    sh.row([(hue_rotate(frames("squid")[0], hue), f"squid h{hue}") for hue in TEAM_HUES])

    sh.heading("Lobsters, the Baron and the other sprites")
    others = [k for k in sorted(pics) if "frames" in pics[k] and not k.startswith(("squid", "w_", "tentacle"))]
    cells = []
    for key in others:
        cells += [(f, f"{key}[{i}]") for i, f in enumerate(frames(key))]
    sh.row(cells)
    ten = frames("tentacle")[0]
    sh.row([(ten.resize((64, 768)), "tentacle (half size)"), (ten.resize((110, 700)), "tentacle 110x1400 (half)")])

    sh.heading("Weapon icons at full size, 40 px and 14 px")
    icons = sorted(k for k in pics if k.startswith("w_"))
    sh.row([(frames(k)[0], k[2:]) for k in icons])
    sh.row([(frames(k)[0].resize((40, 40), Image.LANCZOS), "") for k in icons] +
           [(frames(k)[0].resize((14, 14), Image.LANCZOS), "") for k in icons], gap=6)

    sh.heading("Backgrounds (quarter size) and terrain textures (tiled 2 x 2, half size)")
    sh.row([(Image.open(os.path.join(src, pics[k]["file"])).resize((480, 268), Image.LANCZOS), k)
            for k in sorted(pics) if k.startswith("bg_")])
    tiles = []
    for k in sorted(p for p in pics if p.startswith("tex_")):
        t = Image.open(os.path.join(src, pics[k]["file"])).resize((256, 256), Image.LANCZOS)
        big = Image.new("RGB", (512, 512))
        for dx in (0, 256):
            for dy in (0, 256):
                big.paste(t, (dx, dy))
        tiles.append((big.resize((384, 384), Image.LANCZOS), k))
    sh.row(tiles)

    sh.heading("Portraits and menu art")
    sh.row([(Image.open(os.path.join(src, pics[k]["file"])), k) for k in sorted(pics) if k.startswith("portrait_")] +
           [(Image.open(os.path.join(src, pics["logo"]["file"])).resize((616, 347), Image.LANCZOS), "logo")])
    sh.row([(Image.open(os.path.join(src, pics[k]["file"])).resize((640, 360), Image.LANCZOS), k)
            for k in ("title", "editor_bg")])
    os.makedirs(os.path.dirname(dst) or ".", exist_ok=True)
    sh.render().convert("RGB").save(dst)
    print("contact sheet:", dst)


if __name__ == "__main__":
    main()
