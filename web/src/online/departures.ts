// Players who go during the battle. One who drops is held for the relay's grace, counted down
// under the battle; one who leaves for good takes only its team away while two players or
// more stay, and the last one staying wins.
import { OPPONENT_LEFT_BANNER } from '../battleKinds';
import { DEFAULT_GRACE_S } from '../resume';
import { page } from './page';
import type { SeatNews } from './protocol';
import type { Room } from './room';
import { closeRelay } from './session';
import { LEAVE_DELAY_MS, NOTICE, teamLeftBanner } from './texts';

/** Another player dropped: its team's name and the time left to come back, counted down. */
export function away(r: Room, m: SeatNews<'away'>): void {
  const grace = m.grace ?? DEFAULT_GRACE_S;
  r.graceS = grace;
  r.awaySeat = r.seatOf(m);
  const name = page.teamName(r.awaySeat);
  const until = Date.now() + grace * 1000;
  r.countAway(() => page.notice(NOTICE.away(name, (until - Date.now()) / 1000)));
}

/**
 * A player left the match for good. With two players still in it or more, its team goes and the
 * match plays on: every page tells its engine, and the lowest seat still connected runs on for
 * the team if it was playing the turn. With this page's player the only one left (in a match of
 * two, the other left) this player wins. A seat with no team in the match, or one gone already,
 * changes nothing.
 */
export function seatLeft(r: Room, seat: number): void {
  if (!r.playsInMatch(seat)) return;
  r.gone.add(seat);
  r.away.delete(seat);
  if (r.stayingSeats().length < 2) {
    opponentLeft(r, seat);
    return;
  }
  if (r.awaySeat === seat) {
    r.stopAway();
    page.notice(null);
  }
  page.banner(teamLeftBanner(page.teamName(seat)));
  const takeOver = r.seat === Math.min(...r.connectedSeats());
  page.teamLeft?.(seat, takeOver);
}

/**
 * Every other player left the match for good: this page's player, the one who stayed, wins.
 * `seat` is the last to go (without it, the other player of two).
 */
export function opponentLeft(r: Room, seat?: number): void {
  const battle = page.battle();
  const stayed = r.seat;
  const left = seat ?? (stayed === 0 ? 1 : 0);
  r.stopTimers();
  page.notice(null);
  page.banner(OPPONENT_LEFT_BANNER);
  setTimeout(() => {
    if (page.battle() !== battle) return;
    page.brokenEnd({ winner: stayed, left });
    // The match is over for good: the room is left, so nothing more comes of it.
    closeRelay();
  }, LEAVE_DELAY_MS);
}

/**
 * A player of the watched match left for good. With two players left or more the match goes on
 * without its team (this engine only mirrors, so it never runs on for it); else it ends as the
 * players' pages end it. A seat with no team in the match, or one gone already, changes nothing.
 */
export function watchedSeatLeft(r: Room, seat: number): void {
  if (!r.playsInMatch(seat)) return;
  r.gone.add(seat);
  page.banner(teamLeftBanner(page.teamName(seat)));
  if (r.stayingSeats().length >= 2) {
    page.teamLeft?.(seat, false);
    return;
  }
  playerLeft(r, seat);
}

/** The last player but one of the watched match left for good: the one who stayed wins (with none staying, nobody does). */
function playerLeft(r: Room, seat: number): void {
  const battle = page.battle();
  const staying = r.stayingSeats();
  const winner = staying.length === 1 ? staying[0] : -1;
  setTimeout(() => {
    if (page.battle() !== battle) return;
    page.brokenEnd({ winner, left: seat });
    closeRelay();
  }, LEAVE_DELAY_MS);
}
