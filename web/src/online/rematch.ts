// A rematch, agreed at the end of an online match. Every page of the room keeps one for the
// match it played or watched: the seats that played it (in their order of play), who has asked
// for another, who left the room since and who took a free seat. The host begins the rematch
// once every player still in the room has asked (or, when it chooses, with those who have, at
// least two); the next match has the host's settings again with a new seed, and the team that
// moved first moves last. Pure: each step gives a new record and says nothing to anyone.

/** The host's seat: it begins the rematch, and without it there is none. */
export const HOST_SEAT = 0;

export interface Rematch {
  /** The finished match's seed: every agreement names it, so that none outlives its match. */
  readonly after: number;
  /** The seats that played the match, in its order of play (the first moved first). */
  readonly order: readonly number[];
  /** Seats whose players asked for a rematch. */
  readonly agreed: readonly number[];
  /** Seats of the match whose players left the room since. */
  readonly left: readonly number[];
  /** Seats taken by players who did not play the match: they came to play, so they count as asking. */
  readonly newcomers: readonly number[];
  /** The seats the host began the rematch with; null until it begins. */
  readonly begun: readonly number[] | null;
}

const sorted = (seats: Iterable<number>): number[] => [...new Set(seats)].sort((a, b) => a - b);
const without = (seats: readonly number[], seat: number): number[] => seats.filter((s) => s !== seat);

/**
 * The rematch of the match of seed `after`, played by the seats `order` in that order; `present`
 * are the seats the relay says have a player now (a seat that did not play the match is a newcomer).
 */
export function rematchAfter(after: number, order: readonly number[], present: readonly number[] = []): Rematch {
  return {
    after,
    order: [...order],
    agreed: [],
    left: [],
    newcomers: sorted(present.filter((s) => !order.includes(s))),
    begun: null,
  };
}

/** The seats whose players are still in the room to play again: the match's, less those who left, and the newcomers. */
export function staying(s: Rematch): number[] {
  return sorted([...s.order.filter((seat) => !s.left.includes(seat)), ...s.newcomers]);
}

/** Whether the player of `seat` wants to play again: it asked, or it came to play. */
export function agrees(s: Rematch, seat: number): boolean {
  return s.agreed.includes(seat) || s.newcomers.includes(seat);
}

/** The players still in the room who have not asked yet. */
export function waitingFor(s: Rematch): number[] {
  return staying(s).filter((seat) => !agrees(s, seat));
}

/** A rematch can still happen: the host is in the room with someone to play. */
export function possible(s: Rematch): boolean {
  const here = staying(s);
  return s.begun === null && here.includes(HOST_SEAT) && here.length >= 2;
}

/** Every player still in the room (two at least, the host among them) asked: the rematch begins by itself. */
export function everyoneAgreed(s: Rematch): boolean {
  return possible(s) && waitingFor(s).length === 0;
}

/** The seats a rematch would begin with now: the players still in the room who want to play. */
export function players(s: Rematch): number[] {
  return staying(s).filter((seat) => agrees(s, seat));
}

/** The host may begin with those who asked: it asked too, and so did one other player at least. */
export function hostMayStart(s: Rematch): boolean {
  return possible(s) && agrees(s, HOST_SEAT) && players(s).length >= 2;
}

/** The player of `seat` asks for a rematch: counted once, and only from a player still in the room, before it begins. */
export function agree(s: Rematch, seat: number): Rematch {
  if (s.begun !== null || !staying(s).includes(seat) || s.agreed.includes(seat)) return s;
  return { ...s, agreed: sorted([...s.agreed, seat]) };
}

/**
 * A player took `seat`. One of the match's seats not left is its own player back (after a lost
 * connection, or a server that started again): nothing changes. Any other seat has a newcomer.
 */
export function arrive(s: Rematch, seat: number): Rematch {
  if (s.begun !== null || staying(s).includes(seat)) return s;
  return { ...s, left: without(s.left, seat), newcomers: sorted([...s.newcomers, seat]) };
}

/** The player of `seat` left the room: whatever it said no longer counts. */
export function leave(s: Rematch, seat: number): Rematch {
  if (!staying(s).includes(seat)) return s;
  const played = s.order.includes(seat) && !s.newcomers.includes(seat);
  return {
    ...s,
    agreed: without(s.agreed, seat),
    newcomers: without(s.newcomers, seat),
    left: played ? sorted([...s.left, seat]) : s.left,
  };
}

/** The host began the rematch with `seats`: from here nothing said about this match counts. */
export function begin(s: Rematch, seats: readonly number[]): Rematch {
  return s.begun !== null ? s : { ...s, begun: sorted(seats) };
}

/**
 * The next match's order of play for `seats`: the last match's turned by one, so that the team
 * that moved first moves last and every other moves up one; players who did not play it come
 * in before the first mover of the last match, by seat.
 */
export function nextOrder(order: readonly number[], seats: readonly number[]): number[] {
  const turned = [...order.slice(1), ...order.slice(0, 1)].filter((s) => seats.includes(s));
  const fresh = sorted(seats.filter((s) => !order.includes(s)));
  const first = order[0];
  const lastMoves = turned.at(-1) === first && order.length > 0 ? turned.length - 1 : turned.length;
  return [...turned.slice(0, lastMoves), ...fresh, ...turned.slice(lastMoves)];
}

/** A seed for the next match: any seed the armory's settings can take, only never the last one. */
export function nextSeed(after: number, rand: () => number = Math.random): number {
  for (let tries = 0; tries < 8; tries++) {
    const seed = Math.floor(rand() * 1_000_000_000);
    if (seed !== after) return seed;
  }
  return (after + 1) % 1_000_000_000;
}
