import { describe, expect, it } from 'vitest';
import {
  battleKind,
  BROKEN_ENDS,
  departureTexts,
  kindOfConfig,
  ownTeam,
  personalResult,
  resultTexts,
  type KindName,
} from '../src/battleKinds';

describe('kinds of battle', () => {
  it.each([
    ['versus', true, true, 'result', ['rematch', 'watchReplay', 'saveReplay', 'mainMenu'], false, true, false],
    ['story', true, true, 'campaign', ['watchReplay', 'saveReplay', 'mainMenu'], false, true, false],
    ['online', false, false, 'result', ['roomRematch', 'watchReplay', 'saveReplay', 'mainMenu'], true, true, true],
    ['watch', false, false, 'result', ['roomRematch', 'watchReplay', 'saveReplay', 'mainMenu'], false, false, false],
    ['replay', true, false, 'card', [], false, false, false],
  ] as const)(
    '%s: pause holds %s, tips %s, ends with %s, offers %j, linked %s, personal %s, quitting gives up %s',
    (name, holds, tips, ending, buttons, linked, personal, quitGivesUp) => {
      const k = battleKind(name as KindName);
      expect(k).toEqual({
        name,
        holdsOnPause: holds,
        tips,
        ending,
        endButtons: buttons,
        linked,
        personal,
        quitGivesUp,
      });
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

  it('a lost connection has no result', () => {
    expect(BROKEN_ENDS.connectionLost).toMatchObject({
      title: 'Connection lost',
      sub: 'The server could not be reached.',
    });
  });
});

describe('whose side the page is on', () => {
  const cfg = (...ctrls: string[]) =>
    ({
      teams: ctrls.map((ctrl, i) => ({
        name: ['Host Squad', 'Guest Squad', 'Guest Squad 2', 'Guest Squad 3'][i],
        ctrl,
      })),
    }) as Parameters<typeof ownTeam>[1];

  it.each([
    ['online', ['remote', 'human'], 1],
    ['online', ['remote', 'remote', 'human', 'remote'], 2],
    ['online', ['human', 'remote', 'remote'], 0],
    // Every team mirrored: a page rebuilding its match before it takes its seat again.
    ['online', ['remote', 'remote'], -1],
    ['watch', ['remote', 'remote'], -1],
    ['replay', ['human', 'remote'], -1],
    ['versus', ['human', 'cpu', 'cpu'], 0],
    ['versus', ['cpu', 'human'], 1],
    // Two players at one machine: neither is "you".
    ['versus', ['human', 'human'], -1],
    ['versus', ['cpu', 'cpu'], -1],
  ] as const)('%s with %j: the own team is %i', (kind, ctrls, own) => {
    expect(ownTeam(kind, cfg(...ctrls))).toBe(own);
  });

  it.each([
    // winner, own team → the player's line
    [1, 1, 'You win'],
    [0, 1, 'You lose'],
    [2, 0, 'You lose'],
    [-1, 1, ''], // a draw
    [7, 1, ''], // no such team: shown as a draw
    [1, -1, ''], // a watcher's page
  ])('winner %i, own team %i: %j', (winner, own, line) => {
    expect(personalResult(winner, own, cfg('human', 'remote', 'remote'))).toBe(line);
  });

  it.each([
    [{ winner: 1, left: 0 }, ['Guest Squad win!', 'Host Squad left the match.']],
    [{ winner: 0, left: 2 }, ['Host Squad win!', 'Guest Squad 2 left the match.']],
    [{ winner: 2, left: 9 }, ['Guest Squad 2 win!', 'The other players left the match.']],
    [{ winner: -1, left: 1 }, ['Match abandoned', 'Every player left the match.']],
  ])('players who left for good: %j ends as %j', (departure, texts) => {
    expect(departureTexts(departure, cfg('remote', 'remote', 'remote'))).toEqual(texts);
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
