// The player's settings, kept in the page's local storage like the mute flag: one
// short text per key, read leniently (anything unreadable is the default).
export type Level = 'easy' | 'normal' | 'hard';
export type AimGuide = 'off' | 'short';

export const LEVELS: readonly (readonly [Level, string])[] = [
  ['easy', 'Easy'],
  ['normal', 'Normal'],
  ['hard', 'Hard'],
];
export const AIM_GUIDES: readonly (readonly [AimGuide, string])[] = [
  ['off', 'Off'],
  ['short', 'Short'],
];

export const SETTING_KEYS = {
  music: 'kv_music',
  effects: 'kv_effects',
  level: 'kv_level',
  aimGuide: 'kv_aim_guide',
} as const;

export interface Settings {
  /** Volumes from 0 to 1. */
  music: number;
  effects: number;
  /** The computer's level in local versus matches. */
  level: Level;
  aimGuide: AimGuide;
}

export const DEFAULT_SETTINGS: Readonly<Settings> = { music: 1, effects: 1, level: 'normal', aimGuide: 'off' };

/** A volume stored as a whole percentage ("0" to "100"). */
export function readVolume(stored: string | null | undefined): number {
  if (typeof stored !== 'string' || !/^\d{1,3}$/.test(stored)) return 1;
  return Math.min(100, Number(stored)) / 100;
}

export function volumeText(v: number): string {
  return String(Math.round(Math.min(1, Math.max(0, v)) * 100));
}

export function readLevel(stored: string | null | undefined): Level {
  return LEVELS.some(([l]) => l === stored) ? (stored as Level) : 'normal';
}

export function readAimGuide(stored: string | null | undefined): AimGuide {
  return stored === 'short' ? 'short' : 'off';
}

export function safeStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function get(storage: Storage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function put(storage: Storage | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Storage refused (a private window): the setting still holds for this visit.
  }
}

let current: Settings = { ...DEFAULT_SETTINGS };

export function loadSettings(storage: Storage | null = safeStorage()): Settings {
  current = {
    music: readVolume(get(storage, SETTING_KEYS.music)),
    effects: readVolume(get(storage, SETTING_KEYS.effects)),
    level: readLevel(get(storage, SETTING_KEYS.level)),
    aimGuide: readAimGuide(get(storage, SETTING_KEYS.aimGuide)),
  };
  return { ...current };
}

export function settings(): Readonly<Settings> {
  return current;
}

/** Changes one setting, stores it, and returns the settings now. */
export function changeSetting<K extends keyof Settings>(
  key: K,
  value: Settings[K],
  storage: Storage | null = safeStorage(),
): Settings {
  current = { ...current, [key]: value };
  const text = key === 'music' || key === 'effects' ? volumeText(value as number) : String(value);
  put(storage, SETTING_KEYS[key], text);
  return { ...current };
}

// The campaign keeps a level per mission ("kv_level_m1" ...), Normal until chosen.
export function missionLevelKey(id: string): string {
  return 'kv_level_' + id;
}

export function missionLevel(id: string, storage: Storage | null = safeStorage()): Level {
  return readLevel(get(storage, missionLevelKey(id)));
}

export function setMissionLevel(id: string, level: Level, storage: Storage | null = safeStorage()): void {
  put(storage, missionLevelKey(id), level);
}

// First-battle tips: which have been shown, as a comma-separated list.
export const TIPS_KEY = 'kv_tips';

export function readTipsSeen(stored: string | null | undefined): Set<string> {
  if (typeof stored !== 'string') return new Set();
  return new Set(stored.split(',').filter((t) => /^[a-z]+$/.test(t)));
}

export function tipsSeen(storage: Storage | null = safeStorage()): Set<string> {
  return readTipsSeen(get(storage, TIPS_KEY));
}

export function markTipSeen(id: string, storage: Storage | null = safeStorage()): void {
  const seen = tipsSeen(storage);
  seen.add(id);
  put(storage, TIPS_KEY, [...seen].join(','));
}
