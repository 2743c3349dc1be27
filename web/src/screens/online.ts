// The online lobby. Two players meet in a room on the relay: the one who creates
// it is the host, chooses the match and plays team 0; the one who types its code
// is the guest and plays team 1. Both shop, the host builds the configuration and
// sends it, and both pages run the same match, each with its own team "human"
// and the other "remote". During the battle the relay carries the engines' own
// texts, which the lobby hands to the engine without reading them. A watcher joins
// the room without a seat: it follows the match from its start, or takes up the
// match so far from a player's record and follows it from there; it sends nothing
// the players would read.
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
import { BROKEN_ENDS, type KindName } from '../battleKinds';
import {
  invitedRoom,
  newRoomCode,
  RelayLink,
  SEAT_TAKEN_CLOSE,
  shareAddresses,
  typedRoomCode,
  watchedRoom,
  type LobbyMessage,
} from '../relayLink';
import { forgetMatch, keepMatch, readRebuild, rejoinAnswer, REJOIN_WORDS, type MatchUnderWay } from '../rejoin';
import type { Replay, TimedText } from '../replay';
import { DEFAULT_GRACE_S, heardCount, isResume, Resume, retryDelayMs } from '../resume';
import { seatFor } from '../seats';
import { state, type OnlineSetup } from '../state';
import {
  answersWatchers,
  catchUpTexts,
  readRecord,
  recordAnswer,
  recordCounts,
  tagText,
  untagged,
  WatchFeed,
} from '../watch';
import { currentScreen, provide, shell, show, type Screen } from './router';

export const ONLINE_SIDES: readonly Side[] = [
  { name: 'Host Squad', color: PALETTE[0].color, kind: 'squid' },
  { name: 'Guest Squad', color: PALETTE[1].color, kind: 'squid' },
];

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
};

/** The players' small count of the room's watchers. */
export const watchersText = (n: number): string => `👁 ${n} watching`;

/** The small notice under a battle whose connection is being mended. */
export const NOTICE = {
  reconnecting: 'Reconnecting…',
  away: (name: string, seconds: number) => `${name} is away (${clock(seconds)})`,
};

/** Seconds as m:ss. */
export function clock(seconds: number): string {
  const s = Math.max(0, Math.ceil(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** What the lobby asks of the rest of the page: the page itself, or a fake in the unit tests. */
export interface LobbyPage {
  status(text: string): void;
  /** The host's choices on the online screen. */
  hostChoice(): { theme: string; style: string; budget: number; placement: boolean };
  shop(side: Side, budget: number): Promise<Loadout>;
  showLobby(): void;
  /** Shows the open room's code and addresses to the host; null hides them. */
  share(code: string | null): void;
  /** Starts an online battle, played or watched (no story mission is running). */
  startBattle(cfg: MatchConfig, kind?: KindName): void;
  /** Feeds the match so far into the battle just started, at once (said: which texts were this page's side's). */
  takeUp(texts: readonly TimedText[], said?: readonly boolean[]): void;
  /** The battle taken up is this page's to play from here, with these controllers. */
  takeSeat(cfg: MatchConfig): void;
  /** The battle's record so far, while one runs. */
  record(): Replay | null;
  /** Which of the record's texts this page said: run lengths, heard and said in turn, heard first. */
  said(): number[];
  /** How many watch the room (0 hides the count). */
  watchers(n: number): void;
  /** The battle under way, or null: none, or its end screen is up (the result stands). */
  battle(): object | null;
  /** A team's name in the battle under way. */
  teamName(team: number): string;
  onNet(text: string): void;
  banner(text: string): void;
  /** The small notice over the battle; null takes it away. */
  notice(text: string | null): void;
  /** Stops the battle and shows the end screen of a match that broke off. */
  brokenEnd(end: keyof typeof BROKEN_ENDS): void;
  backToMenu(): void;
  /** A link to the room: a player's seat, or a watcher's place. */
  openLink(room: string, watch?: boolean): RelayLink;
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
  $('onCopy').textContent = 'Copy';
}

/** Copies the room code; where the clipboard is refused, the code is selected for the player to copy. */
async function copyCode(): Promise<void> {
  const el = $('onShareCode');
  try {
    await navigator.clipboard.writeText(el.textContent ?? '');
    $('onCopy').textContent = 'Copied!';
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
  }),
  shop: (side, budget) => shell.openArmory(side, budget),
  showLobby: () => show('online'),
  share: showShare,
  startBattle: (cfg, kind = 'online') => {
    state.mission = -1;
    shell.startBattle(cfg, kind);
  },
  takeUp: (texts, said) => shell.takeUpMatch(texts, said),
  takeSeat: (cfg) => shell.takeSeat(cfg),
  record: () => (state.battle ? (state.recording?.replay() ?? null) : null),
  said: () => state.recording?.saidRuns() ?? [],
  watchers: (n) => {
    const el = $('watchCount');
    el.textContent = n > 0 ? watchersText(n) : '';
    el.hidden = n <= 0;
  },
  battle: () => (currentScreen() === 'over' ? null : state.battle),
  teamName: (team) => state.battle?.cfg.teams[team]?.name ?? '',
  onNet: (text) => state.battle?.runner.onNet(text),
  banner: (text) => showBanner(text),
  notice: (text) => {
    const el = $('netNotice');
    el.textContent = text ?? '';
    el.hidden = text === null;
  },
  brokenEnd: (end) => {
    state.battle?.runner.stop();
    shell.showOver(BROKEN_ENDS[end].title, BROKEN_ENDS[end].sub, []);
  },
  backToMenu: () => shell.backToMenu(),
  openLink: (room, watch = false) =>
    watch
      ? new RelayLink(room, undefined, undefined, undefined, true)
      : new RelayLink(room, undefined, undefined, seatFor(room)),
};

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
  /** The guest heard that the host dropped, and not yet that it is back. */
  hostAway: boolean;
  /** A watcher's live texts; null on a player's page. */
  feed: WatchFeed | null;
  /** This page took its seat back before a battle: it asked the other page for the match. */
  asking: boolean;
  /** The other page's answer is being read. */
  reading: boolean;
  /** Rejoining the match this page noted as under way: a room without it is over. */
  noted: boolean;
}

let room: Room | null = null;
let retryTimer: ReturnType<typeof setTimeout> | undefined;
let awayTimer: ReturnType<typeof setInterval> | undefined;

function stopTimers(): void {
  clearTimeout(retryTimer);
  clearInterval(awayTimer);
  retryTimer = undefined;
  awayTimer = undefined;
}

/** Leaves the room, if one is open: says goodbye and closes the link without reporting it. */
export function closeRelay(): void {
  stopTimers();
  if (room) {
    page.notice(null);
    page.watchers(0);
  }
  room = null;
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
    $('onCopy').addEventListener('click', () => {
      playSfx('select');
      void copyCode();
    });
    // Spaces typed or pasted around the code take no place in the field.
    const field = $<HTMLInputElement>('onCode');
    field.addEventListener('input', () => {
      const bare = field.value.replace(/\s+/g, '');
      if (bare !== field.value) field.value = bare;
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
  closeRelay();
  room = newRoom(code, isHost, null);
  state.lobby = { setup: null, hostLoadout: null, guestLoadout: null };
  page.status(isHost ? STATUS.open(code) : STATUS.joining(code));
  page.share(isHost ? code : null);
  attach(room, page.openLink(code));
}

/** Takes this page's seat in the room of its noted match back, and asks for the match. */
export function rejoinRoom(match: MatchUnderWay): void {
  closeRelay();
  // Still under way until the room says otherwise: a reload meanwhile offers it again.
  keepMatch(match);
  room = newRoom(match.room, match.host, null);
  room.noted = true;
  state.lobby = { setup: null, hostLoadout: null, guestLoadout: null };
  page.status(STATUS.rejoining);
  page.share(null);
  attach(room, page.openLink(match.room));
}

/** Opens a watcher's link to the room: the match is followed, never played. */
export function watchRoom(code: string): void {
  closeRelay();
  const feed = new WatchFeed((text) => page.onNet(untagged(text)));
  room = newRoom(code, false, feed);
  state.lobby = { setup: null, hostLoadout: null, guestLoadout: null };
  page.status(STATUS.watching(code));
  page.share(null);
  attach(room, page.openLink(code, true));
}

function newRoom(code: string, isHost: boolean, feed: WatchFeed | null): Room {
  return {
    code,
    isHost,
    started: false,
    graceS: DEFAULT_GRACE_S,
    retry: null,
    hostAway: false,
    feed,
    asking: false,
    reading: false,
    noted: false,
  };
}

function attach(r: Room, link: RelayLink): void {
  state.relay = link;
  link.onClose = (code) => linkClosed(r, link, code);
  link.onMsg = (m, text) => {
    if (room === r) lobbyMessage(r, link, m, text);
  };
}

/** A link the page did not close has ended. */
function linkClosed(r: Room, link: RelayLink, code: number): void {
  if (room !== r || state.relay !== link) return;
  if (r.feed) {
    watcherLost(r);
    return;
  }
  // This seat is played from another window now: connecting again would take it back and forth.
  if (code === SEAT_TAKEN_CLOSE) {
    giveUp(r);
    page.status(STATUS.closed);
    return;
  }
  if (r.retry) {
    retryLater(r);
    return;
  }
  if (!page.battle()) {
    page.status(STATUS.closed);
    page.share(null);
    return;
  }
  // The battle goes on; the page connects again by itself.
  r.retry = { since: Date.now(), attempt: 0 };
  clearInterval(awayTimer);
  page.notice(NOTICE.reconnecting);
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
    attach(r, page.openLink(r.code));
  }, wait);
}

function giveUp(r: Room): void {
  if (room !== r) return;
  stopTimers();
  r.retry = null;
  page.notice(null);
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

function lobbyMessage(r: Room, link: RelayLink, m: LobbyMessage, text: string): void {
  if (r.feed) {
    watcherMessage(r, r.feed, link, m, text);
    return;
  }
  // The answer to a join names how long this page's own seat is held after a drop.
  if (m.k === 'joined') r.graceS = graceOf(m) ?? r.graceS;
  noteRoom(r, m);
  if (r.started) battleMessage(r, link, m, text);
  else if (rejoinMessage(r, link, m)) return;
  else if (m.k === 'full') page.status(STATUS.full);
  else if (m.k === 'joined' && !r.isHost) page.status(Number(m.n) < 2 ? STATUS.noRoom : STATUS.joined);
  else if (m.k === 'peer' && r.isHost) void hostShops(r, link);
  else if (m.k === 'setup' && !r.isHost) void guestShops(link, m.s as OnlineSetup);
  else if (m.k === 'loadout' && r.isHost) {
    state.lobby.guestLoadout = m.lo as Loadout;
    tryStart(r, link);
  } else if (m.k === 'start' && !r.isHost) guestStarts(r, m.cfg as MatchConfig);
  else if (m.k === 'left' && page.battle()) opponentLeft();
  else page.onNet(text);
}

/** The players' count of watchers, and whether the host is away (the guest then answers watchers). */
function noteRoom(r: Room, m: LobbyMessage): void {
  if ((m.k === 'joined' || m.k === 'watchers') && typeof m.w === 'number') page.watchers(m.w);
  if (r.isHost) return;
  if (m.k === 'away') r.hostAway = true;
  else if (m.k === 'back' || m.k === 'peer' || m.k === 'left') r.hostAway = false;
}

/** A watcher's request for the match so far, a record sent to a watcher, and the rejoin's texts: never an engine's. */
const WATCH_WORDS = new Set(['catchup', 'record', ...REJOIN_WORDS]);

/** The relay's own words about the room, which never reach an engine. */
const RELAY_WORDS = new Set(['joined', 'full', 'watching', 'peer', 'away', 'back', 'left', 'watchers', 'resume']);
const isRelayWord = (m: LobbyMessage): boolean => typeof m.k === 'string' && RELAY_WORDS.has(m.k);
/** The lobby's own texts: late or repeated once the battle is on, they are no engine's and not counted. */
const LOBBY_WORDS = new Set(['setup', 'loadout', 'start']);
const isLobbyWord = (m: LobbyMessage): boolean => typeof m.k === 'string' && LOBBY_WORDS.has(m.k);

/** Once the battle has started: the engines' texts, and the room's comings and goings. */
function battleMessage(r: Room, link: RelayLink, m: LobbyMessage, text: string): void {
  const running = page.battle() !== null;
  if (m.k === 'joined' && r.retry) {
    if (Number(m.n) >= 2 && running) together(r);
    else waitForPeer(r);
  } else if (m.k === 'full' && r.retry) {
    // The seat is someone else's now; another attempt may still find it.
    link.close();
    retryLater(r);
  } else if ((m.k === 'peer' || m.k === 'back') && running) together(r);
  else if (m.k === 'away' && running) away(r, m);
  else if (m.k === 'left' && running) opponentLeft();
  else if (isResume(m)) {
    const got = heardCount(m);
    if (got !== null) state.resume?.answered(got);
  } else if (m.k === 'catchup') answerWatcher(r, m);
  else if (m.k === 'rejoin') answerRejoin(r);
  else if (isRelayWord(m) || isLobbyWord(m) || WATCH_WORDS.has(String(m.k))) return;
  else if (state.resume?.hear() ?? true) page.onNet(untagged(text));
}

/**
 * A watcher asks for the match so far: the host answers (the guest while the host is away)
 * with its record and how many texts of each side it holds. The counts are taken with the
 * record, at once; the texts said while it is packed reach the watcher live.
 */
function answerWatcher(r: Room, m: LobbyMessage): void {
  const w = m.w;
  const resume = state.resume;
  const replay = page.record();
  if (typeof w !== 'number' || !Number.isInteger(w) || !resume || !replay) return;
  if (!answersWatchers(r.isHost, r.hostAway)) return;
  const counts = recordCounts(r.isHost, resume.sent.length, resume.got);
  void recordAnswer(w, replay, counts).then((answer) => {
    if (room === r) state.relay?.send(answer);
  });
}

/**
 * Before a battle: a page that took its seat back (reloaded mid-match, by its note or by
 * the room's code) asks the other page for the match and rebuilds it from the answer.
 * True when the text was the rejoin's.
 */
function rejoinMessage(r: Room, link: RelayLink, m: LobbyMessage): boolean {
  const n = Number(m.n);
  if (m.k === 'joined' && m.back === true && n >= 2) {
    askForMatch(r, link);
    return true;
  }
  // The noted match's seat is gone, or so is the other player: nothing is left to rejoin.
  if (r.noted && (m.k === 'full' || m.k === 'left' || (m.k === 'joined' && (m.back !== true || n < 2)))) {
    closeRelay();
    page.status(STATUS.matchOver);
    return true;
  }
  // The other page came back to the room: it may not have heard the question.
  if (m.k === 'back' && r.asking) askForMatch(r, link);
  else if (m.k === 'rebuild' && r.asking && !r.reading) void rebuildMatch(r, m);
  // Until the match is rebuilt, the other engine's texts and its resume have no engine to reach.
  if (r.asking && (isResume(m) || !(isRelayWord(m) || isLobbyWord(m)))) return true;
  return typeof m.k === 'string' && REJOIN_WORDS.has(m.k);
}

function askForMatch(r: Room, link: RelayLink): void {
  r.asking = true;
  askedAt = performance.now();
  page.status(STATUS.rejoining);
  link.send({ k: 'rejoin' });
}

/**
 * The other page's answer: the match so far is played into a fresh battle with every team
 * mirrored, this page's team becomes its own again, and its texts go on from the counts
 * the record holds. The other page holds its texts until it hears how many arrived.
 */
async function rebuildMatch(r: Room, m: LobbyMessage): Promise<void> {
  r.reading = true;
  const arrived = performance.now();
  const got = await readRebuild(m);
  const read = performance.now();
  r.reading = false;
  // Unreadable: a later answer may still come.
  if (room !== r || r.started || !got) return;
  r.asking = false;
  r.started = true;
  r.noted = false;
  r.isHost = got.side === 0;
  state.lobby = { setup: null, hostLoadout: null, guestLoadout: null };
  page.share(null);
  keepMatch({ room: r.code, host: r.isHost });
  const side = got.side;
  const resume = new Resume(
    (text) => state.relay?.sendRaw(text),
    (text, n) => tagText(text, side, n),
  );
  resume.takeUp(got.sent, got.got);
  state.resume = resume;
  if (got.texts.length === 0) {
    // Nothing said yet: the match starts as it would have.
    page.startBattle(got.cfg);
  } else {
    page.startBattle(watchedConfig(got.cfg));
    page.takeUp(got.texts, got.said);
    page.takeSeat(got.cfg);
  }
  // The other page holds every text this side said before; it now sends what it said meanwhile.
  resume.rejoined();
  resume.answered(got.sent.length);
  // How long the rejoin took from the question (and the record's reading), and its size.
  const detail = { bytes: typeof m.z === 'string' ? m.z.length : 0, texts: got.texts.length, readMs: read - arrived };
  performance.measure('korvalle:rejoin', { start: askedAt, detail });
}

/**
 * The other player took its seat back and asks for the match: its record, with how many
 * texts of each side it holds. From here this page's texts wait (they are in the record, or
 * come after it) until the rebuilt page says how many of them it has.
 */
function answerRejoin(r: Room): void {
  const resume = state.resume;
  const replay = page.record();
  if (!resume || !replay) return;
  // A running battle holds its texts from "back" on: a question after the exchange is old.
  if (!resume.waiting && page.battle()) return;
  if (!resume.waiting) resume.rejoined();
  void rejoinAnswer(r.isHost, resume.sent.length, resume.got, replay, page.said()).then((answer) => {
    if (room === r) state.relay?.send(answer);
  });
}

/** What a watcher hears: the room's news, the host's start or a player's record, then the match. */
function watcherMessage(r: Room, feed: WatchFeed, link: RelayLink, m: LobbyMessage, text: string): void {
  if (m.k === 'watching') {
    page.status(STATUS.watchWait);
    // With both seats taken a match may be under way: the players are asked for it.
    if (!r.started && Number(m.n) >= 2) {
      askedAt = performance.now();
      link.send({ k: 'catchup' });
    }
  } else if (m.k === 'full') page.status(STATUS.full);
  else if (m.k === 'start') {
    if (r.started) return;
    r.started = true;
    feed.fromStart();
    page.startBattle(watchedConfig(m.cfg as MatchConfig), 'watch');
  } else if (m.k === 'record') {
    if (r.started) return;
    r.started = true;
    page.status(STATUS.catchingUp);
    void takeUpRecord(r, feed, m);
  } else if (m.k === 'left' && page.battle()) playerLeft();
  else if (isRelayWord(m) || isLobbyWord(m) || WATCH_WORDS.has(String(m.k)) || isResume(m)) return;
  else feed.hear(text);
}

/** Every team mirrored: on a watcher's page no team is played. */
export function watchedConfig(sent: MatchConfig): MatchConfig {
  const cfg = withSafeColors(sent);
  return { ...cfg, teams: cfg.teams.map((t) => ({ ...t, ctrl: 'remote' })) };
}

/** When this watcher asked the players for the match so far. */
let askedAt = 0;

/** The match so far, fed at once into a fresh battle; the live texts that waited follow it. */
async function takeUpRecord(r: Room, feed: WatchFeed, m: LobbyMessage): Promise<void> {
  const arrived = performance.now();
  const got = await readRecord(m);
  if (room !== r) return;
  if (!got) {
    // Unreadable: another answer (or the next start) may still come.
    r.started = false;
    return;
  }
  const read = performance.now();
  page.startBattle(watchedConfig(got.replay.config as unknown as MatchConfig), 'watch');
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

/** A watcher's link ended: the watched battle stops on the end of a lost connection. */
function watcherLost(r: Room): void {
  if (page.battle()) {
    page.brokenEnd('connectionLost');
    closeRelay();
    return;
  }
  room = r === room ? null : room;
  page.status(STATUS.closed);
}

/** A player of the watched match left for good: the match is abandoned. */
function playerLeft(): void {
  const battle = page.battle();
  page.banner(BROKEN_ENDS.playerLeft.banner);
  setTimeout(() => {
    if (page.battle() !== battle) return;
    page.brokenEnd('playerLeft');
    closeRelay();
  }, LEAVE_DELAY_MS);
}

/** Back in the room alone: the other page has the rest of the grace to come back too. */
function waitForPeer(r: Room): void {
  const left = r.retry!.since + r.graceS * 1000 - Date.now();
  clearTimeout(retryTimer);
  retryTimer = setTimeout(() => giveUp(r), Math.max(0, left));
}

/** The other player dropped: their name and the time left to come back, counted down. */
function away(r: Room, m: LobbyMessage): void {
  const grace = graceOf(m) ?? DEFAULT_GRACE_S;
  r.graceS = grace;
  const name = page.teamName(r.isHost ? 1 : 0);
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
 * After shopping: false when the page has left this room meanwhile, or when the
 * connection closed (the lobby then shows "Connection closed." rather than a wait).
 */
function stillInRoom(link: RelayLink): boolean {
  if (state.relay !== link) return false;
  page.showLobby();
  return link.isOpen;
}

async function hostShops(r: Room, link: RelayLink): Promise<void> {
  const choice = page.hostChoice();
  const setup: OnlineSetup = {
    ...pickMap(choice.theme, choice.style),
    budget: choice.budget,
    placement: choice.placement,
  };
  state.lobby = { setup, hostLoadout: null, guestLoadout: null };
  link.send({ k: 'setup', s: setup });
  const lo = await shopFor(ONLINE_SIDES[0], setup.budget);
  if (state.lobby.setup !== setup || !stillInRoom(link)) return;
  state.lobby.hostLoadout = lo;
  page.status(STATUS.guestShopping);
  tryStart(r, link);
}

async function guestShops(link: RelayLink, s: OnlineSetup): Promise<void> {
  const lo = await shopFor(ONLINE_SIDES[1], Number(s.budget) || 0);
  if (!stillInRoom(link)) return;
  link.send({ k: 'loadout', lo });
  page.status(STATUS.ready);
}

/** The host starts once the settings and both sides' shopping are known, whichever came last. */
function tryStart(r: Room, link: RelayLink): void {
  const { setup, hostLoadout, guestLoadout } = state.lobby;
  if (!setup || !hostLoadout || !guestLoadout) return;
  const cfg = onlineConfig(setup, [hostLoadout, guestLoadout], shuffle(SQUID_NAMES));
  // One start per meeting: a repeated "loadout" must not start a second match.
  state.lobby = { setup: null, hostLoadout: null, guestLoadout: null };
  link.send({ k: 'start', cfg });
  begin(r, cfg);
}

/** The match both pages run, as the host's page sees it: team 0 its own, team 1 remote. */
export function onlineConfig(
  setup: OnlineSetup,
  loadouts: readonly [Loadout, Loadout],
  names: readonly string[],
): MatchConfig {
  const teams = ONLINE_SIDES.map((side, i): TeamConfig => {
    const lo = loadouts[i];
    const team: TeamConfig = {
      name: side.name,
      color: side.color,
      hue: PALETTE[i].hue,
      kind: side.kind,
      ctrl: i === 0 ? 'human' : 'remote',
      size: lo.size,
      hp: 100,
      names: names.slice(i * 8, i * 8 + 8),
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

function guestStarts(r: Room, sent: MatchConfig): void {
  const cfg = withSafeColors(sent);
  cfg.teams[0].ctrl = 'remote';
  cfg.teams[1].ctrl = 'human';
  begin(r, cfg);
}

/** The room's one battle: from here on every text the engines exchange is kept for a resend. */
function begin(r: Room, cfg: MatchConfig): void {
  r.started = true;
  page.share(null);
  keepMatch({ room: r.code, host: r.isHost });
  const side = r.isHost ? 0 : 1;
  state.resume = new Resume(
    (text) => state.relay?.sendRaw(text),
    (text, n) => tagText(text, side, n),
  );
  page.startBattle(cfg);
}

function opponentLeft(): void {
  const battle = page.battle();
  stopTimers();
  page.notice(null);
  page.banner(BROKEN_ENDS.opponentLeft.banner);
  setTimeout(() => {
    if (page.battle() !== battle) return;
    page.brokenEnd('opponentLeft');
    // The abandoned match is over for good: the room is left, so nothing more comes of it.
    closeRelay();
  }, LEAVE_DELAY_MS);
}

provide({ closeRelay, rejoinRoom, joinInvited });
