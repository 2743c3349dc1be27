// One battle: the engine on the full-window canvas, driven at a fixed 60 ticks
// per second from the display's frame callback (the frame loop the replay's player
// runs on too). The runner owns its engine and frees it when it stops.
import { freeEngineObject, type Engine, type EngineModule, type HostCallbacks, type HudReport } from './assets';
import { live } from './state';

export const TICK_MS = 1000 / 60;
export const CATCH_UP_MS = 100;

export interface RunnerCallbacks {
  refreshHud(): void;
  onOver(winner: number): void;
  showBanner(text: string, color?: string): void;
  send(text: string): void;
  sfx(name: string, intensity: number): void;
  voice(name: string, rate: number, force: boolean): void;
  image(key: string): HTMLImageElement | undefined;
  /**
   * Given with a configuration that asks for recording: every text the engine says or hears,
   * `heard` when it came from another page (through onNet) rather than from this engine.
   */
  record?(text: string, tick: number, heard: boolean): void;
}

export interface RunnerEnv {
  Engine: EngineModule['Engine'];
  manifestText: string;
}

// 1000/60 has no exact binary form: without a little slack, 100 ms would pay only five ticks.
const SLACK_MS = 1e-6;

/** Ticks owed after a frame: adds at most 100 ms to the accumulator and spends whole ticks. */
export function owedTicks(acc: number, elapsed: number): { ticks: number; acc: number } {
  acc += Math.min(CATCH_UP_MS, elapsed);
  let ticks = 0;
  while (acc >= TICK_MS - SLACK_MS) {
    acc -= TICK_MS;
    ticks++;
  }
  return { ticks, acc };
}

/** Sizes a canvas to the window, at up to twice the pixel density. */
export function fitCanvas(canvas: HTMLCanvasElement): void {
  const r = Math.min(2, window.devicePixelRatio || 1);
  canvas.width = Math.round(window.innerWidth * r);
  canvas.height = Math.round(window.innerHeight * r);
}

/**
 * An engine's canvas driven from the display's frame callback at a fixed 60 ticks per second:
 * every frame `advance` is given the whole ticks owed since the frame before. The battle's
 * runner and the replay's player both run on it.
 */
export abstract class FrameLoop {
  raf = 0;
  last = 0;
  acc = 0;
  alive = true;

  constructor(readonly canvas: HTMLCanvasElement) {}

  /** One frame: the owed ticks, then whatever the frame draws. */
  protected abstract advance(ticks: number): void;

  /** Frames from the next display frame on, counted from now. */
  protected startFrames(): void {
    this.last = performance.now();
    this.raf = requestAnimationFrame(this.frame);
  }

  /** No frame after this one, not even one already requested. */
  protected stopFrames(): void {
    cancelAnimationFrame(this.raf);
    this.alive = false;
  }

  frame = (ts: number): void => {
    if (!this.alive) return;
    this.raf = requestAnimationFrame(this.frame);
    const owed = owedTicks(this.acc, ts - this.last);
    this.last = ts;
    this.acc = owed.acc;
    this.advance(owed.ticks);
  };

  resize(): void {
    fitCanvas(this.canvas);
  }
}

export class GameRunner extends FrameLoop {
  cfg: Record<string, unknown>;
  e: Engine;
  /** While the engine hears another page's text: what it records meanwhile is what it heard. */
  private hearing = false;

  constructor(canvas: HTMLCanvasElement, cfg: Record<string, unknown>, cb: RunnerCallbacks, env: RunnerEnv) {
    super(canvas);
    this.cfg = cfg;
    this.resize();
    // The engine calls these once its own call is done, before that call returns.
    const host: HostCallbacks = {
      hud: () => {
        if (this.alive) cb.refreshHud();
      },
      over: (winner) => cb.onOver(winner),
      banner: (text, color) => cb.showBanner(text, color || undefined),
      send: (text) => cb.send(text),
      sfx: (name, intensity) => cb.sfx(name, intensity),
      voice: (name, rate, force) => cb.voice(name, rate, force),
      image: (key) => cb.image(key),
    };
    const record = cb.record;
    if (record) host.record = (text, tick) => record(text, tick, this.hearing);
    this.e = new env.Engine(canvas, JSON.stringify(cfg), env.manifestText, host);
    live.engines++;
  }

  start(): void {
    this.startFrames();
    this.e.start();
  }

  /** Ends the battle for good: the engine is freed and no frame or input reaches it again. */
  stop(): void {
    if (!this.alive) return;
    this.stopFrames();
    freeEngineObject(this.e);
    live.engines--;
  }

  protected advance(ticks: number): void {
    // What a tick tells the page may end the battle (its end, a campaign's next scene).
    for (let n = 0; n < ticks && this.alive; n++) this.e.tick();
    if (this.alive && typeof this.e.render === 'function') this.e.render();
  }

  /** The aim guide on or off; the charge meter always shows in the page. */
  setAids(aimGuide: boolean): void {
    if (this.alive) this.e.set_aids?.(aimGuide, true);
  }
  press(key: string, down: boolean): void {
    if (this.alive) this.e.press(key, down);
  }
  selectWeapon(id: string): boolean {
    return this.alive ? this.e.select_weapon(id) : false;
  }
  isHumanTurn(): boolean {
    return this.alive ? this.e.is_human_turn() : false;
  }
  /** A team's controller: "human", "cpu" or "remote". */
  setCtrl(team: number, ctrl: string): void {
    if (this.alive) this.e.set_ctrl(team, ctrl);
  }
  onNet(text: string): void {
    if (!this.alive) return;
    this.hearing = true;
    try {
      this.e.on_net(text);
    } finally {
      this.hearing = false;
    }
  }
  /** A seat left the online match for good; false when this engine has no way to hear it. */
  teamLeft(team: number, takeOver: boolean): boolean {
    if (!this.alive || typeof this.e.team_left !== 'function') return false;
    this.e.team_left(team, takeOver);
    return true;
  }
  pan(dx: number, dy: number): void {
    if (this.alive) this.e.pan(dx, dy);
  }
  zoomBy(factor: number): void {
    if (this.alive) this.e.zoom_by(factor);
  }
  clearKeys(): void {
    if (this.alive) this.e.clear_keys();
  }
  pointer(x: number, y: number, kind: 'down' | 'move' | 'up', touch = false): void {
    if (!this.alive) return;
    const k = this.canvas.width / window.innerWidth;
    this.e.pointer(x * k, y * k, kind, touch);
  }
  /** The engine's HUD report; only while alive. */
  hud(): HudReport {
    return JSON.parse(this.e.hud()) as HudReport;
  }
  get paused(): boolean {
    return this.alive ? this.e.paused() : false;
  }
  set paused(on: boolean) {
    if (this.alive) this.e.set_paused(on);
  }
}
