// One screen at a time. Each screen is a section of the start page (class
// "screen", shown while it also has class "on") with optional steps run as the
// page arrives and goes: enter() after its section is shown, leave() before the
// next one is. The battle is a screen without a section; the pause and end
// screens are shown over whatever is up (a battle keeps running behind them)
// and leaving them for any other screen leaves the one beneath as well.
import { state } from '../state';

export interface Screen {
  /** The id of the section shown while this screen is up; null shows no section (the bare battlefield). */
  readonly section: string | null;
  /** Shown over the screen beneath it, which stays entered. */
  readonly overlay?: boolean;
  /** Binds the section's controls; once, when the page script starts. */
  install?(): void;
  /** Fills the section from the loaded manifest and weapon list; once, before the menu shows. */
  ready?(): void;
  enter?(): void;
  leave?(): void;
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
  for (const el of document.querySelectorAll<HTMLElement>('.screen')) el.classList.toggle('on', el.id === id);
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
    if (fresh) next.enter?.();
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
}

/** The screen on top: the overlay if one is shown, else the screen beneath. */
export function currentScreen(): string {
  return state.screen.overlay ?? state.screen.base;
}
