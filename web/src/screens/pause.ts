// The pause screen over a battle. Outside online matches it holds the match
// still while it is up; online the match cannot stop, so the screen is a menu that
// says the match goes on behind it, and quitting asks first, since leaving gives the
// player's team up.
import { battleKind } from '../battleKinds';
import { $ } from '../dom';
import { focusFirst } from '../focus';
import { state } from '../state';
import { currentScreen, provide, shell, show, type Screen } from './router';

/** The pause screen's title and line: a pause that holds the match, or a menu over a match that goes on. */
export function pauseTexts(holds: boolean): { title: string; note: string } {
  return holds ? { title: 'Paused', note: '' } : { title: 'Menu', note: 'The match goes on while this is open.' };
}

function holdMatch(on: boolean): void {
  const b = state.battle;
  if (b && battleKind(b.kind).holdsOnPause) b.runner.paused = on;
}

/** Says what the screen is over this battle: a pause, or a menu while the match goes on. */
function describe(): void {
  const b = state.battle;
  const { title, note } = pauseTexts(!b || battleKind(b.kind).holdsOnPause);
  $('pauseTitle').textContent = title;
  $('pauseNote').textContent = note;
  $('pauseNote').hidden = note === '';
}

/** The question before quitting is up. */
const asking = (): boolean => !$('quitAsk').hidden;

/** Shows the question before quitting (ask), or the screen's own buttons again; the focus follows. */
function showAsk(ask: boolean): void {
  $('quitAsk').hidden = !ask;
  $('pauseBtns').hidden = ask;
  if (ask) $('quitNo').focus({ preventScroll: true });
  else focusFirst($('pause'));
}

/**
 * Quit to Menu: at once, unless leaving gives the player's team up (a match still under way,
 * not one whose end screen lies beneath); then the question first.
 */
function quit(): void {
  const b = state.battle;
  if (b && battleKind(b.kind).quitGivesUp && beneath === 'battle' && b.runner.alive) showAsk(true);
  else shell.backToMenu();
}

export const pauseScreen: Screen = {
  section: 'pause',
  overlay: true,
  holdsFocus: true,
  install() {
    $('resume').addEventListener('click', () => setPause(false));
    $('quit').addEventListener('click', quit);
    $('quitYes').addEventListener('click', () => shell.backToMenu());
    $('quitNo').addEventListener('click', () => showAsk(false));
  },
  enter: () => {
    $('quitAsk').hidden = true;
    $('pauseBtns').hidden = false;
    describe();
    holdMatch(true);
  },
  leave: () => holdMatch(false),
};

/** What the pause screen was opened over (the battle, or its end screen): resuming returns there. */
let beneath = 'battle';

/** Shows the pause screen, or leaves it; leaving while the question is up only takes the question back. */
export function setPause(on: boolean): void {
  if (!state.battle) return;
  if (!on && currentScreen() === 'pause' && asking()) {
    showAsk(false);
    return;
  }
  if (on && currentScreen() !== 'pause') beneath = currentScreen() === 'over' ? 'over' : 'battle';
  show(on ? 'pause' : beneath);
}

provide({ setPause });
