// The page's state in one record: what the screens share and keep between
// visits. Other modules hold only what is loaded once (the manifest, the
// picture table, the engine module and its weapon list, the screen table) and
// the sound system's own state in audio.ts.
import { engineModule, randomSeed, type MapPreview } from './assets';
import type { KindName } from './battleKinds';
import type { Loadout } from './armory';
import type { MapChoice, MatchConfig, MapSetup, TeamRow } from './matchSetup';
import type { RelayLink } from './relayLink';
import type { Resume } from './resume';
import type { Recorder, Replay } from './replay';
import type { GameRunner } from './runner';

export interface Battle {
  runner: GameRunner;
  cfg: MatchConfig;
  kind: KindName;
}

/** The match settings the online host chose and sent to the guests. */
export type OnlineSetup = MapChoice & { budget: number; placement: boolean };

/** A seat of the host's lobby: null while empty, else its player's shopping (null until done). */
export type LobbySeat = { loadout: Loadout | null } | null;

export const state = {
  /** The screen that is up, and the one shown over it (the pause or end screen), if any. */
  screen: { base: 'loading', overlay: null as string | null },

  /** The map choice shared by the versus and online setups and the map editor. */
  setup: {
    seed: randomSeed(),
    theme: 'random',
    custom: false,
    map: { style: 'classic', rough: 0.5, caves: 0.5, platforms: 0.35, water: 0, strokes: [] },
  } as MapSetup,
  /** The versus screen's team rows. */
  teamRows: [
    { ctrl: 'human', kind: 'squid' },
    { ctrl: 'cpu', kind: 'squid' },
  ] as TeamRow[],

  /** The battle on the canvas, from its start until the page leaves it. */
  battle: null as Battle | null,
  /** The last battle's recording, kept after it ends for the end screen's replay buttons. */
  recording: null as Recorder | null,
  /** The replay the replay screen shows. */
  replay: null as Replay | null,
  /** Index of the story mission being played, or -1 outside the campaign. */
  mission: -1,
  /** The online room's link while one is open. */
  relay: null as RelayLink | null,
  /** An online battle's texts each way, kept so a link that comes back can resend what was lost. */
  resume: null as Resume | null,
  /** The online lobby: the host's settings, and each seat's player and shopping once known. */
  lobby: {
    setup: null as OnlineSetup | null,
    seats: [] as LobbySeat[],
  },
  /** The map editor's preview while the editor is up. */
  preview: null as MapPreview | null,

  /** Battle view: the banner's hide timer and whether a pan drag is under way. */
  bannerTimer: undefined as ReturnType<typeof setTimeout> | undefined,
  panning: false,

  /** Boot: the first gesture was seen; the menu is up; the title greeting waits for the menu. */
  gestured: false,
  ready: false,
  greetPending: false,
};

/**
 * Engine objects created and not yet freed. A battle holds one Engine and the
 * editor one MapPreview, so away from both screens both counts are 0.
 */
export const live = { engines: 0, previews: 0 };

/**
 * What the browser tests read through window.__engines(): the live counts; the
 * size in bytes of the engine module's WebAssembly memory (it never shrinks);
 * and the address at which the module's allocator places a fresh 1 MB block
 * (given back at once), which climbs by a match's worth with every match that
 * is never released, long before the memory itself has to grow.
 */
export function engineFigures(): { engines: number; previews: number; heap: number; top: number } {
  const mod = engineModule;
  let top = 0;
  if (mod?._malloc && mod._free) {
    top = mod._malloc(1 << 20);
    mod._free(top);
  }
  return { ...live, heap: mod?.HEAP8?.buffer.byteLength ?? 0, top };
}

declare global {
  interface Window {
    __game?: GameRunner;
    __audio?: () => { state: string; decoded: number };
    __engines?: typeof engineFigures;
  }
}
