import { describe, expect, it } from 'vitest';
import { battleKind, BROKEN_ENDS, kindOfConfig, resultTexts, type KindName } from '../src/battleKinds';

describe('kinds of battle', () => {
  it.each([
    ['versus', true, true, 'result', ['rematch', 'watchReplay', 'saveReplay', 'mainMenu'], false],
    ['story', true, true, 'campaign', ['watchReplay', 'saveReplay', 'mainMenu'], false],
    ['online', false, false, 'result', ['watchReplay', 'saveReplay', 'mainMenu'], true],
    ['watch', false, false, 'result', ['watchReplay', 'saveReplay', 'mainMenu'], false],
    ['replay', true, false, 'card', [], false],
  ] as const)(
    '%s: pause holds %s, tips %s, ends with %s, offers %j, linked %s',
    (name, holds, tips, ending, buttons, linked) => {
      const k = battleKind(name as KindName);
      expect(k).toEqual({ name, holdsOnPause: holds, tips, ending, endButtons: buttons, linked });
    },
  );

  it('a configuration without a kind is online or local versus', () => {
    expect(kindOfConfig({ online: true })).toBe('online');
    expect(kindOfConfig({})).toBe('versus');
  });

  it('the result names the winners, or a draw', () => {
    const cfg = { teams: [{ name: 'Pink Ink' }, { name: 'Blue Crew' }] } as Parameters<typeof resultTexts>[1];
    expect(resultTexts(1, cfg)).toEqual(['Blue Crew win!', 'Tentacular victory!']);
    expect(resultTexts(-1, cfg)).toEqual(['Draw!', 'Everybody got boiled.']);
    expect(resultTexts(5, cfg)).toEqual(['Draw!', 'Everybody got boiled.']);
  });

  it('a match that broke off says why', () => {
    expect(BROKEN_ENDS.opponentLeft).toMatchObject({ title: 'Opponent left', sub: 'The match was abandoned.' });
    expect(BROKEN_ENDS.connectionLost.title).toBe('Connection lost');
  });
});

describe('screens meet through the router', () => {
  const sources = import.meta.glob('../src/screens/*.ts', { query: '?raw', import: 'default', eager: true });

  it('no screen imports another; the screen table alone knows them all', () => {
    const crossings = Object.entries(sources).flatMap(([file, text]) =>
      file.endsWith('/index.ts')
        ? []
        : [...(text as string).matchAll(/from '\.\/([\w-]+)'/g)]
            .map((m) => m[1])
            .filter((unit) => unit !== 'router')
            .map((unit) => `${file} imports ${unit}`),
    );
    expect(Object.keys(sources).length).toBeGreaterThan(10);
    expect(crossings).toEqual([]);
  });
});
