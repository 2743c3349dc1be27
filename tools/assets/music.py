#!/usr/bin/env python3
"""Composes the nine music tracks as MIDI, renders them with fluidsynth and
the General MIDI soundfont, and encodes stereo MP3 with lame.

Looping tracks are rendered as two passes of the piece and the second pass
is cut out: it starts with the reverb and release tails of the first pass,
so the end of the cut flows into its own beginning without a click.

Usage: music.py ASSET_DIR WORK_DIR REPORT_FILE [track ...]
"""
import os
import random
import re
import struct
import subprocess
import sys

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
PPQ = 480
SR = 44100
PEAK = -1.5
MAX_BYTES = int(1.2 * 1024 * 1024)

# ---- standard MIDI file writer ---------------------------------------------


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    return bytes(reversed(out))


class Song:
    def __init__(self, bpm):
        self.bpm = bpm
        self.tracks = {}          # channel -> list of (tick, order, bytes)
        self.meta = [(0, 0, b"\xff\x51\x03" + struct.pack(">I", int(round(60_000_000 / bpm)))[1:])]

    def program(self, ch, prog, vol=100, pan=64, reverb=50, chorus=0):
        ev = self.tracks.setdefault(ch, [])
        ev.append((0, 0, bytes([0xC0 | ch, prog])))
        ev.append((0, 0, bytes([0xB0 | ch, 7, vol])))
        ev.append((0, 0, bytes([0xB0 | ch, 10, pan])))
        ev.append((0, 0, bytes([0xB0 | ch, 91, reverb])))
        ev.append((0, 0, bytes([0xB0 | ch, 93, chorus])))

    def note(self, ch, start, dur, pitch, vel):
        if not 0 <= pitch <= 127:
            return
        ev = self.tracks.setdefault(ch, [])
        s = int(round(start * PPQ))
        e = max(s + 1, int(round((start + dur) * PPQ)) - 4)
        ev.append((s, 2, bytes([0x90 | ch, pitch, max(1, min(127, int(vel)))])))
        ev.append((e, 1, bytes([0x80 | ch, pitch, 0])))

    def bytes(self, end_beats):
        def chunk(events, end_tick):
            events = sorted(events, key=lambda e: (e[0], e[1]))
            data = b""
            t = 0
            for tick, _, b in events:
                data += vlq(tick - t) + b
                t = tick
            data += vlq(max(0, end_tick - t)) + b"\xff\x2f\x00"
            return b"MTrk" + struct.pack(">I", len(data)) + data

        end = int(end_beats * PPQ)
        chunks = [chunk(self.meta, end)] + [chunk(ev, end) for _, ev in sorted(self.tracks.items())]
        return b"MThd" + struct.pack(">IHHH", 6, 1, len(chunks), PPQ) + b"".join(chunks)


# ---- composition ------------------------------------------------------------

SCALES = {
    "major": [0, 2, 4, 5, 7, 9, 11],
    "minor": [0, 2, 3, 5, 7, 8, 10],
    "harmonic": [0, 2, 3, 5, 7, 8, 11],
    "dorian": [0, 2, 3, 5, 7, 9, 10],
    "mixolydian": [0, 2, 4, 5, 7, 9, 10],
    "lydian": [0, 2, 4, 6, 7, 9, 11],
}

# rhythms of a bar in beats (note lengths summing to 4); None is a rest
RHYTHMS = {
    "bouncy": [[1, 0.5, 0.5, 1, 1], [0.5, 0.5, 1, 0.5, 0.5, 1], [1.5, 0.5, 1, 1], [1, 1, 2]],
    "drive": [[0.5, 0.5, 0.5, 0.5, 1, 1], [0.75, 0.75, 0.5, 1, 1], [0.5] * 8, [1, 0.5, 0.5, 2]],
    "calm": [[2, 1, 1], [1.5, 0.5, 2], [3, 1], [1, 1, 2]],
    "fanfare": [[0.5, 0.5, 1, 2], [1, 1, 1, 1], [0.75, 0.25, 1, 2], [4]],
}


class Composer:
    def __init__(self, tune):
        self.s = tune
        self.rng = random.Random(tune["name"])
        self.scale = SCALES[tune["scale"]]
        self.root = tune["root"]

    def degree(self, d, octave=0):
        sc = self.scale
        return self.root + 12 * (octave + d // 7) + sc[d % 7]

    def chord(self, deg):
        return [self.degree(deg), self.degree(deg + 2), self.degree(deg + 4)]

    def phrase(self, prog, style):
        """Two bars of melody as (start, dur, degree) over two chords."""
        r = self.rng
        notes = []
        pos = 0.0
        cur = r.choice([7, 9, 11])
        for bar, deg in enumerate(prog):
            rhythm = r.choice(RHYTHMS[style])
            for i, dur in enumerate(rhythm):
                strong = (pos % 2) == 0
                if strong:
                    # land on a chord tone near the current note
                    options = [deg + k for k in (7, 9, 11, 14)]
                    cur = min(options, key=lambda o: abs(o - cur) + r.random() * 2)
                else:
                    cur += r.choice([-2, -1, -1, 1, 1, 2])
                cur = max(5, min(16, cur))
                if r.random() < 0.1 and not strong:
                    notes.append((pos, dur, None))
                else:
                    notes.append((pos, dur, cur))
                pos += dur
        return notes

    def build(self):
        s = self.s
        song = Song(s["bpm"])
        for ch, (prog, vol, pan, rev, cho) in s["instruments"].items():
            if ch != 9:
                song.program(ch, prog, vol, pan, rev, cho)
            else:
                song.program(9, 0, vol, pan, rev, cho)
        prog = s["progression"]                      # degrees, one per bar
        bars = s["bars"]
        style = s["rhythm"]
        # melody material: phrases A and B, varied on repeats
        motif = {}
        for sec in ("A", "B"):
            chords = prog if sec == "A" else s.get("progression_b", prog)
            motif[sec] = [self.phrase(chords[i:i + 2], style) for i in range(0, len(chords), 2)]
        form = s["form"]
        bar = 0
        lead = s.get("lead", 0)
        for sec in form:
            chords = prog if sec.upper() == "A" else s.get("progression_b", prog)
            phrases = motif[sec.upper()]
            for pi, ph in enumerate(phrases):
                vary = sec.islower() and pi == len(phrases) - 1
                notes = ph if not vary else self.phrase(chords[2 * pi:2 * pi + 2], style)
                for (st, dur, d) in notes:
                    if d is None:
                        continue
                    t = (bar + 2 * pi) * 4 + st
                    song.note(lead, t, dur * s.get("legato", 0.95), self.degree(d, s.get("lead_oct", 0)),
                              88 + self.rng.randint(-8, 8))
                    if "lead2" in s:
                        song.note(s["lead2"], t, dur * 0.9, self.degree(d - 2, s.get("lead_oct", 0)),
                                  70 + self.rng.randint(-6, 6))
            for i, deg in enumerate(chords):
                self.accompany(song, (bar + i) * 4, deg, bar + i)
            bar += len(chords)
        assert bar == bars, (s["name"], bar, bars)
        return song, bars * 4

    def accompany(self, song, t, deg, bar_index):
        s = self.s
        r = self.rng
        ch = self.chord(deg)
        if "pad" in s:
            for p in ch:
                song.note(s["pad"], t, 4, p + 12 * s.get("pad_oct", 0), 58)
        if "arp" in s:
            pattern = s.get("arp_pattern", [0, 1, 2, 1, 0, 1, 2, 1])
            step = 4 / len(pattern)
            for i, k in enumerate(pattern):
                p = ch[k % 3] + 12 * (k // 3) + 12 * s.get("arp_oct", 1)
                song.note(s["arp"], t + i * step, step * 0.9, p, 62 + (8 if i % 2 == 0 else 0))
        if "bass" in s:
            b = self.degree(deg, -2)
            kind = s.get("bass_style", "roots")
            if kind == "roots":
                for beat, ln in ((0, 1.5), (1.5, 0.5), (2, 2)):
                    song.note(s["bass"], t + beat, ln, b, 96)
            elif kind == "eighths":
                for i in range(8):
                    song.note(s["bass"], t + i * 0.5, 0.45, b + (12 if i in (3, 7) else 0), 92 if i % 2 == 0 else 78)
            elif kind == "walk":
                walk = [b, self.degree(deg + 2, -2), self.degree(deg + 4, -2), self.degree(deg + 5, -2)]
                for i, p in enumerate(walk):
                    song.note(s["bass"], t + i, 0.95, p, 90)
            elif kind == "slow":
                song.note(s["bass"], t, 3.8, b, 84)
            elif kind == "pulse":
                for i in range(4):
                    song.note(s["bass"], t + i, 0.6, b, 100 if i == 0 else 84)
        if s.get("drums"):
            self.drums(song, t, bar_index)
        if s.get("timpani") is not None and bar_index % 2 == 0:
            song.note(s["timpani"], t, 1, self.degree(deg, -2), 100)
            song.note(s["timpani"], t + 2.5, 0.5, self.degree(deg, -2), 80)
            song.note(s["timpani"], t + 3, 1, self.degree(deg + 4, -3), 90)

    def drums(self, song, t, bar):
        style = self.s["drums"]
        r = self.rng
        fill = (bar % 8) == 7

        def hit(beat, note, vel):
            song.note(9, t + beat, 0.25, note, vel + r.randint(-6, 6))
        kick, snare, hat, ohat, crash, ride = 36, 38, 42, 46, 49, 51
        if style == "pop":
            for b in (0, 2.5) if bar % 2 else (0, 1.5, 2):
                hit(b, kick, 100)
            for b in (1, 3):
                hit(b, snare, 92)
            for i in range(8):
                hit(i * 0.5, hat, 70 if i % 2 else 82)
        elif style == "drive":
            for b in (0, 0.75, 1.5, 2, 2.75):
                hit(b, kick, 104)
            for b in (1, 3):
                hit(b, snare, 100)
            for i in range(16):
                hit(i * 0.25, hat, 60 if i % 2 else 78)
        elif style == "boss":
            for b in (0, 0.5, 1.5, 2, 2.5, 3.5):
                hit(b, kick, 108)
            for b in (1, 3):
                hit(b, snare, 104)
            for i in range(4):
                hit(i + 0.5, ohat if i == 3 else hat, 76)
            hit(0, 52 if bar % 4 == 0 else ride, 80)
        elif style == "soft":
            for b in (0, 2.5):
                hit(b, kick, 72)
            for b in (1, 3):
                hit(b, 37, 70)
            for i in range(8):
                hit(i * 0.5, 70, 58 if i % 2 else 68)
        elif style == "hand":
            for b, n in ((0, 64), (0.75, 63), (1.5, 62), (2, 64), (2.5, 63), (3, 62), (3.5, 63)):
                hit(b, n, 74)
            hit(0, 36, 70)
            hit(2, 36, 60)
        elif style == "swing":
            for b in (0, 1, 1.67, 2, 3, 3.67):
                hit(b, ride, 66)
            for b in (1, 3):
                hit(b, 40, 52)
            hit(0, kick, 70)
            hit(2.67, kick, 56)
        elif style == "quirky":
            for b in (0, 1.5, 2.75):
                hit(b, kick, 94)
            for b in (1, 3):
                hit(b, 39, 88)
            for b in (0.5, 1.5, 2.5, 3.5):
                hit(b, 54, 64)
            hit(3.75, 77, 70)
        if fill and style in ("pop", "drive", "boss", "quirky"):
            for i, n in enumerate((50, 48, 47, 45)):
                hit(3 + i * 0.25, n, 96)


def tune(name, **kw):
    kw["name"] = name
    return kw


# channel -> (program, volume, pan, reverb, chorus)
TRACKS = [
    tune("title", bpm=112, root=65, scale="major", progression=[0, 4, 5, 3, 0, 4, 3, 4],
         progression_b=[5, 3, 0, 4, 5, 3, 1, 4], form=["A", "B", "a", "b"], bars=32, rhythm="bouncy",
         instruments={0: (12, 110, 70, 50, 0), 1: (48, 70, 50, 70, 20), 2: (33, 100, 64, 20, 0),
                      3: (114, 64, 84, 60, 0), 9: (0, 92, 64, 30, 0)},
         lead=0, lead_oct=0, pad=1, bass=2, arp=3, arp_oct=1, drums="pop"),
    tune("battle", bpm=140, root=62, scale="minor", progression=[0, 5, 2, 6, 0, 5, 6, 4],
         progression_b=[3, 4, 0, 5, 3, 4, 6, 4], form=["A", "B", "a", "b", "A"], bars=40, rhythm="drive",
         instruments={0: (61, 108, 60, 40, 0), 1: (48, 74, 40, 60, 0), 2: (38, 104, 64, 10, 0),
                      3: (81, 52, 90, 40, 30), 9: (0, 100, 64, 25, 0)},
         lead=0, pad=1, bass=2, bass_style="eighths", arp=3, arp_oct=1, arp_pattern=[0, 1, 2, 3, 2, 1, 0, 1],
         drums="drive"),
    tune("boss", bpm=150, root=64, scale="harmonic", progression=[0, 5, 3, 4, 0, 5, 1, 4],
         progression_b=[3, 0, 5, 4, 3, 0, 1, 4], form=["A", "B", "a", "b", "A"], bars=40, rhythm="drive",
         instruments={0: (19, 96, 64, 60, 0), 1: (52, 84, 50, 80, 0), 2: (38, 108, 64, 10, 0),
                      3: (47, 100, 64, 50, 0), 4: (57, 80, 80, 40, 0), 9: (0, 104, 64, 30, 0)},
         lead=0, lead2=4, lead_oct=-1, pad=1, bass=2, bass_style="eighths", timpani=3, drums="boss"),
    tune("kelp", bpm=96, root=67, scale="mixolydian", progression=[0, 6, 3, 0, 0, 6, 3, 4],
         progression_b=[3, 3, 0, 0, 3, 6, 4, 4], form=["A", "B", "a"], bars=24, rhythm="calm", legato=1.0,
         instruments={0: (73, 100, 70, 60, 10), 1: (89, 62, 50, 70, 30), 2: (35, 96, 64, 30, 0),
                      3: (24, 82, 40, 50, 0), 9: (0, 76, 64, 40, 0)},
         lead=0, pad=1, bass=2, bass_style="roots", arp=3, arp_oct=0, arp_pattern=[0, 1, 2, 3, 4, 3, 2, 1],
         drums="soft"),
    tune("ice", bpm=84, root=69, scale="lydian", progression=[0, 1, 5, 4, 0, 1, 3, 4],
         progression_b=[5, 3, 0, 1, 5, 3, 1, 4], form=["A", "B", "a"], bars=24, rhythm="calm",
         instruments={0: (8, 100, 70, 90, 0), 1: (94, 66, 50, 90, 40), 2: (32, 80, 64, 40, 0),
                      3: (10, 70, 40, 90, 0)},
         lead=0, lead_oct=1, pad=1, bass=2, bass_style="slow", arp=3, arp_oct=1,
         arp_pattern=[0, 2, 4, 2, 3, 1, 2, 4]),
    tune("atlantis", bpm=100, root=62, scale="dorian", progression=[0, 1, 6, 0, 0, 1, 3, 4],
         progression_b=[3, 6, 2, 5, 3, 6, 1, 4], form=["A", "B", "a", "b"], bars=32, rhythm="calm",
         instruments={0: (79, 96, 70, 80, 0), 1: (52, 78, 50, 90, 20), 2: (35, 92, 64, 40, 0),
                      3: (46, 90, 40, 80, 0), 9: (0, 80, 64, 40, 0)},
         lead=0, pad=1, bass=2, bass_style="slow", arp=3, arp_oct=0,
         arp_pattern=[0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 2, 3, 4, 3, 2, 1], drums="hand"),
    tune("toxic", bpm=116, root=60, scale="minor", progression=[0, 1, 0, 4, 0, 1, 5, 4],
         progression_b=[3, 1, 0, 4, 3, 5, 1, 4], form=["A", "B", "a", "b"], bars=32, rhythm="bouncy",
         instruments={0: (71, 100, 70, 40, 0), 1: (95, 64, 50, 60, 40), 2: (39, 104, 64, 10, 0),
                      3: (70, 80, 30, 40, 0), 9: (0, 92, 64, 30, 0)},
         lead=0, lead2=3, pad=1, bass=2, bass_style="pulse", drums="quirky"),
    tune("armory", bpm=104, root=58, scale="major", progression=[0, 5, 1, 4, 0, 5, 1, 4],
         progression_b=[3, 2, 1, 4, 3, 6, 1, 4], form=["A", "B", "a", "b"], bars=32, rhythm="bouncy",
         instruments={0: (11, 104, 70, 50, 0), 1: (4, 76, 44, 50, 30), 2: (32, 100, 64, 20, 0),
                      9: (0, 80, 64, 30, 0)},
         lead=0, pad=1, bass=2, bass_style="walk", drums="swing"),
]


def victory():
    """A short brass fanfare that ends on a held chord."""
    song = Song(120)
    song.program(0, 56, 112, 56, 60)        # trumpet
    song.program(1, 61, 96, 72, 60)         # brass section
    song.program(2, 47, 110, 64, 50)        # timpani
    song.program(9, 0, 100, 64, 50)
    c = 60
    line = [(0, 0.5, 67), (0.5, 0.5, 67), (1, 0.5, 67), (1.5, 1.5, 72), (3, 0.5, 76), (3.5, 0.5, 74),
            (4, 0.5, 72), (4.5, 0.5, 74), (5, 1, 76), (6, 0.5, 79), (6.5, 0.5, 77), (7, 1, 76),
            (8, 0.5, 74), (8.5, 0.5, 76), (9, 0.5, 77), (9.5, 0.5, 79), (10, 4, 84)]
    for st, d, p in line:
        song.note(0, st, d, p, 110)
    for st, chord in ((0, (55, 60, 64)), (1.5, (60, 64, 67)), (4, (57, 60, 65)), (6, (55, 59, 62)),
                      (8, (53, 57, 62)), (10, (60, 64, 67, 72))):
        ln = 4 if st == 10 else 1.5
        for p in chord:
            song.note(1, st, ln, p, 90)
    for st in (0, 1.5, 4, 6, 8):
        song.note(2, st, 0.5, 48, 100)
    for k in range(8):
        song.note(2, 9 + k * 0.125, 0.12, 43 if k < 4 else 48, 70 + k * 5)
    song.note(2, 10, 2, 48, 120)
    song.note(9, 0, 1, 49, 110)
    song.note(9, 10, 3, 49, 120)
    song.note(9, 10, 1, 36, 110)
    return song, 14.5


# ---- rendering ----------------------------------------------------------------


def run(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True)


def stats(path):
    out = run(["sox", path, "-n", "stats"]).stderr
    def val(label):
        m = re.search(r"^" + re.escape(label) + r"\s+(-?[\d.]+)", out, re.M)
        return float(m.group(1))
    return val("Pk lev dB"), val("RMS lev dB"), float(run(["soxi", "-D", path]).stdout)


def seamless_cut(src, dst, n, xfade=0.12):
    """Keep samples [n, 2n) of a two-pass render. The synthesiser schedules
    events on its own block grid, so the end of the second pass is not
    sample-identical to the end of the first; the last xfade seconds are
    blended into the audio that really preceded sample n, which makes the
    jump from the end back to the start exact."""
    import wave
    import numpy as np
    with wave.open(src) as w:
        ch = w.getnchannels()
        a = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, ch).astype(np.float64)
    seg = a[n:2 * n].copy()
    k = int(xfade * SR)
    t = np.linspace(0, 1, k)[:, None]
    fade_out, fade_in = np.cos(t * np.pi / 2), np.sin(t * np.pi / 2)
    seg[-k:] = seg[-k:] * fade_out + a[n - k:n] * fade_in
    out = np.clip(np.rint(seg), -32768, 32767).astype("<i2")
    with wave.open(dst, "wb") as w:
        w.setnchannels(ch)
        w.setsampwidth(2)
        w.setframerate(SR)
        w.writeframes(out.tobytes())


def render(name, out_dir, work):
    mid = os.path.join(work, name + ".mid")
    wav = os.path.join(work, name + ".full.wav")
    cut = os.path.join(work, name + ".wav")
    mp3 = os.path.join(out_dir, "music_" + name + ".mp3")
    if name == "victory":
        song, beats = victory()
        looping = False
    else:
        s = next(t for t in TRACKS if t["name"] == name)
        one, beats = Composer(s).build()
        looping = True
        # the same piece twice in a row; the second pass is kept
        song = Song(s["bpm"])
        song.meta = one.meta
        for ch, ev in one.tracks.items():
            lst = list(ev)
            end = beats * PPQ
            lst += [(tick + end, order, b) for tick, order, b in ev if tick > 0 or b[0] & 0xF0 in (0x80, 0x90)]
            song.tracks[ch] = lst
    loop_s = beats * 60 / song.bpm
    total_beats = beats * (2 if looping else 1) + 8
    with open(mid, "wb") as f:
        f.write(song.bytes(total_beats))
    run(["fluidsynth", "-ni", "-q", "-g", "0.45", "-r", str(SR), "-o", "synth.reverb.room-size=0.6",
         "-F", wav, SOUNDFONT, mid])
    if looping:
        seamless_cut(wav, os.path.join(work, name + ".seam.wav"), int(round(loop_s * SR)))
        run(["sox", "-R", os.path.join(work, name + ".seam.wav"), cut, "norm", str(PEAK)])
    else:
        run(["sox", "-R", wav, cut, "trim", "0", f"{loop_s:.3f}", "fade", "t", "0", "-0", "2.5", "norm", str(PEAK)])
    length = float(run(["soxi", "-D", cut]).stdout)
    for kbps in (128, 112, 96, 80):
        if length * kbps * 1000 / 8 <= MAX_BYTES * 0.97:
            break
    run(["lame", "--quiet", "--noreplaygain", "-m", "j", "-b", str(kbps), "-q", "2", cut, mp3])
    dec = os.path.join(work, name + ".dec.wav")
    run(["sox", "-R", mp3, dec])
    pk, rms, ln = stats(dec)
    return pk, rms, ln, kbps, os.path.getsize(mp3)


def main():
    out_dir, work, report = sys.argv[1], sys.argv[2], sys.argv[3]
    only = sys.argv[4:]
    os.makedirs(work, exist_ok=True)
    names = [t["name"] for t in TRACKS] + ["victory"]
    lines = []
    for name in names:
        if only and name not in only:
            continue
        pk, rms, ln, kbps, size = render(name, out_dir, work)
        line = f"music_{name} peak={pk:.2f}dBFS rms={rms:.2f}dBFS length={ln:.2f}s bitrate={kbps}k bytes={size}"
        print(line, flush=True)
        lines.append(line)
        if pk > -1.0 or size > MAX_BYTES:
            sys.exit(f"music_{name} out of range")
    with open(report, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
