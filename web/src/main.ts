// Boot: audio on the first gesture, the engine and the pictures in parallel
// while the loading bar fills, then the main menu.
import '@fontsource/lilita-one/latin-400.css';
import '@fontsource/nunito/600.css';
import '@fontsource/nunito/800.css';
import './style.css';
import createEngine from '@engine/korvalle_game.mjs';
import wasmUrl from '@engine/korvalle_game.wasm?url';
import { loadEngine, loadManifest } from './assets';
import {
  audioState,
  decodeAll,
  initAudioSettings,
  playMusic,
  playVoice,
  retryMusic,
  setVolumes,
  unlockAudio,
} from './audio';
import { installScreens, offerRejoin, screensReady, show } from './screens';
import { showProgress } from './screens/loading';
import { loadSettings } from './settings';
import { engineFigures, state } from './state';

function greet(): void {
  if (state.battle) return;
  playMusic('music_title');
  setTimeout(() => void playVoice('an_title', 1, true), 300);
}

function onGesture(): void {
  unlockAudio();
  retryMusic();
  if (state.gestured) return;
  state.gestured = true;
  // Before the manifest arrives there is nothing to play yet: greet once the menu is up.
  if (state.ready) greet();
  else state.greetPending = true;
}

for (const type of ['pointerdown', 'keydown', 'touchend']) {
  window.addEventListener(type, onGesture, { capture: true });
}
window.__audio = audioState;
window.__engines = engineFigures;

initAudioSettings();
const chosen = loadSettings();
setVolumes(chosen.music, chosen.effects);
installScreens();

async function boot(): Promise<void> {
  await Promise.all([loadEngine(createEngine, wasmUrl), loadManifest(showProgress)]);
  screensReady();
  show('menu');
  performance.mark('korvalle:menu');
  // A match this page was playing when it was reloaded is offered first; otherwise an
  // invitation (?room=CODE) goes straight into that room as the guest.
  offerRejoin(location.search);
  state.ready = true;
  decodeAll();
  if (state.greetPending) greet();
}

// A missing manifest or engine leaves the loading screen up; the console says why.
boot().catch((err: unknown) => console.warn('boot stopped:', err));
