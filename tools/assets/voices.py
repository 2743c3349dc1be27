#!/usr/bin/env python3
"""Speaks every voice clip of the pack.

Text comes from two places: the short calls below (announcer, squids,
lobsters) and the campaign's dialogue script assets/dialogue.json, which the
page's dialogue screen reads too. Each character is a flite voice shaped
with sox (pitch, tempo, colour, room), levelled to a common loudness and
encoded as mono MP3 with lame.

Usage: voices.py ASSET_DIR WORK_DIR REPORT_FILE
"""
import json
import os
import re
import subprocess
import sys

RATE = 24000
KBPS = 40
TARGET_RMS = -17.0      # dBFS, every clip is brought to this loudness
PEAK_CEILING = -1.5     # dBFS before encoding

CALLS = {
    "an_armory": "Welcome to the armory!",
    "an_defeat": "Defeat!",
    "an_draw": "It's a draw!",
    "an_fight": "Fight!",
    "an_last": "Last one standing!",
    "an_n1": "One!",
    "an_n2": "Two!",
    "an_n3": "Three!",
    "an_n4": "Four!",
    "an_n5": "Five!",
    "an_place": "Place your team!",
    "an_sudden": "Sudden death!",
    "an_t15": "Fifteen seconds!",
    "an_t30": "Thirty seconds!",
    "an_title": "Kor valley!",
    "an_victory": "Victory!",
    "sq_boil_0": "Ow! Hot, hot, hot!",
    "sq_die_0": "Glub... glub... I'm calamari.",
    "sq_die_1": "Tell Grandma I love her!",
    "sq_fire_0": "Take that!",
    "sq_fire_1": "Ink incoming!",
    "sq_fire_2": "Fire in the hole!",
    "sq_hurt_0": "Ouch!",
    "sq_hurt_1": "Hey, that stings!",
    "sq_hurt_2": "My tentacles!",
    "sq_jump_0": "Wheee!",
    "sq_miss_0": "Oops, missed!",
    "sq_turn_0": "My turn!",
    "sq_turn_1": "Let's do this!",
    "sq_turn_2": "Ready to ink!",
    "sq_turn_3": "Leave it to me!",
    "sq_wbubbles_0": "Bubble trouble!",
    "sq_wcoral_0": "Coral wall, coming up!",
    "sq_wcrabs_0": "Go get them, crabs!",
    "sq_weel_0": "Zap! Shocking!",
    "sq_win_0": "We did it! Squids rule!",
    "sq_wkraken_0": "Release the kraken!",
    "sq_wnuke_0": "Abyssal bomb! Everybody duck!",
    "sq_wpuffer_0": "Puff, puff, boom!",
    "sq_wseaquake_0": "Hold on to your shells!",
    "sq_wwhirlpool_0": "Round and round you go!",
    "lb_die_0": "Curse you... squids...",
    "lb_fire_0": "Eat shell!",
    "lb_hurt_0": "Argh! My shell!",
    "lb_hurt_1": "You'll pay for that!",
    "lb_turn_0": "Clawsworth's army, advance!",
    "lb_turn_1": "Time to crack some squids.",
    "lb_win_0": "Squid is on the menu tonight!",
}

# flite voice and the sox effect chain that turns it into a character
CHARACTERS = {
    # big, slow, echoing arena voice
    "announcer": ("rms", ["pitch", "-150", "tempo", "-s", "0.9", "bass", "+6", "overdrive", "4", "10",
                          "reverb", "45", "50", "80"]),
    # high and quick
    "squid": ("slt", ["pitch", "450", "tempo", "-s", "1.18", "treble", "+3", "reverb", "12"]),
    # low, rough and grumpy
    "lobster": ("awb", ["pitch", "-380", "tempo", "-s", "0.95", "overdrive", "12", "20", "bass", "+4",
                        "reverb", "10"]),
    # deep villain in a big hall
    "baron": ("rms", ["pitch", "-520", "tempo", "-s", "0.88", "bass", "+5", "overdrive", "6", "15",
                      "reverb", "35", "50", "70"]),
    # warm, slower, a little quaver
    "octavia": ("slt", ["pitch", "-120", "tempo", "-s", "0.9", "tremolo", "5.5", "18", "reverb", "15"]),
    # squid captain: bright and brisk
    "calamaria": ("slt", ["pitch", "260", "tempo", "-s", "1.06", "treble", "+2", "reverb", "12"]),
}


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def stats(path):
    """Peak and RMS level (dBFS) and length from sox stats."""
    out = run(["sox", path, "-n", "stats"]).stderr
    def val(label):
        m = re.search(r"^" + re.escape(label) + r"\s+(-?[\d.]+|-inf)", out, re.M)
        return float(m.group(1)) if m and m.group(1) != "-inf" else -200.0
    length = float(run(["soxi", "-D", path]).stdout)
    return val("Pk lev dB"), val("RMS lev dB"), length


def speak(key, text, character, out_dir, work):
    voice, chain = CHARACTERS[character]
    raw = os.path.join(work, key + ".raw.wav")
    shaped = os.path.join(work, key + ".shaped.wav")
    final = os.path.join(work, key + ".wav")
    mp3 = os.path.join(out_dir, key + ".mp3")
    run(["flite", "-voice", voice, "-t", text, "-o", raw])
    # trim silence, shape the character, even out the dynamics
    run(["sox", "-R", raw, "-b", "16", shaped, "highpass", "70", *chain, "rate", "-v", str(RATE),
         "silence", "1", "0.02", "-45d", "reverse", "silence", "1", "0.02", "-45d", "reverse",
         "compand", "0.005,0.12", "6:-70,-70,-40,-24,-10,-9,0,-6", "-3", "-90", "0.01",
         "pad", "0.04", "0.12"])
    peak, rms, _ = stats(shaped)
    gain = min(TARGET_RMS - rms, PEAK_CEILING - peak)
    run(["sox", "-R", shaped, "-b", "16", final, "gain", f"{gain:.2f}", "fade", "t", "0.01", "0", "0.06"])
    run(["lame", "--quiet", "--noreplaygain", "-m", "m", "-b", str(KBPS), "-q", "2",
         "--resample", str(RATE // 1000), final, mp3])
    # the report measures what the game will hear: the decoded MP3
    dec = os.path.join(work, key + ".dec.wav")
    run(["sox", "-R", mp3, dec])
    pk, r, ln = stats(dec)
    return pk, r, ln, os.path.getsize(mp3)


def script_lines(path):
    d = json.load(open(path))
    for mission, parts in d["scenes"].items():
        for part in ("intro", "outro"):
            for k, line in enumerate(parts[part]):
                yield f"st_{mission}_{part}_{k}", line["text"], line["speaker"]


def main():
    out_dir, work, report = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    jobs = []
    for key, text in CALLS.items():
        who = {"an": "announcer", "sq": "squid", "lb": "lobster"}[key[:2]]
        jobs.append((key, text, who))
    jobs += list(script_lines(os.path.join(out_dir, "dialogue.json")))
    rows = []
    for key, text, who in jobs:
        pk, rms, ln, size = speak(key, text, who, out_dir, work)
        rows.append((key, who, pk, rms, ln, size))
        print(f"{key:18s} {who:10s} peak {pk:6.2f} dBFS  rms {rms:6.2f} dBFS  {ln:5.2f} s  {size // 1024:3d} KiB",
              flush=True)
    peaks = [r[2] for r in rows]
    rmss = [r[3] for r in rows]
    lines = [f"{r[0]} {r[1]} peak={r[2]:.2f}dBFS rms={r[3]:.2f}dBFS length={r[4]:.2f}s bytes={r[5]}" for r in rows]
    lines.append(f"voices: {len(rows)} clips; max peak {max(peaks):.2f} dBFS; rms from {min(rmss):.2f} to "
                 f"{max(rmss):.2f} dBFS (spread {max(rmss) - min(rmss):.2f} dB); largest {max(r[5] for r in rows)} bytes")
    with open(report, "w") as f:
        f.write("\n".join(lines) + "\n")
    print(lines[-1])
    bad = [r for r in rows if r[2] > -1.0]
    if bad or max(rmss) - min(rmss) > 6.0:
        sys.exit("voice levels out of range: " + ", ".join(r[0] for r in bad))


if __name__ == "__main__":
    main()
