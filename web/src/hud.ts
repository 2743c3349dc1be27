// The overlays drawn over a running battle: the HUD, the weapon panel and the
// banner. They read the current battle from the page state and do nothing
// without one.
import { assetUrl, weaponList, type HudReport } from './assets';
import { isMuted, playSfx } from './audio';
import { $ } from './dom';
import { ownTeam } from './battleKinds';
import {
  barPercent,
  cellCount,
  hasPlayerFuse,
  timerLow,
  timerText,
  turnOwner,
  weaponLines,
  windWidths,
} from './hudText';
import { state } from './state';
import { watchTurnText } from './watch';
import { hideTip } from './tips';

const runner = () => state.battle?.runner;

export function showBanner(text: string, color = '#fff4e6'): void {
  const el = $('banner');
  el.textContent = text;
  el.style.color = color;
  el.classList.add('on');
  clearTimeout(state.bannerTimer);
  state.bannerTimer = setTimeout(() => el.classList.remove('on'), 2200);
}

function weaponIconUrl(icon: string | undefined): string {
  return icon && assetUrl(icon) ? assetUrl(icon) : '';
}

export function refreshHud(): void {
  const r = runner();
  if (!r) return;
  const h: HudReport = r.hud();
  const timer = $('timer');
  timer.textContent = timerText(h);
  timer.classList.toggle('low', timerLow(h));
  const battle = state.battle;
  const own = battle ? ownTeam(battle.kind, battle.cfg) : -1;
  // Set only when it changes: the line is read out to a screen reader as the turn passes.
  const owner = $('turnOwner');
  const whose = turnOwner(h, own);
  if (owner.textContent !== whose) owner.textContent = whose;
  owner.style.color = h.color;
  const name = $('turnName');
  // A watcher has no move of its own: the turn is named by its team.
  name.textContent = battle?.kind === 'watch' ? watchTurnText(h) : h.unit;
  name.style.color = h.color;
  const [left, right] = windWidths(h.wind);
  $('windL').style.width = left + '%';
  $('windR').style.width = right + '%';
  $<HTMLImageElement>('wIcon').src = weaponIconUrl(h.weapon.icon) || assetUrl('grave');
  const [wn, wc] = weaponLines(h);
  $('wName').replaceChildren(wn, document.createElement('br'), wc);
  // Room for the mark on the player's own team: every bar a little shorter, so they still compare.
  $('teams').classList.toggle('withOwn', own >= 0);
  $('teams').replaceChildren(
    ...h.teams.map((t, i) => {
      const row = teamRow(t, i === own);
      row.className = 'team' + (t.cur ? ' cur' : '') + (i === own ? ' own' : '');
      row.querySelector<HTMLElement>('.tbar div')!.style.width = barPercent(t.hp, t.max) + '%';
      return row;
    }),
  );
  $('muteBtn').textContent = isMuted() ? '🔇' : '🔊';
  refreshFuseButtons(h);
  if (!h.human) $('weapons').hidden = true;
  else if (!$('weapons').hidden) refreshWeaponCells(h);
}

export function buildWeaponGrid(): void {
  const r = runner();
  if (!r) return;
  const h = r.hud();
  $('wgrid').replaceChildren(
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
        // A finger cannot hover: its first tap on a cell reads the weapon, a second takes it.
        if (ev.pointerType === 'touch' && !isShown(cell)) showCellDesc(cell, w);
        else chooseWeapon(w.id);
      });
      // Enter or Space on a focused cell takes it (a pointer has taken it on pressing already).
      cell.addEventListener('click', (ev) => {
        if (ev.detail === 0) chooseWeapon(w.id);
      });
      // Hover is the mouse's alone: the mouse events a browser makes up after a tap would
      // overwrite what the tap showed.
      cell.addEventListener('pointerenter', (ev) => {
        if (ev.pointerType === 'mouse') $('wdesc').textContent = w.desc;
      });
      cell.addEventListener('focus', () => showCellDesc(cell, w));
      return cell;
    }),
  );
  refreshWeaponCells(h);
}

function chooseWeapon(id: string): void {
  if (runner()?.selectWeapon(id)) $('weapons').hidden = true;
}

/** The cell whose weapon the description line reads, after a tap or the focus. */
const isShown = (cell: HTMLElement): boolean => cell.classList.contains('shown');

function showCellDesc(cell: HTMLElement, w: { name: string; desc: string }): void {
  for (const other of $('wgrid').querySelectorAll('.wcell.shown')) other.classList.remove('shown');
  cell.classList.add('shown');
  $('wdesc').textContent = `${w.name}: ${w.desc}`;
}

export function refreshWeaponCells(h: HudReport | undefined = runner()?.hud()): void {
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
  if (!runner()?.isHumanTurn()) return;
  const panel = $('weapons');
  panel.hidden = !panel.hidden;
  if (!panel.hidden) {
    hideTip(); // a tip must never lie over the cells the player is choosing from
    buildWeaponGrid();
    playSfx('select');
  }
}

/** The touch fuse buttons show while the player holds a weapon with a fuse to set; the fuse in use is lit. */
function refreshFuseButtons(h: HudReport): void {
  const row = $('fuseBtns');
  row.hidden = !(h.human && hasPlayerFuse(h.weapon.id));
  for (const b of row.querySelectorAll<HTMLButtonElement>('button[data-key]'))
    b.classList.toggle('on', b.dataset.key === String(h.fuse));
}

/** Hides the HUD, the weapon panel and the touch buttons. */
export function hideBattleOverlays(): void {
  $('hud').hidden = true;
  $('weapons').hidden = true;
  $('touch').hidden = true;
}

/**
 * One team's row of the team bars: its name, and a bar filled in the team's colour. The team of
 * this page's player (`own`) carries a small "you" mark, read out as "your team".
 */
export function teamRow(t: { name: string; color: string }, own = false): HTMLDivElement {
  const row = document.createElement('div');
  const label = document.createElement('span');
  label.className = 'tname';
  label.textContent = t.name;
  const bar = document.createElement('div');
  bar.className = 'tbar';
  const fill = document.createElement('div');
  fill.style.background = t.color;
  bar.append(fill);
  row.append(label, bar);
  if (own) row.append(ownMark());
  return row;
}

/** The mark on this player's own team: "you" to the eye, "(your team)" to a screen reader. */
function ownMark(): HTMLElement {
  const mark = document.createElement('span');
  mark.className = 'tyou';
  const seen = document.createElement('span');
  seen.textContent = 'you';
  seen.setAttribute('aria-hidden', 'true');
  const heard = document.createElement('span');
  heard.className = 'srOnly';
  heard.textContent = '(your team)';
  mark.append(seen, heard);
  mark.title = 'Your team';
  return mark;
}
