// The audio module against a fake Web Audio graph and fake media elements.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

class Param {
  value = 0;
  events: [string, number, number][] = [];
  setValueAtTime(v: number, t: number) {
    this.events.push(['set', v, t]);
  }
  exponentialRampToValueAtTime(v: number, t: number) {
    this.events.push(['exp', v, t]);
  }
}
class Node {
  connect<T>(n: T): T {
    return n;
  }
}
class Source extends Node {
  buffer: unknown = null;
  playbackRate = new Param();
  onended: (() => void) | null = null;
  started = false;
  stopped = false;
  constructor(private ctx: Ctx) {
    super();
  }
  start() {
    this.started = true;
    this.ctx.sources.push(this);
  }
  stop() {
    this.stopped = true;
    this.onended?.();
  }
}
class Ctx {
  static made: Ctx[] = [];
  state = 'suspended';
  currentTime = 5;
  sampleRate = 100;
  destination = new Node();
  oscillators: unknown[] = [];
  sources: Source[] = [];
  gains: { gain: Param }[] = [];
  constructor() {
    Ctx.made.push(this);
  }
  resume() {
    this.state = 'running';
    return Promise.resolve();
  }
  createGain() {
    const g = Object.assign(new Node(), { gain: new Param() });
    this.gains.push(g);
    return g;
  }
  createOscillator() {
    const o = Object.assign(new Node(), { type: '', frequency: new Param(), start() {}, stop() {} });
    this.oscillators.push(o);
    return o;
  }
  createBiquadFilter() {
    return Object.assign(new Node(), { type: '', Q: new Param(), frequency: new Param() });
  }
  createBufferSource() {
    return new Source(this);
  }
  createBuffer(_c: number, len: number) {
    const data = new Float32Array(len);
    return { getChannelData: () => data, length: len };
  }
  decodeAudioData(bytes: ArrayBuffer) {
    return bytes.byteLength > 0 ? Promise.resolve({ clip: true }) : Promise.reject(new Error('bad data'));
  }
}
class FakeAudio {
  static made: FakeAudio[] = [];
  loop = false;
  volume = 1;
  muted = false;
  paused = true;
  constructor(public src: string) {
    FakeAudio.made.push(this);
  }
  play() {
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
}

let now = 0;
let frames: ((t: number) => void)[] = [];
let store: Record<string, string> = {};

function runFrames(until: number) {
  for (let t = now; t <= until; t += 16) {
    now = t;
    const due = frames;
    frames = [];
    due.forEach((f) => f(t));
  }
}

async function load(stored: string | null = null) {
  vi.resetModules();
  store = stored === null ? {} : { kv_muted: stored };
  const assets = await import('../src/assets');
  Object.assign(assets.manifest, {
    an_title: { file: 'an_title.mp3', v: '1' },
    sq_hurt_0: { file: 'sq_hurt_0.mp3', v: '1' },
    sq_hurt_1: { file: 'sq_hurt_1.mp3', v: '1' },
    broken: { file: 'broken.mp3', v: '1' },
    music_title: { file: 'music_title.mp3', v: 'a' },
    music_victory: { file: 'music_victory.mp3', v: 'b' },
    squid: { file: 'squid.webp', v: 'c' },
  });
  const audio = await import('../src/audio');
  audio.initAudioSettings();
  return audio;
}

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  now = 1000;
  frames = [];
  Ctx.made = [];
  FakeAudio.made = [];
  vi.stubGlobal('window', {
    AudioContext: Ctx,
    get localStorage() {
      return {
        getItem: (k: string) => store[k] ?? null,
        setItem: (k: string, v: string) => void (store[k] = v),
      };
    },
  });
  vi.stubGlobal('performance', { now: () => now });
  vi.stubGlobal('requestAnimationFrame', (f: (t: number) => void) => frames.push(f));
  vi.stubGlobal('Audio', FakeAudio);
  vi.stubGlobal('fetch', async (url: string) => ({
    ok: !url.includes('missing'),
    arrayBuffer: async () => new ArrayBuffer(url.includes('broken') ? 0 : 8),
  }));
});
afterEach(() => vi.unstubAllGlobals());

describe('audio unlock and decoding', () => {
  it('has no context before the first gesture; voices then play nothing', async () => {
    const a = await load();
    expect(a.audioState()).toEqual({ state: 'none', decoded: 0 });
    expect(a.playVoice('an_title', 1, true)).toBeUndefined();
    a.playSfx('boom');
    expect(Ctx.made).toHaveLength(0);
  });

  it('builds the graph once, decodes every clip but music, and skips what fails', async () => {
    const a = await load();
    a.unlockAudio();
    a.unlockAudio();
    expect(Ctx.made).toHaveLength(1);
    const ctx = Ctx.made[0];
    const [master, fx, voice] = ctx.gains.map((g) => g.gain.value);
    expect([master, fx, voice]).toEqual([1, 0.55, 1]);
    await flush();
    expect(a.audioState()).toEqual({ state: 'running', decoded: 3 });
  });

  it('resumes a suspended context on a later gesture', async () => {
    const a = await load();
    a.unlockAudio();
    Ctx.made[0].state = 'suspended';
    a.unlockAudio();
    expect(Ctx.made[0].state).toBe('running');
  });
});

describe('effects', () => {
  it('schedules oscillators on the context clock, and nothing for unknown names', async () => {
    const a = await load();
    a.unlockAudio();
    const ctx = Ctx.made[0];
    a.playSfx('beep');
    expect(ctx.oscillators).toHaveLength(1);
    a.playSfx('boom', 1);
    expect(ctx.oscillators).toHaveLength(1 + 7);
    a.playSfx('kazoo');
    a.playSfx('constructor');
    expect(ctx.oscillators).toHaveLength(8);
  });

  it('starting muted: effects are never scheduled, the master is silent, music starts muted', async () => {
    const a = await load('1');
    expect(a.isMuted()).toBe(true);
    a.unlockAudio();
    const ctx = Ctx.made[0];
    expect(ctx.gains[0].gain.value).toBe(0);
    a.playSfx('boom');
    a.playSfx('pickup');
    expect(ctx.oscillators).toHaveLength(0);
    a.playMusic('music_title');
    expect(FakeAudio.made[0].muted).toBe(true);
    expect(a.toggleMute()).toBe(false);
    expect(store.kv_muted).toBe('0');
    expect(ctx.gains[0].gain.value).toBe(1);
    expect(FakeAudio.made[0].muted).toBe(false);
    expect(a.toggleMute()).toBe(true);
    expect(store.kv_muted).toBe('1');
  });
});

describe('voices', () => {
  it('drops a voice 500 ms after another unless forced; a forced voice cuts the one playing', async () => {
    const a = await load();
    a.unlockAudio();
    const ctx = Ctx.made[0];
    await flush();
    const first = a.playVoice('sq_hurt', 1.12);
    expect(first).toBeInstanceOf(Promise);
    await flush();
    expect(ctx.sources.filter((s) => s.buffer)).toHaveLength(1);
    const playing = ctx.sources.at(-1)!;
    expect(playing.playbackRate.value).toBe(1.12);
    now += 500;
    expect(a.playVoice('sq_hurt')).toBeUndefined();
    const forced = a.playVoice('an_title', 1, true);
    expect(forced).toBeInstanceOf(Promise);
    await flush();
    expect(playing.stopped).toBe(true);
    await expect(first).resolves.toBe(true);
    // The forced voice reset the window: 600 ms later is still too soon.
    now += 600;
    expect(a.playVoice('sq_hurt')).toBeUndefined();
    now += 100;
    expect(a.playVoice('sq_hurt')).toBeInstanceOf(Promise);
  });

  it('a name without clips plays nothing; a clip that will not decode plays nothing', async () => {
    const a = await load();
    a.unlockAudio();
    await flush();
    const ctx = Ctx.made[0];
    const before = ctx.sources.length;
    expect(a.playVoice('lb_win', 1, true)).toBeUndefined();
    await expect(a.playVoice('broken', 1, true)).resolves.toBe(false);
    expect(ctx.sources.length).toBe(before);
  });
});

describe('music', () => {
  it('cross-fades over 800 ms, never restarts the current track, and does not loop the victory', async () => {
    const a = await load();
    a.playMusic('music_title');
    const title = FakeAudio.made[0];
    expect(title.src).toBe('/assets/music_title.mp3?v=a');
    expect([title.loop, title.volume, title.paused]).toEqual([true, 0, false]);
    runFrames(1400);
    expect(title.volume).toBeCloseTo(0.175, 2);
    runFrames(1704);
    expect(title.volume).toBeGreaterThan(0.3);
    expect(title.volume).toBeLessThan(0.35);
    runFrames(1900);
    expect(title.volume).toBeCloseTo(0.35, 10);
    a.playMusic('music_title');
    expect(FakeAudio.made).toHaveLength(1);

    a.playMusic('music_victory');
    const victory = FakeAudio.made[1];
    expect(victory.loop).toBe(false);
    runFrames(now + 400);
    expect(title.volume).toBeGreaterThan(0.1);
    expect(title.volume).toBeLessThan(0.25);
    expect(victory.volume).toBeGreaterThan(0.1);
    expect(victory.volume).toBeLessThan(0.25);
    expect(title.paused).toBe(false);
    runFrames(now + 500);
    expect(title.volume).toBe(0);
    expect(title.paused).toBe(true);
    expect(victory.volume).toBeCloseTo(0.35, 10);
  });

  it('a key that is not in the manifest stops the music without a new track', async () => {
    const a = await load();
    a.playMusic('music_title');
    a.playMusic('music_nowhere');
    expect(FakeAudio.made).toHaveLength(1);
    runFrames(now + 900);
    expect(FakeAudio.made[0].paused).toBe(true);
    expect(a.currentMusic()).toEqual({ key: 'music_nowhere', el: null });
  });
  it("the player's volumes scale the music, the effects and the voices, now and for what plays later", async () => {
    const a = await load();
    a.playMusic('music_title');
    runFrames(now + 900);
    a.setVolumes(0.5, 0.2);
    expect(FakeAudio.made[0].volume).toBeCloseTo(0.175, 10);
    a.unlockAudio();
    const [master, fx, voice] = Ctx.made[0].gains.map((g) => g.gain.value);
    expect([master, fx, voice]).toEqual([1, 0.55 * 0.2, 0.2]);
    a.setVolumes(1, 0);
    expect(Ctx.made[0].gains.map((g) => g.gain.value)).toEqual([1, 0, 0]);
    a.playMusic('music_victory');
    runFrames(now + 2000);
    expect(FakeAudio.made[1].volume).toBeCloseTo(0.35, 10);
  });
});
