#!/usr/bin/env python3
"""Sums up the level and size figures of a generator run into one report.

Usage: report.py ASSET_DIR WORK_DIR OUT.txt
Reads the per-clip lines the voice and music generators wrote (measured
with sox stats on the decoded MP3s) and the file sizes in the pack.
"""
import os
import re
import sys


def rows(path):
    out = []
    for line in open(path):
        m = re.match(r"(\S+) .*?peak=(-?[\d.]+)dBFS rms=(-?[\d.]+)dBFS length=([\d.]+)s.*bytes=(\d+)", line)
        if m:
            out.append((m.group(1), float(m.group(2)), float(m.group(3)), float(m.group(4)), int(m.group(5))))
    return out


def main():
    adir, work, dst = sys.argv[1:4]
    voices = rows(os.path.join(work, "voices-report.txt"))
    music = rows(os.path.join(work, "music-report.txt"))
    total = sum(os.path.getsize(os.path.join(adir, f)) for f in os.listdir(adir))
    pics = sum(os.path.getsize(os.path.join(adir, f)) for f in os.listdir(adir) if f.endswith(".webp"))
    big_v = max(voices, key=lambda r: r[4])
    big_m = max(music, key=lambda r: r[4])
    vr = [r[2] for r in voices]
    lines = [
        f"pack total: {total} bytes ({total / 1048576:.2f} MiB of 16 MiB)",
        f"pictures: {pics} bytes; voices: {sum(r[4] for r in voices)} bytes in {len(voices)} clips; "
        f"music: {sum(r[4] for r in music)} bytes in {len(music)} tracks",
        f"largest voice clip: {big_v[0]} {big_v[4]} bytes ({big_v[4] / 1024:.1f} KiB of 60 KiB)",
        f"largest music track: {big_m[0]} {big_m[4]} bytes ({big_m[4] / 1048576:.2f} MiB of 1.2 MiB)",
        f"voice peak: max {max(r[1] for r in voices):.2f} dBFS; voice RMS {min(vr):.2f} to {max(vr):.2f} dBFS "
        f"(spread {max(vr) - min(vr):.2f} dB)",
        f"music peak: max {max(r[1] for r in music):.2f} dBFS; music RMS {min(r[2] for r in music):.2f} to "
        f"{max(r[2] for r in music):.2f} dBFS",
        "",
    ]
    with open(dst, "w") as f:
        f.write("\n".join(lines))
        for r in voices + music:
            f.write(f"{r[0]} peak={r[1]:.2f}dBFS rms={r[2]:.2f}dBFS length={r[3]:.2f}s bytes={r[4]}\n")
    print("\n".join(lines))
    if max(r[1] for r in voices + music) > -1.0:
        sys.exit("a clip peaks above -1 dBFS")


if __name__ == "__main__":
    main()
