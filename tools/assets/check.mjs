#!/usr/bin/env node
// Checks the committed asset pack without any generator tool: plain Node.
//
//   node tools/assets/check.mjs [ASSET_DIR]
//
// The manifest must hold exactly the keys the game names, each file must be
// there with a matching version tag, pictures must be WebP of the right size
// and frame layout, sounds must be MP3 that parse frame by frame with a
// length that fits their family, and the pack must stay within its budgets.
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, statSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const dir = process.argv[2] ?? join(here, '..', '..', 'assets');

const KiB = 1024;
const MiB = 1024 * 1024;
const BUDGET = { pack: 16 * MiB, voice: 60 * KiB, music: 1.2 * MiB };

const THEMES = ['atlantis', 'ice', 'kelp', 'reef', 'toxic', 'trench', 'vent', 'wreck'];
// The weapons' icons and the squid's lines for weapons with their own, as the engine's catalogue
// declares them (written from it; a native test keeps the two the same).
const CATALOGUE = JSON.parse(readFileSync(join(here, 'catalogue.json'), 'utf8'));
const WEAPON_ICONS = CATALOGUE.filter((w) => w.icon).map((w) => w.icon).sort();
const WEAPON_LINES = CATALOGUE.filter((w) => w.voice).map((w) => `${w.voice}_0`);

// Scenes of the campaign: speaker of each line, in order.
const SCENES = {
  m1: { intro: ['octavia', 'calamaria', 'octavia'], outro: ['calamaria'] },
  m2: { intro: ['baron', 'calamaria'], outro: ['octavia'] },
  m3: { intro: ['octavia', 'baron'], outro: ['calamaria'] },
  m4: { intro: ['octavia', 'calamaria'], outro: ['baron'] },
  m5: { intro: ['octavia', 'calamaria'], outro: ['octavia'] },
  m6: { intro: ['baron', 'calamaria'], outro: ['baron', 'octavia', 'calamaria'] },
};
const STORY = Object.entries(SCENES).flatMap(([m, parts]) =>
  ['intro', 'outro'].flatMap((p) => parts[p].map((_, k) => `st_${m}_${p}_${k}`)));

// family -> keys, kind, and (for sounds) the allowed length in seconds
const FAMILIES = {
  announcer: { kind: 'voice', secs: [0.3, 4], keys: ['an_armory', 'an_defeat', 'an_draw', 'an_fight', 'an_last',
    'an_n1', 'an_n2', 'an_n3', 'an_n4', 'an_n5', 'an_place', 'an_sudden', 'an_t15', 'an_t30', 'an_title',
    'an_victory'] },
  squid_voices: { kind: 'voice', secs: [0.3, 4], keys: ['sq_boil_0', 'sq_die_0', 'sq_die_1', 'sq_fire_0',
    'sq_fire_1', 'sq_fire_2', 'sq_hurt_0', 'sq_hurt_1', 'sq_hurt_2', 'sq_jump_0', 'sq_miss_0', 'sq_turn_0',
    'sq_turn_1', 'sq_turn_2', 'sq_turn_3', 'sq_win_0', ...WEAPON_LINES] },
  lobster_voices: { kind: 'voice', secs: [0.3, 4], keys: ['lb_die_0', 'lb_fire_0', 'lb_hurt_0', 'lb_hurt_1',
    'lb_turn_0', 'lb_turn_1', 'lb_win_0'] },
  story: { kind: 'voice', secs: [1, 12], keys: STORY },
  music: { kind: 'music', secs: [45, 90], keys: ['music_armory', 'music_atlantis', 'music_battle', 'music_boss',
    'music_ice', 'music_kelp', 'music_title', 'music_toxic'] },
  fanfare: { kind: 'music', secs: [3, 20], keys: ['music_victory'] },
  backgrounds: { kind: 'image', size: [1920, 1072], keys: THEMES.map((t) => `bg_${t}`) },
  textures: { kind: 'image', size: [512, 512], keys: THEMES.map((t) => `tex_${t}`) },
  squid_sprites: { kind: 'sheet', keys: ['squid', 'squid_bored', 'squid_flail', 'squid_hurt', 'squid_idle',
    'squid_jump', 'squid_throw', 'squid_walk', 'squid_win'] },
  lobster_sprites: { kind: 'sheet', keys: ['lobster', 'lobster_hurt', 'lobster_idle', 'lobster_jump',
    'lobster_walk', 'lobster_win'] },
  other_sprites: { kind: 'sheet', keys: ['baron', 'crab', 'crab_walk', 'crate_health', 'crate_weapon', 'grave',
    'tentacle'] },
  weapon_icons: { kind: 'sheet', frames: 1, keys: WEAPON_ICONS },
  portraits: { kind: 'image', size: [384, 384], keys: ['portrait_baron', 'portrait_calamaria',
    'portrait_octavia'] },
  logo: { kind: 'image', size: [924, 520], keys: ['logo'] },
  menu_art: { kind: 'image', keys: ['title', 'editor_bg'] },
};

// Sheets whose layout the engine relies on: frames, frame w, frame h.
const LAYOUT = {
  squid_idle: [4, 126, 160], squid_walk: [4, 132, 160], squid_throw: [4, 133, 160], squid_flail: [4, 133, 160],
  squid_bored: [4, 133, 160], squid_jump: [1, 125, 160], squid_hurt: [1, 170, 160], squid_win: [1, 153, 160],
  lobster_idle: [4, 148, 160], lobster_walk: [4, 150, 160], lobster_jump: [1, 145, 160],
  lobster_hurt: [1, 169, 160], lobster_win: [1, 152, 160], baron: [1, 252, 240], crab_walk: [4, 99, 96],
};

const EXTRA_FILES = new Set(['manifest.json', 'CREDITS', 'dialogue.json', 'LICENSE']);

// ---- tiny test harness ------------------------------------------------------
let passed = 0;
let failed = 0;
function check(name, fn) {
  try {
    const problems = [];
    fn((ok, msg) => { if (!ok) problems.push(msg); });
    if (problems.length) throw new Error(problems.slice(0, 12).join('\n    ') +
      (problems.length > 12 ? `\n    ... ${problems.length - 12} more` : ''));
    passed++;
    console.log(`ok   ${name}`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${name}\n    ${e.message}`);
  }
}

// ---- WebP header ------------------------------------------------------------
export function webpSize(buf) {
  if (buf.length < 30 || buf.toString('ascii', 0, 4) !== 'RIFF' || buf.toString('ascii', 8, 12) !== 'WEBP') {
    throw new Error('not a RIFF WEBP file');
  }
  if (buf.readUInt32LE(4) + 8 !== buf.length) throw new Error('RIFF size does not match the file');
  const chunk = buf.toString('ascii', 12, 16);
  const d = 20;
  if (chunk === 'VP8 ') {
    if (buf[d + 3] !== 0x9d || buf[d + 4] !== 0x01 || buf[d + 5] !== 0x2a) throw new Error('bad VP8 start code');
    return [buf.readUInt16LE(d + 6) & 0x3fff, buf.readUInt16LE(d + 8) & 0x3fff];
  }
  if (chunk === 'VP8L') {
    if (buf[d] !== 0x2f) throw new Error('bad VP8L signature');
    const b = buf.readUInt32LE(d + 1);
    return [(b & 0x3fff) + 1, ((b >>> 14) & 0x3fff) + 1];
  }
  if (chunk === 'VP8X') {
    const w = 1 + (buf[d + 4] | (buf[d + 5] << 8) | (buf[d + 6] << 16));
    const h = 1 + (buf[d + 7] | (buf[d + 8] << 8) | (buf[d + 9] << 16));
    return [w, h];
  }
  throw new Error(`unknown first chunk ${JSON.stringify(chunk)}`);
}

// ---- MP3 frame walk ---------------------------------------------------------
const BITRATES = {
  1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
  2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
};
const RATES = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };

export function mp3Info(buf) {
  let i = 0;
  if (buf.toString('latin1', 0, 3) === 'ID3') {
    const size = ((buf[6] & 0x7f) << 21) | ((buf[7] & 0x7f) << 14) | ((buf[8] & 0x7f) << 7) | (buf[9] & 0x7f);
    i = 10 + size + (buf[5] & 0x10 ? 10 : 0);
  }
  let end = buf.length;
  if (end >= 128 && buf.toString('latin1', end - 128, end - 125) === 'TAG') end -= 128;
  let frames = 0;
  let samples = 0;
  let rate = 0;
  const modes = new Set();
  while (i < end) {
    if (i + 4 > end) throw new Error(`truncated frame header at byte ${i}`);
    const h = buf.readUInt32BE(i);
    if ((h >>> 21) !== 0x7ff) throw new Error(`no frame sync at byte ${i}`);
    const version = (h >>> 19) & 3;          // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const layer = (h >>> 17) & 3;            // 1: layer III
    const br = (h >>> 12) & 15;
    const sr = (h >>> 10) & 3;
    const pad = (h >>> 9) & 1;
    const mode = (h >>> 6) & 3;
    if (version === 1 || layer !== 1 || br === 0 || br === 15 || sr === 3) {
      throw new Error(`invalid layer III header at byte ${i}`);
    }
    const r = RATES[version][sr];
    if (rate && r !== rate) throw new Error(`sample rate changes at byte ${i}`);
    rate = r;
    const kbps = BITRATES[version === 3 ? 1 : 2][br];
    const spf = version === 3 ? 1152 : 576;
    const len = Math.floor((spf / 8) * kbps * 1000 / r) + pad;
    if (i + len > end) throw new Error(`last frame runs past the end at byte ${i}`);
    modes.add(mode);
    frames++;
    samples += spf;
    i += len;
  }
  if (frames < 2) throw new Error('no audio frames');
  return { frames, rate, seconds: samples / rate, mono: modes.size === 1 && modes.has(3), stereo: !modes.has(3) };
}

// ---- the checks ---------------------------------------------------------------
const familyOf = {};
for (const [fam, f] of Object.entries(FAMILIES)) for (const k of f.keys) familyOf[k] = fam;
const expected = Object.keys(familyOf).sort();

let manifest = {};
check('manifest.json parses as one JSON object', (t) => {
  manifest = JSON.parse(readFileSync(join(dir, 'manifest.json'), 'utf8'));
  t(manifest && typeof manifest === 'object' && !Array.isArray(manifest), 'manifest is not an object');
});

// Besides each weapon's icon and line, the pack has 113 keys of its own.
const KEYS = 113 + WEAPON_ICONS.length + WEAPON_LINES.length;

check(`the expected key list has ${KEYS} distinct keys`, (t) => {
  t(expected.length === KEYS, `expected list has ${expected.length}`);
  t(new Set(expected).size === expected.length, 'duplicate expected keys');
  t(new Set(CATALOGUE.map((w) => w.id)).size === CATALOGUE.length, 'two weapons share an id');
});

check(`manifest holds exactly the ${KEYS} asset keys`, (t) => {
  const keys = Object.keys(manifest);
  for (const k of expected) t(k in manifest, `missing key ${k}`);
  for (const k of keys) t(k in familyOf, `unexpected key ${k}`);
  t(keys.length === KEYS, `manifest has ${keys.length} keys`);
});

check('every entry names an existing file of its kind with the right version tag', (t) => {
  for (const [k, e] of Object.entries(manifest)) {
    const kind = FAMILIES[familyOf[k]]?.kind;
    t(typeof e.file === 'string' && /^[\w.-]+$/.test(e.file), `${k}: bad file name`);
    t(/^[0-9a-f]{8}$/.test(e.v), `${k}: v is not eight hex digits`);
    const ext = kind === 'voice' || kind === 'music' ? '.mp3' : '.webp';
    t(e.file?.endsWith(ext), `${k}: file ${e.file} should end in ${ext}`);
    const p = join(dir, e.file ?? '');
    if (!existsSync(p)) { t(false, `${k}: ${e.file} does not exist`); continue; }
    const v = createHash('sha256').update(readFileSync(p)).digest('hex').slice(0, 8);
    t(v === e.v, `${k}: v ${e.v} but the file hashes to ${v}`);
    const sheet = kind === 'sheet';
    for (const f of ['frames', 'w', 'h']) {
      t(sheet ? Number.isInteger(e[f]) && e[f] > 0 : !(f in e), `${k}: ${f} ${sheet ? 'missing' : 'on a non-sheet'}`);
    }
  }
});

check('no file in the asset folder is left unreferenced', (t) => {
  const named = new Set(Object.values(manifest).map((e) => e.file));
  t(named.size === Object.keys(manifest).length, 'two keys share a file');
  for (const f of readdirSync(dir)) {
    t(named.has(f) || EXTRA_FILES.has(f), `unreferenced file ${f}`);
  }
});

check('pictures are WebP with the sizes and frame layouts the game uses', (t) => {
  for (const [k, e] of Object.entries(manifest)) {
    const fam = FAMILIES[familyOf[k]];
    if (!fam || (fam.kind !== 'image' && fam.kind !== 'sheet') || !existsSync(join(dir, e.file))) continue;
    let w, h;
    try { [w, h] = webpSize(readFileSync(join(dir, e.file))); } catch (err) { t(false, `${k}: ${err.message}`); continue; }
    if (fam.kind === 'image') {
      if (fam.size) t(w === fam.size[0] && h === fam.size[1], `${k}: ${w}x${h}, want ${fam.size.join('x')}`);
      else t(w >= 960 && h >= 540, `${k}: ${w}x${h} is too small for a full-window picture`);
      continue;
    }
    t(w === e.frames * e.w && h === e.h, `${k}: picture ${w}x${h} but manifest says ${e.frames} x ${e.w}x${e.h}`);
    if (LAYOUT[k]) {
      const [f, fw, fh] = LAYOUT[k];
      t(e.frames === f && e.w === fw && e.h === fh, `${k}: layout ${e.frames}/${e.w}/${e.h}, want ${f}/${fw}/${fh}`);
    }
    if (fam.frames) t(e.frames === fam.frames, `${k}: ${e.frames} frames, want ${fam.frames}`);
  }
});

check('sounds are MP3 that parse frame by frame, mono voices and stereo music, lengths in range', (t) => {
  for (const [k, e] of Object.entries(manifest)) {
    const fam = FAMILIES[familyOf[k]];
    if (!fam || (fam.kind !== 'voice' && fam.kind !== 'music') || !existsSync(join(dir, e.file))) continue;
    let info;
    try { info = mp3Info(readFileSync(join(dir, e.file))); } catch (err) { t(false, `${k}: ${err.message}`); continue; }
    const [lo, hi] = fam.secs;
    t(info.seconds >= lo && info.seconds <= hi, `${k}: ${info.seconds.toFixed(2)} s, want ${lo} to ${hi} s`);
    if (fam.kind === 'voice') t(info.mono, `${k}: voice is not mono`);
    else t(info.stereo, `${k}: music is not stereo`);
  }
});

check('the pack stays within its budgets', (t) => {
  let total = 0;
  for (const f of readdirSync(dir)) total += statSync(join(dir, f)).size;
  t(total <= BUDGET.pack, `pack is ${(total / MiB).toFixed(2)} MiB, over ${BUDGET.pack / MiB} MiB`);
  for (const [k, e] of Object.entries(manifest)) {
    const kind = FAMILIES[familyOf[k]]?.kind;
    const p = join(dir, e.file ?? '');
    if (!existsSync(p)) continue;
    const size = statSync(p).size;
    if (kind === 'voice') t(size <= BUDGET.voice, `${k}: ${(size / KiB).toFixed(1)} KiB, over 60 KiB`);
    if (kind === 'music') t(size <= BUDGET.music, `${k}: ${(size / MiB).toFixed(2)} MiB, over 1.2 MiB`);
  }
  console.log(`     pack total ${(total / MiB).toFixed(2)} MiB`);
});

check('the dialogue script has every scene line, speaker and clip', (t) => {
  const d = JSON.parse(readFileSync(join(dir, 'dialogue.json'), 'utf8'));
  for (const s of ['octavia', 'calamaria', 'baron']) t(typeof d.speakers?.[s] === 'string', `speaker ${s} has no name`);
  for (const [m, parts] of Object.entries(SCENES)) {
    for (const p of ['intro', 'outro']) {
      const lines = d.scenes?.[m]?.[p] ?? [];
      const who = lines.map((l) => l.speaker).join(',');
      t(who === parts[p].join(','), `${m} ${p}: speakers ${who}, want ${parts[p].join(',')}`);
      lines.forEach((l, k) => {
        t(typeof l.text === 'string' && l.text.trim().length > 0, `${m} ${p} ${k}: empty text`);
        t(`st_${m}_${p}_${k}` in manifest, `${m} ${p} ${k}: no clip st_${m}_${p}_${k}`);
      });
    }
  }
  t(Object.keys(d.scenes ?? {}).length === 6, 'want six missions');
});

check('the WebP and MP3 readers reject broken files', (t) => {
  const bad = [Buffer.from('RIFF\x10\x00\x00\x00WEBPJUNK'), Buffer.alloc(40)];
  for (const b of bad) {
    let threw = false;
    try { webpSize(b); } catch { threw = true; }
    t(threw, 'a broken WebP header was accepted');
  }
  const mp3 = Object.values(manifest).find((e) => e.file?.endsWith('.mp3'));
  if (mp3 && existsSync(join(dir, mp3.file))) {
    const buf = readFileSync(join(dir, mp3.file));
    const cut = buf.subarray(0, buf.length - 7);
    let threw = false;
    try { mp3Info(cut); } catch { threw = true; }
    t(threw, 'a truncated MP3 was accepted');
    const junk = Buffer.concat([buf, Buffer.from('garbage!')]);
    threw = false;
    try { mp3Info(junk); } catch { threw = true; }
    t(threw, 'trailing junk after the last MP3 frame was accepted');
  }
});

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
