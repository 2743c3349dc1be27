// Watching a room's match. A watcher joins without a seat: it follows the match from its
// start, or asks the players for the match so far, plays the record one of them sends into a
// fresh battle and follows on from there; it sends nothing the players would read. Once a
// match has ended it stays for the next (a rematch): that one's start, or a record of it, is
// a new match, and a record of the match it saw end is no news. On the players' side, the
// lowest seat still connected answers watchers with its record.
import { withSafeColors, type MatchConfig } from '../matchSetup';
import { pagePace } from '../replay';
import type { RelayLink } from '../relayLink';
import { state } from '../state';
import { answersWatchers, catchUpTexts, readRecord, recordAnswer, type WatchFeed } from '../watch';
import { readOnlineConfig } from './config';
import { page } from './page';
import type { Catchup, RecordIn } from './protocol';
import { rematchAfter } from './rematch';
import { rematchChanged } from './rematching';
import type { Room } from './room';
import { dropRoom, isCurrent, retryLater } from './session';
import { NOTICE, STATUS } from './texts';

/** How long a watcher waits for the match so far before it asks again. */
export const CATCHUP_AGAIN_MS = 6000;

/** Every team mirrored: on a watcher's page no team is played. */
export function watchedConfig(sent: MatchConfig): MatchConfig {
  const cfg = withSafeColors(sent);
  return { ...cfg, teams: cfg.teams.map((t) => ({ ...t, ctrl: 'remote' })) };
}

/** The relay's answer to a watcher's join: how many play there, and whether the match may be under way. */
export function watcherJoined(r: Room, link: RelayLink, players: number): void {
  const back = r.retry !== null;
  if (back) watcherBack(r);
  else if (r.phase === 'connecting') r.phase = 'watching';
  page.status(STATUS.watchWait);
  // With both seats taken a match may be under way: the players are asked for it (coming
  // back to a match under way, one player left in the room can answer).
  if (r.waitsForMatch && players >= (back ? 1 : 2)) askForRecord(r, link);
}

/** A player came (back) while a watched battle waits for its record again: the newcomer can answer. */
export function playerArrived(r: Room, link: RelayLink): void {
  if (r.waitsForMatch && page.battle()) askForRecord(r, link);
}

/** The host's start (with the seat of each team, when it says): the watched battle begins with it, and every text follows. */
export function watchFromStart(r: Room, feed: WatchFeed, cfg: MatchConfig, order?: readonly number[]): void {
  r.phase = 'battle';
  // After a match followed here, nothing said before the new match's start is any of its texts.
  if (r.match) feed.restart();
  feed.fromStart();
  const watched = watchedConfig(cfg);
  follows(r, watched, order);
  page.startBattle(watched, 'watch');
}

/** The match this watcher follows from here: its teams, the seat of each, and its rematch to come. */
function follows(r: Room, cfg: MatchConfig, order: readonly number[] | undefined): void {
  r.teams = cfg.teams.length;
  r.order = order ? [...order] : null;
  r.gone.clear();
  r.ended = null;
  r.match = cfg;
  r.rematch = rematchAfter(
    cfg.seed,
    cfg.teams.map((_, t) => r.seatOfTeam(t)),
  );
}

/** The host's match is one this page's engine would refuse: the watcher waits on and says so. */
export function watchRefused(problem: string): void {
  page.status(STATUS.refused(problem));
}

/**
 * Asks the players for the match so far, and again while no record (or start) has come: the
 * relay passes a watcher's question only so often, and a room's only so many at once.
 */
function askForRecord(r: Room, link: RelayLink): void {
  r.askedAt = performance.now();
  link.send({ k: 'catchup' });
  r.askAgainIn(CATCHUP_AGAIN_MS, () => {
    if (isCurrent(r) && r.waitsForMatch && state.relay === link && link.isOpen) askForRecord(r, link);
  });
}

/** A player's record arrived: the match so far, fed at once into a fresh battle; the live texts that waited follow it. */
export function recordIn(r: Room, feed: WatchFeed, m: RecordIn): void {
  r.phase = 'catchingUp';
  page.status(STATUS.catchingUp);
  void takeUpRecord(r, feed, m);
}

async function takeUpRecord(r: Room, feed: WatchFeed, m: RecordIn): Promise<void> {
  const arrived = performance.now();
  const got = await readRecord({ n: m.n, z: m.z }, pagePace());
  if (!isCurrent(r)) return;
  const read = got && readOnlineConfig(withSafeColors(got.replay.config));
  if (!got || !read || !('cfg' in read)) {
    // Unreadable: another answer (or the next start) may still come.
    r.phase = 'watching';
    return;
  }
  // The match this page saw end, sent again to a watcher that came back: it waits for the next.
  if (r.ended !== null && read.cfg.seed === r.ended) {
    if (r.phase === 'catchingUp') r.phase = 'watching';
    page.status(STATUS.watchWait);
    return;
  }
  const readAt = performance.now();
  const cfg = watchedConfig(read.cfg);
  if (r.phase === 'catchingUp') r.phase = 'battle';
  follows(r, cfg, m.order);
  page.startBattle(cfg, 'watch');
  const built = performance.now();
  page.takeUp(got.replay.texts);
  feed.follow(got.counts);
  // How long the catch-up took from the question (and from the record's arrival), and its size.
  const now = performance.now();
  const detail = {
    bytes: m.z.length,
    texts: got.replay.texts.length,
    fed: catchUpTexts(got.replay.texts).length,
    readMs: readAt - arrived,
    buildMs: built - readAt,
    feedMs: now - built,
  };
  performance.measure('korvalle:catchup', { start: r.askedAt, detail });
}

/**
 * A watcher's link ended. A watched battle under way goes on under "Reconnecting…" while the
 * page connects again by itself, as a player's does, and catches up afresh once back; if the
 * server stays out of reach for the grace, the battle stops on the end of a lost connection.
 */
export function watcherLost(r: Room, feed: WatchFeed): void {
  // At a match's end the watcher stays for the rematch, through a lost connection too.
  if (page.battle() || r.ended !== null) {
    if (!r.retry) {
      r.retry = { since: Date.now(), attempt: 0 };
      page.notice(NOTICE.reconnecting);
    }
    // The live texts wait for the new record, which says which of them it holds.
    feed.restart();
    rematchChanged(r);
    retryLater(r);
    return;
  }
  dropRoom(r);
  page.status(STATUS.closed);
}

/** A watcher back in the room: it asks for the match again and plays it into a fresh battle. */
function watcherBack(r: Room): void {
  r.retry = null;
  r.stopTimers();
  page.notice(null);
  r.phase = 'watching';
  rematchChanged(r);
}

// The players' side ----------------------------------------------------------------------------

/**
 * A watcher asks for the match so far: the lowest seat still connected answers (the host,
 * unless it is away) with its record and how many texts of each seat it holds. The counts
 * are taken with the record, at once; the texts said while it is packed reach the watcher live.
 * Watchers who ask while a record is being packed share the next one: many watchers arriving
 * together cost the page two records, not one each.
 */
export function answerWatcher(r: Room, m: Catchup): void {
  const w = m.w;
  if (w === null) return;
  if (!state.resume || !page.record() || !answersWatchers(r.seat, r.connectedPlayers())) return;
  if (!r.askers.includes(w)) r.askers.push(w);
  if (!r.packing) void packRecord(r);
}

/** One record for every watcher waiting, then again for those who asked meanwhile. */
async function packRecord(r: Room): Promise<void> {
  while (r.askers.length > 0 && isCurrent(r)) {
    const resume = state.resume;
    const replay = page.record();
    if (!resume || !replay) break;
    const ws = r.askers.splice(0);
    r.packing = true;
    const order = r.order;
    const answer = await recordAnswer(ws.length === 1 ? ws[0] : ws, replay, resume.counts(), pagePace());
    r.packing = false;
    // The seat of each team goes with the record when seat i does not play team i.
    if (isCurrent(r)) state.relay?.send(order ? { ...answer, order } : answer);
  }
  r.askers.length = 0;
}
