// The Settings screen, from the menu and from the pause screen: the music and effects
// volumes, the computer's difficulty, the aim guide, and a reminder of the keys and gestures.
// Shown over the screen it was opened from; a battle stays held while it is up.
import { isMuted, playSfx, setVolumes, toggleMute } from '../audio';
import { battleKind } from '../battleKinds';
import { $, optionList } from '../dom';
import { AIM_GUIDES, changeSetting, LEVELS, readAimGuide, readLevel, settings, volumeText } from '../settings';
import { state } from '../state';
import { currentScreen, show, type Screen } from './router';
import './settings.css';

function holdMatch(on: boolean): void {
  const b = state.battle;
  if (b && battleKind(b.kind).holdsOnPause) b.runner.paused = on;
}

/** Back where it was opened from: the pause screen in a battle, else the menu. */
export function leaveSettings(): void {
  show(state.battle ? 'pause' : 'menu');
}

function fill(): void {
  const s = settings();
  $<HTMLInputElement>('setMusic').value = volumeText(s.music);
  $<HTMLInputElement>('setEffects').value = volumeText(s.effects);
  optionList($<HTMLSelectElement>('setLevel'), LEVELS, s.level);
  optionList($<HTMLSelectElement>('setGuide'), AIM_GUIDES, s.aimGuide);
}

function onVolume(): void {
  const music = Number($<HTMLInputElement>('setMusic').value) / 100;
  const effects = Number($<HTMLInputElement>('setEffects').value) / 100;
  changeSetting('music', music);
  changeSetting('effects', effects);
  setVolumes(music, effects);
}

/** The menu's mute toggle shows the same flag as the battle's. */
export function refreshMenuMute(): void {
  const b = $('menuMute');
  const muted = isMuted();
  b.textContent = muted ? '🔇 Sound off' : '🔊 Sound on';
  b.setAttribute('aria-pressed', String(muted));
}

function onKey(ev: KeyboardEvent): void {
  if (currentScreen() !== 'settings' || ev.code !== 'Escape') return;
  ev.preventDefault();
  ev.stopImmediatePropagation();
  leaveSettings();
}

export const settingsScreen: Screen = {
  section: 'settings',
  overlay: true,
  holdsFocus: true,
  install() {
    for (const id of ['setMusic', 'setEffects']) $(id).addEventListener('input', onVolume);
    $('setEffects').addEventListener('change', () => playSfx('select'));
    $('setLevel').addEventListener('change', () => {
      changeSetting('level', readLevel($<HTMLSelectElement>('setLevel').value));
    });
    $('setGuide').addEventListener('change', () => {
      const guide = readAimGuide($<HTMLSelectElement>('setGuide').value);
      changeSetting('aimGuide', guide);
      state.battle?.runner.setAids(guide === 'short');
    });
    $('setBack').addEventListener('click', () => {
      playSfx('select');
      leaveSettings();
    });
    $('pauseSettings').addEventListener('click', () => {
      playSfx('select');
      show('settings');
    });
    $('menuMute').addEventListener('click', () => {
      toggleMute();
      refreshMenuMute();
      playSfx('select');
    });
    refreshMenuMute();
    window.addEventListener('keydown', onKey, { capture: true });
  },
  enter() {
    fill();
    holdMatch(true);
    $<HTMLInputElement>('setMusic').focus();
  },
  leave: () => holdMatch(false),
};
