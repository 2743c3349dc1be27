import { describe, expect, it } from 'vitest';
import { keyDownName, keyUpNames } from '../src/keys';

describe('key table', () => {
  it.each([
    ['KeyA', false, 'ArrowLeft'],
    ['ArrowLeft', false, 'ArrowLeft'],
    ['KeyD', false, 'ArrowRight'],
    ['ArrowRight', false, 'ArrowRight'],
    ['KeyW', false, 'ArrowUp'],
    ['ArrowUp', false, 'ArrowUp'],
    ['KeyS', false, 'ArrowDown'],
    ['ArrowDown', false, 'ArrowDown'],
    ['Space', false, 'Jump'],
    ['Space', true, 'Backflip'],
    ['Backspace', false, 'Backflip'],
    ['Enter', false, 'Fire'],
    ['Enter', true, 'Fire'],
    ['Digit1', false, '1'],
    ['Digit3', false, '3'],
    ['Digit5', false, '5'],
  ])('key down %s (shift %s) presses %s', (code, shift, name) => {
    expect(keyDownName(code, shift)).toBe(name);
  });

  it.each(['Digit6', 'Digit0', 'KeyQ', 'Tab', 'Escape', 'ShiftLeft', 'KeyX', 'toString', 'constructor'])(
    '%s is not a game key',
    (code) => {
      expect(keyDownName(code, false)).toBeUndefined();
      expect(keyUpNames(code)).toEqual([]);
    },
  );

  it.each([
    ['Space', ['Jump', 'Backflip']],
    ['KeyA', ['ArrowLeft']],
    ['Enter', ['Fire']],
    ['Backspace', ['Backflip']],
    ['Digit2', ['2']],
  ])('releasing %s lets go of %j', (code, names) => {
    expect(keyUpNames(code)).toEqual(names);
  });
});
