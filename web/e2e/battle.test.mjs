// Battles in the page: computer against computer, a human turn at the keyboard,
// the armory, and the end screen with its rematch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  countTicks,
  debugOf,
  endBattle,
  holdUntil,
  hudOf,
  openPage,
  pageSuite,
  startVersus,
  until,
  untilHumanControl,
} from './harness.mjs';

const suite = pageSuite();

test('a computer-against-computer battle with the default setup runs by itself', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await page.addInitScript(() => {});
  await page.evaluate(() => {
    window.__seen = { timers: new Set(), banners: [], widths: new Set() };
    new MutationObserver(() => {
      const b = document.getElementById('banner');
      if (b.classList.contains('on') && window.__seen.banners.at(-1) !== b.textContent)
        window.__seen.banners.push(b.textContent);
      window.__seen.timers.add(document.getElementById('timer').textContent);
      for (const f of document.querySelectorAll('#teams .tbar div')) window.__seen.widths.add(f.style.width);
    }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await page.click('[data-go=versus]');
  await page.selectOption('[data-c="0"]', 'cpu');
  await page.click('#vsStart');
  await until(page, () => !!window.__game, null, { what: 'the battle' });
  assert.equal(await page.evaluate(() => document.querySelector('.screen.on')), null, 'no screen over the battle');
  assert.equal(await page.evaluate(() => document.body.classList.contains('playing')), true);
  const cfg = await page.evaluate(() => window.__game.cfg);
  assert.equal(cfg.teams.length, 2);
  assert.deepEqual(
    cfg.teams.map((t) => t.size),
    [5, 5],
    'budget 100 buys five units per computer team',
  );
  assert.ok(cfg.teams.every((t) => t.ammo && Object.entries(t.ammo).length > 0));
  assert.equal(cfg.placement, true);
  assert.equal(cfg.turnTime, 45);
  assert.equal(cfg.mines, 3);
  assert.equal(cfg.map.style, 'classic');
  const seen = await until(
    page,
    () => {
      const s = window.__seen;
      const numbers = [...s.timers].filter((t) => /^\d+$/.test(t));
      return numbers.length >= 3 && s.widths.size >= 2 && s.banners.length >= 2
        ? { timers: numbers, banners: s.banners, widths: [...s.widths] }
        : null;
    },
    null,
    { timeout: 120000, every: 500, what: 'timer, banners and a team bar to change' },
  );
  assert.ok(
    seen.banners.some((b) => / your move$/.test(b)),
    seen.banners.join(' | '),
  );
  const d = await debugOf(page);
  assert.ok(
    d.hp.some((hp) => hp < 100),
    `some unit was hurt: ${d.hp}`,
  );
  assert.deepEqual(errors, []);
});

test('a human turn: keys walk, jump, aim and fire; the weapon panel opens, selects and closes; Escape pauses', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await startVersus(page, { ctrls: ['human', 'cpu'], budget: '0', placement: false, time: '60' });
  await untilHumanControl(page);
  await countTicks(page);
  const first = await debugOf(page);
  assert.equal(first.cur, 0);
  assert.equal(first.state, 'turn');

  // Weapon panel: Tab opens it, a cell selects on pointer down and closes it.
  await page.keyboard.press('Tab');
  assert.equal(await page.isVisible('#weapons'), true);
  assert.equal(await page.$$eval('#wgrid .wcell', (c) => c.length), 18);
  const cells = await page.$$eval('#wgrid .wcell', (c) =>
    c.map((x) => [x.dataset.id, x.querySelector('.wcount').textContent, x.disabled, x.classList.contains('sel')]),
  );
  assert.deepEqual(
    cells.find((c) => c[0] === 'torpedo'),
    ['torpedo', '', false, true],
  );
  assert.deepEqual(
    cells.find((c) => c[0] === 'jelly'),
    ['jelly', '×3', false, false],
  );
  assert.equal(await page.$eval('#wgrid .wcell[data-id=skip] .glyph', (g) => g.textContent), '💤');
  await page.hover('#wgrid .wcell[data-id=jelly]');
  assert.match(await page.textContent('#wdesc'), /jellylets/);
  await page.dispatchEvent('#wgrid .wcell[data-id=jelly]', 'pointerdown', { button: 0 });
  assert.equal(await page.isVisible('#weapons'), false);
  assert.equal((await debugOf(page)).weapon, 'jelly');
  await until(page, () => /Jelly Cluster/.test(document.getElementById('wName').textContent), null, {
    what: 'the weapon button',
  });
  assert.match(await page.textContent('#wName'), /×3/);

  // Q opens it again, Escape closes it, a second Escape pauses.
  await page.keyboard.press('q');
  assert.equal(await page.isVisible('#weapons'), true);
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#weapons'), false);
  assert.equal(await page.isVisible('#pause'), false);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#pause.on');
  assert.equal(await page.evaluate(() => window.__game.paused), true);
  await page.click('#resume');
  assert.equal(await page.evaluate(() => window.__game.paused), false);
  assert.equal(await page.evaluate(() => document.querySelector('.screen.on')), null);

  // Aim: hold W raises the aim (held until the engine reports it).
  const aim0 = (await debugOf(page)).active.aim;
  await holdUntil(page, 'w', (a0) => JSON.parse(window.__game.e.debug()).active.aim > a0, aim0, {
    what: 'W to raise the aim',
  });
  const aim1 = (await debugOf(page)).active.aim;
  assert.ok(aim1 > aim0, `W raises the aim from ${aim0} to ${aim1}`);

  // Walk (A or D) where the next 45 px of ground neither rise nor drop more than a step, so
  // the walk cannot end the turn with a fall; else towards the middle of the map, away from
  // the brine at the edges. A cliff too high to climb on one side leaves the other key.
  const start = (await debugOf(page)).active;
  const level = await page.evaluate(({ x, y }) => {
    const grid = window.__game.e.terrain_grid();
    const solid = (cx, cy) => cy >= 0 && cy < 1300 && cx >= 0 && cx < 2800 && grid[cy * 2800 + cx] !== 0;
    const walkable = (dir) => {
      let feet = Math.floor(y);
      for (let i = 1; i <= 45; i++) {
        const cx = Math.floor(x + dir * i);
        let up = 0;
        while (up <= 9 && solid(cx, feet - up)) up++;
        if (up > 9) return false;
        if (up > 0) {
          feet -= up;
          continue;
        }
        let down = 1;
        while (down <= 9 && !solid(cx, feet + down)) down++;
        if (down > 9) return false;
        feet += down - 1;
      }
      return true;
    };
    return { right: walkable(1), left: walkable(-1) };
  }, start);
  const towardsMiddle =
    start.x < 1400
      ? [
          ['d', 1],
          ['a', -1],
        ]
      : [
          ['a', -1],
          ['d', 1],
        ];
  const tries = towardsMiddle.sort(
    ([, a], [, b]) => Number(level[b > 0 ? 'right' : 'left']) - Number(level[a > 0 ? 'right' : 'left']),
  );
  let walked, key, face;
  // Each key is held until the unit has stepped, or for half a second of game time.
  for ([key, face] of tries) {
    await holdUntil(
      page,
      key,
      ({ face, x }) => {
        const a = JSON.parse(window.__game.e.debug()).active;
        return (a.face === face && a.x !== x) || window.__ticks - window.__heldFrom >= 30;
      },
      { face, x: start.x },
      { what: `${key} to step or half a second of game time` },
    );
    walked = await debugOf(page);
    assert.equal(walked.active.face, face, `${key} turns the unit`);
    if (walked.active.x !== start.x) break;
  }
  assert.notEqual(walked.active.x, start.x, `${key} moves the unit`);
  assert.equal(walked.state, 'turn');
  await until(page, () => JSON.parse(window.__game.e.debug()).active?.ground, null, { what: 'standing to fire' });

  // Fire: hold Enter to charge for half a second of game time, release to throw.
  const hud0 = await hudOf(page);
  await holdUntil(page, 'Enter', () => window.__ticks - window.__heldFrom >= 30, null, {
    what: 'half a second of charging',
  });
  await until(page, () => JSON.parse(window.__game.e.debug()).state !== 'turn', null, {
    timeout: 20000,
    what: 'the shot',
  });
  const after = await hudOf(page);
  assert.equal(after.ammo.jelly, hud0.ammo.jelly - 1, `one jelly used: ${JSON.stringify(await debugOf(page))}`);

  // Jump while retreating: Space leaves the ground.
  await until(page, () => JSON.parse(window.__game.e.debug()).active?.ground, null, { what: 'standing' });
  const y0 = (await debugOf(page)).active.y;
  await page.keyboard.press('Space');
  // Looked at in every frame the page draws, so a short flight is seen however slowly they come.
  const air = await (
    await page.waitForFunction(
      (y) => {
        const a = JSON.parse(window.__game.e.debug()).active;
        return a && !a.ground && a.y < y - 2 ? a : null;
      },
      y0,
      { polling: 'raf', timeout: 20000 },
    )
  ).jsonValue();
  assert.ok(air.y < y0, `jumped up from ${y0} to ${air.y}`);

  // The turn then passes to the computer.
  await until(page, () => JSON.parse(window.__game.e.debug()).cur === 1, null, {
    timeout: 60000,
    what: 'the next team',
  });
  assert.equal(await page.evaluate(() => window.__game.isHumanTurn()), false);
  assert.equal(await page.isVisible('#weapons'), false);
  await page.keyboard.press('Tab');
  assert.equal(await page.isVisible('#weapons'), false, 'no weapon panel on the computer turn');
  assert.deepEqual(errors, []);
});

test('the armory with budget 100 for a human team; the computer team shops by itself', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await startVersus(page, { ctrls: ['human', 'cpu'], budget: '100', placement: false });
  await page.waitForSelector('#armory.on');
  const shown = async () => ({
    points: await page.textContent('#arPoints'),
    size: await page.textContent('#arSize'),
    nuke: await page.textContent('#arGrid .arRow[data-id=nuke] .count'),
  });
  assert.equal(await page.textContent('#arTitle'), 'Armory: Pink Ink');
  assert.equal(await page.$eval('#arTitle', (t) => t.style.color), 'rgb(255, 95, 176)');
  assert.match(await page.getAttribute('#arSquid', 'src'), /\/assets\/squid\.webp\?v=/);
  assert.equal(await page.$$eval('#arGrid .arRow', (r) => r.length), 13);
  assert.equal((await page.getAttribute('#arGrid .arRow[data-id=nuke]', 'title')) !== '', true);
  assert.deepEqual(await shown(), { points: '60', size: '4', nuke: '0' });
  await page.click('#arGrid .arRow[data-id=nuke] .plus');
  assert.deepEqual(await shown(), { points: '30', size: '4', nuke: '1' });
  await page.click('#arGrid .arRow[data-id=nuke] .plus');
  assert.deepEqual(await shown(), { points: '0', size: '4', nuke: '2' });
  // What the points cannot cover is disabled: a click on it does nothing.
  assert.equal(await page.isDisabled('#arGrid .arRow[data-id=nuke] .plus'), true);
  assert.equal(await page.isDisabled('#armory .arStep[data-step="1"]'), true);
  await page.click('#arGrid .arRow[data-id=nuke] .plus', { force: true });
  await page.click('#armory .arStep[data-step="1"]', { force: true });
  assert.deepEqual(await shown(), { points: '0', size: '4', nuke: '2' }, 'over-budget buys are refused');
  await page.click('#arGrid .arRow[data-id=nuke] .minus');
  await page.click('#armory .arStep[data-step="1"]');
  await page.click('#armory .arStep[data-step="1"]');
  assert.deepEqual(await shown(), { points: '10', size: '6', nuke: '1' });
  await page.click('#arGrid .arRow[data-id=coral] .plus');
  await page.click('#arGrid .arRow[data-id=coral] .minus');
  await page.click('#arGrid .arRow[data-id=mine] .minus', { force: true });
  assert.equal(await page.textContent('#arGrid .arRow[data-id=mine] .count'), '0', 'counts never drop below 0');
  await page.click('#arReady');
  await until(page, () => !!window.__game, null, { what: 'the battle' });
  const cfg = await page.evaluate(() => window.__game.cfg);
  assert.equal(cfg.teams[0].size, 6);
  assert.deepEqual(cfg.teams[0].ammo, { nuke: 1, coral: 0 });
  assert.equal(cfg.teams[1].size, 5, 'the computer team sizes its squad from the budget');
  const cpuSpent = Object.entries(cfg.teams[1].ammo).length;
  assert.ok(cpuSpent > 0, 'the computer bought weapons');
  const d = await debugOf(page);
  assert.equal(d.hp.length, 11);
  const h = await hudOf(page);
  assert.equal(h.ammo.nuke, 1);
  assert.equal(h.ammo.jelly, 0);
  assert.equal(h.ammo.torpedo, -1);
  assert.deepEqual(errors, []);
});

test('a forced end brings the over screen; Rematch starts a new map with the same teams', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  const markup = '<img src=x>Ink';
  await page.click('[data-go=versus]');
  await page.fill('#teamRows .teamRow:nth-child(1) .teamName', markup);
  await page.click('#versus [data-go=menu]');
  await startVersus(page, { ctrls: ['human', 'cpu'], budget: '0', placement: false });
  await untilHumanControl(page);
  await until(page, () => document.querySelector('#teams .tname')?.textContent, null, { what: 'team bars' });
  assert.equal(await page.textContent('#teams .tname'), markup, 'a typed team name shows as text');
  const before = await page.evaluate(() => window.__game.cfg);
  await endBattle(page);
  assert.equal(await page.textContent('#overTitle'), markup + ' win!');
  assert.equal(await page.$$eval('#overTitle *, #teams img', (els) => els.length), 0);
  assert.equal(await page.textContent('#overSub'), 'Tentacular victory!');
  assert.deepEqual(await page.$$eval('#overBtns button', (b) => b.map((x) => x.textContent)), [
    'Rematch',
    'Watch replay',
    'Save replay',
    'Main Menu',
  ]);
  assert.equal(await page.isVisible('#hud'), false);
  const r1 = await page.evaluate(() => {
    window.__old = window.__game;
    return window.__game.alive;
  });
  assert.equal(r1, true, 'the battle keeps running behind the end screen');
  await page.click('#overBtns button:text("Rematch")');
  await until(page, () => window.__game && window.__game !== window.__old, null, { what: 'the rematch' });
  const again = await page.evaluate(() => ({
    cfg: window.__game.cfg,
    oldAlive: window.__old.alive,
    screen: document.querySelector('.screen.on')?.id ?? null,
  }));
  assert.notEqual(again.cfg.seed, before.seed);
  assert.deepEqual(again.cfg.teams, before.teams);
  assert.equal(again.oldAlive, false);
  assert.equal(again.screen, null);
  assert.equal(await page.isVisible('#hud'), true);
  // Main Menu from the pause screen's Quit leaves the battle, once Yes says so.
  await page.click('#pauseBtn');
  await page.waitForSelector('#pause.on');
  await page.click('#quit');
  await page.click('#quitYes');
  await page.waitForSelector('#menu.on');
  assert.equal(await page.evaluate(() => window.__game), undefined);
  assert.equal(await page.isVisible('#hud'), false);
  assert.deepEqual(errors, []);
});
