// All sound: synthesised effects, voice clips and cross-fading music.
import { assetUrl, keysWithExt, manifest, type Manifest } from './assets';

export const MUTE_KEY = 'kv_muted';
export const MUSIC_VOLUME = 0.35;
export const FADE_MS = 800;
export const VOICE_GAP_MS = 700;

// Pure rules -----------------------------------------------------------------

export function readMuted(stored: string | null): boolean {
  return stored === '1';
}

/** The clips a voice name may pick from: the key itself or its numbered variants. */
export function voiceCandidates(name: string, m: Manifest = manifest): string[] {
  return Object.keys(m).filter((k) => k === name || k.startsWith(name + '_'));
}

/** A voice may start unless another started less than 700 ms ago; forced voices always start. */
export function voiceAllowed(now: number, lastStart: number, force: boolean): boolean {
  return force || now - lastStart >= VOICE_GAP_MS;
}

/** Sound clips decoded after the first gesture: every MP3 except the streamed music. */
export function decodableKeys(m: Manifest = manifest): string[] {
  return keysWithExt('.mp3', m).filter((k) => !k.startsWith('music'));
}

// Effect recipes -----------------------------------------------------------

export interface Synth {
  tone(start: number, dur: number, wave: OscillatorType, f0: number, f1: number, peak: number): void;
  noise(start: number, dur: number, filter: BiquadFilterType, f0: number, f1: number, peak: number, q?: number): void;
}

type Recipe = (s: Synth, t: number, i: number, rand: () => number) => void;

export const RECIPES: Record<string, Recipe> = {
  boom(s, t, i, rand) {
    s.noise(t, 0.5 + 0.6 * i, 'lowpass', 2500, 60, 0.9 * Math.min(1.4, i));
    s.tone(t, 0.6, 'sine', 120, 30, 0.8);
    s.noise(t + 0.05, 0.9, 'bandpass', 900, 200, 0.2, 3);
    for (let k = 0; k < 6; k++) {
      s.tone(t + 0.15 + 0.07 * k, 0.08, 'sine', 300 + 500 * rand(), 800 + 600 * rand(), 0.06);
    }
  },
  fire(s, t) {
    s.noise(t, 0.35, 'bandpass', 400, 2500, 0.5, 2);
    s.tone(t, 0.2, 'triangle', 180, 90, 0.3);
  },
  throw(s, t) {
    s.noise(t, 0.25, 'bandpass', 1500, 500, 0.3, 2);
  },
  bounce(s, t) {
    s.tone(t, 0.08, 'sine', 300, 140, 0.25);
  },
  jump(s, t) {
    s.tone(t, 0.15, 'sine', 250, 600, 0.2);
  },
  splash(s, t, _i, rand) {
    s.noise(t, 0.8, 'highpass', 3000, 800, 0.5);
    for (let k = 0; k < 8; k++) s.tone(t + 0.05 * k, 0.1, 'sine', 400 + 400 * rand(), 1200, 0.07);
  },
  harpoon(s, t) {
    s.noise(t, 0.15, 'highpass', 4000, 1500, 0.5);
    s.tone(t, 0.25, 'sawtooth', 900, 120, 0.2);
  },
  slap(s, t) {
    s.noise(t, 0.12, 'lowpass', 3000, 400, 0.9);
    s.tone(t, 0.1, 'square', 200, 80, 0.2);
  },
  teleport(s, t) {
    s.tone(t, 0.5, 'sine', 200, 1600, 0.25);
    s.tone(t + 0.05, 0.5, 'triangle', 300, 2400, 0.12);
  },
  pickup(s, t) {
    [523, 659, 784, 1046].forEach((f, k) => s.tone(t + 0.07 * k, 0.15, 'triangle', f, f, 0.25));
  },
  beep(s, t) {
    s.tone(t, 0.08, 'square', 1200, 1200, 0.12);
  },
  tick(s, t) {
    s.tone(t, 0.05, 'square', 900, 900, 0.08);
  },
  charge(s, t, i) {
    const f = 300 + 700 * i;
    s.tone(t, 0.04, 'triangle', f, f, 0.05);
  },
  select(s, t) {
    s.tone(t, 0.06, 'triangle', 660, 880, 0.15);
  },
  drop(s, t) {
    s.noise(t, 0.6, 'lowpass', 1200, 100, 0.25);
  },
};

// The audio graph ------------------------------------------------------------

interface Graph {
  ctx: AudioContext;
  master: GainNode;
  fx: GainNode;
  voice: GainNode;
}

let graph: Graph | null = null;
let muted = false;
/** The player's volumes, 0 to 1 (Settings): music, and effects with voices. */
let volumes = { music: 1, effects: 1 };
const FX_GAIN = 0.55;
const buffers = new Map<string, AudioBuffer>();
const decoding = new Map<string, Promise<AudioBuffer | null>>();
let voiceNow: AudioBufferSourceNode | null = null;
let lastVoice = -Infinity;
let musicKey = '';
let musicEl: HTMLAudioElement | null = null;

export function isMuted(): boolean {
  return muted;
}

export function initAudioSettings(storage: Storage | null = safeStorage()): void {
  muted = readMuted(storage?.getItem(MUTE_KEY) ?? null);
}

function safeStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function envelope(g: AudioParam, start: number, attack: number, peak: number, dur: number): void {
  g.setValueAtTime(0.0001, start);
  g.exponentialRampToValueAtTime(Math.max(0.0001, peak), start + attack);
  g.exponentialRampToValueAtTime(0.0001, start + dur);
}

function makeSynth(gr: Graph): Synth {
  const { ctx, fx } = gr;
  return {
    tone(start, dur, wave, f0, f1, peak) {
      const osc = ctx.createOscillator();
      const g = ctx.createGain();
      osc.type = wave;
      osc.frequency.setValueAtTime(f0, start);
      osc.frequency.exponentialRampToValueAtTime(f1, start + dur);
      envelope(g.gain, start, 0.005, peak, dur);
      osc.connect(g).connect(fx);
      osc.start(start);
      osc.stop(start + dur + 0.05);
    },
    noise(start, dur, filter, f0, f1, peak, q = 1) {
      const src = ctx.createBufferSource();
      src.buffer = noiseBuffer(ctx);
      const bq = ctx.createBiquadFilter();
      bq.type = filter;
      bq.Q.value = q;
      bq.frequency.setValueAtTime(f0, start);
      bq.frequency.exponentialRampToValueAtTime(f1, start + dur);
      const g = ctx.createGain();
      envelope(g.gain, start, 0.005, peak, dur);
      src.connect(bq).connect(g).connect(fx);
      src.start(start, Math.random());
      src.stop(start + dur + 0.05);
    },
  };
}

function noiseBuffer(ctx: AudioContext): AudioBuffer {
  let buf = buffers.get('__noise');
  if (!buf) {
    buf = ctx.createBuffer(1, ctx.sampleRate * 2, ctx.sampleRate);
    const data = buf.getChannelData(0);
    for (let n = 0; n < data.length; n++) data[n] = Math.random() * 2 - 1;
    buffers.set('__noise', buf);
  }
  return buf;
}

export function unlockAudio(): void {
  if (graph) {
    if (graph.ctx.state !== 'running') graph.ctx.resume().catch(() => {});
    return;
  }
  const Ctx =
    window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
  if (!Ctx) return;
  const ctx = new Ctx();
  ctx.resume().catch(() => {});
  const master = ctx.createGain();
  master.gain.value = muted ? 0 : 1;
  master.connect(ctx.destination);
  const fx = ctx.createGain();
  fx.gain.value = FX_GAIN * volumes.effects;
  fx.connect(master);
  const voice = ctx.createGain();
  voice.gain.value = volumes.effects;
  voice.connect(master);
  graph = { ctx, master, fx, voice };
  noiseBuffer(ctx);
  decodeAll();
}

/** Starts decoding every voice clip in the background once there is an audio context. */
export function decodeAll(): void {
  if (!graph) return;
  for (const key of decodableKeys()) void decode(key);
}

function decode(key: string): Promise<AudioBuffer | null> {
  const have = buffers.get(key);
  if (have) return Promise.resolve(have);
  if (!graph) return Promise.resolve(null);
  let p = decoding.get(key);
  if (!p) {
    const ctx = graph.ctx;
    p = fetch(assetUrl(key))
      .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error(String(r.status)))))
      .then((bytes) => ctx.decodeAudioData(bytes))
      .then(
        (buf) => {
          buffers.set(key, buf);
          return buf;
        },
        () => {
          decoding.delete(key);
          return null;
        },
      );
    decoding.set(key, p);
  }
  return p;
}

export function playSfx(name: string, intensity = 1): void {
  if (!graph || muted) return;
  const recipe = Object.prototype.hasOwnProperty.call(RECIPES, name) ? RECIPES[name] : undefined;
  if (!recipe) return;
  recipe(makeSynth(graph), graph.ctx.currentTime, intensity, Math.random);
}

/** Resolves true when the clip has played (to its end or until stopped), false when it could not play. */
export function playVoice(name: string, rate = 1, force = false): Promise<boolean> | undefined {
  if (!graph) return undefined;
  const candidates = voiceCandidates(name);
  if (candidates.length === 0) return undefined;
  const now = performance.now();
  if (!voiceAllowed(now, lastVoice, force)) return undefined;
  lastVoice = now;
  const key = candidates[Math.floor(Math.random() * candidates.length)];
  const gr = graph;
  return decode(key).then(
    (buf) =>
      new Promise<boolean>((resolve) => {
        if (!buf) return resolve(false);
        stopVoice();
        const src = gr.ctx.createBufferSource();
        src.buffer = buf;
        src.playbackRate.value = rate;
        src.connect(gr.voice);
        src.onended = () => {
          if (voiceNow === src) voiceNow = null;
          resolve(true);
        };
        voiceNow = src;
        src.start();
      }),
  );
}

export function stopVoice(): void {
  const v = voiceNow;
  voiceNow = null;
  if (v) {
    try {
      v.stop();
    } catch {
      /* already stopped */
    }
  }
}

/** Linear volume fade over 800 ms, advanced once per display frame. */
function fade(el: HTMLAudioElement, to: number, done?: () => void): void {
  const from = el.volume;
  const t0 = performance.now();
  const step = (now: number): void => {
    const k = Math.min(1, Math.max(0, (now - t0) / FADE_MS));
    el.volume = from + (to - from) * k;
    if (k < 1) requestAnimationFrame(step);
    else done?.();
  };
  requestAnimationFrame(step);
}

export function playMusic(key: string): void {
  if (key === musicKey) return;
  musicKey = key;
  const old = musicEl;
  musicEl = null;
  if (old) fade(old, 0, () => old.pause());
  if (!Object.prototype.hasOwnProperty.call(manifest, key)) return;
  const el = new Audio(assetUrl(key));
  el.loop = key !== 'music_victory';
  el.volume = 0;
  el.muted = muted;
  musicEl = el;
  el.play().catch(() => {});
  fade(el, musicLevel());
}

/** A refused start (autoplay rules) is tried again at the next gesture. */
export function retryMusic(): void {
  if (musicEl && musicEl.paused) musicEl.play().catch(() => {});
}

export function currentMusic(): { key: string; el: HTMLAudioElement | null } {
  return { key: musicKey, el: musicEl };
}

/** The music's loudness at the player's volume. */
export function musicLevel(): number {
  return MUSIC_VOLUME * volumes.music;
}

/** Sets the music and effects volumes (0 to 1) at once, for what plays now and later. */
export function setVolumes(music: number, effects: number): void {
  volumes = { music, effects };
  if (graph) {
    graph.fx.gain.value = FX_GAIN * effects;
    graph.voice.gain.value = effects;
  }
  if (musicEl) musicEl.volume = musicLevel();
}

export function volumeLevels(): { music: number; effects: number } {
  return { ...volumes };
}

export function toggleMute(): boolean {
  muted = !muted;
  try {
    window.localStorage.setItem(MUTE_KEY, muted ? '1' : '0');
  } catch {
    /* storage refused: the flag still holds for this page */
  }
  if (graph) graph.master.gain.value = muted ? 0 : 1;
  if (musicEl) musicEl.muted = muted;
  return muted;
}

export function audioState(): { state: string; decoded: number } {
  let decoded = 0;
  for (const k of buffers.keys()) if (!k.startsWith('__')) decoded++;
  return { state: graph ? graph.ctx.state : 'none', decoded };
}
