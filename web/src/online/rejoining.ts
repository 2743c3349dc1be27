// Taking a seat back. A page that took its seat back before a battle (reloaded mid-match, by
// its note or by the room's code) asks the others for the match and rebuilds it from the
// answer of the seat that answers; a room with no match yet tells it so and the meeting goes
// on with it. During the battle, the lowest other seat still connected answers a page that
// came back with its record, the seat that plays each team (a rematch turns the order of
// play) and the budget the squads were bought with (the host's next rematch needs it).
import { pagePace } from '../replay';
import { keepMatch, readRebuild, rejoinAnswer } from '../rejoin';
import type { RelayLink } from '../relayLink';
import { Resume } from '../resume';
import { state } from '../state';
import { answersWatchers, tagText } from '../watch';
import { becomeHost, guestWaits, seatBack } from './lobby';
import { page } from './page';
import { DEFAULT_SEATS, type Joined, type Rebuild } from './protocol';
import { rematchAfter } from './rematch';
import type { Room } from './room';
import { closeRelay, isCurrent } from './session';
import { STATUS } from './texts';
import { watchedConfig } from './watching';

/**
 * The relay answered this page's join before any battle. True when that settles it: the seat
 * came back to a room with others in it (this page asks for the match), or the noted match's
 * room holds it no more (it is over).
 */
export function joinedForRejoin(r: Room, link: RelayLink, m: Joined): boolean {
  if (m.back && m.n >= 2) {
    // This browser's host seat, taken back by another tab or window: this page hosts from here.
    if (!r.isHost && r.seat === 0 && !r.noted) becomeHost(r);
    askForMatch(r, link);
    return true;
  }
  if (r.noted) {
    matchOver();
    return true;
  }
  return false;
}

/** The noted match's seat is someone else's, or the only other player left: nothing is left to rejoin. True when so. */
export function notedMatchGone(r: Room, kind: 'full' | 'left'): boolean {
  if (!r.noted || (kind === 'left' && r.seats > DEFAULT_SEATS)) return false;
  matchOver();
  return true;
}

function matchOver(): void {
  closeRelay();
  page.status(STATUS.matchOver);
}

/** Another page came back to the room while this one asks: it may not have heard the question. */
export function askAgain(r: Room, link: RelayLink): void {
  if (r.asking) askForMatch(r, link);
}

/**
 * Seat `asker` took its seat back before any battle on this page. While this page asks too in a
 * room of two, neither holds the match: it is over for both. Else the meeting goes on with it.
 */
export function rejoinAsked(r: Room, link: RelayLink, asker: number): void {
  if (r.asking) {
    if (r.seats <= DEFAULT_SEATS && asker !== r.seat) {
      link.send({ k: 'rebuild', you: asker, over: true });
      matchOver();
    }
    return;
  }
  answerLobbyRejoin(r, link, asker);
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

/** An answer to a page that asked for its match: taken only from the seat that answers, and only for this page. */
export function rebuildIn(r: Room, link: RelayLink, m: Rebuild, from: number): void {
  if (m.you !== r.seat || !(m.lobby ? lobbyAnswerer(r, from) : answers(r, from))) return;
  if (m.lobby) {
    if (!r.noted) lobbyAgain(r, link, from);
  } else if (r.asking && m.over) matchOver();
  else if (r.phase === 'rejoining') void rebuildMatch(r, m);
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
  if (r.asking) r.phase = 'lobby';
  if (r.seat !== 0) {
    guestWaits(r);
    return;
  }
  if (!r.isHost) becomeHost(r);
  else if (!state.lobby.setup) page.status(STATUS.open(r.code));
  if (from > 0) seatBack(r, link, from, false);
}

function askForMatch(r: Room, link: RelayLink): void {
  // An answer being read stays the one this page waits for.
  if (r.phase !== 'rebuilding') r.phase = 'rejoining';
  r.askedAt = performance.now();
  page.status(STATUS.rejoining);
  link.send({ k: 'rejoin', seat: r.seat });
}

/**
 * The answer: the match so far is played into a fresh battle with every team mirrored, this
 * page's team becomes its own again, and its texts go on from the counts the record holds.
 * The other pages hold their texts until they hear how many arrived.
 */
async function rebuildMatch(r: Room, m: Rebuild): Promise<void> {
  // The answer is for this page's seat; the record counts by team, and this seat's team is the one the answer says.
  const team = m.order ? m.order.indexOf(r.seat) : r.seat;
  if (team < 0) return;
  r.phase = 'rebuilding';
  const arrived = performance.now();
  const got = await readRebuild({ you: team, n: m.n, z: m.z, by: m.by }, team, pagePace());
  const read = performance.now();
  if (!isCurrent(r) || r.phase !== 'rebuilding') return;
  if (!got) {
    // Unreadable: a later answer may still come.
    r.phase = 'rejoining';
    return;
  }
  r.phase = 'battle';
  r.noted = false;
  r.role = r.seat === 0 ? 'host' : 'guest';
  r.teams = got.cfg.teams.length;
  r.order = m.order ?? null;
  r.gone.clear();
  r.match = got.cfg;
  r.budget = m.budget ?? r.budget;
  r.ended = null;
  r.rematch = rematchAfter(
    got.cfg.seed,
    got.cfg.teams.map((_, t) => r.seatOfTeam(t)),
    [r.seat, ...(r.here ?? [])],
  );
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
  const detail = { bytes: m.z?.length ?? 0, texts: got.texts.length, readMs: read - arrived };
  performance.measure('korvalle:rejoin', { start: r.askedAt, detail });
}

/**
 * A player took its seat back during the battle and asks for the match: the lowest other seat
 * still connected answers with its record, how many texts of each seat it holds and which seat
 * said each. From here every other page's texts wait (they are in the record, or come after
 * it) until the rebuilt page says how many of them it has.
 */
export function answerRejoin(r: Room, asker: number): void {
  const resume = state.resume;
  if (!resume || asker < 0) return;
  const others = r.connectedPlayers().filter((s) => s !== asker);
  const answering = answersWatchers(r.seat, others);
  // The match has ended here: the asking page is told so, and rebuilds nothing.
  if (!page.battle()) {
    if (answering) state.relay?.send({ k: 'rebuild', you: asker, over: true });
    return;
  }
  // A running battle holds its texts from "back" on: a question after the exchange is old.
  const replay = page.record();
  if (!resume.waiting || !answering || !replay) return;
  const { order, budget } = r;
  void rejoinAnswer(asker, resume.counts(), replay, page.seatRuns(), pagePace()).then((answer) => {
    const told = { ...answer, ...(order ? { order } : {}), ...(budget !== null ? { budget } : {}) };
    if (isCurrent(r)) state.relay?.send(told);
  });
}
