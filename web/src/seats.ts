// Seat tokens: 128 random bits per room code, kept in the browser's storage, so a
// page that lost its connection (or was reloaded) takes its own seat back.
const KEY_PREFIX = 'korvalle.seat.';
const TOKEN = /^[0-9a-f]{32}$/;

export type RandomFill = (bytes: Uint8Array) => Uint8Array;

/** A fresh token: 16 random bytes as 32 lowercase hexadecimal characters. */
export function newSeatToken(fill: RandomFill = (b) => crypto.getRandomValues(b)): string {
  const bytes = fill(new Uint8Array(16));
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export function isSeatToken(text: unknown): text is string {
  return typeof text === 'string' && TOKEN.test(text);
}

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/**
 * This page's token for a room: the stored one, else a new one that is stored. Without
 * storage (a private window may refuse it) the token still holds for this visit.
 */
export function seatFor(
  room: string,
  store: Pick<Storage, 'getItem' | 'setItem'> | null = pageStorage(),
  fill?: RandomFill,
): string {
  const key = KEY_PREFIX + room;
  let kept: string | null = null;
  try {
    kept = store?.getItem(key) ?? null;
  } catch {
    kept = null;
  }
  if (isSeatToken(kept)) return kept;
  const token = visitTokens.get(key) ?? newSeatToken(fill);
  visitTokens.set(key, token);
  try {
    store?.setItem(key, token);
  } catch {
    // Storage full or refused: the token lives as long as the page.
  }
  return token;
}

const visitTokens = new Map<string, string>();
