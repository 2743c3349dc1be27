// The online lobby. Two to four players meet in a room on the relay: the one who
// creates it is the host, chooses the match and the number of seats, and plays team 0;
// those who type its code are the guests, each playing the team of its seat (1 to 3).
// Everyone shops, the host builds the configuration and sends it, and every page runs
// the same match, each with its own team "human" and the others "remote". During the
// battle the relay carries the engines' own texts, which the lobby hands to the engine
// without reading them; a player who leaves a match of three or four takes only its team
// away. A watcher joins the room without a seat: it follows the match from its start,
// or takes up the match so far from a player's record and follows it from there; it
// sends nothing the players would read.
import { playSfx } from '../audio';
import type { Loadout, Side } from '../armory';
import { $, fillThemeSelect } from '../dom';
import { showBanner } from '../hud';
import {
  PALETTE,
  pickMap,
  shuffle,
  SQUID_NAMES,
  withSafeColors,
  type MatchConfig,
  type TeamConfig,
} from '../matchSetup';
import { OPPONENT_LEFT_BANNER, type BrokenEnd, type KindName } from '../battleKinds';
import {
  forgetRoomAddress,
  invitedRoom,
  newRoomCode,
  roomCodeProblem,
  RelayLink,
  SEAT_TAKEN_CLOSE,
  shareAddresses,
  typedRoomCode,
  watchedRoom,
  type LobbyMessage,
} from '../relayLink';
import { forgetMatch, keepMatch, readRebuild, rejoinAnswer, REJOIN_WORDS, type MatchUnderWay } from '../rejoin';
import { pagePace, type Replay, type TimedText } from '../replay';
import { DEFAULT_GRACE_S, isResume, Resume, resumeAsk, retryDelayMs } from '../resume';
import { isSeatTicket, keepTicket, seatFor, ticketFor, type SeatTicket } from '../seats';
import { state, type LobbySeat, type OnlineSetup } from '../state';
import {
  answersWatchers,
  catchUpTexts,
  MAX_SEATS,
  readRecord,
  recordAnswer,
  tagText,
  textTag,
  untagged,
  WatchFeed,
} from '../watch';
import { currentScreen, provide, shell, show, type Screen } from './router';

/** Seat i's team: the host's, then the guests' in the order they took their seats. */
export const ONLINE_SIDES: readonly Side[] = [
  { name: 'Host Squad', color: PALETTE[0].color, kind: 'squid' },
  { name: 'Guest Squad', color: PALETTE[1].color, kind: 'squid' },
  { name: 'Guest Squad 2', color: PALETTE[2].color, kind: 'squid' },
  { name: 'Guest Squad 3', color: PALETTE[3].color, kind: 'squid' },
];

/** The seat counts a host can open a room with; two unless the host says otherwise. */
export const ROOM_SEATS = [2, 3, 4] as const;
export const DEFAULT_SEATS = 2;

/** How long the banner of a lost connection or a departed opponent stays before the page moves on. */
export const LEAVE_DELAY_MS = 1500;

export const STATUS = {
  intro: 'Play head to head with a friend. One of you creates a room and shares the code.',
  open: (code: string) => `Room ${code} is open. Waiting for a challenger…`,
  joining: (code: string) => `Joining room ${code}…`,
  closed: 'Connection closed.',
  full: 'That room is full.',
  noRoom: 'No room with that code yet. Waiting for the host…',
  joined: 'Joined! Waiting for the host to start…',
  guestShopping: 'Waiting for your opponent to finish shopping…',
  ready: 'Ready! Waiting for the host…',
  watching: (code: string) => `Watching room ${code}…`,
  watchWait: 'Waiting for the match to start…',
  catchingUp: 'Catching up with the match…',
  rejoining: 'Rejoining your match…',
  matchOver: 'That match is over.',
  moreSeats: 'Waiting for more players… or start now.',
  reconnecting: 'Reconnecting…',
  moved: 'This room is open in another tab or window of this browser now. Carry on there.',
  noHost: (code: string) => `Nobody is hosting room ${code}. Check the code with your friend, or create a room.`,
  hostAway: 'The host’s connection dropped. Waiting for the host…',
  hostLeft: 'The host closed the room.',
};

/** How long a guest waits in a room that nobody hosts before giving up, in seconds. */
export const HOST_WAIT_S = 30;

/** The wait for a host, with the time left. */
export const hostWaitText = (seconds: number): string => `${STATUS.noRoom} (${clock(seconds)})`;

/** How a seat of the host's lobby stands. */
export const SEAT_STATE = { shopping: 'shopping…', ready: 'ready' };

/** A filled seat in the host's list: its team and how its shopping stands. */
export interface SeatRow {
  seat: number;
  name: string;
  color: string;
  state: string;
}

/** The players' small count of the room's watchers. */
export const watchersText = (n: number): string => `👁 ${n} watching`;

/** The small notice under a battle whose connection is being mended. */
export const NOTICE = {
  reconnecting: 'Reconnecting…',
  away: (name: string, seconds: number) => `${name} is away (${clock(seconds)})`,
};

/** The banner when one player of three or four leaves and the match goes on without its team. */
export const teamLeftBanner = (name: string): string => `${name} swam away!`;

/** Seconds as m:ss. */
export function clock(seconds: number): string {
  const s = Math.max(0, Math.ceil(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** What the lobby asks of the rest of the page: the page itself, or a fake in the unit tests. */
export interface LobbyPage {
  status(text: string): void;
  /** The host's choices on the online screen (seats: how many players the room takes, two without it). */
  hostChoice(): { theme: string; style: string; budget: number; placement: boolean; seats?: number };
  shop(side: Side, budget: number): Promise<Loadout>;
  showLobby(): void;
  /** Shows the open room's code and addresses to the host; null hides them. */
  share(code: string | null): void;
  /** Starts an online battle, played or watched (no story mission is running). */
  startBattle(cfg: MatchConfig, kind?: KindName): void;
  /** Feeds the match so far into the battle just started, at once (seats: which seat said each text). */
  takeUp(texts: readonly TimedText[], seats?: readonly number[]): void;
  /** The battle taken up is this page's to play from here, with these controllers. */
  takeSeat(cfg: MatchConfig): void;
  /** The battle's record so far, while one runs. */
  record(): Replay | null;
  /** Which seat said each of the record's texts: [seat, how many in a row] runs. */
  seatRuns(): [number, number][];
  /** How many watch the room (0 hides the count). */
  watchers(n: number): void;
  /** The battle under way, or null: none, or its end screen is up (the result stands). */
  battle(): object | null;
  /** A team's name in the battle under way. */
  teamName(team: number): string;
  /** An engine text for the battle's engine, with the seat that said it (-1: not known). */
  onNet(text: string, seat?: number): void;
  banner(text: string): void;
  /** The small notice over the battle; null takes it away. */
  notice(text: string | null): void;
  /**
   * Stops the battle and shows its end short of the engine's result: the connection lost, or a
   * departure (every player but the winner gone for good: the winner's is the win).
   */
  brokenEnd(end: BrokenEnd): void;
  backToMenu(): void;
  /**
   * A link to the room: a player's seat (seats: the room's seat count, once known; at: the one
   * seat to take, that of a match under way), or a watcher's place.
   */
  openLink(room: string, watch?: boolean, seats?: number, at?: number): RelayLink;
  /** The host's list of the room's filled seats; null hides it. */
  seatList?(rows: readonly SeatRow[] | null): void;
  /** The host's button that starts with the seats filled so far: shown, or hidden. */
  startEarly?(on: boolean): void;
  /**
   * A seat left the match for good: its team goes, and the page with takeOver runs on for it
   * if it was playing the turn. False when the battle's engine cannot hear it.
   */
  teamLeft?(team: number, takeOver: boolean): boolean;
  /**
   * What this page is in the room (null: in none): a guest or watcher sees none of the host's
   * controls, and the room's code stays in the code field (Watch is one press away).
   */
  role?(role: 'host' | 'guest' | 'watcher' | null, code?: string): void;
  /** The page's address stops inviting to a room. */
  forgetAddress?(): void;
  /** Keeps the ticket a server signed for this page's seat of a room. */
  keepTicket?(room: string, ticket: SeatTicket): void;
}

function onlineControl<T extends HTMLElement>(cls: string): T {
  return document.querySelector(`#online .${cls}`) as T;
}

function showShare(code: string | null): void {
  $('onShare').hidden = code === null;
  if (code === null) return;
  const { play, watch } = shareAddresses(location, code);
  $('onShareCode').textContent = code;
  $('onShareRoom').textContent = play;
  $('onShareWatch').textContent = watch;
  for (const [button] of COPIES) $(button).textContent = 'Copy';
}

/** The copy buttons and what each copies: the code, the invitation to play, the invitation to watch. */
const COPIES = [
  ['onCopy', 'onShareCode'],
  ['onCopyRoom', 'onShareRoom'],
  ['onCopyWatch', 'onShareWatch'],
] as const;

/** Copies a shared text; where the clipboard is refused, the text is selected for the player to copy. */
async function copyShared(button: string, source: string): Promise<void> {
  const el = $(source);
  try {
    await navigator.clipboard.writeText(el.textContent ?? '');
    for (const [other] of COPIES) $(other).textContent = other === button ? 'Copied!' : 'Copy';
  } catch {
    const range = document.createRange();
    range.selectNodeContents(el);
    const sel = window.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(range);
  }
}

const thePage: LobbyPage = {
  status: (text) => {
    $('onStatus').textContent = text;
  },
  hostChoice: () => ({
    theme: $<HTMLSelectElement>('onTheme').value,
    style: onlineControl<HTMLSelectElement>('mapStyle').value,
    budget: Number(onlineControl<HTMLSelectElement>('budget').value),
    placement: onlineControl<HTMLInputElement>('placement').checked,
    seats: Number($<HTMLSelectElement>('onSeats').value) || DEFAULT_SEATS,
  }),
  shop: (side, budget) => shell.openArmory(side, budget),
  showLobby: () => show('online'),
  share: showShare,
  startBattle: (cfg, kind = 'online') => {
    state.mission = -1;
    shell.startBattle(cfg, kind);
  },
  takeUp: (texts, seats) => shell.takeUpMatch(texts, seats),
  takeSeat: (cfg) => shell.takeSeat(cfg),
  record: () => (state.battle ? (state.recording?.replay() ?? null) : null),
  seatRuns: () => state.recording?.seatRuns() ?? [],
  watchers: (n) => {
    const el = $('watchCount');
    el.textContent = n > 0 ? watchersText(n) : '';
    el.hidden = n <= 0;
  },
  battle: () => (currentScreen() === 'over' ? null : state.battle),
  teamName: (team) => state.battle?.cfg.teams[team]?.name ?? '',
  onNet: (text, seat = -1) => shell.hearText(text, seat),
  banner: (text) => showBanner(text),
  notice: (text) => {
    const el = $('netNotice');
    el.textContent = text ?? '';
    el.hidden = text === null;
  },
  brokenEnd: (end) => shell.brokenEnd(end),
  backToMenu: () => shell.backToMenu(),
  openLink: (room, watch = false, seats, at) =>
    watch
      ? new RelayLink(room, undefined, undefined, undefined, true)
      : new RelayLink(room, undefined, undefined, seatFor(room), false, seats, at, ticketFor(room) ?? undefined),
  seatList: showSeatList,
  startEarly: (on) => {
    $('onStart').hidden = !on;
  },
  teamLeft: (team, takeOver) => state.battle?.runner.teamLeft(team, takeOver) ?? false,
  role: (role, code) => {
    const screen = $('online');
    if (role) screen.dataset.role = role;
    else delete screen.dataset.role;
    if (code) setCodeField(code);
  },
  forgetAddress: forgetRoomAddress,
  keepTicket: (room, ticket) => keepTicket(room, ticket),
};

function setCodeField(code: string): void {
  $<HTMLInputElement>('onCode').value = code;
  showCodeHint();
}

/** The code field's hint as the player types, and Join and Watch only for a good code. */
function showCodeHint(): void {
  const problem = roomCodeProblem($<HTMLInputElement>('onCode').value);
  const hint = $('onCodeHint');
  hint.textContent = problem ?? '';
  hint.hidden = !problem;
  $<HTMLButtonElement>('onJoin').disabled = problem !== null;
  $<HTMLButtonElement>('onWatch').disabled = problem !== null;
}

function showSeatList(rows: readonly SeatRow[] | null): void {
  const list = $('onSeatList');
  list.hidden = rows === null;
  list.replaceChildren(
    ...(rows ?? []).map((row) => {
      const item = document.createElement('li');
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = row.color;
      item.append(swatch, `${row.name}: ${row.state}`);
      return item;
    }),
  );
}

let page: LobbyPage = thePage;

/** Puts a fake page under the lobby (tests); without an argument the real one again. */
export function useLobbyPage(fake: LobbyPage = thePage): void {
  page = fake;
}

/** The room this page is in: its code, its role, and how its battle stands. */
interface Room {
  code: string;
  isHost: boolean;
  /** A battle started in this room: a room never starts a second one by itself. */
  started: boolean;
  /** The seconds the relay holds a dropped seat, as it last said. */
  graceS: number;
  /** While connecting again: when the connection dropped and how many attempts were made. */
  retry: { since: number; attempt: number } | null;
  /** A watcher's live texts; null on a player's page. */
  feed: WatchFeed | null;
  /** This page's seat (the host 0; a guest as the relay says, 1 when it does not) and the room's seat count. */
  seat: number;
  seats: number;
  /** The started match's number of teams, one per seat from 0. */
  teams: number;
  /** Seats that dropped and are held for them, and seats that left the match for good. */
  away: Set<number>;
  gone: Set<number>;
  /** This page took its seat back before a battle: it asked the other page for the match. */
  asking: boolean;
  /** The other page's answer is being read. */
  reading: boolean;
  /** Rejoining the match this page noted as under way: a room without it is over. */
  noted: boolean;
  /** The relay has answered a join of this page: a drop from here on is connected again. */
  joined: boolean;
  /** The seats whose player is connected, as the relay last said (null: it has not said). */
  here: Set<number> | null;
  /** Watchers waiting for this page's record, and whether one is being packed. */
  askers: number[];
  packing: boolean;
  /** A guest's shopping: the settings' seed it is shopping for, and what it bought for which seed. */
  shopping: number | null;
  shopped: { seed: number; lo: Loadout } | null;
}

let room: Room | null = null;
let retryTimer: ReturnType<typeof setTimeout> | undefined;
let awayTimer: ReturnType<typeof setInterval> | undefined;
/** A guest's wait for a host that is not in the room, counted down in the status. */
let hostTimer: ReturnType<typeof setInterval> | undefined;
/** The seat whose time to come back the notice counts down. */
let awaySeat = -1;

function stopTimers(): void {
  clearTimeout(retryTimer);
  clearTimeout(askTimer);
  clearInterval(awayTimer);
  stopHostWait();
  retryTimer = undefined;
  awayTimer = undefined;
}

function stopHostWait(): void {
  clearInterval(hostTimer);
  hostTimer = undefined;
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
function leaveRoom(): void {
  stopTimers();
  if (room) {
    page.notice(null);
    page.watchers(0);
    page.seatList?.(null);
    page.startEarly?.(false);
    page.role?.(null);
  }
  room = null;
  state.resume?.stop();
  state.resume = null;
  state.relay?.bye();
  state.relay = null;
  forgetMatch();
}

export const onlineScreen: Screen = {
  section: 'online',
  install() {
    // The back button, besides showing the menu, leaves the room.
    $('onBack').addEventListener('click', closeRelay);
    document.querySelector('#online .openEditor')?.addEventListener('click', () => {
      playSfx('select');
      const style = document.querySelector<HTMLSelectElement>('#online .mapStyle')?.value ?? 'classic';
      shell.openEditor('online', $<HTMLSelectElement>('onTheme').value, style);
    });
    $('onCreate').addEventListener('click', () => {
      playSfx('select');
      connectRoom(newRoomCode(), true);
    });
    $('onStart').addEventListener('click', () => {
      playSfx('select');
      startNow();
    });
    for (const [button, source] of COPIES)
      $(button).addEventListener('click', () => {
        playSfx('select');
        void copyShared(button, source);
      });
    // Spaces typed or pasted around the code take no place in the field; what is wrong with it is said at once.
    const field = $<HTMLInputElement>('onCode');
    field.addEventListener('input', () => {
      const bare = field.value.replace(/\s+/g, '');
      if (bare !== field.value) field.value = bare;
      showCodeHint();
    });
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') $<HTMLButtonElement>('onJoin').click();
    });
    $('onJoin').addEventListener('click', () => {
      playSfx('select');
      const code = typedRoomCode($<HTMLInputElement>('onCode').value);
      if (code) connectRoom(code, false);
    });
    $('onWatch').addEventListener('click', () => {
      playSfx('select');
      const code = typedRoomCode($<HTMLInputElement>('onCode').value);
      if (code) watchRoom(code);
    });
  },
  ready() {
    fillThemeSelect($<HTMLSelectElement>('onTheme'));
    showCodeHint();
  },
  enter() {
    // A room left behind says nothing about the next visit.
    if (!state.relay) {
      page.status(STATUS.intro);
      page.share(null);
    }
  },
};

/**
 * An address that invites to a room opens the online screen and joins it: ?room=CODE as
 * the guest, ?watch=CODE as a watcher.
 */
export function joinInvited(search: string): boolean {
  const code = invitedRoom(search);
  const watched = code ? null : watchedRoom(search);
  if (!code && !watched) return false;
  show('online');
  if (code) connectRoom(code, false);
  else if (watched) watchRoom(watched);
  return true;
}

/** Opens a link to the room and runs the lobby on it, as the host or as the guest. */
export function connectRoom(code: string, isHost: boolean): void {
  leaveRoom();
  const seats = isHost ? roomSeats(page.hostChoice().seats) : DEFAULT_SEATS;
  room = newRoom(code, isHost, null, seats);
  state.lobby = { setup: null, seats: [] };
  page.status(isHost ? STATUS.open(code) : STATUS.joining(code));
  page.share(isHost ? code : null);
  page.role?.(isHost ? 'host' : 'guest', isHost ? undefined : code);
  // The host's join opens the room's seats; a guest learns their number from the answer.
  attach(room, page.openLink(code, false, isHost ? seats : undefined));
}

/** A seat count the room can have: 2, 3 or 4, else two. */
function roomSeats(n: unknown): number {
  return (ROOM_SEATS as readonly unknown[]).includes(n) ? (n as number) : DEFAULT_SEATS;
}

/** Takes this page's seat in the room of its noted match back, and asks for the match. */
export function rejoinRoom(match: MatchUnderWay): void {
  leaveRoom();
  // Still under way until the room says otherwise: a reload meanwhile offers it again.
  keepMatch(match);
  room = newRoom(match.room, match.host, null);
  room.noted = true;
  state.lobby = { setup: null, seats: [] };
  page.status(STATUS.rejoining);
  page.share(null);
  page.role?.(match.host ? 'host' : 'guest');
  attach(room, page.openLink(match.room));
}

/** Opens a watcher's link to the room: the match is followed, never played. */
export function watchRoom(code: string): void {
  leaveRoom();
  const feed = new WatchFeed(toEngine);
  room = newRoom(code, false, feed);
  state.lobby = { setup: null, seats: [] };
  page.status(STATUS.watching(code));
  page.share(null);
  page.role?.('watcher', code);
  attach(room, page.openLink(code, true));
}

function newRoom(code: string, isHost: boolean, feed: WatchFeed | null, seats = DEFAULT_SEATS): Room {
  const seat = feed ? -1 : isHost ? 0 : 1;
  return {
    code,
    isHost,
    started: false,
    graceS: DEFAULT_GRACE_S,
    retry: null,
    feed,
    seat,
    seats,
    teams: 0,
    away: new Set(),
    gone: new Set(),
    asking: false,
    reading: false,
    noted: false,
    joined: false,
    here: null,
    askers: [],
    packing: false,
    shopping: null,
    shopped: null,
  };
}

/** A player's engine text to this page's engine: without its seat and number, which the record keeps apart. */
function toEngine(text: string): void {
  page.onNet(untagged(text), textTag(text)?.[0] ?? -1);
}

/** A seat number a relay text names, or null. */
function namedSeat(v: unknown): number | null {
  return typeof v === 'number' && Number.isInteger(v) && v >= 0 && v < MAX_SEATS ? v : null;
}

/** The seat a room text is about; without one (a relay of two seats) the other player's. */
function seatOf(r: Room, m: LobbyMessage): number {
  return namedSeat(m.seat) ?? (r.seat === 0 ? 1 : 0);
}

/** The answer to a join names this page's seat and the room's seat count (a relay of two seats names neither). */
function noteSeat(r: Room, m: LobbyMessage): void {
  const seat = namedSeat(m.seat);
  if (seat !== null) r.seat = seat;
  if ((ROOM_SEATS as readonly unknown[]).includes(m.seats)) r.seats = m.seats as number;
}

/** The match's seats still playing: not gone for good. */
function stayingSeats(r: Room): number[] {
  return Array.from({ length: r.teams }, (_, i) => i).filter((s) => !r.gone.has(s));
}

/** The match's seats still playing and connected now. */
function connectedSeats(r: Room): number[] {
  return stayingSeats(r).filter((s) => s === r.seat || !r.away.has(s));
}

function attach(r: Room, link: RelayLink): void {
  state.relay = link;
  link.onClose = (code) => linkClosed(r, link, code);
  link.onMsg = (m, text, sender) => {
    if (room !== r) return;
    // The relay's notices come unstamped, every player's text stamped with the seat that sent
    // it: a notice a player wrote, or a player's text without the relay's stamp, is nobody's word.
    if (RELAY_NOTICES.has(String(m.k)) !== (sender === undefined)) return;
    lobbyMessage(r, link, m, text, sender ?? -1);
  };
}

/** A link the page did not close has ended. */
function linkClosed(r: Room, link: RelayLink, code: number): void {
  if (room !== r || state.relay !== link) return;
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
  const inLobby = !r.started && r.joined;
  if (!page.battle() && !inLobby) {
    page.status(STATUS.closed);
    page.share(null);
    return;
  }
  // The battle, or the meeting before it, goes on; the page connects again by itself.
  r.retry = { since: Date.now(), attempt: 0 };
  clearInterval(awayTimer);
  stopHostWait();
  if (inLobby) page.status(STATUS.reconnecting);
  else page.notice(NOTICE.reconnecting);
  retryLater(r);
}

/** The next attempt after its wait, unless it would begin after the seat is given up. */
function retryLater(r: Room): void {
  const retry = r.retry!;
  const wait = retryDelayMs(retry.attempt);
  if (Date.now() + wait - retry.since > r.graceS * 1000) {
    giveUp(r);
    return;
  }
  clearTimeout(retryTimer);
  retryTimer = setTimeout(() => {
    if (room !== r || !r.retry) return;
    r.retry.attempt++;
    // A room of more than two says so with every later join: after a server restart this join may be the one that
    // opens it. A player asks for its own seat: in a room a restart emptied, the first free one may be another's.
    if (r.feed) attach(r, page.openLink(r.code, true));
    else attach(r, page.openLink(r.code, false, r.seats > DEFAULT_SEATS ? r.seats : undefined, r.seat));
  }, wait);
}

function giveUp(r: Room): void {
  if (room !== r) return;
  stopTimers();
  const lobby = r.retry !== null && !r.started && !r.feed && !page.battle();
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

/** Both pages are in the room again during the battle: each says how far it heard the other. */
function together(r: Room): void {
  r.retry = null;
  stopTimers();
  page.notice(null);
  state.resume?.rejoined();
}

/** The grace a relay text names: how long a dropped seat is held. */
const graceOf = (m: LobbyMessage): number | null => (typeof m.grace === 'number' && m.grace > 0 ? m.grace : null);

/**
 * One text in the room: a relay notice (sender -1) or a player's text (sender: the seat the
 * relay stamped on it). What a text says about its own seat is never taken: the stamp is.
 */
function lobbyMessage(r: Room, link: RelayLink, m: LobbyMessage, text: string, sender: number): void {
  if (r.feed) {
    watcherMessage(r, r.feed, link, m, text, sender);
    return;
  }
  // The answer to a join names how long this page's own seat is held after a drop, and the seat
  // (with the ticket that gives it back on another server, where the servers share a secret).
  if (m.k === 'joined') {
    r.graceS = graceOf(m) ?? r.graceS;
    noteSeat(r, m);
    const ticket = { seat: r.seat, ticket: m.ticket };
    if (isSeatTicket(ticket)) page.keepTicket?.(r.code, ticket);
  }
  noteRoom(r, m);
  if (r.started) {
    battleMessage(r, link, m, text, sender);
    return;
  }
  // The host's first answer says nothing it does not know; later ones follow a reconnect.
  const hostsAgain = !r.isHost || r.joined;
  if (m.k === 'joined') backInRoom(r);
  // Word of the host's seat (a relay that names no seats says nothing a guest can act on).
  const hostSeat = !r.isHost && namedSeat(m.seat) === 0;
  if (rejoinMessage(r, link, m, sender)) return;
  else if (m.k === 'full') page.status(STATUS.full);
  else if (m.k === 'joined' && hostsAgain) lobbyJoined(r, link, m);
  else if (m.k === 'peer' && r.isHost) newcomer(r, link, seatOf(r, m), namedSeat(m.seat) !== null);
  else if (m.k === 'left' && r.isHost && namedSeat(m.seat) !== null) seatEmptied(r, seatOf(r, m));
  else if ((m.k === 'peer' || m.k === 'back') && hostSeat) guestWaits(r);
  else if (m.k === 'away' && hostSeat && !page.battle()) page.status(STATUS.hostAway);
  else if (m.k === 'left' && hostSeat && !page.battle()) hostGone(r);
  else if (m.k === 'setup' && !r.isHost && sender === 0 && (m.to === undefined || m.to === r.seat))
    void guestShops(r, m.s as OnlineSetup);
  else if (m.k === 'loadout' && r.isHost) loadoutIn(r, sender, m.lo as Loadout, m.for);
  else if (m.k === 'start' && !r.isHost && sender === 0) guestStarts(r, m.cfg as MatchConfig);
  else if (m.k === 'left' && page.battle()) opponentLeft();
  else page.onNet(text);
}

/** The relay answered a join: a reconnect before the battle has ended. */
function backInRoom(r: Room): void {
  r.joined = true;
  if (!r.retry) return;
  r.retry = null;
  clearTimeout(retryTimer);
}

/** The lobby's answer to a join that found no match to rejoin. */
function lobbyJoined(r: Room, link: RelayLink, m: LobbyMessage): void {
  if (r.isHost) {
    hostBack(r, link);
    return;
  }
  // This browser's own host seat, taken back by another tab or window, or after a reload.
  if (r.seat === 0 && m.back === true) {
    becomeHost(r);
    return;
  }
  // A guest in the host's seat, or alone, is in a room nobody hosts (yet).
  if (r.seat === 0 || Number(m.n) < 2) waitForHost(r);
  else guestWaits(r);
}

/** The host's own join answered: with a meeting under way, the guests hear its settings again. */
function hostBack(r: Room, link: RelayLink): void {
  if (!state.lobby.setup) {
    page.status(STATUS.open(r.code));
    return;
  }
  state.lobby.seats.forEach((seat, i) => {
    if (seat && i > 0) seatBack(r, link, i, false);
  });
  showSeats(r);
}

/** This page holds the host's seat: it hosts the room from here, with a meeting of its own. */
function becomeHost(r: Room): void {
  r.isHost = true;
  stopHostWait();
  state.lobby = { setup: null, seats: [] };
  page.share(r.code);
  page.role?.('host');
  page.status(STATUS.open(r.code));
}

/** A guest whose host is in the room: shopping, or waiting for the start. */
function guestWaits(r: Room): void {
  stopHostWait();
  if (r.shopping === null) page.status(r.shopped ? STATUS.ready : STATUS.joined);
}

/** The host left the room for good before the battle: the guests leave it too. */
function hostGone(r: Room): void {
  leaveRoom();
  page.showLobby();
  page.share(null);
  page.status(STATUS.hostLeft);
}

/** A guest in a room that nobody hosts waits a while, counted down, then leaves it. */
function waitForHost(r: Room): void {
  const until = Date.now() + HOST_WAIT_S * 1000;
  const tell = (): void => {
    if (room !== r) return stopHostWait();
    const left = (until - Date.now()) / 1000;
    if (left > 0) return page.status(hostWaitText(left));
    leaveRoom();
    page.status(STATUS.noHost(r.code));
  };
  stopHostWait();
  tell();
  hostTimer = setInterval(tell, 1000);
}

/**
 * The players' count of watchers, which seats are away (the lowest connected seat answers
 * watchers), and which seats have a player connected, as the relay says on joining and after.
 */
function noteRoom(r: Room, m: LobbyMessage): void {
  if ((m.k === 'joined' || m.k === 'watchers') && typeof m.w === 'number') page.watchers(m.w);
  if (m.k === 'away') r.away.add(seatOf(r, m));
  else if (m.k === 'back' || m.k === 'peer' || m.k === 'left') r.away.delete(seatOf(r, m));
  if ((m.k === 'joined' || m.k === 'watching') && Array.isArray(m.here))
    r.here = new Set(m.here.filter((s): s is number => namedSeat(s) !== null));
  else if (m.k === 'peer' || m.k === 'back') r.here?.add(seatOf(r, m));
  else if (m.k === 'away' || m.k === 'left') r.here?.delete(seatOf(r, m));
}

/** A watcher's request for the match so far, a record sent to a watcher, and the rejoin's texts: never an engine's. */
const WATCH_WORDS = new Set(['catchup', 'record', ...REJOIN_WORDS]);

/** The relay's own words about the room, which never reach an engine. */
const RELAY_WORDS = new Set(['joined', 'full', 'watching', 'peer', 'away', 'back', 'left', 'watchers', 'resume']);
/** The kinds of the relay's own notices: these come unstamped, and only from the relay. */
export const RELAY_NOTICES: ReadonlySet<string> = new Set([
  'joined',
  'full',
  'watching',
  'peer',
  'away',
  'back',
  'left',
  'watchers',
  'catchup',
]);
const isRelayWord = (m: LobbyMessage): boolean => typeof m.k === 'string' && RELAY_WORDS.has(m.k);
/** The lobby's own texts: late or repeated once the battle is on, they are no engine's and not counted. */
const LOBBY_WORDS = new Set(['setup', 'loadout', 'start']);
const isLobbyWord = (m: LobbyMessage): boolean => typeof m.k === 'string' && LOBBY_WORDS.has(m.k);

/** Once the battle has started: the engines' texts, and the room's comings and goings. */
function battleMessage(r: Room, link: RelayLink, m: LobbyMessage, text: string, sender: number): void {
  const running = page.battle() !== null;
  if (m.k === 'joined' && r.retry) {
    if (Number(m.n) >= 2 && running) together(r);
    else waitForPeer(r);
  } else if (m.k === 'full' && r.retry) {
    // The seat is someone else's now; another attempt may still find it.
    link.close();
    retryLater(r);
  } else if ((m.k === 'peer' || m.k === 'back') && running) {
    if (playsInMatch(r, seatOf(r, m))) together(r);
  } else if (m.k === 'away' && running) away(r, m);
  else if (m.k === 'left' && running) seatLeft(r, seatOf(r, m));
  else if (isResume(m)) {
    const ask = resumeAsk({ ...m, seat: sender });
    if (ask && ask.seat !== r.seat) state.resume?.answered(ask.seat, ask.got);
  } else if (m.k === 'catchup') answerWatcher(r, m);
  else if (m.k === 'rejoin') answerRejoin(r, sender);
  else if (isRelayWord(m) || isLobbyWord(m) || WATCH_WORDS.has(String(m.k))) return;
  else if (saidBy(text, sender) && (state.resume?.hear(text) ?? true)) toEngine(text);
}

/** An engine text counts only as the seat that said it: its own seat and number agree with the relay's stamp. */
function saidBy(text: string, sender: number): boolean {
  const tag = textTag(text);
  return tag === null || tag[0] === sender;
}

/** A seat of the match that still plays: a newcomer to a seat the match has no team for, or one left for good, does not. */
function playsInMatch(r: Room, seat: number): boolean {
  return seat < r.teams && !r.gone.has(seat);
}

/**
 * A watcher asks for the match so far: the lowest seat still connected answers (the host,
 * unless it is away) with its record and how many texts of each seat it holds. The counts
 * are taken with the record, at once; the texts said while it is packed reach the watcher live.
 * Watchers who ask while a record is being packed share the next one: many watchers arriving
 * together cost the page two records, not one each.
 */
function answerWatcher(r: Room, m: LobbyMessage): void {
  const w = m.w;
  if (typeof w !== 'number' || !Number.isInteger(w) || w <= 0) return;
  if (!state.resume || !page.record() || !answersWatchers(r.seat, connectedSeats(r))) return;
  if (!r.askers.includes(w)) r.askers.push(w);
  if (!r.packing) void packRecord(r);
}

/** One record for every watcher waiting, then again for those who asked meanwhile. */
async function packRecord(r: Room): Promise<void> {
  while (r.askers.length > 0 && room === r) {
    const resume = state.resume;
    const replay = page.record();
    if (!resume || !replay) break;
    const ws = r.askers.splice(0);
    r.packing = true;
    const answer = await recordAnswer(ws.length === 1 ? ws[0] : ws, replay, resume.counts(), pagePace());
    r.packing = false;
    if (room === r) state.relay?.send(answer);
  }
  r.askers.length = 0;
}

/**
 * Before a battle: a page that took its seat back (reloaded mid-match, by its note or by
 * the room's code) asks the other page for the match and rebuilds it from the answer.
 * True when the text was the rejoin's.
 */
function rejoinMessage(r: Room, link: RelayLink, m: LobbyMessage, sender: number): boolean {
  const n = Number(m.n);
  if (m.k === 'joined' && m.back === true && n >= 2) {
    // This browser's host seat, taken back by another tab or window: this page hosts from here.
    if (!r.isHost && r.seat === 0 && !r.noted) becomeHost(r);
    askForMatch(r, link);
    return true;
  }
  // The noted match's seat is gone, or so is the only other player: nothing is left to rejoin.
  const otherLeft = m.k === 'left' && r.seats <= DEFAULT_SEATS;
  if (r.noted && (m.k === 'full' || otherLeft || (m.k === 'joined' && (m.back !== true || n < 2)))) {
    closeRelay();
    page.status(STATUS.matchOver);
    return true;
  }
  // The only other player reloaded too: neither page holds the match, so it is over for both.
  if (m.k === 'rejoin' && r.asking && r.seats <= DEFAULT_SEATS && sender !== r.seat) {
    link.send({ k: 'rebuild', you: sender, over: true });
    closeRelay();
    page.status(STATUS.matchOver);
    return true;
  }
  // A page took its seat back before any battle: the meeting goes on with it.
  if (m.k === 'rejoin' && !r.asking) {
    answerLobbyRejoin(r, link, sender);
    return true;
  }
  // Only the seat that answers may: another player's answer would end or replace this page's match.
  const answer =
    m.k === 'rebuild' && m.you === r.seat && (m.lobby === true ? lobbyAnswerer(r, sender) : answers(r, sender));
  // Another page came back to the room: it may not have heard the question.
  if (m.k === 'back' && r.asking) askForMatch(r, link);
  else if (answer && m.lobby === true && !r.noted) lobbyAgain(r, link, sender);
  else if (answer && r.asking && m.over === true) {
    closeRelay();
    page.status(STATUS.matchOver);
  } else if (answer && r.asking && !r.reading) void rebuildMatch(r, m);
  // Until the match is rebuilt, the other engine's texts and its resume have no engine to reach.
  if (r.asking && (isResume(m) || !(isRelayWord(m) || isLobbyWord(m)))) return true;
  return typeof m.k === 'string' && REJOIN_WORDS.has(m.k);
}

/**
 * A page took its seat back while the room has no match: the host tells it so and gives the
 * seat the meeting again; when the host's own seat came back (another tab, a reload), every
 * guest tells it which seat it holds.
 */
function answerLobbyRejoin(r: Room, link: RelayLink, asker: number): void {
  if (asker === r.seat || asker < 0) return;
  if (!r.isHost && asker !== 0) return;
  link.send({ k: 'rebuild', you: asker, lobby: true });
  if (r.isHost) seatBack(r, link, asker, false);
}

/**
 * Whether seat `sender` is the one that answers this page's question about the match: the
 * lowest other seat whose player is connected (any other seat while the relay has not said
 * which are).
 */
function answers(r: Room, sender: number): boolean {
  if (sender < 0 || sender === r.seat) return false;
  if (!r.here) return true;
  return sender === Math.min(...[...r.here].filter((s) => s !== r.seat));
}

/** A room with no match answers from the host's seat; every guest answers the host's own seat. */
function lobbyAnswerer(r: Room, sender: number): boolean {
  return sender >= 0 && sender !== r.seat && (r.seat === 0 || sender === 0);
}

/** The answer of a room with no match yet: this page is back in the meeting, as host or guest. */
function lobbyAgain(r: Room, link: RelayLink, from: number): void {
  r.asking = false;
  if (r.seat !== 0) {
    guestWaits(r);
    return;
  }
  if (!r.isHost) becomeHost(r);
  else if (!state.lobby.setup) page.status(STATUS.open(r.code));
  if (from > 0) seatBack(r, link, from, false);
}

function askForMatch(r: Room, link: RelayLink): void {
  r.asking = true;
  askedAt = performance.now();
  page.status(STATUS.rejoining);
  link.send({ k: 'rejoin', seat: r.seat });
}

/**
 * The answer: the match so far is played into a fresh battle with every team mirrored, this
 * page's team becomes its own again, and its texts go on from the counts the record holds.
 * The other pages hold their texts until they hear how many arrived.
 */
async function rebuildMatch(r: Room, m: LobbyMessage): Promise<void> {
  r.reading = true;
  const arrived = performance.now();
  const got = await readRebuild(m, r.seat, pagePace());
  const read = performance.now();
  r.reading = false;
  // Unreadable: a later answer may still come.
  if (room !== r || r.started || !got) return;
  r.asking = false;
  r.started = true;
  r.noted = false;
  r.isHost = got.seat === 0;
  r.teams = got.cfg.teams.length;
  state.lobby = { setup: null, seats: [] };
  page.share(null);
  keepMatch({ room: r.code, host: r.isHost });
  const seat = got.seat;
  const resume = new Resume(
    (text) => state.relay?.sendRaw(text),
    (text, n) => tagText(text, seat, n),
    seat,
    r.teams,
  );
  resume.takeUp(got.log, got.sent, got.got);
  state.resume = resume;
  // The others hold what they said since the record; they send it once they hear these counts.
  // Said before the battle is built, so that what its engine says at once goes out as it is said.
  resume.rejoined();
  resume.flow();
  if (got.texts.length === 0) {
    // Nothing said yet: the match starts as it would have.
    page.startBattle(got.cfg);
  } else {
    page.startBattle(watchedConfig(got.cfg));
    page.takeUp(got.texts, got.seats);
    page.takeSeat(got.cfg);
  }
  // How long the rejoin took from the question (and the record's reading), and its size.
  const detail = { bytes: typeof m.z === 'string' ? m.z.length : 0, texts: got.texts.length, readMs: read - arrived };
  performance.measure('korvalle:rejoin', { start: askedAt, detail });
}

/**
 * A player took its seat back and asks for the match: the lowest other seat still connected
 * answers with its record, how many texts of each seat it holds and which seat said each.
 * From here every other page's texts wait (they are in the record, or come after it) until
 * the rebuilt page says how many of them it has.
 */
function answerRejoin(r: Room, asker: number): void {
  const resume = state.resume;
  if (!resume || asker < 0) return;
  const others = connectedSeats(r).filter((s) => s !== asker);
  const answers = answersWatchers(r.seat, others);
  // The match has ended here: the asking page is told so, and rebuilds nothing.
  if (!page.battle()) {
    if (answers) state.relay?.send({ k: 'rebuild', you: asker, over: true });
    return;
  }
  // A running battle holds its texts from "back" on: a question after the exchange is old.
  const replay = page.record();
  if (!resume.waiting || !answers || !replay) return;
  void rejoinAnswer(asker, resume.counts(), replay, page.seatRuns(), pagePace()).then((answer) => {
    if (room === r) state.relay?.send(answer);
  });
}

/** What a watcher hears: the room's news, the host's start or a player's record, then the match. */
function watcherMessage(
  r: Room,
  feed: WatchFeed,
  link: RelayLink,
  m: LobbyMessage,
  text: string,
  sender: number,
): void {
  if (m.k === 'watching') {
    const back = r.retry !== null;
    if (back) watcherBack(r);
    page.status(STATUS.watchWait);
    // With both seats taken a match may be under way: the players are asked for it (coming
    // back to a match under way, one player left in the room can answer).
    if (!r.started && Number(m.n) >= (back ? 1 : 2)) askForRecord(r, link);
  } else if ((m.k === 'peer' || m.k === 'back') && !r.started && page.battle()) {
    // Back after a drop and still without the match: a player who arrives now can answer.
    askForRecord(r, link);
  } else if (m.k === 'full') page.status(STATUS.full);
  else if (m.k === 'start') {
    if (r.started || sender !== 0) return;
    r.started = true;
    feed.fromStart();
    const cfg = watchedConfig(m.cfg as MatchConfig);
    r.teams = cfg.teams.length;
    page.startBattle(cfg, 'watch');
  } else if (m.k === 'record') {
    if (r.started) return;
    r.started = true;
    page.status(STATUS.catchingUp);
    void takeUpRecord(r, feed, m);
  } else if (m.k === 'left' && page.battle()) watchedSeatLeft(r, seatOf(r, m));
  else if (isRelayWord(m) || isLobbyWord(m) || WATCH_WORDS.has(String(m.k)) || isResume(m)) return;
  else if (saidBy(text, sender)) feed.hear(text);
}

/** Every team mirrored: on a watcher's page no team is played. */
export function watchedConfig(sent: MatchConfig): MatchConfig {
  const cfg = withSafeColors(sent);
  return { ...cfg, teams: cfg.teams.map((t) => ({ ...t, ctrl: 'remote' })) };
}

/** When this watcher asked the players for the match so far. */
let askedAt = 0;

/**
 * Asks the players for the match so far, and again while no record (or start) has come: the
 * relay passes a watcher's question only so often, and a room's only so many at once.
 */
function askForRecord(r: Room, link: RelayLink): void {
  askedAt = performance.now();
  link.send({ k: 'catchup' });
  clearTimeout(askTimer);
  askTimer = setTimeout(() => {
    if (room === r && !r.started && state.relay === link && link.isOpen) askForRecord(r, link);
  }, CATCHUP_AGAIN_MS);
}

/** How long a watcher waits for the match so far before it asks again. */
export const CATCHUP_AGAIN_MS = 6000;
let askTimer: ReturnType<typeof setTimeout> | undefined;

/** The match so far, fed at once into a fresh battle; the live texts that waited follow it. */
async function takeUpRecord(r: Room, feed: WatchFeed, m: LobbyMessage): Promise<void> {
  const arrived = performance.now();
  const got = await readRecord(m, pagePace());
  if (room !== r) return;
  if (!got) {
    // Unreadable: another answer (or the next start) may still come.
    r.started = false;
    return;
  }
  const read = performance.now();
  const cfg = watchedConfig(got.replay.config as unknown as MatchConfig);
  r.teams = cfg.teams.length;
  page.startBattle(cfg, 'watch');
  const built = performance.now();
  page.takeUp(got.replay.texts);
  feed.follow(got.counts);
  const bytes = typeof m.z === 'string' ? m.z.length : 0;
  // How long the catch-up took from the question (and from the record's arrival), and its size.
  const now = performance.now();
  const detail = {
    bytes,
    texts: got.replay.texts.length,
    fed: catchUpTexts(got.replay.texts).length,
    readMs: read - arrived,
    buildMs: built - read,
    feedMs: now - built,
  };
  performance.measure('korvalle:catchup', { start: askedAt, detail });
}

/**
 * A watcher's link ended. A watched battle under way goes on under "Reconnecting…" while the
 * page connects again by itself, as a player's does, and catches up afresh once back; if the
 * server stays out of reach for the grace, the battle stops on the end of a lost connection.
 */
function watcherLost(r: Room, feed: WatchFeed): void {
  if (page.battle()) {
    if (!r.retry) {
      r.retry = { since: Date.now(), attempt: 0 };
      page.notice(NOTICE.reconnecting);
    }
    // The live texts wait for the new record, which says which of them it holds.
    feed.restart();
    retryLater(r);
    return;
  }
  room = r === room ? null : room;
  page.status(STATUS.closed);
}

/** A watcher back in the room: it asks for the match again and plays it into a fresh battle. */
function watcherBack(r: Room): void {
  r.retry = null;
  stopTimers();
  page.notice(null);
  r.started = false;
}

/**
 * A player of the watched match left for good. With two players left or more the match goes on
 * without its team (this engine only mirrors, so it never runs on for it); else it ends as the
 * players' pages end it. A seat with no team in the match, or one gone already, changes nothing.
 */
function watchedSeatLeft(r: Room, seat: number): void {
  if (!playsInMatch(r, seat)) return;
  r.gone.add(seat);
  page.banner(teamLeftBanner(page.teamName(seat)));
  if (stayingSeats(r).length >= 2) {
    page.teamLeft?.(seat, false);
    return;
  }
  playerLeft(r, seat);
}

/** The last player but one of the watched match left for good: the one who stayed wins (with none staying, nobody does). */
function playerLeft(r: Room, seat: number): void {
  const battle = page.battle();
  const staying = stayingSeats(r);
  const winner = staying.length === 1 ? staying[0] : -1;
  setTimeout(() => {
    if (page.battle() !== battle) return;
    page.brokenEnd({ winner, left: seat });
    closeRelay();
  }, LEAVE_DELAY_MS);
}

/** Back in the room alone: the other page has the rest of the grace to come back too. */
function waitForPeer(r: Room): void {
  const left = r.retry!.since + r.graceS * 1000 - Date.now();
  clearTimeout(retryTimer);
  retryTimer = setTimeout(() => giveUp(r), Math.max(0, left));
}

/** Another player dropped: its team's name and the time left to come back, counted down. */
function away(r: Room, m: LobbyMessage): void {
  const grace = graceOf(m) ?? DEFAULT_GRACE_S;
  r.graceS = grace;
  awaySeat = seatOf(r, m);
  const name = page.teamName(awaySeat);
  const until = Date.now() + grace * 1000;
  const tell = () => page.notice(NOTICE.away(name, (until - Date.now()) / 1000));
  clearInterval(awayTimer);
  tell();
  awayTimer = setInterval(tell, 1000);
}

/** A side's shopping: the armory with a budget, else at once the default squad of four. */
function shopFor(side: Side, budget: number): Promise<Loadout> {
  return budget > 0 ? page.shop(side, budget) : Promise.resolve({ size: 4 });
}

/**
 * A player took seat `seat`: the first one makes the host choose the match and shop; every
 * newcomer is sent the settings. A seat filled again without word of its leaving starts over:
 * named (a fresh connection after a server restart, or a stranger), that seat shops again; not
 * named (a relay of two seats says none), the whole meeting starts over.
 */
function newcomer(r: Room, link: RelayLink, seat: number, named: boolean): void {
  const lobby = state.lobby;
  if (!lobby.setup || (lobby.seats[seat] && !named)) {
    void hostShops(r, link, seat);
    return;
  }
  seatBack(r, link, seat, true);
}

/**
 * A seat is (back) in the meeting: without its shopping (or `fresh`, forgetting it) it is sent
 * the settings, and the host's list follows. A seat whose shopping arrived waits for the start.
 */
function seatBack(r: Room, link: RelayLink, seat: number, fresh: boolean): void {
  const lobby = state.lobby;
  if (seat <= 0 || seat >= r.seats) return;
  if (!lobby.setup) {
    void hostShops(r, link, seat);
    return;
  }
  if (fresh || !lobby.seats[seat]) lobby.seats[seat] = { loadout: null };
  if (!lobby.seats[seat]!.loadout) link.send({ k: 'setup', s: lobby.setup, to: seat });
  showSeats(r);
  tryStart(r);
}

/** A player left the lobby: its seat is free again, its shopping forgotten. */
function seatEmptied(r: Room, seat: number): void {
  if (seat === 0 || !state.lobby.seats[seat]) return;
  state.lobby.seats[seat] = null;
  showSeats(r);
}

async function hostShops(r: Room, link: RelayLink, seat: number): Promise<void> {
  const choice = page.hostChoice();
  const setup: OnlineSetup = {
    ...pickMap(choice.theme, choice.style),
    budget: choice.budget,
    placement: choice.placement,
  };
  const seats: LobbySeat[] = [{ loadout: null }];
  seats[seat] = { loadout: null };
  state.lobby = { setup, seats };
  link.send({ k: 'setup', s: setup, to: seat });
  showSeats(r);
  const lo = await shopFor(ONLINE_SIDES[0], setup.budget);
  // The page left this room, or another meeting began, while the host shopped.
  if (room !== r || state.lobby.setup !== setup) return;
  page.showLobby();
  seats[0] = { loadout: lo };
  showSeats(r);
  tryStart(r);
}

/** A guest's shopping arrived (a loadout names its seat, without one the only guest's; and the settings it is for). */
function loadoutIn(r: Room, seat: number, lo: Loadout, forSeed: unknown): void {
  const setup = state.lobby.setup;
  if (!setup || seat <= 0 || seat >= r.seats) return;
  if (forSeed !== undefined && forSeed !== setup.seed) return;
  state.lobby.seats[seat] = { loadout: lo };
  showSeats(r);
  tryStart(r);
}

/**
 * The host's settings: the guest shops for its seat and sends what it bought. The same
 * settings again (the host came back, or this page did) are answered with the shopping
 * already done, or by the shopping under way once it ends.
 */
async function guestShops(r: Room, s: OnlineSetup): Promise<void> {
  stopHostWait();
  const seed = s.seed;
  if (r.shopped?.seed === seed) {
    sendLoadout(r);
    return;
  }
  if (r.shopping === seed) return;
  r.shopping = seed;
  r.shopped = null;
  const seat = r.seat;
  const lo = await shopFor(ONLINE_SIDES[seat] ?? ONLINE_SIDES[1], Number(s.budget) || 0);
  if (room !== r || r.shopping !== seed) return;
  r.shopping = null;
  r.shopped = { seed, lo };
  page.showLobby();
  sendLoadout(r);
}

/** The guest's shopping to the host, while the link is open (else the host asks again when it can). */
function sendLoadout(r: Room): void {
  const link = state.relay;
  if (!r.shopped || !link?.isOpen || r.retry) return;
  link.send({ k: 'loadout', lo: r.shopped.lo, seat: r.seat, for: r.shopped.seed });
  page.status(STATUS.ready);
}

/** The host's list of filled seats, its status once it has shopped, and whether it may start now. */
function showSeats(r: Room): void {
  const seats = state.lobby.seats;
  page.seatList?.(
    seats.flatMap((s, i) =>
      s
        ? [
            {
              seat: i,
              name: ONLINE_SIDES[i].name,
              color: ONLINE_SIDES[i].color,
              state: s.loadout ? SEAT_STATE.ready : SEAT_STATE.shopping,
            },
          ]
        : [],
    ),
  );
  const early = readyLoadouts(seats);
  const canStartNow = early !== null && early.length < r.seats;
  page.startEarly?.(canStartNow);
  if (seats[0]?.loadout && !r.retry && !r.asking) page.status(canStartNow ? STATUS.moreSeats : STATUS.guestShopping);
}

/**
 * The shopping of the seats filled so far, when a match can start with them: every filled
 * seat ready, from seat 0 on with none empty between, and at least two. Else null.
 */
export function readyLoadouts(seats: readonly LobbySeat[]): Loadout[] | null {
  const end = seats.findIndex((s) => !s);
  const filled = end < 0 ? seats.length : end;
  if (filled < 2 || seats.slice(filled).some(Boolean)) return null;
  const los = seats.slice(0, filled).map((s) => s!.loadout);
  return los.every(Boolean) ? (los as Loadout[]) : null;
}

/** The host starts once the settings and every seat's shopping are known, whichever came last, while connected. */
function tryStart(r: Room): void {
  const link = state.relay;
  const los = readyLoadouts(state.lobby.seats);
  if (!link?.isOpen || r.retry || r.asking) return;
  if (state.lobby.setup && los && los.length === r.seats) hostStarts(r, link, los);
}

/** The host's start button: the match begins with the seats filled so far. */
export function startNow(): void {
  const r = room;
  const link = state.relay;
  const los = readyLoadouts(state.lobby.seats);
  if (!r || !r.isHost || r.started || !link?.isOpen || r.retry || !state.lobby.setup || !los) return;
  hostStarts(r, link, los);
}

function hostStarts(r: Room, link: RelayLink, loadouts: readonly Loadout[]): void {
  const cfg = onlineConfig(state.lobby.setup!, loadouts, shuffle(SQUID_NAMES));
  // One start per meeting: a repeated "loadout" must not start a second match.
  state.lobby = { setup: null, seats: [] };
  page.seatList?.(null);
  page.startEarly?.(false);
  link.send({ k: 'start', cfg });
  begin(r, cfg);
}

/** A seat's unit names: the host's and the first guest's eight each, the later guests' as local versus names a third and fourth team. */
function seatNames(names: readonly string[], seat: number): string[] {
  return seat < 2 ? names.slice(seat * 8, seat * 8 + 8) : [...names.slice(seat * 4, seat * 4 + 8), ...names];
}

/** The match every page runs, as the host's page sees it: team 0 its own, the others remote. */
export function onlineConfig(setup: OnlineSetup, loadouts: readonly Loadout[], names: readonly string[]): MatchConfig {
  const teams = loadouts.map((lo, i): TeamConfig => {
    const side = ONLINE_SIDES[i];
    const team: TeamConfig = {
      name: side.name,
      color: side.color,
      hue: PALETTE[i].hue,
      kind: side.kind,
      ctrl: i === 0 ? 'human' : 'remote',
      size: lo.size,
      hp: 100,
      names: seatNames(names, i),
    };
    if (lo.ammo) team.ammo = lo.ammo;
    return team;
  });
  return {
    seed: setup.seed,
    theme: setup.theme,
    map: { ...setup.map },
    placement: setup.placement,
    mines: 3,
    turnTime: 45,
    online: true,
    teams,
  };
}

/** The host's configuration with this page's team its own and every other remote; a seat the match has no team for sits it out. */
function guestStarts(r: Room, sent: MatchConfig): void {
  const cfg = withSafeColors(sent);
  if (!Array.isArray(cfg.teams) || r.seat >= cfg.teams.length) return;
  cfg.teams.forEach((t, i) => (t.ctrl = i === r.seat ? 'human' : 'remote'));
  begin(r, cfg);
}

/** The room's one battle: from here on every text the engines exchange is kept for a resend. */
function begin(r: Room, cfg: MatchConfig): void {
  r.started = true;
  r.teams = cfg.teams.length;
  page.share(null);
  keepMatch({ room: r.code, host: r.isHost });
  const seat = r.seat;
  state.resume = new Resume(
    (text) => state.relay?.sendRaw(text),
    (text, n) => tagText(text, seat, n),
    seat,
    r.teams,
  );
  page.startBattle(cfg);
}

/**
 * A player left the match for good. With two players still in it or more, its team goes and the
 * match plays on: every page tells its engine, and the lowest seat still connected runs on for
 * the team if it was playing the turn. With this page's player the only one left (in a match of
 * two, the other left) this player wins. A seat with no team in the match, or one gone already,
 * changes nothing.
 */
function seatLeft(r: Room, seat: number): void {
  if (!playsInMatch(r, seat)) return;
  r.gone.add(seat);
  r.away.delete(seat);
  if (stayingSeats(r).length < 2) {
    opponentLeft(seat);
    return;
  }
  if (awaySeat === seat) {
    clearInterval(awayTimer);
    page.notice(null);
  }
  page.banner(teamLeftBanner(page.teamName(seat)));
  const takeOver = r.seat === Math.min(...connectedSeats(r));
  page.teamLeft?.(seat, takeOver);
}

/**
 * Every other player left the match for good: this page's player, the one who stayed, wins.
 * `seat` is the last to go (without it, the other player of two).
 */
function opponentLeft(seat?: number): void {
  const battle = page.battle();
  const stayed = room?.seat ?? -1;
  const left = seat ?? (stayed === 0 ? 1 : 0);
  stopTimers();
  page.notice(null);
  page.banner(OPPONENT_LEFT_BANNER);
  setTimeout(() => {
    if (page.battle() !== battle) return;
    page.brokenEnd({ winner: stayed, left });
    // The match is over for good: the room is left, so nothing more comes of it.
    closeRelay();
  }, LEAVE_DELAY_MS);
}

provide({ closeRelay, rejoinRoom, joinInvited });
