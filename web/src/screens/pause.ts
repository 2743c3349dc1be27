// The pause screen over a battle. Outside online matches it holds the match
// still while it is up; online the match cannot stop, so the screen is a menu that
// says the match goes on behind it. Quitting a battle still under way that a player at
// this machine plays asks first, since leaving loses it: Enter says yes, Escape no.
import { battleKind, type KindName } from '../battleKinds';
import { $ } from '../dom';
import { focusFirst } from '../focus';
import type { MatchConfig } from '../matchSetup';
import { state, type Battle } from '../state';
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

export interface QuitQuestion {
  title: string;
  text: string;
}

/**
 * What Quit to Menu asks before leaving a battle under way: online, leaving gives the player's
 * team up while the match goes on; a battle played at this machine is lost. Nothing where no
 * player at this machine loses anything (watching, a match of computer teams only).
 */
export function quitQuestion(kind: KindName, cfg: Pick<MatchConfig, 'teams'>): QuitQuestion | null {
  const k = battleKind(kind);
  if (k.quitGivesUp)
    return { title: 'Leave the match?', text: 'Leaving gives up your team: the match goes on without it.' };
  if (k.personal && cfg.teams.some((t) => t.ctrl === 'human'))
    return { title: 'Quit this battle?', text: 'Quitting now loses the battle.' };
  return null;
}

/** The battle is still being played: its engine runs and has not decided the match. */
const underWay = (b: Battle): boolean => b.runner.alive && b.runner.hud().state !== 'over';

/** The question before quitting is up. */
const asking = (): boolean => !$('quitAsk').hidden;

/**
 * Shows the question before quitting, with the focus on Yes so that Enter confirms; or, given
 * none, the screen's own buttons again.
 */
function showAsk(question: QuitQuestion | null): void {
  $('quitAsk').hidden = !question;
  $('pauseBtns').hidden = !!question;
  if (question) {
    $('quitAskTitle').textContent = question.title;
    $('quitAskText').textContent = question.text;
    $('quitYes').focus({ preventScroll: true });
  } else focusFirst($('pause'));
}

/** Quit to Menu: the question first when leaving loses something, else at once. */
function quit(): void {
  const b = state.battle;
  const question = b && underWay(b) ? quitQuestion(b.kind, b.cfg) : null;
  if (question) showAsk(question);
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
    $('quitNo').addEventListener('click', () => showAsk(null));
    // Enter confirms; on Yes or No it presses that button, as it does any button.
    window.addEventListener('keydown', (ev) => {
      if (ev.key !== 'Enter' || ev.repeat || currentScreen() !== 'pause' || !asking()) return;
      if (document.activeElement instanceof HTMLButtonElement) return;
      ev.preventDefault();
      shell.backToMenu();
    });
  },
  enter: () => {
    $('quitAsk').hidden = true;
    $('pauseBtns').hidden = false;
    describe();
    holdMatch(true);
  },
  leave: () => holdMatch(false),
};

/**
 * Shows the pause screen, or leaves it; leaving while the question is up only takes the question
 * back. A battle whose end screen is up is not paused: its result stays in view.
 */
export function setPause(on: boolean): void {
  if (!state.battle) return;
  if (!on && currentScreen() === 'pause' && asking()) {
    showAsk(null);
    return;
  }
  if (on && currentScreen() === 'over') return;
  show(on ? 'pause' : 'battle');
}

provide({ setPause });
