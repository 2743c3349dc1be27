// What each message does, by kind, as a table per role: the host's and a guest's before the
// battle, the players' once it has begun (a host's and a guest's pages are alike from there),
// the players' once it has ended with its result (the rematch is agreed), and a watcher's. A
// kind a table does not name has the table's default: before the battle an engine's text
// (unless the page is asking for its match, or sits a rematch out, when nothing reaches an
// engine); once it has begun, and on a watcher's page, nothing.
import { isSeatTicket } from '../seats';
import { state } from '../state';
import { textTag } from '../watch';
import { heardChat } from './chatRoom';
import { away, opponentLeft, seatLeft, watchedSeatLeft } from './departures';
import {
  guestJoined,
  guestShops,
  guestStarts,
  guestWaits,
  hostBack,
  hostGone,
  loadoutIn,
  newcomer,
  seatEmptied,
  startRefused,
} from './lobby';
import { heardOpenRoom } from './openRooms';
import { page } from './page';
import type { Heard, MessageKind, MessageOf, SeatNews } from './protocol';
import { answerRejoin, askAgain, joinedForRejoin, notedMatchGone, rebuildIn, rejoinAsked } from './rejoining';
import {
  backAfterMatch,
  lateAgreement,
  maybeBegin,
  rematchIn,
  rematchSetup,
  sayAgreementAgain,
  seatCame,
  seatWent,
} from './rematching';
import type { Room } from './room';
import { backInRoom, retryLater, together, toEngine, waitForPeer } from './session';
import { STATUS } from './texts';
import { answerWatcher, playerArrived, recordIn, watcherJoined, watchFromStart, watchRefused } from './watching';

type Handler<K extends MessageKind> = (r: Room, a: Heard<MessageOf<K>>) => void;
export type Handlers = { readonly [K in MessageKind]?: Handler<K> };
type AnyHandler = (r: Room, a: Heard) => void;

const nothing: AnyHandler = () => {};

/**
 * Before the battle, a text that is no business of the lobby's goes to the engine, unless the
 * page is asking for its match or sits out a rematch (the battle beneath its end screen is over).
 */
const toEngineUnlessAsking: AnyHandler = (r, a) => {
  if (!r.asking && !r.sitsOut) page.onNet(a.text);
};

/**
 * An engine text counts only as the team whose seat said it: the team and number it carries
 * agree with the team of the seat the relay stamped.
 */
function saidBy(r: Room, text: string, sender: number): boolean {
  const tag = textTag(text);
  return tag === null || (tag[0] === r.teamOf(sender) && sender >= 0);
}

/**
 * What a player's page keeps of the room's news, whatever else the text does: the seat the relay
 * gives it and how long it holds a dropped one, the watchers' count, which seats are away (the
 * lowest connected seat answers watchers), which have a player connected, and who is there to
 * play a rematch.
 */
const ROOM_NEWS: Handlers = {
  joined: (r, { m }) => {
    r.graceS = m.grace ?? r.graceS;
    r.noteSeat(m);
    // The ticket that gives the seat back on another server, where the servers share a secret.
    const ticket = { seat: r.seat, ticket: m.ticket };
    if (isSeatTicket(ticket)) page.keepTicket?.(r.code, ticket);
    if (m.w !== null) page.watchers(m.w);
    if (m.here) r.here = new Set(m.here);
  },
  watchers: (_, { m }) => {
    if (m.w !== null) page.watchers(m.w);
  },
  peer: (r, { m }) => {
    seatHere(r, r.seatOf(m));
    seatCame(r, r.seatOf(m));
  },
  back: (r, { m }) => seatHere(r, r.seatOf(m)),
  away: (r, { m }) => {
    r.away.add(r.seatOf(m));
    r.here?.delete(r.seatOf(m));
  },
  left: (r, { m }) => {
    r.away.delete(r.seatOf(m));
    r.here?.delete(r.seatOf(m));
    seatWent(r, r.seatOf(m));
  },
};

function seatHere(r: Room, seat: number): void {
  r.away.delete(seat);
  r.here?.add(seat);
}

// Before the battle -----------------------------------------------------------------------------

/** A text of a lobby kind that does not read: no engine's either (a broken rejoin answer is nobody's). */
const unreadableInLobby: Handler<'unreadable'> = (r, a) => {
  if (a.m.of !== 'rebuild') toEngineUnlessAsking(r, a);
};

/** The host's meeting: it hears who comes and goes, and each guest's shopping. */
export const HOST: Handlers = {
  joined: (r, a) => {
    // The host's first answer says nothing it does not know; later ones follow a reconnect.
    const again = r.phase !== 'connecting';
    backInRoom(r);
    if (joinedForRejoin(r, a.link, a.m)) return;
    if (again) hostBack(r, a.link);
    else toEngineUnlessAsking(r, a);
  },
  full: (r) => {
    if (!notedMatchGone(r, 'full')) page.status(STATUS.full);
  },
  peer: (r, a) => newcomer(r, a.link, r.seatOf(a.m), a.m.seat !== null),
  back: (r, a) => {
    askAgain(r, a.link);
    toEngineUnlessAsking(r, a);
  },
  left: (r, a) => {
    if (notedMatchGone(r, 'left')) return;
    if (a.m.seat !== null) seatEmptied(r, a.m.seat);
    else if (page.battle()) opponentLeft(r);
    else toEngineUnlessAsking(r, a);
  },
  loadout: (r, a) => loadoutIn(r, a.from, a.m.lo, a.m.for),
  rejoin: (r, a) => rejoinAsked(r, a.link, a.from),
  rebuild: (r, a) => rebuildIn(r, a.link, a.m, a.from),
  // A player still asking for the rematch that began: it has not had the settings yet.
  rematch: (r, a) => lateAgreement(r, a.link, a.from, a.m),
  unreadable: unreadableInLobby,
};

/** A guest's meeting: the host's settings and start count only from the host's seat (the relay's stamp says which). */
export const GUEST: Handlers = {
  joined: (r, a) => {
    backInRoom(r);
    if (!joinedForRejoin(r, a.link, a.m)) guestJoined(r, a.m);
  },
  full: (r) => {
    if (!notedMatchGone(r, 'full')) page.status(STATUS.full);
  },
  peer: (r, a) => (a.m.seat === 0 ? guestWaits(r) : toEngineUnlessAsking(r, a)),
  back: (r, a) => {
    askAgain(r, a.link);
    if (a.m.seat === 0) guestWaits(r);
    else toEngineUnlessAsking(r, a);
  },
  away: (r, a) => (a.m.seat === 0 && !page.battle() ? page.status(STATUS.hostAway) : toEngineUnlessAsking(r, a)),
  left: (r, a) => {
    if (notedMatchGone(r, 'left')) return;
    if (a.m.seat === 0 && !page.battle()) hostGone();
    else if (page.battle()) opponentLeft(r);
    else toEngineUnlessAsking(r, a);
  },
  setup: (r, a) => {
    if (a.from === 0 && (a.m.to === null || a.m.to === r.seat)) void guestShops(r, a.m);
    else toEngineUnlessAsking(r, a);
  },
  start: (r, a) => (a.from === 0 ? guestStarts(r, a.m.cfg, a.m.order) : toEngineUnlessAsking(r, a)),
  rejoin: (r, a) => rejoinAsked(r, a.link, a.from),
  rebuild: (r, a) => rebuildIn(r, a.link, a.m, a.from),
  rematch: (r, a) => rematchIn(r, a.from, a.m),
  unreadable: (r, a) => (a.m.of === 'start' && a.from === 0 ? startRefused(a.m.problem) : unreadableInLobby(r, a)),
};

// Once the battle has begun ---------------------------------------------------------------------

/** A player is back, or new: a seat of the match that is connected again means every page says how far it heard. */
const playerBack = (r: Room, a: Heard<SeatNews<'peer'> | SeatNews<'back'>>): void => {
  if (page.battle() && r.playsInMatch(r.teamSaid(a.m))) together(r);
};

/** The engines' texts: each counts only from the team whose seat said it, and only as its next one. */
const engineText: Handler<'engine'> = (r, a) => {
  if (saidBy(r, a.text, a.from) && (state.resume?.hear(a.text) ?? true)) toEngine(a.text);
};

/** The engines' texts, and the room's comings and goings; late or repeated lobby texts are nobody's. */
export const IN_BATTLE: Handlers = {
  joined: (r, a) => {
    if (!r.retry) return;
    if (a.m.n >= 2 && page.battle()) together(r);
    else waitForPeer(r);
  },
  full: (r, a) => {
    if (!r.retry) return;
    // The seat is someone else's now; another attempt may still find it.
    a.link.close();
    retryLater(r);
  },
  peer: playerBack,
  back: playerBack,
  away: (r, a) => {
    if (page.battle()) away(r, r.teamSaid(a.m), a.m.grace);
  },
  left: (r, a) => {
    if (page.battle()) seatLeft(r, r.teamSaid(a.m));
  },
  // The asking team is that of the seat the relay stamped, whatever seat the text names.
  resume: (r, a) => {
    const team = r.teamOf(a.from);
    if (a.from >= 0 && team >= 0 && team < a.m.got.length && team !== r.team) state.resume?.answered(team, a.m.got);
  },
  catchup: (r, a) => answerWatcher(r, a.m),
  rejoin: (r, a) => answerRejoin(r, a.from),
  // Another page's battle has ended already: its player may ask for a rematch before this one's has.
  rematch: (r, a) => rematchIn(r, a.from, a.m),
  engine: engineText,
};

// Once the battle has ended with its result -------------------------------------------------------

/**
 * The end screen is up and the room agrees on a rematch: every agreement counts, a player who
 * comes (back) hears this page's own again, and the host's settings for the rematch take this
 * page to the armory. The finished match's record still answers watchers and pages that ask.
 */
export const AFTER: Handlers = {
  joined: (r) => backAfterMatch(r),
  full: (r, a) => {
    if (!r.retry) return;
    a.link.close();
    retryLater(r);
  },
  peer: (r) => {
    sayAgreementAgain(r);
    maybeBegin(r);
  },
  back: (r) => sayAgreementAgain(r),
  // A watcher came (back): it hears where the rematch stands too.
  watchers: (r) => sayAgreementAgain(r),
  left: (r) => maybeBegin(r),
  rematch: (r, a) => rematchIn(r, a.from, a.m),
  setup: (r, a) => {
    if (a.from === 0 && a.m.to === r.seat) rematchSetup(r, a.m);
  },
  catchup: (r, a) => answerWatcher(r, a.m),
  rejoin: (r, a) => answerRejoin(r, a.from),
  engine: engineText,
};

// A watcher -------------------------------------------------------------------------------------

/**
 * The host began a rematch and this is its start, while the watched battle has not shown its
 * end here yet (this page lags behind): the new match is followed from its start all the same.
 */
function rematchBegan(r: Room, seed: number): boolean {
  return r.phase === 'battle' && !!r.rematch?.begun && seed !== r.rematch.after;
}

/** What a watcher hears: the room's news, the host's start or a player's record, then the match. */
export const WATCHER: Handlers = {
  watching: (r, a) => watcherJoined(r, a.link, a.m.n),
  peer: (r, a) => {
    seatCame(r, r.seatOf(a.m));
    playerArrived(r, a.link);
  },
  back: (r, a) => playerArrived(r, a.link),
  full: () => page.status(STATUS.full),
  start: (r, a) => {
    if (r.feed && a.from === 0 && (r.waitsForMatch || rematchBegan(r, a.m.cfg.seed)))
      watchFromStart(r, r.feed, a.m.cfg, a.m.order);
  },
  unreadable: (r, a) => {
    if (r.waitsForMatch && a.m.of === 'start' && a.from === 0) watchRefused(a.m.problem);
  },
  record: (r, a) => {
    if (r.feed && r.waitsForMatch) recordIn(r, r.feed, a.m);
  },
  left: (r, a) => {
    seatWent(r, r.seatOf(a.m));
    if (page.battle()) watchedSeatLeft(r, r.teamSaid(a.m));
  },
  rematch: (r, a) => rematchIn(r, a.from, a.m),
  engine: (r, a) => {
    if (saidBy(r, a.text, a.from)) r.feed?.hear(a.text);
  },
};

function run(table: Handlers, r: Room, a: Heard, otherwise: AnyHandler): void {
  // The table's entry for this kind takes this kind's message: the kind was read with it.
  const handler = table[a.m.k] as AnyHandler | undefined;
  (handler ?? otherwise)(r, a);
}

/**
 * One text in the room: a relay notice (from -1) or a player's text (from: the seat the relay
 * stamped on it). What a text says about its own seat is never taken: the stamp is.
 */
export function heard(r: Room, a: Heard): void {
  // Chat, and the open room's business, come first: what they take goes no further (no chat reaches an engine).
  if (heardChat(r, a) || heardOpenRoom(r, a)) return;
  if (r.role === 'watcher') {
    run(WATCHER, r, a, nothing);
    return;
  }
  run(ROOM_NEWS, r, a, nothing);
  if (r.phase === 'battle') run(IN_BATTLE, r, a, nothing);
  else if (r.phase === 'over') run(AFTER, r, a, nothing);
  else run(r.isHost ? HOST : GUEST, r, a, toEngineUnlessAsking);
}
