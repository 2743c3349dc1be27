// The in-game shell: starts and ends battles, forwards input to the engine and
// draws the overlays the engine does not paint (HUD, weapon panel, banners,
// pause and end screens).
import {
  assetUrl,
  engineModule,
  images,
  manifest,
  randomSeed,
  showScreen,
  currentScreen,
  themeOf,
  weaponList,
  type HudReport,
} from './assets';
import { isMuted, playMusic, playSfx, playVoice, toggleMute } from './audio';
import { barPercent, cellCount, timerLow, timerText, weaponLines, windWidths } from './hudText';
import { keyDownName, keyUpNames } from './keys';
import { GameRunner } from './runner';
import { session } from './session';

export interface TeamConfig {
  name: string;
  color: string;
  hue: number;
  kind: string;
  ctrl: string;
  size: number;
  hp: number;
  boss?: boolean;
  names: string[];
  ammo?: Record<string, number>;
}
export interface MatchConfig {
  seed: number;
  theme: string;
  teams: TeamConfig[];
  mines: number;
  turnTime: number;
  online?: boolean;
  story?: boolean;
  map?: Record<string, unknown>;
  placement?: boolean;
  [key: string]: unknown;
}

declare global {
  interface Window {
    __game?: GameRunner;
    __audio?: () => { state: string; decoded: number };
  }
}

const $ = <T extends HTMLElement = HTMLElement>(id: string): T => document.getElementById(id) as T;

let runner: GameRunner | null = null;
let currentCfg: MatchConfig | null = null;
let bannerTimer: ReturnType<typeof setTimeout> | undefined;
let panning = false;

export function currentRunner(): GameRunner | null {
  return runner;
}

/** The battle music: the boss track when a boss fights, else the arena's own. */
export function battleMusic(cfg: MatchConfig): string {
  if (cfg.teams.some((t) => t.boss)) return 'music_boss';
  return themeOf(cfg.theme)?.music ?? 'music_battle';
}

export function overTexts(winner: number, cfg: MatchConfig): [string, string] {
  if (winner < 0 || !cfg.teams[winner]) return ['Draw!', 'Everybody got boiled.'];
  return [cfg.teams[winner].name + ' win!', 'Tentacular victory!'];
}

export function startBattle(cfg: MatchConfig): void {
  runner?.stop();
  runner = null;
  currentCfg = cfg;
  showScreen('none');
  (document.activeElement as HTMLElement | null)?.blur?.();
  document.body.classList.add('playing');
  $('hud').hidden = false;
  $('weapons').hidden = true;
  $('touch').hidden = !window.matchMedia('(pointer: coarse)').matches;
  playMusic(battleMusic(cfg));
  if (!engineModule) throw new Error('the engine module is not loaded');
  const r = new GameRunner(
    $<HTMLCanvasElement>('game'),
    cfg,
    {
      refreshHud,
      onOver,
      showBanner,
      send: (text) => session.relay?.sendRaw(text),
      sfx: playSfx,
      voice: (name, rate, force) => void playVoice(name, rate, force),
      image: (key) => images.get(key),
    },
    { Engine: engineModule.Engine, manifestText: JSON.stringify(manifest) },
  );
  runner = r;
  r.start();
  window.__game = r;
  setTimeout(() => void playVoice('an_fight', 1, true), 200);
  buildWeaponGrid();
}

export function backToMenu(): void {
  runner?.stop();
  runner = null;
  window.__game = undefined;
  session.relay?.close();
  session.relay = null;
  document.body.classList.remove('playing');
  $('hud').hidden = true;
  $('weapons').hidden = true;
  $('touch').hidden = true;
  playMusic('music_title');
  showScreen('menu');
}

export function onOver(winner: number): void {
  playMusic('music_victory');
  if (session.mission >= 0 && session.storyOver) {
    session.storyOver(winner);
    return;
  }
  const cfg = currentCfg;
  if (!cfg) return;
  const [title, sub] = overTexts(winner, cfg);
  const buttons: [string, () => void][] = cfg.online
    ? []
    : [['Rematch', () => startBattle({ ...cfg, seed: randomSeed() })]];
  showOver(title, sub, buttons);
}

export function showOver(title: string, subtitle: string, buttons: [string, () => void][]): void {
  $('overTitle').textContent = title;
  $('overSub').textContent = subtitle;
  const row = $('overBtns');
  row.replaceChildren();
  for (const [label, action] of [...buttons, ['Main Menu', backToMenu] as [string, () => void]]) {
    const b = document.createElement('button');
    b.className = 'big';
    b.textContent = label;
    b.addEventListener('click', () => {
      playSfx('select');
      action();
    });
    row.append(b);
  }
  $('hud').hidden = true;
  $('weapons').hidden = true;
  showScreen('over');
}

export function showBanner(text: string, color = '#fff4e6'): void {
  const el = $('banner');
  el.textContent = text;
  el.style.color = color;
  el.classList.add('on');
  clearTimeout(bannerTimer);
  bannerTimer = setTimeout(() => el.classList.remove('on'), 2200);
}

function weaponIconUrl(icon: string | undefined): string {
  return icon && assetUrl(icon) ? assetUrl(icon) : '';
}

export function refreshHud(): void {
  if (!runner) return;
  const h: HudReport = runner.hud();
  const timer = $('timer');
  timer.textContent = timerText(h);
  timer.classList.toggle('low', timerLow(h));
  const name = $('turnName');
  name.textContent = h.unit;
  name.style.color = h.color;
  const [l, r] = windWidths(h.wind);
  $('windL').style.width = l + '%';
  $('windR').style.width = r + '%';
  $<HTMLImageElement>('wIcon').src = weaponIconUrl(h.weapon.icon) || assetUrl('grave');
  const [wn, wc] = weaponLines(h);
  $('wName').replaceChildren(wn, document.createElement('br'), wc);
  const teams = $('teams');
  teams.replaceChildren(
    ...h.teams.map((t) => {
      const row = document.createElement('div');
      row.className = 'team' + (t.cur ? ' cur' : '');
      const label = document.createElement('span');
      label.className = 'tname';
      label.textContent = t.name;
      const bar = document.createElement('div');
      bar.className = 'tbar';
      const fill = document.createElement('div');
      fill.style.width = barPercent(t.hp, t.max) + '%';
      fill.style.background = t.color;
      bar.append(fill);
      row.append(label, bar);
      return row;
    }),
  );
  $('muteBtn').textContent = isMuted() ? '🔇' : '🔊';
  if (!h.human) $('weapons').hidden = true;
  else if (!$('weapons').hidden) refreshWeaponCells(h);
}

export function buildWeaponGrid(): void {
  if (!runner) return;
  const h = runner.hud();
  const grid = $('wgrid');
  grid.replaceChildren(
    ...weaponList.map((w) => {
      const cell = document.createElement('button');
      cell.className = 'wcell';
      cell.dataset.id = w.id;
      const url = weaponIconUrl(w.icon);
      if (url) {
        const img = document.createElement('img');
        img.src = url;
        img.alt = '';
        cell.append(img);
      } else {
        const glyph = document.createElement('span');
        glyph.className = 'glyph';
        glyph.textContent = '💤';
        cell.append(glyph);
      }
      const label = document.createElement('span');
      label.className = 'wlabel';
      label.textContent = w.name;
      const count = document.createElement('span');
      count.className = 'wcount';
      cell.append(label, count);
      cell.addEventListener('pointerdown', (ev) => {
        ev.stopPropagation();
        ev.preventDefault();
        if (runner?.selectWeapon(w.id)) $('weapons').hidden = true;
      });
      cell.addEventListener('mouseenter', () => {
        $('wdesc').textContent = w.desc;
      });
      return cell;
    }),
  );
  refreshWeaponCells(h);
}

export function refreshWeaponCells(h: HudReport | null = runner ? runner.hud() : null): void {
  if (!h) return;
  for (const cell of $('wgrid').querySelectorAll<HTMLButtonElement>('.wcell')) {
    const id = cell.dataset.id ?? '';
    const n = h.ammo[id] ?? 0;
    cell.classList.toggle('sel', id === h.weapon.id);
    cell.disabled = n === 0;
    const count = cell.querySelector('.wcount');
    if (count) count.textContent = cellCount(n);
  }
}

export function toggleWeaponPanel(): void {
  if (!runner?.isHumanTurn()) return;
  const panel = $('weapons');
  panel.hidden = !panel.hidden;
  if (!panel.hidden) {
    buildWeaponGrid();
    playSfx('select');
  }
}

export function setPause(on: boolean): void {
  if (!runner) return;
  if (!currentCfg?.online) runner.paused = on;
  showScreen(on ? 'pause' : 'none');
}

function onKeyDown(ev: KeyboardEvent): void {
  if (!runner) return;
  if (currentScreen() === 'dialog') return;
  if ((ev.target as HTMLElement | null)?.tagName === 'INPUT') return;
  if (ev.code === 'Tab' || ev.code === 'KeyQ') {
    ev.preventDefault();
    toggleWeaponPanel();
    return;
  }
  if (ev.code === 'Escape') {
    const panel = $('weapons');
    if (!panel.hidden) panel.hidden = true;
    else setPause(currentScreen() !== 'pause');
    return;
  }
  const key = keyDownName(ev.code, ev.shiftKey);
  if (key === undefined) return;
  ev.preventDefault();
  if (!ev.repeat) runner.press(key, true);
}

function onKeyUp(ev: KeyboardEvent): void {
  if (!runner) return;
  const keys = keyUpNames(ev.code);
  if (keys.length === 0) return;
  ev.preventDefault();
  for (const k of keys) runner.press(k, false);
}

/** Binds the keyboard, pointer, wheel, touch and window listeners of the battle view once. */
export function installShell(): void {
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
  const canvas = $<HTMLCanvasElement>('game');
  canvas.addEventListener('pointerdown', (ev) => {
    if (!runner) return;
    $('weapons').hidden = true;
    if (ev.button === 1 || (ev.button === 0 && ev.shiftKey)) {
      panning = true;
      canvas.setPointerCapture?.(ev.pointerId);
      ev.preventDefault();
      return;
    }
    if (ev.button === 0) runner.pointer(ev.clientX, ev.clientY, 'down', ev.pointerType === 'touch');
  });
  canvas.addEventListener('pointermove', (ev) => {
    if (!runner) return;
    if (panning) {
      const dpr = window.devicePixelRatio || 1;
      runner.pan(ev.movementX * dpr, ev.movementY * dpr);
    } else {
      runner.pointer(ev.clientX, ev.clientY, 'move', ev.pointerType === 'touch');
    }
  });
  window.addEventListener('pointerup', (ev) => {
    if (!runner) return;
    if (panning) {
      panning = false;
      return;
    }
    runner.pointer(ev.clientX, ev.clientY, 'up', ev.pointerType === 'touch');
  });
  canvas.addEventListener('contextmenu', (ev) => {
    ev.preventDefault();
    toggleWeaponPanel();
  });
  canvas.addEventListener(
    'wheel',
    (ev) => {
      ev.preventDefault();
      runner?.zoomBy(ev.deltaY > 0 ? 0.9 : 1.1);
    },
    { passive: false },
  );
  for (const b of $('touch').querySelectorAll<HTMLButtonElement>('button[data-key]')) {
    const key = b.dataset.key ?? '';
    b.addEventListener('pointerdown', (ev) => {
      ev.preventDefault();
      runner?.press(key, true);
    });
    b.addEventListener('pointerup', () => runner?.press(key, false));
    b.addEventListener('pointerleave', () => runner?.press(key, false));
  }
  window.addEventListener('resize', () => runner?.resize());
  window.addEventListener('blur', () => runner?.clearKeys());
  $('wbtn').addEventListener('click', () => toggleWeaponPanel());
  $('muteBtn').addEventListener('click', () => {
    $('muteBtn').textContent = toggleMute() ? '🔇' : '🔊';
  });
  $('pauseBtn').addEventListener('click', () => setPause(true));
  $('resume').addEventListener('click', () => setPause(false));
  $('quit').addEventListener('click', () => backToMenu());
}
