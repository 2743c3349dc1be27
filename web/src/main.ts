// Boot: audio on the first gesture, the engine and the pictures in parallel
// while the loading bar fills, then the main menu.
import '@fontsource/lilita-one/latin-400.css';
import '@fontsource/nunito/600.css';
import '@fontsource/nunito/800.css';
import './style.css';
import createEngine from '@engine/korvalle_game.mjs';
import wasmUrl from '@engine/korvalle_game.wasm?url';
import { assetUrl, isDesktopHost, loadEngine, loadManifest, showScreen } from './assets';
import {
  audioState,
  decodeAll,
  initAudioSettings,
  isMuted,
  playMusic,
  playVoice,
  retryMusic,
  unlockAudio,
} from './audio';
import { fillThemeSelect, installMenus, renderTeamRows } from './menus';
import { currentRunner, installShell } from './shell';

const $ = <T extends HTMLElement = HTMLElement>(id: string): T => document.getElementById(id) as T;

let gestured = false;
let ready = false;
let titlePending = false;

function greet(): void {
  if (currentRunner()) return;
  playMusic('music_title');
  setTimeout(() => void playVoice('an_title', 1, true), 300);
}

function onGesture(): void {
  unlockAudio();
  retryMusic();
  if (gestured) return;
  gestured = true;
  // Before the manifest arrives there is nothing to play yet: greet once the menu is up.
  if (ready) greet();
  else titlePending = true;
}

for (const type of ['pointerdown', 'keydown', 'touchend']) {
  window.addEventListener(type, onGesture, { capture: true });
}
window.__audio = audioState;
if (isDesktopHost(location)) $('downloads').remove();

initAudioSettings();
$('muteBtn').textContent = isMuted() ? '🔇' : '🔊';
installShell();
installMenus();

async function boot(): Promise<void> {
  const bar = $('loadBar');
  await Promise.all([
    loadEngine(createEngine, wasmUrl),
    loadManifest((fraction) => {
      bar.style.width = fraction * 100 + '%';
    }),
  ]);

  $<HTMLImageElement>('logo').src = assetUrl('logo');
  $('backdrop').style.backgroundImage =
    `radial-gradient(ellipse at center, #1a062840 0%, #1a0628d9 100%), url("${assetUrl('title')}")`;
  $('editor').style.backgroundImage = `linear-gradient(#2a0c4acc, #1a0628dd), url("${assetUrl('editor_bg')}")`;
  fillThemeSelect($<HTMLSelectElement>('vsTheme'));
  fillThemeSelect($<HTMLSelectElement>('onTheme'));
  renderTeamRows();
  showScreen('menu');
  performance.mark('korvalle:menu');
  ready = true;
  decodeAll();
  if (titlePending) greet();
}

// A missing manifest or engine leaves the loading screen up; the console says why.
boot().catch((err: unknown) => console.warn('boot stopped:', err));
