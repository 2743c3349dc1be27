// Physical key codes to the engine's key names.

export const KEY_TABLE: Readonly<Record<string, string>> = {
  KeyA: 'ArrowLeft',
  ArrowLeft: 'ArrowLeft',
  KeyD: 'ArrowRight',
  ArrowRight: 'ArrowRight',
  KeyW: 'ArrowUp',
  ArrowUp: 'ArrowUp',
  KeyS: 'ArrowDown',
  ArrowDown: 'ArrowDown',
  Space: 'Jump',
  Backspace: 'Backflip',
  Enter: 'Fire',
  Digit1: '1',
  Digit2: '2',
  Digit3: '3',
  Digit4: '4',
  Digit5: '5',
};

/** The engine key for a key-down, or undefined when the code is not a game key. */
export function keyDownName(code: string, shift: boolean): string | undefined {
  if (!Object.prototype.hasOwnProperty.call(KEY_TABLE, code)) return undefined;
  if (code === 'Space' && shift) return 'Backflip';
  return KEY_TABLE[code];
}

/** The engine keys released by a key-up: Space also lets go of a backflip started with Shift. */
export function keyUpNames(code: string): string[] {
  if (!Object.prototype.hasOwnProperty.call(KEY_TABLE, code)) return [];
  return code === 'Space' ? ['Jump', 'Backflip'] : [KEY_TABLE[code]];
}
