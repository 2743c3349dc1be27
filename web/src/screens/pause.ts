// The pause screen over a battle. Outside online matches it holds the match
// still while it is up; online, the other player's turn goes on behind it.
import { battleKind } from '../battleKinds';
import { $ } from '../dom';
import { state } from '../state';
import { currentScreen, provide, shell, show, type Screen } from './router';

function holdMatch(on: boolean): void {
  const b = state.battle;
  if (b && battleKind(b.kind).holdsOnPause) b.runner.paused = on;
}

export const pauseScreen: Screen = {
  section: 'pause',
  overlay: true,
  holdsFocus: true,
  install() {
    $('resume').addEventListener('click', () => setPause(false));
    $('quit').addEventListener('click', () => shell.backToMenu());
  },
  enter: () => holdMatch(true),
  leave: () => holdMatch(false),
};

/** What the pause screen was opened over (the battle, or its end screen): resuming returns there. */
let beneath = 'battle';

export function setPause(on: boolean): void {
  if (!state.battle) return;
  if (on && currentScreen() !== 'pause') beneath = currentScreen() === 'over' ? 'over' : 'battle';
  show(on ? 'pause' : beneath);
}

provide({ setPause });
