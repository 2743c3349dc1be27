// The end screen, shown over the battle, which keeps running behind it until
// the player chooses. After an online match's result it also shows the room's rematch: what
// the other players said, this player's Rematch button, and the host's button that begins
// with those who asked.
import { playSfx } from '../audio';
import { battleKind, offeredRematch, type RematchView, type RoomRematch } from '../battleKinds';
import { $ } from '../dom';
import { keepBattle } from '../recentBattles';
import type { Recorder } from '../replay';
import { state } from '../state';
import { provide, shell, show, type Screen } from './router';

/** The replay being saved from this end screen, until it is saved or the screen is left. */
let saving: AbortController | null = null;

function stopSaving(): void {
  saving?.abort();
  saving = null;
}

export const overScreen: Screen = { section: 'over', overlay: true, holdsFocus: true, leave: stopSaving };

/** Saves the battle just recorded; its button is off until the file is made. */
async function save(recording: Recorder, note: HTMLElement, button: HTMLButtonElement): Promise<void> {
  stopSaving();
  const job = new AbortController();
  saving = job;
  button.disabled = true;
  try {
    await shell.saveReplay(recording.replay(), note, job.signal);
  } catch {
    if (!job.signal.aborted) note.textContent = 'The replay could not be saved.';
  } finally {
    if (saving === job) saving = null;
    button.disabled = false;
  }
}

/** The room's rematch this end screen shows, until the next end screen. */
let offer: RoomRematch | null = null;

/**
 * The engine's own result leaves its battle running behind the end screen; an end short of it
 * (a lost connection, players gone for good) stops the battle first, and offers no rematch.
 */
function roomResult(): boolean {
  const b = state.battle;
  return !!b && b.runner.alive && battleKind(b.kind).endButtons.includes('roomRematch');
}

/** The rematch's part of the end screen, made once: its lines, then its buttons. */
function rematchPart(): { part: HTMLElement; lines: HTMLElement; agree: HTMLButtonElement; start: HTMLButtonElement } {
  let part = document.getElementById('overRematch');
  if (!part) {
    part = document.createElement('div');
    part.id = 'overRematch';
    const lines = document.createElement('div');
    lines.id = 'overRematchLines';
    lines.setAttribute('role', 'status');
    const row = document.createElement('div');
    row.className = 'row';
    const button = (id: string, press: () => void): HTMLButtonElement => {
      const b = document.createElement('button');
      b.id = id;
      b.className = 'big';
      b.addEventListener('click', () => {
        playSfx('select');
        press();
      });
      return b;
    };
    row.append(
      button('overRematchAgree', () => offer?.agree()),
      button('overRematchStart', () => offer?.startNow()),
    );
    part.append(lines, row);
    $('overBtns').before(part);
  }
  return {
    part,
    lines: $('overRematchLines'),
    agree: $<HTMLButtonElement>('overRematchAgree'),
    start: $<HTMLButtonElement>('overRematchStart'),
  };
}

/** The room's rematch as it stands: every line as text. */
function showRematch(view: RematchView): void {
  const { part, lines, agree, start } = rematchPart();
  part.hidden = false;
  lines.replaceChildren(
    ...view.lines.map((line) => {
      const p = document.createElement('p');
      p.className = 'small';
      p.textContent = line;
      return p;
    }),
  );
  agree.hidden = view.agree === null;
  agree.textContent = view.agree?.label ?? '';
  agree.disabled = !view.agree?.enabled;
  start.hidden = view.startWith === null;
  start.textContent = view.startWith ?? '';
}

/** The end screen's rematch: the room's after an online result, else none. */
function offerRematch(): void {
  offer?.close();
  offer = null;
  const room = roomResult() ? offeredRematch() : null;
  rematchPart().part.hidden = true;
  if (room?.open(showRematch)) offer = room;
}

/**
 * Shows the end screen with one button per (label, action) pair, then "Watch replay" and
 * "Save replay" for the battle just recorded, and a last "Main Menu". `personal` is the
 * player's own line beside the title ("You win"), none on a page without a team of its own.
 * After an online match's result the room's rematch shows above the buttons.
 */
export function showOver(title: string, subtitle: string, buttons: [string, () => void][], personal = ''): void {
  stopSaving();
  $('overTitle').textContent = title;
  const mine = $('overYou');
  mine.textContent = personal;
  mine.hidden = personal === '';
  $('overSub').textContent = subtitle;
  const note = $('overNote');
  note.textContent = '';
  const row = $('overBtns');
  row.replaceChildren();
  const recording = state.recording;
  // Every battle with a replay is kept as it ends, for the Replays screen's recent battles.
  if (recording) void keepBattle(recording);
  const replayButtons: [string, (b: HTMLButtonElement) => void][] = recording?.texts.length
    ? [
        ['Watch replay', () => shell.watchReplay(recording.replay())],
        ['Save replay', (b) => void save(recording, note, b)],
      ]
    : [];
  for (const [label, action] of [
    ...buttons,
    ...replayButtons,
    ['Main Menu', () => shell.backToMenu()] as [string, () => void],
  ]) {
    const b = document.createElement('button');
    b.className = 'big';
    b.textContent = label;
    b.addEventListener('click', () => {
      playSfx('select');
      action(b);
    });
    row.append(b);
  }
  offerRematch();
  $('hud').hidden = true;
  $('weapons').hidden = true;
  show('over');
}

provide({ showOver });
