// What a match is made of before it starts: the configuration handed to the
// engine, the team palette and name pools, and the map choice shared by the
// versus and online setups and the map editor.
import { randomSeed, resolveTheme } from './assets';
import { settings, type Level } from './settings';
import { state } from './state';
import { PALETTE, type PaletteEntry } from './palette';

export { isColor, PALETTE, withSafeColors, type PaletteEntry } from './palette';

export interface TeamConfig {
  name: string;
  color: string;
  hue: number;
  kind: string;
  ctrl: string;
  size: number;
  hp: number;
  boss?: boolean;
  names: string[];
  ammo?: Record<string, number>;
  /** How well the computer plays the team ("easy", "normal", "hard"); computer teams only. */
  level?: Level;
}
export interface MatchConfig {
  seed: number;
  theme: string;
  teams: TeamConfig[];
  mines: number;
  turnTime: number;
  online?: boolean;
  story?: boolean;
  map?: Record<string, unknown>;
  placement?: boolean;
  [key: string]: unknown;
}

// Teams ----------------------------------------------------------------------

export const LOBSTER_STYLE: PaletteEntry = { name: "Clawsworth's Army", color: '#ff5a3c', hue: 0 };

export const SQUID_NAMES: readonly string[] = [
  'Inky',
  'Sepia',
  'Loligo',
  'Tako',
  'Ink Floyd',
  'Squidney',
  'Kraken Kev',
  'Tentacle Tim',
  'Cuttle Bob',
  'Mantle Mo',
  'Siphon Sue',
  'Beaky',
  'Chromy',
  'Blotto',
  'Suckers',
  'Jet',
];
export const LOBSTER_NAMES: readonly string[] = [
  'Pinchy',
  'Snips',
  'Clawdia',
  'Shelldon',
  'Crusty',
  'Bisque',
  'Thermidor',
  'Rocky',
  'Molty',
  'Snapper',
];

export function shuffle<T>(list: readonly T[], rand: () => number = Math.random): T[] {
  return list
    .map((item) => ({ item, key: rand() }))
    .sort((a, b) => a.key - b.key)
    .map((x) => x.item);
}

export interface TeamRow {
  ctrl: 'human' | 'cpu';
  kind: 'squid' | 'lobster';
  /** A computer team's own level; without one, the Settings difficulty. */
  level?: Level;
}

/**
 * A computer team at a level. Normal is the engine's own default and is left out, so a match
 * with default settings has the configuration it always had.
 */
export function withLevel<T extends { level?: Level }>(team: T, level: Level): T {
  if (level !== 'normal') team.level = level;
  return team;
}

/** The level a computer row plays at. */
export function rowLevel(row: TeamRow, fallback: Level = settings().level): Level {
  return row.level ?? fallback;
}

/** The style a team slot wears: the lobster style for lobsters, else the palette entry. */
export function slotStyle(slot: number, kind: string): PaletteEntry {
  return kind === 'lobster' ? LOBSTER_STYLE : PALETTE[slot];
}

/** The versus teams: both name pools shuffled once, then one configuration per row. */
export function versusTeams(rows: readonly TeamRow[], typedNames: readonly string[], size: number): TeamConfig[] {
  return buildTeams(rows, typedNames, size, shuffle(SQUID_NAMES), shuffle(LOBSTER_NAMES), settings().level);
}

/**
 * The unit names of the team in slot `slot`: eight from the slot's own place in its pool on, then
 * every squid name. The places are four apart: teams of up to four units from one pool of sixteen
 * names share none.
 */
export function slotNames(pool: readonly string[], slot: number, squids: readonly string[] = pool): string[] {
  return [...pool.slice(slot * 4, slot * 4 + 8), ...squids];
}

/** Team configurations from the rows, before any shopping. */
export function buildTeams(
  rows: readonly TeamRow[],
  typedNames: readonly string[],
  size: number,
  squids: readonly string[],
  lobsters: readonly string[],
  level: Level = 'normal',
): TeamConfig[] {
  return rows.map((row, i) => {
    const style = slotStyle(i, row.kind);
    const pool = row.kind === 'lobster' ? lobsters : squids;
    const typed = (typedNames[i] ?? '').trim();
    const team: TeamConfig = {
      name: typed !== '' ? typed : PALETTE[i].name,
      color: style.color,
      hue: style.hue,
      kind: row.kind,
      ctrl: row.ctrl,
      size,
      hp: 100,
      names: slotNames(pool, i, squids),
    };
    return row.ctrl === 'cpu' ? withLevel(team, rowLevel(row, level)) : team;
  });
}

// The map --------------------------------------------------------------------

/** The map styles, [value, label], as every style selector offers them. */
export const MAP_STYLES: readonly (readonly [string, string])[] = [
  ['classic', 'Classic'],
  ['islands', 'Islands'],
  ['hills', 'Rolling Hills'],
  ['caverns', 'Caverns'],
  ['towers', 'Towers'],
];

export interface MapSettings {
  style: string;
  rough: number;
  caves: number;
  platforms: number;
  water: number;
  strokes: number[][];
}
export interface MapSetup {
  seed: number;
  theme: string;
  custom: boolean;
  map: MapSettings;
}
export interface MapChoice {
  seed: number;
  theme: string;
  map: MapSettings;
}

/** The map of the next match: the accepted custom map, or a fresh one in the chosen arena and style. */
export function pickMap(
  theme: string,
  style: string,
  setup: MapSetup = state.setup,
  rand: () => number = Math.random,
): MapChoice {
  if (setup.custom) {
    return {
      seed: setup.seed,
      theme: setup.theme,
      map: { ...setup.map, strokes: setup.map.strokes.map((s) => [...s]) },
    };
  }
  return { seed: randomSeed(rand), theme: resolveTheme(theme, rand), map: { ...setup.map, style, strokes: [] } };
}
