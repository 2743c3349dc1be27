// One screen at a time. Each screen is a section of the start page (class
// "screen", shown while it also has class "on") with optional steps run as the
// page arrives and goes: enter() after its section is shown, leave() before the
// next one is. The battle is a screen without a section; the pause and end
// screens are shown over whatever is up (a battle keeps running behind them)
// and leaving them for any other screen leaves the one beneath as well.
import type { Loadout, Side } from '../armory';
import type { BrokenEnd, KindName } from '../battleKinds';
import type { Line, Part } from '../campaign';
import { focusFirst, releaseFocus } from '../focus';
import type { MatchConfig } from '../matchSetup';
import type { MatchUnderWay } from '../rejoin';
import type { Replay, TimedText } from '../replay';
import { state } from '../state';

export interface Screen {
  /** The id of the section shown while this screen is up; null shows no section (the bare battlefield). */
  readonly section: string | null;
  /** Shown over the screen beneath it, which stays entered. */
  readonly overlay?: boolean;
  /** Takes the keyboard focus to its first button when it appears and keeps Tab inside itself. */
  readonly holdsFocus?: boolean;
  /** Binds the section's controls; once, when the page script starts. */
  install?(): void;
  /** Fills the section from the loaded manifest and weapon list; once, before the menu shows. */
  ready?(): void;
  enter?(): void;
  leave?(): void;
}

/**
 * What one screen asks of another. The screen that does the work hands it in here when
 * its module loads, so screens meet through the router and never import one another.
 */
export interface Shell {
  startBattle(cfg: MatchConfig, kind?: KindName): void;
  /** Feeds the match so far into the battle just started, at once. */
  takeUpMatch(texts: readonly TimedText[], seats?: readonly number[]): void;
  /** Another page's engine text for the battle's engine, with the seat that said it (-1: not known). */
  hearText(text: string, seat: number): void;
  /** The battle just taken up is played from here with these controllers (this page's team its own). */
  takeSeat(cfg: MatchConfig): void;
  /** The end screen (personal: the player's own line beside the title, "You win" or "You lose"). */
  showOver(title: string, subtitle: string, buttons: [string, () => void][], personal?: string): void;
  /** Ends an online battle short of its engine's result: the connection lost, or players gone for good. */
  brokenEnd(end: BrokenEnd): void;
  setPause(on: boolean): void;
  backToMenu(): void;
  /** Leaves the online room, if one is open. */
  closeRelay(): void;
  /** Takes this page's seat in its noted match's room back and rebuilds the match. */
  rejoinRoom(match: MatchUnderWay): void;
  /** Follows an address's invitation to a room (?room=CODE or ?watch=CODE); false when it has none. */
  joinInvited(search: string): boolean;
  openArmory(side: Side, budget: number): Promise<Loadout>;
  openEditor(returnTo: 'versus' | 'online', theme: string, style: string): void;
  refreshMapNotes(): void;
  playDialogue(id: string, part: Part, lines: readonly Line[]): Promise<void>;
  watchReplay(replay: Replay): void;
  saveReplay(replay: Replay, note: HTMLElement, signal: AbortSignal): Promise<void>;
}

const missing = (name: string) => () => {
  throw new Error(`no screen does ${name}`);
};

export const shell: Shell = {
  startBattle: missing('startBattle'),
  takeUpMatch: missing('takeUpMatch'),
  hearText: missing('hearText'),
  takeSeat: missing('takeSeat'),
  showOver: missing('showOver'),
  brokenEnd: missing('brokenEnd'),
  setPause: missing('setPause'),
  backToMenu: missing('backToMenu'),
  closeRelay: missing('closeRelay'),
  rejoinRoom: missing('rejoinRoom'),
  joinInvited: missing('joinInvited'),
  openArmory: missing('openArmory'),
  openEditor: missing('openEditor'),
  refreshMapNotes: missing('refreshMapNotes'),
  playDialogue: missing('playDialogue'),
  watchReplay: missing('watchReplay'),
  saveReplay: missing('saveReplay'),
};

/** A screen module hands in what it does for the others. */
export function provide(part: Partial<Shell>): void {
  Object.assign(shell, part);
}

const table = new Map<string, Screen>();
const NOTHING: Screen = { section: null };

export function addScreens(screens: Record<string, Screen>): void {
  for (const [name, screen] of Object.entries(screens)) table.set(name, screen);
}

export function allScreens(): Screen[] {
  return [...table.values()];
}

function screenOf(name: string | null): Screen | undefined {
  return name === null ? undefined : (table.get(name) ?? NOTHING);
}

function showSection(id: string | null): void {
  for (const el of document.querySelectorAll<HTMLElement>('.screen')) {
    if (el.id !== id) releaseFocus(el);
    el.classList.toggle('on', el.id === id);
  }
}

/** A screen that holds the focus gets it on its first button, once its section shows. */
function takeFocus(screen: Screen): void {
  if (screen.holdsFocus && screen.section) focusFirst(document.getElementById(screen.section)!);
}

/**
 * Shows the named screen and turns every other section off; a name that is no
 * screen ("none") shows no section and leaves whatever was up, a battle included.
 */
export function show(name: string): void {
  const next = screenOf(name) ?? NOTHING;
  const { base, overlay } = state.screen;
  if (overlay !== null && overlay !== name) {
    state.screen.overlay = null;
    screenOf(overlay)?.leave?.();
  }
  if (next.overlay) {
    const fresh = state.screen.overlay !== name;
    state.screen.overlay = name;
    showSection(next.section);
    if (fresh) {
      next.enter?.();
      takeFocus(next);
    }
    return;
  }
  if (base === name) {
    showSection(next.section);
    return;
  }
  state.screen.base = name;
  screenOf(base)?.leave?.();
  showSection(next.section);
  next.enter?.();
  takeFocus(next);
}

/** The screen on top: the overlay if one is shown, else the screen beneath. */
export function currentScreen(): string {
  return state.screen.overlay ?? state.screen.base;
}

/** The section of the screen on top when that screen keeps Tab inside itself, else null. */
export function focusHolder(): HTMLElement | null {
  const top = screenOf(currentScreen());
  return top?.holdsFocus && top.section ? document.getElementById(top.section) : null;
}

/** The screen on top's way back ("◀ Back", or "◀ Controls" on the rules page), if it has one: Escape presses it. */
export function backButton(): HTMLElement | undefined {
  const top = screenOf(currentScreen());
  const section = top?.section ? document.getElementById(top.section) : null;
  if (!section) return undefined;
  return [...section.querySelectorAll<HTMLElement>('button')].find(
    (b) => b.textContent?.trim().startsWith('◀ ') && b.getClientRects().length > 0,
  );
}
