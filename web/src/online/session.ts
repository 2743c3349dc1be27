// A room's life on this page: opening the link as host, guest or watcher, or to take back the
// seat of a noted match; reading every text once as it arrives and handing it to the table of
// the page's role; connecting again by itself when the link drops, for as long as the relay
// holds the seat; and leaving.
import { forgetMatch, keepMatch, type MatchUnderWay } from '../rejoin';
import { invitedRoom, SEAT_TAKEN_CLOSE, watchedRoom, type RelayLink } from '../relayLink';
import { retryDelayMs } from '../resume';
import { state } from '../state';
import { textTag, untagged, WatchFeed } from '../watch';
import { heard } from './handlers';
import { page } from './page';
import { DEFAULT_SEATS, readMessage, ROOM_SEATS } from './protocol';
import { Room } from './room';
import { rematchChanged, rematchLost } from './rematching';
import { NOTICE, STATUS } from './texts';
import { watcherLost } from './watching';

let current: Room | null = null;

/** The room this page is in, or null. */
export function currentRoom(): Room | null {
  return current;
}

/** Whether `r` is still the page's room: what was begun for a room the page left comes to nothing. */
export function isCurrent(r: Room): boolean {
  return current === r;
}

/**
 * Leaves the room, if one is open: says goodbye and closes the link without reporting it.
 * The page's address no longer invites to it, so a reload does not join it again.
 */
export function closeRelay(): void {
  leaveRoom();
  page.forgetAddress?.();
}

/** Leaves the room as closeRelay does, keeping the address (a new room is about to be joined). */
export function leaveRoom(): void {
  if (current) {
    current.stopTimers();
    page.notice(null);
    page.watchers(0);
    page.seatList?.(null);
    page.startEarly?.(false);
    page.role?.(null);
    page.listed?.(null);
  }
  current = null;
  state.resume?.stop();
  state.resume = null;
  state.relay?.bye();
  state.relay = null;
  forgetMatch();
}

/** The page is no longer in `r`, without a goodbye: its link ended and nothing is left to follow. */
export function dropRoom(r: Room): void {
  if (current !== r) return;
  r.stopTimers();
  current = null;
}

/**
 * An address that invites to a room opens the online screen and joins it: ?room=CODE as
 * the guest, ?watch=CODE as a watcher.
 */
export function joinInvited(search: string): boolean {
  const code = invitedRoom(search);
  const watched = code ? null : watchedRoom(search);
  if (!code && !watched) return false;
  page.showLobby();
  if (code) connectRoom(code, false);
  else if (watched) watchRoom(watched);
  return true;
}

/**
 * Opens a link to the room and runs the lobby on it, as the host or as the guest. A host may
 * open the room to anyone (open), and give its seat count instead of the host's choice.
 */
export function connectRoom(code: string, isHost: boolean, open = false, hostSeats?: number): void {
  leaveRoom();
  const seats = isHost ? roomSeats(hostSeats ?? page.hostChoice().seats) : DEFAULT_SEATS;
  const r = enter(new Room(code, isHost ? 'host' : 'guest', null, seats));
  r.open = isHost && open;
  page.status(isHost ? STATUS.open(code) : STATUS.joining(code));
  page.share(isHost ? code : null);
  page.role?.(isHost ? 'host' : 'guest', isHost ? undefined : code);
  // The host's join opens the room's seats; a guest learns their number from the answer.
  attach(r, page.openLink(code, false, isHost ? seats : undefined, undefined, r.open));
}

/** A seat count the room can have: 2, 3 or 4, else two. */
function roomSeats(n: unknown): number {
  return ROOM_SEATS.find((s) => s === n) ?? DEFAULT_SEATS;
}

/** Takes this page's seat in the room of its noted match back, and asks for the match. */
export function rejoinRoom(match: MatchUnderWay): void {
  leaveRoom();
  // Still under way until the room says otherwise: a reload meanwhile offers it again.
  keepMatch(match);
  const r = enter(new Room(match.room, match.host ? 'host' : 'guest'));
  r.noted = true;
  page.status(STATUS.rejoining);
  page.share(null);
  page.role?.(r.role);
  attach(r, page.openLink(match.room));
}

/** Opens a watcher's link to the room: the match is followed, never played. */
export function watchRoom(code: string): void {
  leaveRoom();
  const r = enter(new Room(code, 'watcher', new WatchFeed(toEngine)));
  page.status(STATUS.watching(code));
  page.share(null);
  page.role?.('watcher', code);
  attach(r, page.openLink(code, true));
}

function enter(r: Room): Room {
  current = r;
  state.lobby = { setup: null, seats: [] };
  return r;
}

/** A player's engine text to this page's engine: without its seat and number, which the record keeps apart. */
export function toEngine(text: string): void {
  page.onNet(untagged(text), textTag(text)?.[0] ?? -1);
}

function attach(r: Room, link: RelayLink): void {
  state.relay = link;
  link.onClose = (code) => linkClosed(r, link, code);
  link.onMsg = (raw, text, sender) => {
    if (current !== r) return;
    // The relay's notices come unstamped, every player's text stamped with the seat that sent
    // it: a notice a player wrote, or a player's text without the relay's stamp, is nobody's word.
    const m = readMessage(raw, sender);
    if (m) heard(r, { m, text, from: sender ?? -1, link });
  };
}

/** A link the page did not close has ended. */
function linkClosed(r: Room, link: RelayLink, code: number): void {
  if (current !== r || state.relay !== link) return;
  if (r.feed) {
    watcherLost(r, r.feed);
    return;
  }
  // This seat is played from another window now: connecting again would take it back and forth.
  if (code === SEAT_TAKEN_CLOSE) {
    const inBattle = page.battle() !== null;
    giveUp(r);
    if (!inBattle) {
      leaveRoom();
      page.showLobby();
    }
    page.share(null);
    page.status(inBattle ? STATUS.closed : STATUS.moved);
    return;
  }
  if (r.retry) {
    retryLater(r);
    return;
  }
  const inLobby = r.phase === 'lobby' || r.asking;
  // At a match's end the room is agreeing on a rematch: that goes on too.
  const afterMatch = r.phase === 'over';
  if (!page.battle() && !inLobby && !afterMatch) {
    page.status(STATUS.closed);
    page.share(null);
    return;
  }
  // The battle, or the meeting before it or after it, goes on; the page connects again by itself.
  r.retry = { since: Date.now(), attempt: 0 };
  r.stopAway();
  r.stopHostWait();
  if (inLobby) page.status(STATUS.reconnecting);
  else if (afterMatch) rematchChanged(r);
  else page.notice(NOTICE.reconnecting);
  retryLater(r);
}

/** The next attempt after its wait, unless it would begin after the seat is given up. */
export function retryLater(r: Room): void {
  const retry = r.retry!;
  const wait = retryDelayMs(retry.attempt);
  if (Date.now() + wait - retry.since > r.graceS * 1000) {
    giveUp(r);
    return;
  }
  r.retryIn(wait, () => {
    if (current !== r || !r.retry) return;
    r.retry.attempt++;
    // A room of more than two says so with every later join: after a server restart this join may be the one that
    // opens it. A player asks for its own seat: in a room a restart emptied, the first free one may be another's.
    if (r.feed) attach(r, page.openLink(r.code, true));
    else attach(r, page.openLink(r.code, false, r.seats > DEFAULT_SEATS ? r.seats : undefined, r.seat, r.open));
  });
}

/** The room could not be reached again within the grace: the meeting closes, a battle ends on a lost connection. */
export function giveUp(r: Room): void {
  if (current !== r) return;
  r.stopTimers();
  // At a match's end (a player's, or a watcher's waiting for the next) the end screen stays up, without a rematch.
  if (r.phase === 'over' || (r.feed && r.ended !== null && !page.battle())) {
    r.retry = null;
    page.notice(null);
    rematchLost(r);
    return;
  }
  const lobby = r.retry !== null && r.phase !== 'battle' && !r.feed && !page.battle();
  r.retry = null;
  page.notice(null);
  if (lobby) {
    // The meeting could not be reached again within the grace: the seat is gone.
    leaveRoom();
    page.showLobby();
    page.share(null);
    page.status(STATUS.closed);
    return;
  }
  if (!page.battle()) return;
  page.brokenEnd('connectionLost');
  closeRelay();
}

/** The relay answered a join: a reconnect before the battle has ended. */
export function backInRoom(r: Room): void {
  if (r.phase === 'connecting') r.phase = 'lobby';
  if (!r.retry) return;
  r.retry = null;
  r.stopRetry();
}

/** Every page is in the room again during the battle: each says how far it heard the others. */
export function together(r: Room): void {
  r.retry = null;
  r.stopTimers();
  page.notice(null);
  state.resume?.rejoined();
}

/** Back in the room alone: the other page has the rest of the grace to come back too. */
export function waitForPeer(r: Room): void {
  const left = r.retry!.since + r.graceS * 1000 - Date.now();
  r.retryIn(Math.max(0, left), () => giveUp(r));
}
