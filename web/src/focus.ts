// Keyboard focus for the screens shown over others (the pause and end screens, the
// story's dialogue): each takes the focus to its first button as it appears and keeps
// Tab and Shift+Tab cycling through its own controls, so a keyboard player can always
// reach them and the battle beneath never sees the key.

const CONTROLS = 'button, [href], input, select, textarea, [tabindex]';

/** The controls of a section that the keyboard can reach now, in document order. */
export function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(CONTROLS)].filter(
    (el) =>
      !(el as HTMLButtonElement).disabled &&
      el.tabIndex >= 0 &&
      !el.hidden &&
      (el as HTMLInputElement).type !== 'hidden' &&
      el.getClientRects().length > 0,
  );
}

/** Moves the focus to the section's first control (its first button, as laid out). */
export function focusFirst(root: HTMLElement): void {
  focusables(root)[0]?.focus({ preventScroll: true });
}

/** The control Tab (or Shift+Tab) moves to from the focused one, wrapping round inside the section. */
export function nextInside(root: HTMLElement, from: Element | null, back: boolean): HTMLElement | undefined {
  const list = focusables(root);
  if (list.length === 0) return undefined;
  const at = from ? list.indexOf(from as HTMLElement) : -1;
  if (at < 0) return back ? list[list.length - 1] : list[0];
  return list[(at + (back ? list.length - 1 : 1)) % list.length];
}

/**
 * Keeps Tab inside whatever section `holder` names (none: Tab works as usual). Listens
 * on the window ahead of everything else, so the battle's own Tab (the weapon panel)
 * never fires while a screen lies over it.
 */
export function keepTabInside(holder: () => HTMLElement | null): void {
  window.addEventListener(
    'keydown',
    (ev) => {
      if (ev.key !== 'Tab') return;
      const root = holder();
      if (!root) return;
      ev.preventDefault();
      ev.stopImmediatePropagation();
      nextInside(root, document.activeElement, ev.shiftKey)?.focus({ preventScroll: true });
    },
    { capture: true },
  );
}

/** Takes the focus away from a control inside a section that is going away. */
export function releaseFocus(root: HTMLElement | null): void {
  const el = document.activeElement as HTMLElement | null;
  if (root && el && root.contains(el)) el.blur();
}
