"""Sizes of every picture in the pack.

SHEETS are animation strips (frames side by side, frame w x h); the manifest
carries frames, w and h for them. IMAGES are plain pictures.
"""
THEMES = ("reef", "wreck", "trench", "vent", "kelp", "ice", "atlantis", "toxic")

WEAPONS = ("anchor", "bubbles", "coral", "crabs", "eel", "harpoon", "inkjet", "jelly", "kraken", "mine",
           "nuke", "puffer", "seaquake", "slap", "torpedo", "urchin", "whirlpool")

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
SHEETS.update({"w_" + w: (1, 128, 128) for w in WEAPONS})

IMAGES = {"logo": (924, 520), "title": (1920, 1080), "editor_bg": (1920, 1080)}
IMAGES.update({"bg_" + t: (1920, 1072) for t in THEMES})
IMAGES.update({"tex_" + t: (512, 512) for t in THEMES})
IMAGES.update({"portrait_" + p: (384, 384) for p in ("baron", "calamaria", "octavia")})
