import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MapPreview } from '../src/assets';
import { editorScreen, replacePreview } from '../src/screens/editor';
import { battleKind } from '../src/battleKinds';
import { pauseTexts, quitQuestion } from '../src/screens/pause';
import { addScreens, currentScreen, show, type Screen } from '../src/screens/router';
import { live, state } from '../src/state';

// Sections of the start page, as far as the router sees them.
function fakeSections(ids: string[]) {
  const els = ids.map((id) => {
    const on = new Set<string>();
    return { id, classList: { toggle: (c: string, yes: boolean) => void (yes ? on.add(c) : on.delete(c)) }, on };
  });
  return { els, shown: () => els.filter((e) => e.on.has('on')).map((e) => e.id) };
}

const log: string[] = [];
function logged(name: string, section: string | null, overlay = false): Screen {
  return { section, overlay, enter: () => log.push(`enter ${name}`), leave: () => log.push(`leave ${name}`) };
}
addScreens({
  t_menu: logged('t_menu', 'menu'),
  t_versus: logged('t_versus', 'versus'),
  t_battle: logged('t_battle', null),
  t_pause: logged('t_pause', 'pause', true),
  t_over: logged('t_over', 'over', true),
});

describe('screen switching', () => {
  let page: ReturnType<typeof fakeSections>;
  beforeEach(() => {
    page = fakeSections(['menu', 'versus', 'pause', 'over']);
    vi.stubGlobal('document', { querySelectorAll: () => page.els });
    state.screen = { base: 't_menu', overlay: null };
    log.length = 0;
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['one screen for another', ['t_versus'], ['leave t_menu', 'enter t_versus'], ['versus'], 't_versus'],
    ['the same screen again', ['t_menu'], [], ['menu'], 't_menu'],
    ['into a battle: no section', ['t_battle'], ['leave t_menu', 'enter t_battle'], [], 't_battle'],
    [
      'pause over the battle and back: the battle stays',
      ['t_battle', 't_pause', 't_battle'],
      ['leave t_menu', 'enter t_battle', 'enter t_pause', 'leave t_pause'],
      [],
      't_battle',
    ],
    [
      'from the end screen to the menu: the battle beneath is left too',
      ['t_battle', 't_over', 't_menu'],
      ['leave t_menu', 'enter t_battle', 'enter t_over', 'leave t_over', 'leave t_battle', 'enter t_menu'],
      ['menu'],
      't_menu',
    ],
    [
      'one overlay for another keeps the battle',
      ['t_battle', 't_over', 't_pause'],
      ['leave t_menu', 'enter t_battle', 'enter t_over', 'leave t_over', 'enter t_pause'],
      ['pause'],
      't_pause',
    ],
    [
      'a name that is no screen leaves everything and shows no section',
      ['t_battle', 't_over', 'none'],
      ['leave t_menu', 'enter t_battle', 'enter t_over', 'leave t_over', 'leave t_battle'],
      [],
      'none',
    ],
  ])('%s', (_what, names, steps, sections, top) => {
    for (const name of names) show(name);
    expect(log).toEqual(steps);
    expect(page.shown()).toEqual(sections);
    expect(currentScreen()).toBe(top);
  });
});

describe("the map editor's preview", () => {
  function fakePreview(calls: string[]): MapPreview {
    return {
      canvas: () => ({}) as HTMLCanvasElement,
      stroke: () => {},
      water_y: () => 0,
      free: () => void calls.push('free'),
      delete: () => void calls.push('delete'),
    };
  }

  it('a new preview frees the one it replaces; leaving the editor frees the last', () => {
    const before = live.previews;
    const first: string[] = [];
    const second: string[] = [];
    replacePreview(fakePreview(first));
    replacePreview(fakePreview(second));
    expect(first).toEqual(['free', 'delete']);
    expect(second).toEqual([]);
    expect(live.previews).toBe(before + 1);
    editorScreen.leave?.();
    expect(second).toEqual(['free', 'delete']);
    expect(live.previews).toBe(before);
    expect(state.preview).toBeNull();
  });
});

describe('the pause screen', () => {
  it.each([
    ['versus', 'Paused', ''],
    ['story', 'Paused', ''],
    ['replay', 'Paused', ''],
    // Online the match cannot stop: the screen says so rather than "Paused".
    ['online', 'Menu', 'The match goes on while this is open.'],
    ['watch', 'Menu', 'The match goes on while this is open.'],
  ] as const)('over a %s battle: %j, %j', (kind, title, note) => {
    expect(pauseTexts(battleKind(kind).holdsOnPause)).toEqual({ title, note });
  });

  const teams = (...ctrls: string[]) =>
    ({ teams: ctrls.map((ctrl) => ({ ctrl })) }) as Parameters<typeof quitQuestion>[1];
  const LOSES = { title: 'Quit this battle?', text: 'Quitting now loses the battle.' };
  const GIVES_UP = { title: 'Leave the match?', text: 'Leaving gives up your team: the match goes on without it.' };
  it.each([
    ['a versus battle with a player here', LOSES, 'versus', teams('human', 'cpu')],
    ['two players at one machine', LOSES, 'versus', teams('human', 'human')],
    ['a story mission', LOSES, 'story', teams('human', 'cpu')],
    // Online the other side plays on: one question, the one online play has always asked.
    ['an online match', GIVES_UP, 'online', teams('human', 'remote')],
    // Nobody here loses anything: Quit leaves at once.
    ['computer teams only', null, 'versus', teams('cpu', 'cpu')],
    ['a watched match', null, 'watch', teams('remote', 'remote')],
    ['a replay', null, 'replay', teams('remote', 'remote')],
  ] as const)('Quit to Menu in %s asks %j', (_what, question, kind, cfg) => {
    expect(quitQuestion(kind, cfg)).toEqual(question);
  });
});
