#!/usr/bin/env python3
"""Writes assets/manifest.json from the files in assets/.

Every .webp and .mp3 file is one key (its name without the extension);
pictures listed as sheets get frames, w and h. The version tag v is the
first eight hex digits of the file's SHA-256, so it changes with the bytes.
Keys are written sorted, one per line.
"""
import hashlib
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layout import SHEETS  # noqa: E402


def main():
    d = sys.argv[1] if len(sys.argv) > 1 else "assets"
    entries = {}
    for name in sorted(os.listdir(d)):
        stem, ext = os.path.splitext(name)
        if ext not in (".webp", ".mp3"):
            continue
        with open(os.path.join(d, name), "rb") as f:
            v = hashlib.sha256(f.read()).hexdigest()[:8]
        e = {"file": name, "v": v}
        if stem in SHEETS:
            frames, w, h = SHEETS[stem]
            e.update(frames=frames, w=w, h=h)
        entries[stem] = e
    lines = [f"  {json.dumps(k)}: {json.dumps(v, separators=(', ', ': '))}" for k, v in sorted(entries.items())]
    with open(os.path.join(d, "manifest.json"), "w") as f:
        f.write("{\n" + ",\n".join(lines) + "\n}\n")
    print(f"manifest: {len(entries)} keys")


if __name__ == "__main__":
    main()
