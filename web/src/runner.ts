// One battle: the engine on the full-window canvas, driven at a fixed 60 ticks
// per second from the display's frame callback. The runner owns its engine and
// frees it when it stops.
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
  /** Given with a configuration that asks for recording: every text the engine says or hears. */
  record?(text: string, tick: number): void;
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

export class GameRunner {
  canvas: HTMLCanvasElement;
  cfg: Record<string, unknown>;
  e: Engine;
  raf = 0;
  last = 0;
  acc = 0;
  alive = true;

  constructor(canvas: HTMLCanvasElement, cfg: Record<string, unknown>, cb: RunnerCallbacks, env: RunnerEnv) {
    this.canvas = canvas;
    this.cfg = cfg;
    this.resize();
    const host: HostCallbacks = {
      hud: () => {
        queueMicrotask(() => {
          if (this.alive) cb.refreshHud();
        });
      },
      over: (winner) => {
        queueMicrotask(() => cb.onOver(winner));
      },
      banner: (text, color) => cb.showBanner(text, color || undefined),
      send: (text) => cb.send(text),
      sfx: (name, intensity) => cb.sfx(name, intensity),
      voice: (name, rate, force) => cb.voice(name, rate, force),
      image: (key) => cb.image(key),
    };
    if (cb.record) host.record = cb.record;
    this.e = new env.Engine(canvas, JSON.stringify(cfg), env.manifestText, host);
    live.engines++;
  }

  start(): void {
    this.last = performance.now();
    this.raf = requestAnimationFrame(this.frame);
    this.e.start();
  }

  /** Ends the battle for good: the engine is freed and no frame or input reaches it again. */
  stop(): void {
    if (!this.alive) return;
    cancelAnimationFrame(this.raf);
    this.alive = false;
    freeEngineObject(this.e);
    live.engines--;
  }

  frame = (ts: number): void => {
    if (!this.alive) return;
    this.raf = requestAnimationFrame(this.frame);
    const owed = owedTicks(this.acc, ts - this.last);
    this.last = ts;
    this.acc = owed.acc;
    for (let n = 0; n < owed.ticks; n++) this.e.tick();
    if (typeof this.e.render === 'function') this.e.render();
  };

  resize(): void {
    const r = Math.min(2, window.devicePixelRatio || 1);
    this.canvas.width = Math.round(window.innerWidth * r);
    this.canvas.height = Math.round(window.innerHeight * r);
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
    if (this.alive) this.e.on_net(text);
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
