// What a match is made of before it starts: the configuration handed to the
// engine, the team palette and name pools, and the map choice shared by the
// versus and online setups and the map editor.
import { randomSeed, resolveTheme } from './assets';
import { settings, type Level } from './settings';
import { state } from './state';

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

export interface PaletteEntry {
  name: string;
  color: string;
  hue: number;
}

export const PALETTE: readonly PaletteEntry[] = [
  { name: 'Pink Ink', color: '#ff5fb0', hue: 0 },
  { name: 'Blue Bloods', color: '#5fb4ff', hue: 240 },
  { name: 'Kelp Gang', color: '#6ee07a', hue: 140 },
  { name: 'Sunset Suckers', color: '#ffb347', hue: 60 },
];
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
      names: [...pool.slice(i * 4, i * 4 + 8), ...squids],
    };
    return row.ctrl === 'cpu' ? withLevel(team, rowLevel(row, level)) : team;
  });
}

// Colours from elsewhere -------------------------------------------------------
//
// A configuration read from a peer or a file names its teams' colours; they reach CSS, so
// only colour values pass: hex, rgb()/rgba() and hsl()/hsla() of plain numbers, named colours.

const HEX_COLOR = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const NUM = String.raw`[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?`;
const PART = String.raw`${NUM}(?:%|deg|rad|grad|turn)?`;
const FUNCTION_COLOR = new RegExp(
  String.raw`^(?:rgba?|hsla?)\(\s*${PART}(?:\s*[,\s]\s*${PART}){2}(?:\s*[,/]\s*${PART})?\s*\)$`,
  'i',
);
const NAMED_COLORS = new Set(
  (
    'aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet brown ' +
    'burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan darkblue darkcyan ' +
    'darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen darkorange darkorchid ' +
    'darkred darksalmon darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet ' +
    'deeppink deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ' +
    'ghostwhite gold goldenrod gray green greenyellow grey honeydew hotpink indianred indigo ivory khaki ' +
    'lavender lavenderblush lawngreen lemonchiffon lightblue lightcoral lightcyan lightgoldenrodyellow ' +
    'lightgray lightgreen lightgrey lightpink lightsalmon lightseagreen lightskyblue lightslategray ' +
    'lightslategrey lightsteelblue lightyellow lime limegreen linen magenta maroon mediumaquamarine ' +
    'mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue mediumspringgreen mediumturquoise ' +
    'mediumvioletred midnightblue mintcream mistyrose moccasin navajowhite navy oldlace olive olivedrab ' +
    'orange orangered orchid palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru ' +
    'pink plum powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown ' +
    'seagreen seashell sienna silver skyblue slateblue slategray slategrey snow springgreen steelblue tan ' +
    'teal thistle tomato turquoise violet wheat white whitesmoke yellow yellowgreen'
  ).split(' '),
);

/** Whether a value is a colour and nothing else. */
export function isColor(value: unknown): value is string {
  if (typeof value !== 'string' || value.length > 64) return false;
  const v = value.trim();
  return HEX_COLOR.test(v) || FUNCTION_COLOR.test(v) || NAMED_COLORS.has(v.toLowerCase());
}

/**
 * A configuration's teams as this page may show them: a colour that is not one becomes the
 * team slot's own palette colour, a hue that is not a number the palette's hue (what is
 * missing stays missing).
 */
export function withSafeColors<T extends { teams?: unknown }>(config: T): T {
  if (!Array.isArray(config.teams)) return config;
  const teams = config.teams.map((team: unknown, i: number) => {
    if (typeof team !== 'object' || team === null) return team;
    const t = team as Record<string, unknown>;
    const slot = PALETTE[i % PALETTE.length];
    const safe = { ...t };
    if ('color' in t) safe.color = isColor(t.color) ? t.color.trim() : slot.color;
    if ('hue' in t && !(typeof t.hue === 'number' && Number.isFinite(t.hue))) safe.hue = slot.hue;
    return safe;
  });
  return { ...config, teams };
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
