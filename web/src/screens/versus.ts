// Local versus setup: two to four team rows, the match options, the map note,
// and the start of the battle (through the armory when there is a budget).
import { playSfx } from '../audio';
import { $, fillThemeSelect, optionList } from '../dom';
import {
  pickMap,
  rowLevel,
  slotStyle,
  versusTeams,
  type MatchConfig,
  type TeamConfig,
  type TeamRow,
} from '../matchSetup';
import { LEVELS, readLevel } from '../settings';
import { autoLoadout, type Loadout } from '../armory';
import { themeOf } from '../assets';
import { state } from '../state';

import { provide, shell, type Screen } from './router';

export const versusScreen: Screen = {
  section: 'versus',
  install() {
    $('addTeam').addEventListener('click', () => {
      playSfx('select');
      if (state.teamRows.length < 4) state.teamRows.push({ ctrl: 'cpu', kind: 'squid' });
      renderTeamRows();
    });
    $('vsStart').addEventListener('click', () => {
      playSfx('select');
      void startVersus();
    });
    versusValue('openEditor').addEventListener('click', () => {
      playSfx('select');
      shell.openEditor('versus', $<HTMLSelectElement>('vsTheme').value, versusValue('mapStyle').value);
    });
  },
  ready() {
    fillThemeSelect($<HTMLSelectElement>('vsTheme'));
    renderTeamRows();
  },
  // The Settings difficulty may have changed: rows without their own level follow it.
  enter() {
    for (const select of document.querySelectorAll<HTMLSelectElement>('#teamRows select[data-l]')) {
      const row = state.teamRows[Number(select.dataset.l)];
      if (row) select.value = rowLevel(row);
    }
  },
};

/** A labelled select of a team row; its data attribute names the row. */
function rowSelect(
  label: string,
  data: 'c' | 'k' | 'l',
  row: number,
  items: readonly (readonly [string, string])[],
  value: string,
  changed: (value: string) => void,
): HTMLLabelElement {
  const wrap = document.createElement('label');
  if (label) wrap.append(label + ' ');
  const select = document.createElement('select');
  select.dataset[data] = String(row);
  optionList(select, items, value);
  select.addEventListener('change', () => changed(select.value));
  wrap.append(select);
  return wrap;
}

function teamRowElement(row: TeamRow, i: number, count: number): HTMLElement {
  const style = slotStyle(i, row.kind);
  const el = document.createElement('div');
  el.className = 'teamRow';
  const swatch = document.createElement('span');
  swatch.className = 'swatch';
  swatch.style.background = style.color;
  const nameLabel = document.createElement('label');
  nameLabel.append('Team ');
  const name = document.createElement('input');
  name.className = 'teamName';
  name.value = style.name;
  name.maxLength = 24;
  nameLabel.append(name);
  const players: [string, string][] = [
    ['human', 'Human'],
    ['cpu', 'CPU'],
  ];
  const species: [string, string][] = [
    ['squid', 'Squids'],
    ['lobster', 'Lobsters'],
  ];
  // A computer team's level: the Settings difficulty until the row picks its own.
  const level = rowSelect('', 'l', i, LEVELS, rowLevel(row), (v) => {
    row.level = readLevel(v);
  });
  level.querySelector('select')?.setAttribute('aria-label', 'Computer level');
  level.classList.add('levelPick');
  level.hidden = row.ctrl !== 'cpu';
  const ctrl = rowSelect('Player', 'c', i, players, row.ctrl, (v) => {
    row.ctrl = v === 'human' ? 'human' : 'cpu';
    level.hidden = row.ctrl !== 'cpu';
  });
  const kind = rowSelect('Species', 'k', i, species, row.kind, (v) => {
    row.kind = v === 'lobster' ? 'lobster' : 'squid';
    renderTeamRows();
  });
  el.append(swatch, nameLabel, ctrl, kind, level);
  if (count > 2) {
    const remove = document.createElement('button');
    remove.className = 'remove';
    remove.textContent = '✕';
    remove.addEventListener('click', () => {
      playSfx('select');
      state.teamRows.splice(i, 1);
      renderTeamRows();
    });
    el.append(remove);
  }
  return el;
}

export function renderTeamRows(): void {
  const rows = state.teamRows;
  $('teamRows').replaceChildren(...rows.map((row, i) => teamRowElement(row, i, rows.length)));
  $<HTMLButtonElement>('addTeam').disabled = rows.length >= 4;
}

/** Shows the custom-map note with its reset link, and puts every style select on the setup's style. */
export function refreshMapNotes(): void {
  const setup = state.setup;
  for (const note of document.querySelectorAll<HTMLElement>('.mapNote')) {
    note.replaceChildren();
    if (!setup.custom) continue;
    const label = themeOf(setup.theme)?.label ?? setup.theme;
    const reset = document.createElement('a');
    reset.href = '#';
    reset.textContent = 'reset';
    reset.addEventListener('click', (ev) => {
      ev.preventDefault();
      setup.custom = false;
      setup.map.strokes = [];
      refreshMapNotes();
    });
    note.append(`Custom ${label} map ✓ `, reset);
  }
  for (const sel of document.querySelectorAll<HTMLSelectElement>('.mapStyle')) sel.value = setup.map.style;
}

function versusValue(cls: string): HTMLInputElement & HTMLSelectElement {
  return document.querySelector(`#versus .${cls}`) as HTMLInputElement & HTMLSelectElement;
}

function applyLoadout(team: TeamConfig, lo: Loadout): void {
  team.size = lo.size;
  if (lo.ammo) team.ammo = lo.ammo;
}

export async function startVersus(): Promise<void> {
  state.mission = -1;
  const size = Number($<HTMLSelectElement>('vsSize').value);
  const budget = Number(versusValue('budget').value);
  const map = pickMap($<HTMLSelectElement>('vsTheme').value, versusValue('mapStyle').value);
  const typed = [...document.querySelectorAll<HTMLInputElement>('#teamRows .teamName')].map((i) => i.value);
  const teams = versusTeams(state.teamRows, typed, size);
  if (budget > 0) {
    for (const team of teams) {
      applyLoadout(team, team.ctrl === 'cpu' ? autoLoadout(budget) : await shell.openArmory(team, budget));
    }
  }
  const cfg: MatchConfig = {
    seed: map.seed,
    theme: map.theme,
    map: { ...map.map },
    placement: versusValue('placement').checked,
    mines: 3,
    turnTime: Number($<HTMLSelectElement>('vsTime').value),
    teams,
  };
  shell.startBattle(cfg);
}

provide({ refreshMapNotes });
