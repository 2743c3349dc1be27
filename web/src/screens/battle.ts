// The battle: every mode's battle starts here, and it lasts until the page
// leaves it. Leaving stops the runner and frees its engine, whichever way the
// page goes: back to the menu, into a rematch or the next mission, or show('none')
// to stop it in place (its last frame stays on the canvas behind the next screen).
// Keyboard, pointer, wheel and touch input is forwarded to the running battle.
import { battleMusic, engineModule, images, manifest, randomSeed } from '../assets';
import {
  battleKind,
  BROKEN_ENDS,
  departureTexts,
  endCampaignBattle,
  kindOfConfig,
  ownTeam,
  personalResult,
  resultTexts,
  type BrokenEnd,
  type KindName,
} from '../battleKinds';
import { isMuted, playMusic, playSfx, playVoice, toggleMute } from '../audio';
import { $ } from '../dom';
import { buildWeaponGrid, hideBattleOverlays, refreshHud, showBanner, toggleWeaponPanel } from '../hud';
import { keyDownName, keyUpNames } from '../keys';
import type { MatchConfig } from '../matchSetup';
import { forgetMatch } from '../rejoin';
import { forgetRoomAddress } from '../relayLink';
import { Recorder, type TimedText } from '../replay';
import { GameRunner } from '../runner';
import { settings } from '../settings';
import { hideTip, startTips, watchTips } from '../tips';
import { state } from '../state';
import { Fingers } from '../touchGestures';
import { turnUnit } from '../hudText';
import { catchUpTexts } from '../watch';
import { currentScreen, provide, shell, show, type Screen } from './router';

const runner = () => state.battle?.runner;

/** Fingers on the battlefield: one aims and places, two pinch to zoom and pan. */
const fingers = new Fingers({
  pointer: (x, y, kind) => runner()?.pointer(x, y, kind, true),
  zoomBy: (factor) => runner()?.zoomBy(factor),
  pan: (dx, dy) => {
    const dpr = window.devicePixelRatio || 1;
    runner()?.pan(dx * dpr, dy * dpr);
  },
});

export { battleMusic };

/** The end screen's title and line after a result. */
export const overTexts = resultTexts;

/**
 * Starts a battle of the given kind (by default online or local versus, as the
 * configuration says); the kind's record decides what its end brings.
 */
export function startBattle(cfg: MatchConfig, kind: KindName = kindOfConfig(cfg)): void {
  show('none');
  (document.activeElement as HTMLElement | null)?.blur?.();
  document.body.classList.add('playing');
  $('hud').hidden = false;
  $('weapons').hidden = true;
  $('touch').hidden = !window.matchMedia('(pointer: coarse)').matches;
  playMusic(battleMusic(cfg));
  if (!engineModule) throw new Error('the engine module is not loaded');
  // Every battle is recorded, so its end screen can show it again or save it.
  const recorder = new Recorder(cfg);
  state.recording = recorder;
  // A text the engine says is this page's seat's, online; offline no seat is known. One it
  // heard is the seat's whose text it was given (hearText).
  const ownSeat = (): number => (cfg.online ? (state.resume?.seat ?? -1) : -1);
  const r: GameRunner = new GameRunner(
    $<HTMLCanvasElement>('game'),
    { ...cfg, record: true },
    {
      refreshHud: () => {
        refreshHud();
        if (runner() === r) watchTips(r.hud());
      },
      // An end reported by a battle the page has already left is not shown.
      onOver: (winner) => {
        if (runner() === r) onOver(winner);
      },
      showBanner: (text, color) => {
        if (!quiet) battleBanner(kind, text, color);
      },
      send: (text) => sendToRoom(kind, text),
      sfx: (name, intensity) => {
        if (!quiet) playSfx(name, intensity);
      },
      voice: (name, rate, force) => {
        if (!quiet) void playVoice(name, rate, force);
      },
      image: (key) => images.get(key),
      record: (text, tick, heard) => {
        if (!quiet) recorder.add(text, tick, heard ? speaker : ownSeat());
      },
    },
    { Engine: engineModule.Engine, manifestText: JSON.stringify(manifest) },
  );
  state.battle = { runner: r, cfg, kind };
  window.__game = r;
  r.setAids(settings().aimGuide === 'short');
  startTips(battleKind(kind).tips && cfg.teams.some((t) => t.ctrl === 'human'));
  show('battle');
  r.start();
  setTimeout(() => void playVoice('an_fight', 1, true), 200);
  buildWeaponGrid();
}

/** While a match is taken up at once, its sounds and banners are not played. */
let quiet = false;

/**
 * Takes the match so far into the battle just started: fed at once, quietly (as a replay
 * seeks), without the turn streams a later snapshot overrides, and kept whole in its
 * recording ahead of what comes next.
 */
export function takeUpMatch(texts: readonly TimedText[], seats?: readonly number[]): void {
  const b = state.battle;
  if (!b) return;
  quiet = true;
  try {
    for (const [, text] of catchUpTexts(texts)) b.runner.onNet(text);
  } finally {
    quiet = false;
  }
  state.recording?.takeUp(texts, seats);
}

/** The seat whose text the engine is hearing, while it hears one; -1 otherwise. */
let speaker = -1;

/** Another page's engine text for this battle's engine, with the seat that said it (-1: not known). */
export function hearText(text: string, seat: number): void {
  const b = state.battle;
  if (!b) return;
  speaker = seat;
  try {
    b.runner.onNet(text);
  } finally {
    speaker = -1;
  }
}

/**
 * The battle just taken up becomes this page's to play: each team's controller as `cfg`
 * says (its own team "human" again), from where the match so far left it.
 */
export function takeSeat(cfg: MatchConfig): void {
  const b = state.battle;
  if (!b) return;
  cfg.teams.forEach((team, i) => b.runner.setCtrl(i, team.ctrl));
  b.cfg = cfg;
  b.runner.cfg = { ...cfg, record: true };
  // Where the match stands as the page takes its seat back, before the engine runs on from there.
  performance.mark('korvalle:seat', { detail: b.runner.e.debug() });
}

/**
 * A watcher's turn banner names the team whose unit moves ("Host Squad: Squidney"): the
 * engine calls every team the watcher's opponent. The engine tells the banner once the turn
 * is under way, so its report already names the team.
 */
function battleBanner(kind: KindName, text: string, color?: string): void {
  const unit = kind === 'watch' ? turnUnit(text) : null;
  const r = runner();
  if (unit === null || !r?.alive) {
    showBanner(text, color);
    return;
  }
  const team = r.hud().teams.find((t) => t.cur)?.name;
  showBanner(team ? `${team}: ${unit}` : unit, color);
}

function endBattle(): void {
  fingers.reset();
  const b = state.battle;
  state.battle = null;
  window.__game = undefined;
  b?.runner.stop();
  hideBattleOverlays();
  hideTip();
}

export const battleScreen: Screen = { section: null, install: bindInput, leave: endBattle };

provide({ startBattle, takeUpMatch, takeSeat, hearText, brokenEnd });

/** An engine's text for the other page: kept for a resend when the battle has a room's link. */
function sendToRoom(kind: KindName, text: string): void {
  if (!battleKind(kind).linked) return;
  if (state.resume) state.resume.say(text);
  else state.relay?.sendRaw(text);
}

export function onOver(winner: number): void {
  playMusic('music_victory');
  const battle = state.battle;
  if (!battle) return;
  const kind = battleKind(battle.kind);
  if (kind.ending === 'campaign') {
    endCampaignBattle(winner);
    return;
  }
  // A match played to its end is no match to rejoin, and its room's address invites to nothing.
  if (kind.linked) {
    forgetMatch();
    forgetRoomAddress();
  }
  const cfg = battle.cfg;
  const [title, sub] = resultTexts(winner, cfg);
  const buttons: [string, () => void][] = kind.endButtons.includes('rematch')
    ? [['Rematch', () => startBattle({ ...cfg, seed: randomSeed() }, battle.kind)]]
    : [];
  shell.showOver(title, sub, buttons, personalResult(winner, ownTeam(battle.kind, cfg), cfg));
}

/**
 * An online battle ends short of its engine's result, and stops. A lost connection has no
 * result. When players left for good, the one who stayed wins: its end screen says so as a win
 * would, and the recording keeps the outcome for the replay. A match the engine has already
 * decided keeps the engine's result, which its end screen shows as usual.
 */
export function brokenEnd(end: BrokenEnd): void {
  const battle = state.battle;
  if (!battle) return;
  if (end === 'connectionLost') {
    battle.runner.stop();
    shell.showOver(BROKEN_ENDS.connectionLost.title, BROKEN_ENDS.connectionLost.sub, []);
    return;
  }
  if (battle.runner.alive && battle.runner.hud().state === 'over') return;
  battle.runner.stop();
  state.recording?.depart(end);
  const [title, sub] = departureTexts(end, battle.cfg);
  if (battle.cfg.teams[end.winner]) playMusic('music_victory');
  shell.showOver(title, sub, [], personalResult(end.winner, ownTeam(battle.kind, battle.cfg), battle.cfg));
}

// Input ----------------------------------------------------------------------

/**
 * Keys while a screen lies over the battle belong to that screen (its buttons take Tab,
 * Enter and Space); only Escape is the battle's: it resumes from the pause screen (or takes
 * its question back). On the end screen it does nothing: the result stays up.
 */
function overlayKey(ev: KeyboardEvent): void {
  if (ev.code === 'Escape' && currentScreen() === 'pause') shell.setPause(false);
}

function onKeyDown(ev: KeyboardEvent): void {
  const r = runner();
  if (!r) return;
  // The dialogue and Settings take their own keys.
  if (currentScreen() === 'dialog' || currentScreen() === 'settings') return;
  if (currentScreen() !== 'battle') {
    overlayKey(ev);
    return;
  }
  if ((ev.target as HTMLElement | null)?.tagName === 'INPUT') return;
  if (ev.code === 'Tab' || ev.code === 'KeyQ') {
    ev.preventDefault();
    toggleWeaponPanel();
    return;
  }
  if (ev.code === 'Escape') {
    const panel = $('weapons');
    if (!panel.hidden) panel.hidden = true;
    else shell.setPause(true);
    return;
  }
  const key = keyDownName(ev.code, ev.shiftKey);
  if (key === undefined) return;
  ev.preventDefault();
  if (!ev.repeat) r.press(key, true);
}

function onKeyUp(ev: KeyboardEvent): void {
  const r = runner();
  if (!r) return;
  const keys = keyUpNames(ev.code);
  if (keys.length === 0) return;
  ev.preventDefault();
  for (const k of keys) r.press(k, false);
}

/** Binds the keyboard, pointer, wheel, touch and window listeners of the battle view once. */
function bindInput(): void {
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
  const canvas = $<HTMLCanvasElement>('game');
  canvas.addEventListener('pointerdown', (ev) => {
    const r = runner();
    if (!r) return;
    $('weapons').hidden = true;
    if (ev.pointerType === 'touch') {
      fingers.press(ev.pointerId, ev.clientX, ev.clientY);
      return;
    }
    if (ev.button === 1 || (ev.button === 0 && ev.shiftKey)) {
      state.panning = true;
      canvas.setPointerCapture?.(ev.pointerId);
      ev.preventDefault();
      return;
    }
    if (ev.button === 0) r.pointer(ev.clientX, ev.clientY, 'down', ev.pointerType === 'touch');
  });
  canvas.addEventListener('pointermove', (ev) => {
    const r = runner();
    if (!r) return;
    if (ev.pointerType === 'touch') {
      fingers.move(ev.pointerId, ev.clientX, ev.clientY);
      return;
    }
    if (state.panning) {
      const dpr = window.devicePixelRatio || 1;
      r.pan(ev.movementX * dpr, ev.movementY * dpr);
    } else {
      r.pointer(ev.clientX, ev.clientY, 'move', ev.pointerType === 'touch');
    }
  });
  window.addEventListener('pointerup', (ev) => {
    const r = runner();
    if (!r) return;
    if (ev.pointerType === 'touch') {
      fingers.lift(ev.pointerId, ev.clientX, ev.clientY);
      return;
    }
    if (state.panning) {
      state.panning = false;
      return;
    }
    r.pointer(ev.clientX, ev.clientY, 'up', ev.pointerType === 'touch');
  });
  window.addEventListener('pointercancel', (ev) => {
    if (ev.pointerType === 'touch') fingers.lift(ev.pointerId, ev.clientX, ev.clientY);
  });
  canvas.addEventListener('contextmenu', (ev) => {
    ev.preventDefault();
    toggleWeaponPanel();
  });
  canvas.addEventListener(
    'wheel',
    (ev) => {
      ev.preventDefault();
      runner()?.zoomBy(ev.deltaY > 0 ? 0.9 : 1.1);
    },
    { passive: false },
  );
  for (const b of $('touch').querySelectorAll<HTMLButtonElement>('button[data-key]')) {
    const key = b.dataset.key ?? '';
    // The engine says nothing when the fuse changes: the HUD shows the new one at once.
    const after = b.closest('#fuseBtns') ? refreshHud : () => undefined;
    b.addEventListener('pointerdown', (ev) => {
      ev.preventDefault();
      runner()?.press(key, true);
      after();
    });
    b.addEventListener('pointerup', () => runner()?.press(key, false));
    b.addEventListener('pointerleave', () => runner()?.press(key, false));
  }
  window.addEventListener('resize', () => runner()?.resize());
  window.addEventListener('blur', () => runner()?.clearKeys());
  $('wbtn').addEventListener('click', () => toggleWeaponPanel());
  $('muteBtn').textContent = isMuted() ? '🔇' : '🔊';
  $('muteBtn').addEventListener('click', () => {
    $('muteBtn').textContent = toggleMute() ? '🔇' : '🔊';
  });
  $('pauseBtn').addEventListener('click', () => shell.setPause(true));
}
