import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EngineModule, HostCallbacks } from '../src/assets';
import { FrameLoop, GameRunner, owedTicks, type RunnerCallbacks } from '../src/runner';
import { live } from '../src/state';

describe('frame budget', () => {
  it.each([
    [0, 1000 / 60, 1],
    [0, 16, 0],
    [0, 34, 2],
    [0, 500, 6],
    [0, 100, 6],
    [10, 10, 1],
  ])('acc %d + %d ms -> %i ticks', (acc, elapsed, ticks) => {
    expect(owedTicks(acc, elapsed).ticks).toBe(ticks);
  });

  it('keeps the remainder owed', () => {
    const r = owedTicks(0, 40);
    expect(r.ticks).toBe(2);
    expect(r.acc).toBeCloseTo(40 - 2000 / 60, 9);
  });
});

class FakeEngine {
  static last: FakeEngine;
  calls: string[] = [];
  host: HostCallbacks;
  cfg: string;
  constructor(_canvas: unknown, cfg: string, _manifest: string, host: HostCallbacks) {
    this.host = host;
    this.cfg = cfg;
    FakeEngine.last = this;
  }
  start() {
    this.calls.push('start');
  }
  tick() {
    this.calls.push('tick');
  }
  render() {
    this.calls.push('render');
  }
  hud() {
    return '{"state":"turn"}';
  }
  press(k: string, d: boolean) {
    this.calls.push(`press ${k} ${d}`);
  }
  pointer(x: number, y: number, kind: string, touch: boolean) {
    this.calls.push(`pointer ${x} ${y} ${kind} ${touch}`);
  }
  select_weapon() {
    return true;
  }
  is_human_turn() {
    return true;
  }
  paused() {
    return false;
  }
  set_paused(on: boolean) {
    this.calls.push(`paused ${on}`);
  }
  clear_keys() {
    this.calls.push('clear');
  }
  pan(dx: number, dy: number) {
    this.calls.push(`pan ${dx} ${dy}`);
  }
  zoom_by(f: number) {
    this.calls.push(`zoom ${f}`);
  }
  on_net(t: string) {
    this.calls.push(`net ${t}`);
  }
  free() {
    this.calls.push('free');
  }
  delete() {
    this.calls.push('delete');
  }
}

function callbacks(): RunnerCallbacks & { log: string[] } {
  const log: string[] = [];
  return {
    log,
    refreshHud: () => log.push('hud'),
    onOver: (w) => log.push(`over ${w}`),
    showBanner: (t, c) => log.push(`banner ${t} ${c}`),
    send: (t) => log.push(`send ${t}`),
    sfx: (n) => log.push(`sfx ${n}`),
    voice: (n) => log.push(`voice ${n}`),
    image: () => undefined,
  };
}

describe('GameRunner', () => {
  let rafQueue: ((ts: number) => void)[];
  beforeEach(() => {
    rafQueue = [];
    vi.stubGlobal('window', { innerWidth: 640, innerHeight: 400, devicePixelRatio: 3 });
    vi.stubGlobal('requestAnimationFrame', (f: (ts: number) => void) => rafQueue.push(f));
    vi.stubGlobal('cancelAnimationFrame', () => {});
  });
  afterEach(() => vi.unstubAllGlobals());

  function make(cb = callbacks()) {
    const canvas = { width: 0, height: 0 } as HTMLCanvasElement;
    const r = new GameRunner(canvas, { seed: 1, teams: [] }, cb, {
      Engine: FakeEngine as unknown as EngineModule['Engine'],
      manifestText: '{}',
    });
    return { r, e: FakeEngine.last, canvas, cb };
  }

  it('sizes the canvas at up to twice the pixel density and hands the engine the configuration text', () => {
    const { canvas, e } = make();
    expect([canvas.width, canvas.height]).toEqual([1280, 800]);
    expect(JSON.parse(e.cfg)).toEqual({ seed: 1, teams: [] });
  });

  it('runs whole ticks per frame, renders once, and catches up at most six ticks after a stall', () => {
    const { r, e } = make();
    r.start();
    r.last = 1000;
    e.calls = [];
    r.frame(1000 + 50);
    expect(e.calls).toEqual(['tick', 'tick', 'tick', 'render']);
    e.calls = [];
    r.frame(1050 + 500);
    expect(e.calls.filter((c) => c === 'tick')).toHaveLength(6);
    expect(e.calls.at(-1)).toBe('render');
    expect(rafQueue.length).toBeGreaterThanOrEqual(3);
  });

  it('hands hud and over on at once (the engine tells them after its step); a stopped runner drops hud', () => {
    const { r, e, cb } = make();
    e.host.hud();
    e.host.over(1);
    expect(cb.log).toEqual(['hud', 'over 1']);
    cb.log.length = 0;
    r.stop();
    e.host.hud();
    expect(cb.log).toEqual([]);
  });

  it('tells a recording whether each text was heard from another page or said by its engine', () => {
    const records: [string, number, boolean][] = [];
    const cb = {
      ...callbacks(),
      record: (text: string, tick: number, heard: boolean) => records.push([text, tick, heard]),
    };
    const { r, e } = make(cb);
    // The engine records what it hears while on_net runs, and what it says on its own calls.
    e.on_net = (t: string) => e.host.record?.(t, 7);
    e.tick = () => e.host.record?.('{"k":"s"}', 8);
    r.onNet('{"k":"T"}');
    r.frame(r.last + 20);
    expect(records).toEqual([
      ['{"k":"T"}', 7, true],
      ['{"k":"s"}', 8, false],
    ]);
  });

  it('a tick whose end stops the battle is the last: no tick or render reaches the freed engine', () => {
    const cb = callbacks();
    let r!: GameRunner;
    cb.onOver = () => r.stop();
    ({ r } = make(cb));
    const e = FakeEngine.last;
    let ticks = 0;
    e.tick = () => {
      e.calls.push('tick');
      if (++ticks === 2) e.host.over(0);
    };
    r.start();
    r.last = 1000;
    e.calls = [];
    r.frame(1000 + 80);
    expect(e.calls).toEqual(['tick', 'tick', 'free', 'delete']);
  });

  it('passes banners, sounds and messages straight through', () => {
    const { e, cb } = make();
    e.host.banner('Inky: your move', '#ff5fb0');
    e.host.sfx('boom', 1);
    e.host.voice('sq_turn', 1, false);
    e.host.send('{"k":"s"}');
    e.host.banner('Fuse: 3 seconds');
    e.host.banner('Fuse: 2 seconds', '');
    expect(cb.log).toEqual([
      'banner Inky: your move #ff5fb0',
      'sfx boom',
      'voice sq_turn',
      'send {"k":"s"}',
      'banner Fuse: 3 seconds undefined',
      'banner Fuse: 2 seconds undefined',
    ]);
  });

  it('converts window coordinates to canvas pixels and drops everything after stop', () => {
    const { r, e } = make();
    r.pointer(10, 20, 'down', true);
    r.press('Jump', true);
    r.pan(3, 4);
    r.zoomBy(1.1);
    r.paused = true;
    expect(e.calls).toEqual(['pointer 20 40 down true', 'press Jump true', 'pan 3 4', 'zoom 1.1', 'paused true']);
    r.stop();
    e.calls = [];
    r.pointer(1, 1, 'up');
    r.press('Jump', false);
    r.clearKeys();
    r.onNet('x');
    r.frame(99999);
    expect(e.calls).toEqual([]);
    expect(r.isHumanTurn()).toBe(false);
    expect(r.selectWeapon('jelly')).toBe(false);
    expect(r.paused).toBe(false);
  });

  it('frees its engine once when it stops, and counts live engines', () => {
    const before = live.engines;
    const a = make();
    const b = make();
    expect(live.engines).toBe(before + 2);
    a.r.start();
    a.e.calls = [];
    a.r.stop();
    a.r.stop();
    expect(a.e.calls).toEqual(['free', 'delete']);
    expect(live.engines).toBe(before + 1);
    b.r.stop();
    expect(live.engines).toBe(before);
  });

  it('a frame already requested when the battle stops does not reach the freed engine', () => {
    const { r, e } = make();
    r.start();
    r.last = 0;
    r.stop();
    e.calls = [];
    for (const f of rafQueue.splice(0)) f(1000);
    expect(e.calls).toEqual([]);
    expect(rafQueue).toEqual([]);
  });
});

describe('FrameLoop', () => {
  let rafQueue: ((ts: number) => void)[];
  let cancelled: number[];
  beforeEach(() => {
    rafQueue = [];
    cancelled = [];
    vi.stubGlobal('window', { innerWidth: 500, innerHeight: 300, devicePixelRatio: 1.5 });
    vi.stubGlobal('requestAnimationFrame', (f: (ts: number) => void) => rafQueue.push(f));
    vi.stubGlobal('cancelAnimationFrame', (id: number) => cancelled.push(id));
  });
  afterEach(() => vi.unstubAllGlobals());

  /** A loop that writes down the ticks it is given each frame, as the replay's player plays them. */
  class Counting extends FrameLoop {
    frames: number[] = [];
    begin() {
      this.startFrames();
    }
    end() {
      this.stopFrames();
    }
    protected advance(ticks: number) {
      this.frames.push(ticks);
    }
  }

  it('gives each frame the whole ticks owed since the frame before, and asks for the next frame', () => {
    const loop = new Counting({ width: 0, height: 0 } as HTMLCanvasElement);
    loop.begin();
    expect(rafQueue).toHaveLength(1);
    loop.last = 0;
    for (const ts of [10, 20, 60, 60 + 1000]) rafQueue.shift()!(ts);
    // 10 ms owes nothing yet; 20 ms owes one tick; 40 ms more owes two; a long stall at most six.
    expect(loop.frames).toEqual([0, 1, 2, 6]);
    expect(rafQueue).toHaveLength(1);
  });

  it('stops for good: a frame already asked for does nothing', () => {
    const loop = new Counting({ width: 0, height: 0 } as HTMLCanvasElement);
    loop.begin();
    loop.end();
    expect(cancelled).toHaveLength(1);
    rafQueue.shift()!(5000);
    expect(loop.frames).toEqual([]);
    expect(rafQueue).toEqual([]);
  });

  it('sizes its canvas to the window at the pixel density', () => {
    const canvas = { width: 0, height: 0 } as HTMLCanvasElement;
    new Counting(canvas).resize();
    expect([canvas.width, canvas.height]).toEqual([750, 450]);
  });
});
