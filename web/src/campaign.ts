// The campaign's rules: the six missions, their captions, what is unlocked
// and done for a stored progress, and each mission's battle. The dialogue
// lines come from the same file the voice clips were spoken from, so what a
// scene shows is what it says.
import dialogue from '../../assets/dialogue.json';
import { themeOf } from './assets';
import {
  LOBSTER_NAMES,
  LOBSTER_STYLE,
  PALETTE,
  shuffle,
  SQUID_NAMES,
  withLevel,
  type MatchConfig,
  type TeamConfig,
} from './matchSetup';
import type { Level } from './settings';

export const PROGRESS_KEY = 'kv_progress';

/** Typing speed of a dialogue line, and the pauses after its voice clip ends. */
export const TYPE_MS = 22;
export const VOICE_CHECK_MS = 50;
export const LINGER_MS = 900;

export type Part = 'intro' | 'outro';
export interface Line {
  speaker: string;
  text: string;
}
export interface Speaker {
  name: string;
  portrait: string;
}
export interface Mission {
  id: string;
  title: string;
  theme: string;
  /** Lobster units besides the boss. */
  enemies: number;
  enemyHp: number;
  squids: number;
  mines?: number;
  boss?: boolean;
  intro: Line[];
  outro: Line[];
}

type Scenes = Record<string, Record<Part, Line[]>>;
const scenes = dialogue.scenes as Scenes;

export const SPEAKERS: Record<string, Speaker> = Object.fromEntries(
  Object.entries(dialogue.speakers as Record<string, string>).map(([key, name]) => [
    key,
    { name, portrait: 'portrait_' + key },
  ]),
);

type MissionRow = Omit<Mission, 'intro' | 'outro'>;
const ROWS: MissionRow[] = [
  { id: 'm1', title: 'Low Tide', theme: 'reef', enemies: 2, enemyHp: 60, squids: 4 },
  { id: 'm2', title: 'Shellshock Shallows', theme: 'reef', enemies: 3, enemyHp: 80, squids: 4 },
  { id: 'm3', title: 'The Rusted Leviathan', theme: 'wreck', enemies: 4, enemyHp: 90, squids: 4 },
  { id: 'm4', title: 'Brine Mines', theme: 'wreck', enemies: 4, enemyHp: 100, squids: 4, mines: 8 },
  { id: 'm5', title: 'Trench of Whispers', theme: 'trench', enemies: 5, enemyHp: 100, squids: 4 },
  { id: 'm6', title: 'The Boiling Throne', theme: 'vent', enemies: 3, enemyHp: 100, squids: 4, boss: true },
];

export const MISSIONS: readonly Mission[] = ROWS.map((row) => ({
  ...row,
  intro: scenes[row.id]?.intro ?? [],
  outro: scenes[row.id]?.outro ?? [],
}));

/** Lobster units on the field: the boss counts as one more foe. */
export function foes(m: MissionRow): number {
  return m.boss ? m.enemies + 1 : m.enemies;
}

/** A card's two caption lines: "{n}. {title}" over "{arena} · {foes} foes[ · BOSS]". */
export function missionCaption(i: number, m: MissionRow = MISSIONS[i]): [string, string] {
  const label = themeOf(m.theme)?.label ?? m.theme;
  return [`${i + 1}. ${m.title}`, `${label} · ${foes(m)} foes` + (m.boss ? ' · BOSS' : '')];
}

/** Stored progress: a decimal count of missions won; anything else (or nothing) is 0. */
export function readProgress(stored: string | null | undefined): number {
  if (typeof stored !== 'string' || !/^\d+$/.test(stored.trim())) return 0;
  return Number(stored.trim());
}

export function missionState(i: number, progress: number): { unlocked: boolean; done: boolean } {
  return { unlocked: i <= progress, done: i < progress };
}

/** Progress after winning mission i: it only ever grows. */
export function progressAfterWin(stored: number, i: number): number {
  return Math.max(stored, i + 1);
}

/** The voice clip that speaks line k of a scene. */
export function lineClip(id: string, part: Part, k: number): string {
  return `st_${id}_${part}_${k}`;
}

/** Every mission has its own fixed map. */
export function missionSeed(i: number): number {
  return 1000 + 77 * i;
}

/** The battle of mission i, its lobsters at the mission's level; the name pools are passed already shuffled. */
export function storyConfig(
  i: number,
  squidNames: readonly string[] = shuffle(SQUID_NAMES),
  lobsterNames: readonly string[] = shuffle(LOBSTER_NAMES),
  level: Level = 'normal',
): MatchConfig {
  const m = MISSIONS[i];
  const ink = PALETTE[0];
  return {
    seed: missionSeed(i),
    theme: m.theme,
    mines: m.mines ?? 2,
    turnTime: 45,
    story: true,
    teams: [
      {
        name: 'Ink Squad',
        color: ink.color,
        hue: ink.hue,
        kind: 'squid',
        ctrl: 'human',
        size: m.squids,
        hp: 100,
        names: ['Calamaria', ...squidNames],
      },
      withLevel<TeamConfig>(
        {
          name: LOBSTER_STYLE.name,
          color: LOBSTER_STYLE.color,
          hue: 0,
          kind: 'lobster',
          ctrl: 'cpu',
          size: foes(m),
          hp: m.enemyHp,
          boss: m.boss === true,
          names: [...lobsterNames],
        },
        level,
      ),
    ],
  };
}
