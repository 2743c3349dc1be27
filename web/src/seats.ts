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

/**
 * A seat ticket: what a server that shares the relay's secret signed for this page's seat of a
 * room (the seat, and 64 hexadecimal characters). After a restart or a move to another server,
 * the join shows it and the seat goes back to this page only.
 */
export interface SeatTicket {
  seat: number;
  ticket: string;
}

const TICKET_PREFIX = 'korvalle.ticket.';
const TICKET = /^[0-9a-f]{64}$/;

export function isSeatTicket(v: unknown): v is SeatTicket {
  const t = v as SeatTicket | null;
  return (
    typeof t === 'object' &&
    t !== null &&
    Number.isInteger(t.seat) &&
    t.seat >= 0 &&
    t.seat < 4 &&
    typeof t.ticket === 'string' &&
    TICKET.test(t.ticket)
  );
}

/** Keeps the ticket a server gave this page's seat of a room (a refused storage keeps it for the visit). */
export function keepTicket(
  room: string,
  ticket: SeatTicket,
  store: Pick<Storage, 'setItem'> | null = pageStorage(),
): void {
  visitTickets.set(room, ticket);
  try {
    store?.setItem(TICKET_PREFIX + room, JSON.stringify(ticket));
  } catch {
    // The ticket lives as long as the page.
  }
}

/** The ticket this page holds for a seat of the room, or null. */
export function ticketFor(room: string, store: Pick<Storage, 'getItem'> | null = pageStorage()): SeatTicket | null {
  let kept: unknown = null;
  try {
    kept = JSON.parse(store?.getItem(TICKET_PREFIX + room) ?? 'null');
  } catch {
    kept = null;
  }
  if (isSeatTicket(kept)) return kept;
  return visitTickets.get(room) ?? null;
}

const visitTickets = new Map<string, SeatTicket>();
