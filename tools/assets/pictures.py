#!/usr/bin/env python3
"""Draws every picture of the pack and writes it as WebP into assets/.

Usage: pictures.py OUT_DIR [name ...]   (names limit the run to some pictures)
Sprites are stored lossless (flat cartoon colours compress well and edges
stay crisp); large painted pictures are stored lossy.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from layout import IMAGES, SHEETS, THEMES  # noqa: E402
from art import items, lobster, scenes, squid  # noqa: E402
from art.lib import strip  # noqa: E402


def jobs():
    """name -> callable returning a list of frames (sheets) or one image."""
    j = {}
    for name in ("squid_idle", "squid_walk", "squid_throw", "squid_flail", "squid_bored", "squid_jump",
                 "squid_hurt", "squid_win"):
        j[name] = ("squid", name)
    for name in ("lobster_idle", "lobster_walk", "lobster_jump", "lobster_hurt", "lobster_win"):
        j[name] = ("lobster", name)
    j["baron"] = lambda: [lobster.baron()]
    j["crab_walk"] = lambda: lobster.crab_sheets()["crab_walk"]
    j["crab"] = lambda: lobster.crab_sheets()["crab"]
    j["squid"] = lambda: [squid.portrait_body(256)]
    j["lobster"] = lambda: [lobster.armory_lobster(256)]
    j["crate_health"] = lambda: [items.crate("health")]
    j["crate_weapon"] = lambda: [items.crate("weapon")]
    j["grave"] = lambda: [items.grave()]
    j["tentacle"] = lambda: [items.tentacle()]
    for k, fn in items.ICONS.items():
        j[k] = (lambda fn=fn: [items.icon(fn)])
    for t in THEMES:
        j["bg_" + t] = (lambda t=t: scenes.background(t))
        j["tex_" + t] = (lambda t=t: scenes.texture(t))
    for p in ("baron", "calamaria", "octavia"):
        j["portrait_" + p] = (lambda p=p: scenes.portrait(p))
    j["logo"] = scenes.logo
    j["title"] = scenes.title
    j["editor_bg"] = scenes.editor_bg
    return j


_cache = {}


def run(job):
    if isinstance(job, tuple):
        mod, name = job
        if mod not in _cache:
            _cache[mod] = squid.sheets() if mod == "squid" else lobster.sheets()
        return _cache[mod][name]
    return job()


def save(img, path, lossless):
    if lossless:
        img.save(path, "WEBP", lossless=True, quality=100, method=6, exact=False)
    else:
        img.save(path, "WEBP", quality=88, method=6)


def main():
    out = sys.argv[1]
    only = set(sys.argv[2:])
    os.makedirs(out, exist_ok=True)
    j = jobs()
    missing = (set(SHEETS) | set(IMAGES)) - set(j)
    assert not missing, missing
    for name in sorted(j):
        if only and name not in only:
            continue
        res = run(j[name])
        if name in SHEETS:
            frames, w, h = SHEETS[name]
            assert len(res) == frames, (name, len(res))
            for f in res:
                assert f.size == (w, h), (name, f.size)
            img = strip(res)
            lossless = not name.startswith("tentacle")
            if name in ("squid", "lobster"):
                lossless = True
        else:
            img = res
            assert img.size == IMAGES[name], (name, img.size)
            lossless = False
        path = os.path.join(out, name + ".webp")
        save(img, path, lossless)
        print(f"{name:16s} {img.size[0]}x{img.size[1]} {os.path.getsize(path) // 1024} KiB", flush=True)


if __name__ == "__main__":
    main()
