// Players who go during the battle. One who drops is held for the relay's grace, counted down
// under the battle; one who leaves for good takes only its team away while two players or
// more stay, and the last one staying wins. Each is named by its team in the match.
import { OPPONENT_LEFT_BANNER } from '../battleKinds';
import { DEFAULT_GRACE_S } from '../resume';
import { page } from './page';
import type { Room } from './room';
import { closeRelay } from './session';
import { LEAVE_DELAY_MS, NOTICE, teamLeftBanner } from './texts';

/** Another player dropped (its team, and the seconds the relay holds its seat): its team's name and the time left to come back, counted down. */
export function away(r: Room, team: number, graceS: number | null): void {
  if (team < 0) return;
  const grace = graceS ?? DEFAULT_GRACE_S;
  r.graceS = grace;
  r.awaySeat = team;
  const name = page.teamName(r.awaySeat);
  const until = Date.now() + grace * 1000;
  r.countAway(() => page.notice(NOTICE.away(name, (until - Date.now()) / 1000)));
}

/**
 * A player left the match for good. With two players still in it or more, its team goes and the
 * match plays on: every page tells its engine, and the lowest team still connected runs on for
 * the team if it was playing the turn. With this page's player the only one left (in a match of
 * two, the other left) this player wins. A seat with no team in the match, or one gone already,
 * changes nothing.
 */
export function seatLeft(r: Room, team: number): void {
  if (!r.playsInMatch(team)) return;
  r.gone.add(team);
  r.away.delete(r.seatOfTeam(team));
  if (r.stayingTeams().length < 2) {
    opponentLeft(r, team);
    return;
  }
  if (r.awaySeat === team) {
    r.stopAway();
    page.notice(null);
  }
  page.banner(teamLeftBanner(page.teamName(team)));
  const takeOver = r.team === Math.min(...r.connectedTeams());
  page.teamLeft?.(team, takeOver);
}

/**
 * Every other player left the match for good: this page's player, the one who stayed, wins.
 * `team` is the last to go (without it, the other team of two).
 */
export function opponentLeft(r: Room, team?: number): void {
  const battle = page.battle();
  const stayed = r.team;
  const left = team ?? (stayed === 0 ? 1 : 0);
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
export function watchedSeatLeft(r: Room, team: number): void {
  if (!r.playsInMatch(team)) return;
  r.gone.add(team);
  page.banner(teamLeftBanner(page.teamName(team)));
  if (r.stayingTeams().length >= 2) {
    page.teamLeft?.(team, false);
    return;
  }
  playerLeft(r, team);
}

/** The last player but one of the watched match left for good: the one who stayed wins (with none staying, nobody does). */
function playerLeft(r: Room, team: number): void {
  const battle = page.battle();
  const staying = r.stayingTeams();
  const winner = staying.length === 1 ? staying[0] : -1;
  setTimeout(() => {
    if (page.battle() !== battle) return;
    page.brokenEnd({ winner, left: team });
    closeRelay();
  }, LEAVE_DELAY_MS);
}
