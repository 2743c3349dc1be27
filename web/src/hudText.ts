// What the HUD shows, worked out from the engine's report.
import type { HudReport } from './assets';

export function timerText(h: Pick<HudReport, 'state' | 'timer'>): string {
  if (h.state === 'turn' || h.state === 'retreat') return String(h.timer);
  if (h.state === 'place') return '📍';
  return '…';
}

export function timerLow(h: Pick<HudReport, 'state' | 'timer'>): boolean {
  return h.state === 'turn' && h.timer <= 5;
}

/** Widths in percent of the left and right halves of the current gauge. */
export function windWidths(wind: number): [number, number] {
  return [wind < 0 ? -wind * 50 : 0, wind > 0 ? wind * 50 : 0];
}

export function countText(n: number): string {
  return n < 0 ? '∞' : '×' + n;
}

/** The weapons whose fuse the player sets (keys 1–5, or the touch fuse buttons). */
const PLAYER_FUSE: ReadonlySet<string> = new Set(['urchin']);

export const hasPlayerFuse = (id: string): boolean => PLAYER_FUSE.has(id);

/** The two lines of the weapon button: the name, then the count (and the urchin's fuse). */
export function weaponLines(h: Pick<HudReport, 'weapon' | 'ammo' | 'fuse'>): [string, string] {
  const n = h.ammo[h.weapon.id] ?? 0;
  let second = countText(n);
  if (hasPlayerFuse(h.weapon.id)) second += ' · fuse ' + h.fuse + 's';
  return [h.weapon.name, second];
}

export function barPercent(hp: number, max: number): number {
  return max > 0 ? (hp / max) * 100 : 0;
}

/** The count in a weapon cell's corner: nothing for unlimited. */
export function cellCount(n: number): string {
  return n >= 0 ? '×' + n : '';
}

/** The unit named by the engine's turn banner ("Squidney (Opponent): your move"), else null. */
export function turnUnit(text: string): string | null {
  const m = /^(.*?)(?: \((?:Opponent|CPU)\))?: your move$/.exec(text);
  return m ? m[1] : null;
}

/**
 * Whose turn it is, from this page's side: "Your turn" when the team of `own` (this page's
 * player's team, -1 for none) is the current one, else "{team}'s turn". Nothing before the first
 * turn and after the end.
 */
export function turnOwner(h: Pick<HudReport, 'state' | 'teams'>, own: number): string {
  if (h.state === 'wait' || h.state === 'over') return '';
  const cur = h.teams.findIndex((t) => t.cur);
  if (cur < 0) return '';
  return cur === own ? 'Your turn' : `${h.teams[cur].name}'s turn`;
}
