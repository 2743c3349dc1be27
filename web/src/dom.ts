// Small helpers for the page's own elements.
import { THEMES } from './assets';

/** The element with this id (every id the page script uses exists in index.html). */
export const $ = <T extends HTMLElement = HTMLElement>(id: string): T => document.getElementById(id) as T;

/** Replaces a select's options by [value, text] pairs, selecting the given value. */
export function optionList(select: HTMLSelectElement, items: readonly (readonly [string, string])[], selected: string) {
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
  optionList(select, [...THEMES.map((t) => [t.key, t.label] as const), ['random', 'Random']], 'random');
}
