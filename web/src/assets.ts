// Boot-time data the whole page shares: the asset manifest and its addresses,
// the preloaded pictures, the engine module and its weapon list, and the arena
// table.

export interface ManifestEntry {
  file: string;
  v?: string;
  frames?: number;
  w?: number;
  h?: number;
}
export type Manifest = Record<string, ManifestEntry>;

export interface Weapon {
  id: string;
  name: string;
  icon: string;
  cost: number;
  desc: string;
  mode?: string;
  ammo?: number;
  radius?: number;
  damage?: number;
}

export const manifest: Manifest = {};
export const images = new Map<string, HTMLImageElement>();
export const weaponList: Weapon[] = [];

export interface Theme {
  key: string;
  label: string;
  music: string;
}

export const THEMES: readonly Theme[] = [
  { key: 'reef', label: 'Coral Reef', music: 'music_battle' },
  { key: 'wreck', label: 'Shipwreck', music: 'music_battle' },
  { key: 'trench', label: 'Deep Trench', music: 'music_battle' },
  { key: 'vent', label: 'Volcanic Vents', music: 'music_boss' },
  { key: 'kelp', label: 'Kelp Forest', music: 'music_kelp' },
  { key: 'ice', label: 'Frozen Shelf', music: 'music_ice' },
  { key: 'atlantis', label: 'Sunken City', music: 'music_atlantis' },
  { key: 'toxic', label: 'Oil Spill', music: 'music_toxic' },
];

export function themeOf(key: string): Theme | undefined {
  return THEMES.find((t) => t.key === key);
}

/** The battle music: the boss track when a boss fights, else the arena's own. */
export function battleMusic(cfg: { theme: string; teams: readonly { boss?: unknown }[] }): string {
  if (cfg.teams.some((t) => t.boss)) return 'music_boss';
  return themeOf(cfg.theme)?.music ?? 'music_battle';
}

/** "random" becomes one of the eight arenas; any other key stays as it is. */
export function resolveTheme(key: string, rand: () => number = Math.random): string {
  if (key !== 'random') return key;
  return THEMES[Math.floor(rand() * THEMES.length)].key;
}

export function randomSeed(rand: () => number = Math.random): number {
  return Math.floor(rand() * 1_000_000_000);
}

export function assetUrl(key: string, m: Manifest = manifest): string {
  const entry = Object.prototype.hasOwnProperty.call(m, key) ? m[key] : undefined;
  if (!entry) return '';
  return '/assets/' + entry.file + (entry.v !== undefined ? '?v=' + entry.v : '');
}

/** Keys whose file ends in the given extension, in manifest order. */
export function keysWithExt(ext: string, m: Manifest = manifest): string[] {
  return Object.keys(m).filter((k) => typeof m[k]?.file === 'string' && m[k].file.endsWith(ext));
}

/** The desktop host serves the page from its own scheme, or from that scheme's virtual host. */
export function isDesktopHost(loc: { protocol: string; hostname: string }): boolean {
  return loc.protocol === 'korvalle:' || loc.hostname === 'korvalle.localhost';
}

// Manifest and pictures ----------------------------------------------------

export async function loadManifest(progress: (fraction: number) => void): Promise<void> {
  const res = await fetch('/assets/manifest.json', { cache: 'no-cache' });
  if (!res.ok) throw new Error(`manifest: ${res.status} ${res.statusText}`);
  Object.assign(manifest, (await res.json()) as Manifest);
  const keys = keysWithExt('.webp');
  let settled = 0;
  await Promise.all(
    keys.map(
      (key) =>
        new Promise<void>((resolve) => {
          const img = new Image();
          const done = (): void => {
            settled += 1;
            progress(settled / keys.length);
            resolve();
          };
          img.onload = done;
          img.onerror = done;
          img.src = assetUrl(key);
          images.set(key, img);
        }),
    ),
  );
}

// The engine module ----------------------------------------------------------

export interface HudTeam {
  color: string;
  cur: boolean;
  hp: number;
  max: number;
  name: string;
}
export interface HudReport {
  ammo: Record<string, number>;
  color: string;
  fuse: number;
  human: boolean;
  state: string;
  teams: HudTeam[];
  timer: number;
  unit: string;
  weapon: Weapon;
  wind: number;
}

export interface HostCallbacks {
  banner(text: string, color?: string): void;
  hud(): void;
  voice(key: string, rate: number, force: boolean): void;
  send(msg: string): void;
  sfx(name: string, intensity: number): void;
  over(winner: number): void;
  image(key: string): HTMLImageElement | undefined;
  /** A recording engine's snapshots, streams and effects, with the tick each was said at. */
  record?(text: string, tick: number): void;
}

export interface Engine {
  start(): void;
  tick(): void;
  render?(): void;
  /** The player's aids: the aim guide, and the charge meter beside the unit. */
  set_aids?(aimGuide: boolean, chargeMeter: boolean): void;
  hud(): string;
  debug(): string;
  press(key: string, down: boolean): void;
  pointer(x: number, y: number, kind: string, touch: boolean): void;
  select_weapon(id: string): boolean;
  is_human_turn(): boolean;
  paused(): boolean;
  set_paused(on: boolean): void;
  clear_keys(): void;
  pan(dx: number, dy: number): void;
  zoom_by(factor: number): void;
  on_net(text: string): void;
  set_ctrl(team: number, ctrl: string): void;
  /** A seat left the match for good: its team sinks; take_over on the one page that runs on for it. */
  team_left?(team: number, takeOver: boolean): void;
  set_hp(unit: number, hp: number): void;
  test_fire(id: string, aim: number, power: number, x: number, y: number): boolean;
  free(): void;
  /** Present on the module's objects: releases the object itself once its contents are freed. */
  delete?(): void;
}

export interface MapPreview {
  canvas(): HTMLCanvasElement;
  stroke(x: number, y: number, r: number, paint: boolean): void;
  water_y(): number;
  free(): void;
  delete?(): void;
}

export interface EngineModule {
  Engine: new (canvas: HTMLCanvasElement, cfg: string, manifest: string, host: HostCallbacks) => Engine;
  MapPreview: new (seed: number, theme: string, map: string, texture: HTMLImageElement | undefined) => MapPreview;
  weapons_json(): string;
  /** A view of the module's WebAssembly memory, replaced whenever the memory grows. */
  HEAP8?: Int8Array;
  /** The module's allocator (for the memory figures the browser tests read). */
  _malloc?(bytes: number): number;
  _free?(ptr: number): void;
}

/**
 * Releases an Engine or MapPreview: free() drops its match or terrain with the
 * canvases and page objects it holds, delete() the small object that is left.
 * Call it once; any call on the object afterwards throws.
 */
export function freeEngineObject(obj: { free(): void; delete?(): void }): void {
  obj.free();
  obj.delete?.();
}

type Factory = (opts: Record<string, unknown>) => Promise<EngineModule>;

/**
 * Compiles the engine while it streams in when the server says application/wasm;
 * otherwise (or if streaming fails on a wrongly typed answer) from the whole body.
 */
export async function instantiateEngineWasm(url: string, imports: WebAssembly.Imports): Promise<WebAssembly.Instance> {
  const res = await fetch(url, { credentials: 'same-origin' });
  if (!res.ok) throw new Error(`failed to fetch Wasm: ${res.status} ${res.statusText} fetching '${url}'`);
  const isWasm = (res.headers.get('content-type') ?? '').split(';')[0].trim() === 'application/wasm';
  if (typeof WebAssembly.instantiateStreaming === 'function') {
    try {
      const { instance } = await WebAssembly.instantiateStreaming(res.clone(), imports);
      return instance;
    } catch (err) {
      if (isWasm) throw err;
      console.warn('engine: streaming compilation failed, compiling from the downloaded body', err);
    }
  }
  const { instance } = await WebAssembly.instantiate(await res.arrayBuffer(), imports);
  return instance;
}

let engineLoad: Promise<EngineModule> | null = null;
export let engineModule: EngineModule | null = null;

export function loadEngine(factory: Factory, wasmUrl: string): Promise<EngineModule> {
  engineLoad ??= factory({
    locateFile: () => wasmUrl,
    instantiateWasm(imports: WebAssembly.Imports, receive: (i: WebAssembly.Instance) => void) {
      instantiateEngineWasm(wasmUrl, imports).then(receive, (err) => {
        // Boot waits for the module; a failed load keeps the loading screen up.
        console.warn(String(err));
      });
      return {};
    },
  }).then((mod) => {
    engineModule = mod;
    weaponList.splice(0, weaponList.length, ...(JSON.parse(mod.weapons_json()) as Weapon[]));
    return mod;
  });
  return engineLoad;
}
