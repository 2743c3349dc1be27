import { describe, expect, it } from 'vitest';
import { focusables, nextInside } from '../src/focus';

/** A control as the focus rules see it: laid out or not, disabled or not. */
function control(name: string, { disabled = false, shown = true, tabIndex = 0 } = {}) {
  return {
    name,
    disabled,
    hidden: false,
    tabIndex,
    getClientRects: () => (shown ? [{}] : []),
  } as unknown as HTMLElement;
}
const section = (...els: HTMLElement[]) => ({ querySelectorAll: () => els }) as unknown as HTMLElement;
const name = (el: HTMLElement | undefined) => (el as unknown as { name: string } | undefined)?.name;

describe('keeping Tab inside a screen', () => {
  const rematch = control('Rematch');
  const watch = control('Watch replay');
  const save = control('Save replay', { disabled: true });
  const gone = control('gone', { shown: false });
  const skipped = control('skipped', { tabIndex: -1 });
  const menu = control('Main Menu');
  const root = section(rematch, watch, save, gone, skipped, menu);

  it('reaches only the controls that can take the focus now', () => {
    expect(focusables(root).map(name)).toEqual(['Rematch', 'Watch replay', 'Main Menu']);
  });

  it.each([
    ['Tab from the first', rematch, false, 'Watch replay'],
    ['Tab past a disabled button', watch, false, 'Main Menu'],
    ['Tab from the last wraps to the first', menu, false, 'Rematch'],
    ['Shift+Tab from the first wraps to the last', rematch, true, 'Main Menu'],
    ['Tab from outside the screen goes in at the start', null, false, 'Rematch'],
    ['Shift+Tab from outside goes in at the end', null, true, 'Main Menu'],
  ])('%s', (_what, from, back, to) => {
    expect(name(nextInside(root, from, back))).toBe(to);
  });

  it('a screen without controls has nowhere to go', () => {
    expect(nextInside(section(gone), null, false)).toBeUndefined();
  });
});
