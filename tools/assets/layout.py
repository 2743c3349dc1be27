"""Sizes of every picture in the pack.

SHEETS are animation strips (frames side by side, frame w x h); the manifest
carries frames, w and h for them. IMAGES are plain pictures.
"""
import json
import os

THEMES = ("reef", "wreck", "trench", "vent", "kelp", "ice", "atlantis", "toxic")

# The weapons' icons as the engine's catalogue declares them (catalogue.json is written from it).
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "catalogue.json"), encoding="utf-8") as f:
    WEAPON_ICONS = tuple(w["icon"] for w in json.load(f) if w["icon"])

SHEETS = {
    "squid_idle": (4, 126, 160),
    "squid_walk": (4, 132, 160),
    "squid_throw": (4, 133, 160),
    "squid_flail": (4, 133, 160),
    "squid_bored": (4, 133, 160),
    "squid_jump": (1, 125, 160),
    "squid_hurt": (1, 170, 160),
    "squid_win": (1, 153, 160),
    "lobster_idle": (4, 148, 160),
    "lobster_walk": (4, 150, 160),
    "lobster_jump": (1, 145, 160),
    "lobster_hurt": (1, 169, 160),
    "lobster_win": (1, 152, 160),
    "baron": (1, 252, 240),
    "crab_walk": (4, 99, 96),
    "squid": (1, 256, 256),
    "lobster": (1, 256, 256),
    "crab": (1, 99, 96),
    "crate_health": (1, 96, 96),
    "crate_weapon": (1, 96, 96),
    "grave": (1, 80, 96),
    "tentacle": (1, 128, 1536),
}
SHEETS.update({icon: (1, 128, 128) for icon in WEAPON_ICONS})

IMAGES = {"logo": (924, 520), "title": (1920, 1080), "editor_bg": (1920, 1080)}
IMAGES.update({"bg_" + t: (1920, 1072) for t in THEMES})
IMAGES.update({"tex_" + t: (512, 512) for t in THEMES})
IMAGES.update({"portrait_" + p: (384, 384) for p in ("baron", "calamaria", "octavia")})
