// A match configuration that came from another page (the host's start, a player's record) is
// read here before any battle is built from it: with the rules the engine's own reader keeps
// (the members it needs, their types, its bounds), and those of an online match (one team for
// each seat of a room). A configuration the engine would refuse never leaves the lobby.
import type { MatchConfig } from '../matchSetup';
import { MAX_SEATS } from '../watch';

// The engine's bounds (game/src/config/config.cpp): no page comes near them.
const MAX_TEAM_SIZE = 32;
const MAX_UNITS = 128;
const MAX_MINES = 200;
const MAX_STROKES = 1000;
const MAX_PLATFORMS = 10;
const MAX_NAMES = 256;
const I32 = 2 ** 31;
const LEVELS = ['easy', 'normal', 'hard'];

type Fields = Record<string, unknown>;

const isObject = (v: unknown): v is Fields => typeof v === 'object' && v !== null && !Array.isArray(v);
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isWhole = (v: unknown, min: number, max: number): v is number =>
  typeof v === 'number' && Number.isInteger(v) && v >= min && v <= max;

/** A member's problem, or null: required members must be there, optional ones may be missing. */
type Check = (v: unknown) => string | null;
const must =
  (test: (v: unknown) => boolean, wanted: string): Check =>
  (v) =>
    test(v) ? null : `expected ${wanted}`;

const aString = must((v) => typeof v === 'string', 'text');
const aNumber = must(isNumber, 'a number');
const aFlag = must((v) => typeof v === 'boolean', 'true or false');

function members(v: Fields, required: Record<string, Check>, optional: Record<string, Check>): string | null {
  for (const [name, check] of Object.entries(required)) {
    if (!(name in v)) return `${name} is missing`;
    const problem = check(v[name]);
    if (problem) return `${name}: ${problem}`;
  }
  for (const [name, check] of Object.entries(optional)) {
    if (!(name in v)) continue;
    const problem = check(v[name]);
    if (problem) return `${name}: ${problem}`;
  }
  return null;
}

const stroke = (s: unknown): boolean => Array.isArray(s) && s.length === 4 && s.every(isNumber);

function mapProblem(v: unknown): string | null {
  if (!isObject(v)) return 'expected a map description';
  return members(
    v,
    {},
    {
      style: aString,
      rough: aNumber,
      caves: aNumber,
      platforms: must((p) => isNumber(p) && p <= MAX_PLATFORMS, `a platform share of at most ${MAX_PLATFORMS}`),
      water: aNumber,
      strokes: must(
        (s) => Array.isArray(s) && s.length <= MAX_STROKES && s.every(stroke),
        `at most ${MAX_STROKES} strokes of four numbers`,
      ),
    },
  );
}

const ammo = must(
  (a) => a === null || (isObject(a) && Object.values(a).every((n) => isWhole(n, -I32, I32 - 1))),
  'weapon counts',
);

function teamProblem(v: unknown): string | null {
  if (!isObject(v)) return 'expected a team';
  const problem = members(
    v,
    {
      name: aString,
      color: aString,
      hue: aNumber,
      kind: aString,
      ctrl: aString,
      size: must((n) => isWhole(n, 0, MAX_TEAM_SIZE), `a squad of 0 to ${MAX_TEAM_SIZE}`),
      hp: must((n) => isWhole(n, -I32, I32 - 1), 'whole hit points'),
      names: must(
        (n) => Array.isArray(n) && n.length <= MAX_NAMES && n.every((x) => typeof x === 'string'),
        `at most ${MAX_NAMES} unit names, each a text`,
      ),
    },
    { boss: aFlag, level: must((l) => LEVELS.some((level) => level === l), 'easy, normal or hard'), ammo },
  );
  if (problem) return problem;
  // A boss team's first unit is the Baron, who needs no name.
  const size = sizeOf(v);
  const named = v.boss === true ? Math.max(0, size - 1) : size;
  if (named > 0 && Array.isArray(v.names) && v.names.length === 0) return 'no unit names';
  return null;
}

const sizeOf = (team: unknown): number => (isObject(team) && typeof team.size === 'number' ? team.size : 0);

/** What the engine would refuse in a configuration, in the player's words; null when it reads. */
export function configProblem(v: unknown): string | null {
  if (!isObject(v)) return 'no match settings';
  const problem = members(
    v,
    {
      seed: aNumber,
      theme: aString,
      teams: must((t) => Array.isArray(t) && t.length > 0, 'a list of teams'),
      mines: must((n) => isWhole(n, 0, MAX_MINES), `0 to ${MAX_MINES} mines`),
      turnTime: aNumber,
    },
    { online: aFlag, story: aFlag, map: mapProblem, placement: aFlag, record: aFlag },
  );
  if (problem) return problem;
  const teams: unknown[] = Array.isArray(v.teams) ? v.teams : [];
  for (const [i, team] of teams.entries()) {
    const wrong = teamProblem(team);
    if (wrong) return `team ${i + 1}: ${wrong}`;
  }
  const units = teams.reduce((sum: number, t) => sum + sizeOf(t), 0);
  if (units > MAX_UNITS) return `${units} units, more than ${MAX_UNITS}`;
  return null;
}

/** A configuration the engine reads. */
const reads = (v: unknown): v is MatchConfig => configProblem(v) === null;

/**
 * A configuration for an online match: one the engine reads, made for a room (its "online"
 * mark) with one team for each of two to four seats. Else what is wrong with it.
 */
export function readOnlineConfig(v: unknown): { cfg: MatchConfig } | { problem: string } {
  if (!reads(v)) return { problem: configProblem(v) ?? 'no match settings' };
  if (v.online !== true) return { problem: 'these are no online match settings' };
  if (v.teams.length < 2 || v.teams.length > MAX_SEATS) return { problem: `expected 2 to ${MAX_SEATS} teams` };
  return { cfg: v };
}
