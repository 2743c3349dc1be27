// First-battle tips: three short lines at the moments they matter, each shown once and
// remembered in storage: the first turn (walk, aim and fire), the first shot fired (retreat),
// and the first time the current is strong.
import type { HudReport } from './assets';
import { markTipSeen, tipsSeen } from './settings';

export type TipId = 'turn' | 'retreat' | 'current';

export const TIPS: Record<TipId, string> = {
  turn: 'Your turn! Crawl with A / D, aim with W / S or the mouse, then hold Fire (click or Enter) and let go to shoot.',
  retreat: 'Shot away! You have 3 seconds to crawl clear before your turn ends.',
  current: 'Strong current! It pushes torpedoes, jellies and bubbles: aim into it.',
};

/** A current at least this strong (of at most 1.2 either way) earns its tip. */
export const STRONG_CURRENT = 0.7;

/**
 * Follows the HUD reports of one battle and says which tip is due, at most one at a time and
 * one a turn (the retreat tip aside, which answers the shot): a strong current on the very first
 * turn waits for a later turn, so the first-turn tip stays up long enough to be read.
 */
export class TipWatch {
  private wasHumanTurn = false;
  private wasState = '';
  private tippedThisTurn = false;
  constructor(private readonly seen: Set<string>) {}

  next(h: Pick<HudReport, 'human' | 'state' | 'wind'>): TipId | null {
    const fired = this.wasHumanTurn && h.state === 'retreat';
    if (h.state === 'turn' && (this.wasState !== 'turn' || h.human !== this.wasHumanTurn)) this.tippedThisTurn = false;
    this.wasHumanTurn = h.human;
    this.wasState = h.state;
    const due: TipId | null = fired
      ? 'retreat'
      : h.human && !this.seen.has('turn')
        ? 'turn'
        : h.human && !this.tippedThisTurn && Math.abs(h.wind) >= STRONG_CURRENT
          ? 'current'
          : null;
    if (due === null || this.seen.has(due)) return null;
    this.seen.add(due);
    this.tippedThisTurn = true;
    return due;
  }
}

let watch: TipWatch | null = null;
let hideTimer: ReturnType<typeof setTimeout> | undefined;

function tipBox(): HTMLElement {
  let box = document.getElementById('tip');
  if (!box) {
    box = document.createElement('div');
    box.id = 'tip';
    box.className = 'tip';
    box.setAttribute('role', 'status');
    box.hidden = true;
    box.addEventListener('click', hideTip);
    document.body.append(box);
  }
  return box;
}

export function hideTip(): void {
  clearTimeout(hideTimer);
  const box = document.getElementById('tip');
  if (box) box.hidden = true;
}

/** A new battle: tips only in local battles with a player here, and only those not yet seen. */
export function startTips(local: boolean): void {
  hideTip();
  const seen = tipsSeen();
  watch = local && seen.size < Object.keys(TIPS).length ? new TipWatch(seen) : null;
}

/** After each HUD refresh: shows a tip that has become due. */
export function watchTips(h: HudReport): void {
  const id = watch?.next(h);
  if (!id) return;
  markTipSeen(id);
  const box = tipBox();
  box.textContent = TIPS[id];
  box.dataset.tip = id;
  box.hidden = false;
  clearTimeout(hideTimer);
  hideTimer = setTimeout(hideTip, 7000);
}
