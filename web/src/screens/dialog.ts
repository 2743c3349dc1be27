// The campaign's dialogue scenes: a portrait, the speaker's name, the line
// typed out while its voice clip speaks it. Space, Enter or a click on the box
// finishes a line; when the clip has ended over a fully typed line the scene
// moves on by itself a little later. Keys that drive the dialogue are kept
// from the battle, whichever screen comes next.
import { assetUrl } from '../assets';
import { playVoice, stopVoice } from '../audio';
import { lineClip, LINGER_MS, SPEAKERS, TYPE_MS, VOICE_CHECK_MS, type Line, type Part } from '../campaign';
import { $ } from '../dom';
import { provide, show, type Screen } from './router';
import './story-editor.css';

/** The line on screen: finishing it once shows it whole and stops its voice. */
let finishCurrent: (() => void) | null = null;
let skipped = false;

export const dialogScreen: Screen = {
  section: 'dialog',
  holdsFocus: true,
  install() {
    $('dlgSkip').addEventListener('click', (ev) => {
      ev.stopPropagation();
      skipped = true;
      stopVoice();
      finishCurrent?.();
    });
    document.querySelector('#dialog .dlgBox')?.addEventListener('click', () => finishCurrent?.());
    // Capture on the window, ahead of the battle's own listeners, so that the key that ends a
    // scene never reaches the battle that starts right after it.
    window.addEventListener(
      'keydown',
      (ev) => {
        if (!finishCurrent || (ev.code !== 'Space' && ev.code !== 'Enter')) return;
        ev.preventDefault();
        ev.stopImmediatePropagation();
        if (!ev.repeat) finishCurrent();
      },
      { capture: true },
    );
  },
};

export interface LineView {
  /** Shows the first n characters of the line. */
  showText(text: string): void;
}

/**
 * Types one line and waits for it to finish: a key or click (through the
 * returned finish), or the voice: once the clip has ended, a check 50 ms later
 * that finds the text complete finishes the line 900 ms after that check. A
 * clip that could not play, or ended while the text was still typing, leaves
 * the line waiting for the player.
 */
export function typeLine(
  text: string,
  view: LineView,
  voice: Promise<boolean | void> | undefined,
): { finish: () => void; done: Promise<void> } {
  const chars = [...text];
  let shown = 0;
  let over = false;
  let resolveDone!: () => void;
  const done = new Promise<void>((r) => (resolveDone = r));
  view.showText('');
  const typing = setInterval(() => {
    shown++;
    view.showText(chars.slice(0, shown).join(''));
    if (shown >= chars.length) clearInterval(typing);
  }, TYPE_MS);
  let later: ReturnType<typeof setTimeout> | undefined;
  const finish = (): void => {
    if (over) return;
    over = true;
    clearInterval(typing);
    clearTimeout(later);
    view.showText(text);
    stopVoice();
    resolveDone();
  };
  void voice?.then((played) => {
    if (over || played === false) return;
    later = setTimeout(() => {
      if (!over && shown >= chars.length) later = setTimeout(finish, LINGER_MS);
    }, VOICE_CHECK_MS);
  });
  return { finish, done };
}

function setSpeaker(key: string): void {
  const speaker = SPEAKERS[key];
  const portrait = $<HTMLImageElement>('dlgPortrait');
  portrait.src = assetUrl(speaker?.portrait ?? '');
  // Restart the entry animation for every line.
  portrait.classList.remove('enter');
  void portrait.offsetWidth;
  portrait.classList.add('enter');
  portrait.dataset.speaker = key;
  $('dlgName').textContent = speaker?.name ?? key;
}

/** Plays a scene line by line; resolves when the last line is finished or the scene skipped. */
export async function playDialogue(id: string, part: Part, lines: readonly Line[]): Promise<void> {
  skipped = false;
  // The focus goes to Skip; Space and Enter still finish the line, caught ahead of the button.
  show('dialog');
  const textEl = $('dlgText');
  const view: LineView = { showText: (t) => void (textEl.textContent = t) };
  for (let k = 0; k < lines.length && !skipped; k++) {
    setSpeaker(lines[k].speaker);
    const voice = playVoice(lineClip(id, part, k), 1, true);
    const line = typeLine(lines[k].text, view, voice);
    finishCurrent = line.finish;
    await line.done;
    finishCurrent = null;
  }
}

provide({ playDialogue });
