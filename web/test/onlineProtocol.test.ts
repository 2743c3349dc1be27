import { describe, expect, it } from 'vitest';
import { configProblem, readOnlineConfig } from '../src/online/config';
import { onlineConfig } from '../src/online/lobby';
import { isRelayNotice, readMessage, RELAY_NOTICES } from '../src/online/protocol';
import { SQUID_NAMES, type MatchConfig } from '../src/matchSetup';

/** A sound match of two, as the host builds it. */
function aMatch(): MatchConfig {
  return onlineConfig(
    {
      seed: 3,
      theme: 'reef',
      map: { style: 'islands', rough: 0.5, caves: 0.5, platforms: 0.35, water: 0, strokes: [[1, 2, 3, 1]] },
      budget: 0,
      placement: false,
    },
    [{ size: 4 }, { size: 2, ammo: { eel: 1 } }],
    SQUID_NAMES,
  );
}

/** The match with one change, as another page might send it. */
function changed(change: (cfg: Record<string, unknown>, teams: Record<string, unknown>[]) => void): unknown {
  const cfg = JSON.parse(JSON.stringify(aMatch())) as Record<string, unknown>;
  change(cfg, cfg.teams as Record<string, unknown>[]);
  return cfg;
}

describe('who may say what', () => {
  it('the relay notices are one list, and only the relay says them', () => {
    expect(RELAY_NOTICES).toEqual([
      'joined',
      'full',
      'watching',
      'peer',
      'away',
      'back',
      'left',
      'watchers',
      'chatrefused',
      'catchup',
    ]);
    for (const k of RELAY_NOTICES) {
      expect(isRelayNotice(k)).toBe(true);
      expect(readMessage({ k }, undefined)?.k).toBe(k);
      // A notice a player wrote is nobody's word.
      expect(readMessage({ k }, 1)).toBe(null);
    }
  });

  it.each([['setup'], ['loadout'], ['start'], ['resume'], ['rejoin'], ['s'], [undefined]])(
    "a player's text of kind %j without the relay's stamp is nobody's word",
    (k) => {
      expect(isRelayNotice(k)).toBe(false);
      expect(
        readMessage({ k, s: { seed: 1, budget: 0 }, lo: { size: 4 }, cfg: aMatch(), got: [0, 0] }, undefined),
      ).toBe(null);
    },
  );

  it("every other player's text is an engine's, handed on unread", () => {
    for (const m of [{ k: 'T' }, { k: 's', n: 2 }, {}, { k: 7 }, { k: 'engine' }])
      expect(readMessage(m, 0)).toEqual({ k: 'engine' });
  });
});

describe("the relay's notices, read", () => {
  it('the answer to a join: counts, seat, seat count, grace, ticket, who is here', () => {
    const ticket = 'cd'.repeat(32);
    expect(
      readMessage(
        { k: 'joined', n: 3, w: 2, seat: 2, seats: 3, grace: 60, ticket, back: true, here: [0, 2, 7, 'x'] },
        undefined,
      ),
    ).toEqual({
      k: 'joined',
      n: 3,
      w: 2,
      seat: 2,
      seats: 3,
      grace: 60,
      ticket,
      back: true,
      here: [0, 2],
      listed: null,
    });
  });

  it.each([
    ['a relay of two seats names none', { k: 'joined', n: 2 }],
    ['a seat and count out of range', { k: 'joined', n: 2, seat: 4, seats: 5, grace: 0, back: 'yes' }],
    ['numbers that are not', { k: 'joined', n: '2', seat: 1.5, seats: '3', grace: -5 }],
  ])('%s: what it does not say is null', (_, m) => {
    expect(readMessage(m, undefined)).toMatchObject({
      k: 'joined',
      seat: null,
      seats: null,
      grace: null,
      ticket: null,
      back: false,
      here: null,
    });
  });

  it.each([
    [
      { k: 'away', seat: 2, grace: 45 },
      { k: 'away', seat: 2, grace: 45 },
    ],
    [{ k: 'left' }, { k: 'left', seat: null, grace: null }],
    [
      { k: 'peer', seat: -1 },
      { k: 'peer', seat: null, grace: null },
    ],
    [
      { k: 'catchup', w: 3 },
      { k: 'catchup', w: 3 },
    ],
    [
      { k: 'catchup', w: 0 },
      { k: 'catchup', w: null },
    ],
    [
      { k: 'catchup', w: 2.5 },
      { k: 'catchup', w: null },
    ],
    [
      { k: 'watchers', w: 4 },
      { k: 'watchers', w: 4 },
    ],
    [
      { k: 'watching', n: 2, w: 1 },
      { k: 'watching', n: 2 },
    ],
  ])('%j reads %j', (m, read) => {
    expect(readMessage(m, undefined)).toEqual(read);
  });
});

describe("the players' lobby texts, read", () => {
  it.each([
    [
      { k: 'setup', s: { seed: 5, theme: 'reef', map: {}, budget: 60, placement: true } },
      { seed: 5, budget: 60, to: null },
    ],
    [
      { k: 'setup', s: { seed: 5, budget: 0 }, to: 2 },
      { seed: 5, budget: 0, to: 2 },
    ],
    [
      { k: 'loadout', lo: { size: 3 } },
      { lo: { size: 3 }, for: null },
    ],
    [
      { k: 'loadout', lo: { size: 8, ammo: { eel: 2, nuke: 0 } }, for: 7 },
      { lo: { size: 8, ammo: { eel: 2, nuke: 0 } }, for: 7 },
    ],
    [{ k: 'resume', seat: 3, got: [1, 2, 0] }, { got: [1, 2, 0] }],
    [{ k: 'rejoin', seat: 1 }, {}],
    [
      { k: 'record', w: 4, n: [3, 2], z: 'AAAA' },
      { n: [3, 2], z: 'AAAA' },
    ],
    [
      { k: 'rebuild', you: 1, lobby: true },
      { you: 1, lobby: true, over: false, n: null, z: null, by: null },
    ],
    [
      {
        k: 'rebuild',
        you: 0,
        n: [2, 1],
        z: 'QQ',
        by: [
          [0, 2],
          [1, 1],
        ],
      },
      {
        you: 0,
        lobby: false,
        over: false,
        n: [2, 1],
        z: 'QQ',
        by: [
          [0, 2],
          [1, 1],
        ],
      },
    ],
  ])('%j reads as its kind', (m, read) => {
    expect(readMessage(m, 0)).toEqual({ k: m.k, ...read });
  });

  it.each([
    ['settings without a seed', { k: 'setup', s: { budget: 60 } }],
    ['settings without a budget', { k: 'setup', s: { seed: 5 } }],
    ['settings for a seat that is none', { k: 'setup', s: { seed: 5, budget: 0 }, to: 9 }],
    ['no settings', { k: 'setup', s: 'reef' }],
    ['a squad of none', { k: 'loadout', lo: { size: 0 } }],
    ['a squad the armory cannot buy', { k: 'loadout', lo: { size: 9 } }],
    ['half a squid', { k: 'loadout', lo: { size: 2.5 } }],
    ['a weapon count that is no count', { k: 'loadout', lo: { size: 2, ammo: { eel: -1 } } }],
    ['weapons that are no counts', { k: 'loadout', lo: { size: 2, ammo: [1] } }],
    ['shopping for settings that are no seed', { k: 'loadout', lo: { size: 2 }, for: 'x' }],
    ['a start without a match', { k: 'start' }],
    ['counts of one seat', { k: 'resume', got: [1] }],
    ['a record without its bytes', { k: 'record', n: [1, 1] }],
    ['a rejoin answer whose runs are no pairs', { k: 'rebuild', you: 1, n: [1, 1], z: 'QQ', by: [[0, 1, 1]] }],
  ])('%s is unreadable, with the kind it said', (_, m) => {
    expect(readMessage(m, 0)).toMatchObject({ k: 'unreadable', of: m.k, problem: expect.any(String) });
  });

  it("a start carries the host's match with colours made safe; one the engine would refuse says why", () => {
    const sent = changed((_, teams) => (teams[0].color = 'url(http://example.test/x)'));
    const read = readMessage({ k: 'start', cfg: sent }, 0);
    expect(read).toMatchObject({ k: 'start', cfg: { seed: 3, teams: [{ color: '#ff5fb0' }, { color: '#5fb4ff' }] } });
    expect(readMessage({ k: 'start', cfg: changed((_, teams) => (teams[1].names = [])) }, 0)).toEqual({
      k: 'unreadable',
      of: 'start',
      problem: 'team 2: no unit names',
    });
  });
});

describe('match settings from another page', () => {
  it('the host’s own match reads, and so does any team count local versus can make', () => {
    expect(configProblem(aMatch())).toBe(null);
    expect(readOnlineConfig(aMatch())).toEqual({ cfg: aMatch() });
    expect(configProblem(changed((c) => (c.teams = [0, 1, 2, 3, 4, 5, 6].map(() => aMatch().teams[0]))))).toBe(null);
  });

  // Each of these the engine's own reader refuses (game/src/config/config.cpp), in the same place.
  it.each([
    ['no object', 'reef', 'no match settings'],
    ['no theme', changed((c) => delete c.theme), 'theme is missing'],
    ['a seed that is text', changed((c) => (c.seed = '3')), 'seed: expected a number'],
    ['a turn time that is text', changed((c) => (c.turnTime = '45')), 'turnTime: expected a number'],
    ['no teams', changed((c) => (c.teams = [])), 'teams: expected a list of teams'],
    ['more than 200 mines', changed((c) => (c.mines = 201)), 'mines: expected 0 to 200 mines'],
    ['mines below none', changed((c) => (c.mines = -1)), 'mines: expected 0 to 200 mines'],
    ['placement that is no flag', changed((c) => (c.placement = 1)), 'placement: expected true or false'],
    ['a map that is a list', changed((c) => (c.map = [])), 'map: expected a map description'],
    [
      'more platforms than ten shares',
      changed((c) => ((c.map as Record<string, unknown>).platforms = 11)),
      'map: platforms: expected a platform share of at most 10',
    ],
    [
      'a stroke of three numbers',
      changed((c) => ((c.map as Record<string, unknown>).strokes = [[1, 2, 3]])),
      'map: strokes: expected at most 1000 strokes of four numbers',
    ],
    ['a team without hit points', changed((_, t) => delete t[1].hp), 'team 2: hp is missing'],
    ['half a hit point', changed((_, t) => (t[1].hp = 2.5)), 'team 2: hp: expected whole hit points'],
    ['a squad of 33', changed((_, t) => (t[0].size = 33)), 'team 1: size: expected a squad of 0 to 32'],
    ['a colour that is a number', changed((_, t) => (t[0].color = 5)), 'team 1: color: expected text'],
    ['a hue that is text', changed((_, t) => (t[0].hue = 'red')), 'team 1: hue: expected a number'],
    [
      'a unit name that is a number',
      changed((_, t) => (t[0].names = [1])),
      'team 1: names: expected at most 256 unit names, each a text',
    ],
    ['no unit names for a squad', changed((_, t) => (t[1].names = [])), 'team 2: no unit names'],
    [
      'a level no computer plays',
      changed((_, t) => (t[0].level = 'expert')),
      'team 1: level: expected easy, normal or hard',
    ],
    ['half a weapon', changed((_, t) => (t[1].ammo = { eel: 1.5 })), 'team 2: ammo: expected weapon counts'],
    [
      'more than 128 units',
      changed((c) => (c.teams = [0, 1, 2, 3, 4].map(() => ({ ...aMatch().teams[0], size: 26 })))),
      '130 units, more than 128',
    ],
  ])('%s: %s', (_, cfg, problem) => {
    expect(configProblem(cfg)).toBe(problem);
    expect(readOnlineConfig(cfg)).toEqual({ problem });
  });

  it.each([
    ['a boss without names', changed((_, t) => Object.assign(t[1], { boss: true, size: 1, names: [] }))],
    ['weapons left out', changed((_, t) => (t[1].ammo = null))],
    ['a computer level', changed((_, t) => (t[1].level = 'hard'))],
    ['members the engine does not know', changed((c) => (c.weather = 'storm'))],
  ])('%s reads, as the engine reads it', (_, cfg) => {
    expect(configProblem(cfg)).toBe(null);
  });

  it.each([
    ['local versus settings', changed((c) => delete c.online), 'these are no online match settings'],
    ['one team', changed((c) => (c.teams = [aMatch().teams[0]])), 'expected 2 to 4 teams'],
    ['five teams', changed((c) => (c.teams = [0, 1, 2, 3, 4].map(() => aMatch().teams[0]))), 'expected 2 to 4 teams'],
  ])('an online match only: %s is refused', (_, cfg, problem) => {
    expect(configProblem(cfg)).toBe(null);
    expect(readOnlineConfig(cfg)).toEqual({ problem });
  });
});

describe('the rematch, and the seat of each team after one', () => {
  it.each([
    [
      { k: 'rematch', after: 7 },
      { k: 'rematch', after: 7 },
    ],
    [
      { k: 'rematch', after: 7, go: [0, 2] },
      { k: 'rematch', after: 7, go: [0, 2] },
    ],
    [
      // What a player says about its own seat is no part of it: the relay's stamp is.
      { k: 'rematch', after: 7, seat: 2 },
      { k: 'rematch', after: 7 },
    ],
  ])('%j reads %j', (m, read) => {
    expect(readMessage(m, 1)).toEqual(read);
  });

  it.each([
    ['no match', { k: 'rematch' }],
    ['a match that is text', { k: 'rematch', after: '7' }],
    ['a match that is no number', { k: 'rematch', after: null }],
    ['one seat to play', { k: 'rematch', after: 7, go: [0] }],
    ['a seat twice', { k: 'rematch', after: 7, go: [0, 0] }],
    ['a seat that is none', { k: 'rematch', after: 7, go: [0, 4] }],
    ['seats that are no list', { k: 'rematch', after: 7, go: '0,1' }],
  ])('%s is unreadable', (_, m) => {
    expect(readMessage(m, 0)).toMatchObject({ k: 'unreadable', of: 'rematch', problem: expect.any(String) });
  });

  it("a rematch without the relay's stamp is nobody's word (a watcher's never reaches the room)", () => {
    expect(readMessage({ k: 'rematch', after: 7 }, undefined)).toBe(null);
    expect(readMessage({ k: 'rematch', after: 7, go: [0, 1] }, undefined)).toBe(null);
  });

  it('a start says the seat of each team when seat i does not play team i', () => {
    expect(readMessage({ k: 'start', cfg: aMatch(), order: [1, 0] }, 0)).toMatchObject({ k: 'start', order: [1, 0] });
    expect(readMessage({ k: 'start', cfg: aMatch() }, 0)).not.toHaveProperty('order');
  });

  it.each([
    ['one seat for two teams', [1]],
    ['a seat twice', [1, 1]],
    ['a seat that is none', [0, 5]],
    ['no list', { 0: 1 }],
  ])('a start with %s is refused', (_, order) => {
    expect(readMessage({ k: 'start', cfg: aMatch(), order }, 0)).toEqual({
      k: 'unreadable',
      of: 'start',
      problem: 'no seat for each team',
    });
  });

  it('a record and a rejoin answer carry the seat of each team too, and the answer the budget', () => {
    expect(readMessage({ k: 'record', w: 1, n: [3, 2, 1], z: 'AA', order: [2, 0, 1] }, 0)).toEqual({
      k: 'record',
      n: [3, 2, 1],
      z: 'AA',
      order: [2, 0, 1],
    });
    expect(readMessage({ k: 'record', w: 1, n: [3, 2], z: 'AA', order: [2, 0, 1] }, 0)).toMatchObject({
      k: 'unreadable',
      of: 'record',
    });
    expect(readMessage({ k: 'rebuild', you: 1, n: [2, 1], z: 'QQ', by: [], order: [1, 0], budget: 60 }, 0)).toEqual({
      k: 'rebuild',
      you: 1,
      lobby: false,
      over: false,
      n: [2, 1],
      z: 'QQ',
      by: [],
      order: [1, 0],
      budget: 60,
    });
    for (const wrong of [{ order: [1, 1] }, { order: [0, 1, 2] }, { budget: -5 }, { budget: '60' }])
      expect(readMessage({ k: 'rebuild', you: 1, n: [2, 1], z: 'QQ', by: [], ...wrong }, 0)).toMatchObject({
        k: 'unreadable',
        of: 'rebuild',
      });
  });
});
