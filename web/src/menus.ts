// The main menu, the screen buttons, and the local versus setup with its team rows.
import { randomSeed, resolveTheme, showScreen, themeOf, THEMES } from './assets';
import { autoLoadout, openArmory, type Loadout } from './armory';
import { playSfx } from './audio';
import { session } from './session';
import { startBattle, type MatchConfig, type TeamConfig } from './shell';

export interface PaletteEntry {
  name: string;
  color: string;
  hue: number;
}

export const PALETTE: readonly PaletteEntry[] = [
  { name: 'Pink Ink', color: '#ff5fb0', hue: 0 },
  { name: 'Blue Bloods', color: '#5fb4ff', hue: 240 },
  { name: 'Kelp Gang', color: '#6ee07a', hue: 140 },
  { name: 'Sunset Suckers', color: '#ffb347', hue: 60 },
];
export const LOBSTER_STYLE: PaletteEntry = { name: "Clawsworth's Army", color: '#ff5a3c', hue: 0 };

export const SQUID_NAMES: readonly string[] = [
  'Inky',
  'Sepia',
  'Loligo',
  'Tako',
  'Ink Floyd',
  'Squidney',
  'Kraken Kev',
  'Tentacle Tim',
  'Cuttle Bob',
  'Mantle Mo',
  'Siphon Sue',
  'Beaky',
  'Chromy',
  'Blotto',
  'Suckers',
  'Jet',
];
export const LOBSTER_NAMES: readonly string[] = [
  'Pinchy',
  'Snips',
  'Clawdia',
  'Shelldon',
  'Crusty',
  'Bisque',
  'Thermidor',
  'Rocky',
  'Molty',
  'Snapper',
];

export function shuffle<T>(list: readonly T[], rand: () => number = Math.random): T[] {
  return list
    .map((item) => ({ item, key: rand() }))
    .sort((a, b) => a.key - b.key)
    .map((x) => x.item);
}

export interface TeamRow {
  ctrl: 'human' | 'cpu';
  kind: 'squid' | 'lobster';
}

export const teamRows: TeamRow[] = [
  { ctrl: 'human', kind: 'squid' },
  { ctrl: 'cpu', kind: 'squid' },
];

/** The style a team slot wears: the lobster style for lobsters, else the palette entry. */
export function slotStyle(slot: number, kind: string): PaletteEntry {
  return kind === 'lobster' ? LOBSTER_STYLE : PALETTE[slot];
}

// The map choice shared with the map editor.
export interface MapSettings {
  style: string;
  rough: number;
  caves: number;
  platforms: number;
  water: number;
  strokes: number[][];
}
export interface MapSetup {
  seed: number;
  theme: string;
  custom: boolean;
  map: MapSettings;
}

export const mapSetup: MapSetup = {
  seed: randomSeed(),
  theme: 'random',
  custom: false,
  map: { style: 'classic', rough: 0.5, caves: 0.5, platforms: 0.35, water: 0, strokes: [] },
};

export interface MapChoice {
  seed: number;
  theme: string;
  map: MapSettings;
}

/** The map of the next match: the accepted custom map, or a fresh one in the chosen arena and style. */
export function pickMap(
  theme: string,
  style: string,
  setup: MapSetup = mapSetup,
  rand: () => number = Math.random,
): MapChoice {
  if (setup.custom) {
    return {
      seed: setup.seed,
      theme: setup.theme,
      map: { ...setup.map, strokes: setup.map.strokes.map((s) => [...s]) },
    };
  }
  return { seed: randomSeed(rand), theme: resolveTheme(theme, rand), map: { ...setup.map, style, strokes: [] } };
}

/** Team configurations from the rows, before any shopping. */
export function buildTeams(
  rows: readonly TeamRow[],
  typedNames: readonly string[],
  size: number,
  squids: readonly string[],
  lobsters: readonly string[],
): TeamConfig[] {
  return rows.map((row, i) => {
    const style = slotStyle(i, row.kind);
    const pool = row.kind === 'lobster' ? lobsters : squids;
    const typed = (typedNames[i] ?? '').trim();
    return {
      name: typed !== '' ? typed : PALETTE[i].name,
      color: style.color,
      hue: style.hue,
      kind: row.kind,
      ctrl: row.ctrl,
      size,
      hp: 100,
      names: [...pool.slice(i * 4, i * 4 + 8), ...squids],
    };
  });
}

function applyLoadout(team: TeamConfig, lo: Loadout): void {
  team.size = lo.size;
  if (lo.ammo) team.ammo = lo.ammo;
}

const $ = <T extends HTMLElement = HTMLElement>(id: string): T => document.getElementById(id) as T;

function optionList(select: HTMLSelectElement, items: [string, string][], selected: string): void {
  select.replaceChildren(
    ...items.map(([value, text]) => {
      const o = document.createElement('option');
      o.value = value;
      o.textContent = text;
      o.selected = value === selected;
      return o;
    }),
  );
}

/** The arena selectors: the eight arenas in table order, then "Random" (selected). */
export function fillThemeSelect(select: HTMLSelectElement): void {
  optionList(select, [...THEMES.map((t): [string, string] => [t.key, t.label]), ['random', 'Random']], 'random');
}

export function renderTeamRows(): void {
  const box = $('teamRows');
  box.replaceChildren(
    ...teamRows.map((row, i) => {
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
      const ctrlLabel = document.createElement('label');
      ctrlLabel.append('Player ');
      const ctrl = document.createElement('select');
      ctrl.dataset.c = String(i);
      optionList(
        ctrl,
        [
          ['human', 'Human'],
          ['cpu', 'CPU'],
        ],
        row.ctrl,
      );
      ctrl.addEventListener('change', () => {
        row.ctrl = ctrl.value === 'human' ? 'human' : 'cpu';
      });
      ctrlLabel.append(ctrl);
      const kindLabel = document.createElement('label');
      kindLabel.append('Species ');
      const kind = document.createElement('select');
      kind.dataset.k = String(i);
      optionList(
        kind,
        [
          ['squid', 'Squids'],
          ['lobster', 'Lobsters'],
        ],
        row.kind,
      );
      kind.addEventListener('change', () => {
        row.kind = kind.value === 'lobster' ? 'lobster' : 'squid';
        renderTeamRows();
      });
      kindLabel.append(kind);
      el.append(swatch, nameLabel, ctrlLabel, kindLabel);
      if (teamRows.length > 2) {
        const remove = document.createElement('button');
        remove.className = 'remove';
        remove.textContent = '✕';
        remove.addEventListener('click', () => {
          playSfx('select');
          teamRows.splice(i, 1);
          renderTeamRows();
        });
        el.append(remove);
      }
      return el;
    }),
  );
  $<HTMLButtonElement>('addTeam').disabled = teamRows.length >= 4;
}

/** Shows the custom-map note with its reset link, and puts every style select on the setup's style. */
export function refreshMapNotes(): void {
  for (const note of document.querySelectorAll<HTMLElement>('.mapNote')) {
    note.replaceChildren();
    if (!mapSetup.custom) continue;
    const label = themeOf(mapSetup.theme)?.label ?? mapSetup.theme;
    const reset = document.createElement('a');
    reset.href = '#';
    reset.textContent = 'reset';
    reset.addEventListener('click', (ev) => {
      ev.preventDefault();
      mapSetup.custom = false;
      mapSetup.map.strokes = [];
      refreshMapNotes();
    });
    note.append(`Custom ${label} map ✓ `, reset);
  }
  for (const sel of document.querySelectorAll<HTMLSelectElement>('.mapStyle')) sel.value = mapSetup.map.style;
}

function versusValue(cls: string): HTMLInputElement & HTMLSelectElement {
  return document.querySelector(`#versus .${cls}`) as HTMLInputElement & HTMLSelectElement;
}

export async function startVersus(): Promise<void> {
  session.mission = -1;
  const size = Number($<HTMLSelectElement>('vsSize').value);
  const budget = Number(versusValue('budget').value);
  const map = pickMap($<HTMLSelectElement>('vsTheme').value, versusValue('mapStyle').value);
  const squids = shuffle(SQUID_NAMES);
  const lobsters = shuffle(LOBSTER_NAMES);
  const typed = [...document.querySelectorAll<HTMLInputElement>('#teamRows .teamName')].map((i) => i.value);
  const teams = buildTeams(teamRows, typed, size, squids, lobsters);
  if (budget > 0) {
    for (const team of teams) {
      applyLoadout(team, team.ctrl === 'cpu' ? autoLoadout(budget) : await openArmory(team, budget));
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
  startBattle(cfg);
}

export function installMenus(): void {
  for (const el of document.querySelectorAll<HTMLElement>('[data-go]')) {
    el.addEventListener('click', () => {
      playSfx('select');
      if (el.id === 'onBack') {
        session.relay?.close();
        session.relay = null;
      }
      showScreen(el.dataset.go ?? 'none');
    });
  }
  $('addTeam').addEventListener('click', () => {
    playSfx('select');
    if (teamRows.length < 4) teamRows.push({ ctrl: 'cpu', kind: 'squid' });
    renderTeamRows();
  });
  $('vsStart').addEventListener('click', () => {
    playSfx('select');
    void startVersus();
  });
}
