// The battle on touch screens: landscape phones (844 × 390, 640 × 360), a tablet
// (1024 × 600) and the smallest window (800 × 500), in Chromium with touch emulation. Every control and weapon cell can be
// reached (nothing lies over it), a pinch zooms and two fingers pan, a tap on a weapon cell
// reads it before a second tap takes it, the fuse buttons set the fuse, and a whole turn
// (place, walk, aim, fire) is played with the fingers alone. Screenshots in build/touch/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { debugOf, hudOf, isPageError, launchBrowser, startServer, startVersus, until } from './harness.mjs';

const SHOTS = join(process.cwd(), 'build', 'touch');
const SIZES = [
  [844, 390],
  [640, 360],
  [1024, 600],
  [800, 500],
];

let server;
let browser;
before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

/** A touch page of the given size at the menu, with its page errors and a DevTools session for fingers. */
async function touchPage(width, height) {
  const context = await browser.newContext({
    viewport: { width, height },
    hasTouch: true,
    isMobile: true,
    reducedMotion: 'reduce',
  });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => isPageError(m) && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(server.url);
  await page.waitForSelector('#menu.on', { timeout: 20000 });
  const cdp = await context.newCDPSession(page);
  return { context, page, errors, cdp };
}

/** Fingers through DevTools: each event is a list of [x, y] points (one per finger) or none. */
const touch = (cdp, type, points = []) =>
  cdp.send('Input.dispatchTouchEvent', {
    type,
    touchPoints: points.map(([x, y], id) => ({ x, y, id, radiusX: 4, radiusY: 4, force: 1 })),
  });

/** The centre of an element's box. */
const centre = (page, sel) =>
  page.$eval(sel, (el) => {
    const r = el.getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  });

/** Holds a finger on an element until fn (in the page) answers true, then lifts it. */
async function holdUntil(page, cdp, sel, fn, what) {
  const at = await centre(page, sel);
  await touch(cdp, 'touchStart', [at]);
  try {
    return await until(page, fn, null, { timeout: 15000, what });
  } finally {
    await touch(cdp, 'touchEnd');
  }
}

/**
 * Every visible control the player must reach, with its box: the HUD's buttons and bars
 * and the on-screen buttons, or the weapon cells and HUD pieces while the panel is open.
 * For each, whether the element at its centre is itself (nothing lies over it), and
 * whether it lies wholly in the window and (for a cell) inside the panel's visible area.
 */
const reachable = (page) =>
  page.evaluate(() => {
    const name = (el) =>
      el.id
        ? '#' + el.id
        : el.dataset.key
          ? `[${el.dataset.key}]`
          : el.dataset.id
            ? `cell ${el.dataset.id}`
            : el.tagName;
    const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    const els = [
      ...document.querySelectorAll('#turnbox, #windbox, #hudBtns button, #wbtn, #teams, #touch button, .wcell'),
    ].filter(shown);
    const panel = document.getElementById('weapons');
    const panelBox = shown(panel) ? panel.getBoundingClientRect() : null;
    const boxes = els.map((el) => [el, el.getBoundingClientRect()]);
    const problems = [];
    for (const [el, r] of boxes) {
      if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight)
        problems.push(`${name(el)} leaves the window`);
      if (el.classList.contains('wcell') && panelBox && (r.top < panelBox.top || r.bottom > panelBox.bottom))
        problems.push(`${name(el)} is scrolled out of the panel`);
      if (el.tagName === 'BUTTON') {
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (!el.contains(top)) problems.push(`${name(el)} lies under ${top ? name(top) : 'nothing'}`);
      }
    }
    // No control's box overlaps another's (a cell's neighbours inside the grid aside) or the open panel.
    for (let i = 0; i < boxes.length; i++)
      for (let j = i + 1; j < boxes.length; j++) {
        const [a, ra] = boxes[i];
        const [b, rb] = boxes[j];
        if (a.contains(b) || b.contains(a)) continue;
        if (ra.left < rb.right && rb.left < ra.right && ra.top < rb.bottom && rb.top < ra.bottom)
          problems.push(`${name(a)} × ${name(b)}`);
      }
    if (panelBox)
      for (const [el, r] of boxes) {
        if (panel.contains(el)) continue;
        if (r.left < panelBox.right && panelBox.left < r.right && r.top < panelBox.bottom && panelBox.top < r.bottom)
          problems.push(`${name(el)} × the weapon panel`);
      }
    return { problems, count: boxes.length, cells: boxes.filter(([el]) => el.classList.contains('wcell')).length };
  });

for (const [w, h] of SIZES) {
  test(`${w} × ${h}: every control and weapon cell can be reached; taps read a cell, then take it; the fuse buttons set the fuse; the campaign's Back is on screen`, async () => {
    const { context, page, errors } = await touchPage(w, h);
    try {
      await page.click('[data-go=story]');
      await page.waitForSelector('#story.on');
      const back = await page.$eval('#story [data-go=menu]', (b) => {
        const r = b.getBoundingClientRect();
        return r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth;
      });
      await page.screenshot({ path: join(SHOTS, `story-${w}x${h}.png`) });
      assert.equal(back, true, "the campaign's Back button lies wholly on screen");
      await page.tap('#story [data-go=menu]');
      await page.waitForSelector('#menu.on');

      await startVersus(page, { ctrls: ['human', 'cpu', 'cpu', 'cpu'], budget: '0', placement: false, time: '60' });
      await until(page, () => window.__game?.isHumanTurn(), null, { timeout: 30000, what: 'the human turn' });
      await page.evaluate(() => (window.__game.paused = true));
      assert.equal(await page.isVisible('#touch'), true);

      // The urchin shows the fuse buttons; every control is clear of every other.
      assert.equal(await page.isVisible('#fuseBtns'), false, 'no fuse buttons for the torpedo');
      await page.evaluate(() => (window.__game.paused = false));
      assert.equal(await page.evaluate(() => window.__game.selectWeapon('urchin')), true);
      await page.evaluate(() => (window.__game.paused = true));
      await page.waitForSelector('#fuseBtns', { state: 'visible' });
      let seen = await reachable(page);
      await page.screenshot({ path: join(SHOTS, `battle-${w}x${h}.png`) });
      assert.deepEqual(seen.problems, []);
      assert.equal(seen.count, 4 + 2 + 4 + 3 + 5, 'HUD pieces, HUD buttons, both button groups and the fuse row');

      // The fuse buttons set the fuse, and the HUD says so at once.
      await page.evaluate(() => (window.__game.paused = false));
      for (const n of [1, 4]) {
        await page.tap(`#fuseBtns [data-key="${n}"]`);
        await until(page, (n) => JSON.parse(window.__game.e.hud()).fuse === n, n, { what: `fuse ${n}` });
        assert.equal(await page.$eval('#fuseBtns button.on', (b) => b.textContent), String(n));
        assert.match(await page.textContent('#wName'), new RegExp(`fuse ${n}s$`));
      }

      // The weapon panel: every cell clear and inside the panel; the on-screen buttons make way.
      await page.tap('#wbtn');
      await page.waitForSelector('#weapons', { state: 'visible' });
      seen = await reachable(page);
      await page.screenshot({ path: join(SHOTS, `weapons-${w}x${h}.png`) });
      assert.deepEqual(seen.problems, []);
      assert.equal(seen.cells, 18);

      // A tap on a cell reads it; a second tap takes it.
      for (const id of ['coral', 'skip']) {
        await page.tap(`.wcell[data-id="${id}"]`);
        const desc = await page.textContent('#wdesc');
        assert.match(
          desc,
          id === 'coral' ? /^Coral Wall: Click to grow a slab of coral/ : /^Skip Turn: Have a nap instead\.$/,
        );
        assert.equal((await hudOf(page)).weapon.id, 'urchin', 'the first tap only reads the cell');
        assert.equal(await page.isVisible('#weapons'), true);
      }
      await page.tap('.wcell[data-id="coral"]');
      await page.tap('.wcell[data-id="coral"]');
      await page.waitForSelector('#weapons', { state: 'hidden' });
      assert.equal((await hudOf(page)).weapon.id, 'coral', 'the second tap takes the weapon');
      assert.equal(await page.isVisible('#fuseBtns'), false, 'no fuse buttons for the coral wall');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
}

test('844 × 390: a pinch zooms and two fingers pan, neither aims; the backflip button flips', async () => {
  const { context, page, errors, cdp } = await touchPage(844, 390);
  try {
    await startVersus(page, { ctrls: ['human', 'cpu'], budget: '0', placement: false, time: '60' });
    await until(page, () => window.__game?.isHumanTurn(), null, { timeout: 30000, what: 'the human turn' });
    await until(page, () => JSON.parse(window.__game.e.hud()).timer < window.__game.cfg.turnTime, null, {
      what: 'the turn to start counting',
    });
    await page.evaluate(() => {
      const g = window.__game;
      window.__calls = [];
      for (const name of ['pointer', 'pan', 'zoomBy']) {
        const real = g[name].bind(g);
        g[name] = (...args) => {
          window.__calls.push(name);
          return real(...args);
        };
      }
    });
    const zoom = () => page.evaluate(() => window.__game.e.test_zoom());
    const aim = async () => (await debugOf(page)).active.aim;
    const z0 = await zoom();
    const a0 = await aim();
    // Two fingers 100 px apart spread to 300 px: the view zooms in (up to its limit of 2).
    await touch(cdp, 'touchStart', [
      [372, 200],
      [472, 200],
    ]);
    for (let k = 1; k <= 5; k++)
      await touch(cdp, 'touchMove', [
        [372 - 20 * k, 200],
        [472 + 20 * k, 200],
      ]);
    await touch(cdp, 'touchEnd');
    const z1 = await zoom();
    assert.ok(z1 > z0 * 1.5, `zoom ${z0} → ${z1}`);
    // Pinching in again zooms out.
    await touch(cdp, 'touchStart', [
      [272, 200],
      [572, 200],
    ]);
    await touch(cdp, 'touchMove', [
      [372, 200],
      [472, 200],
    ]);
    await touch(cdp, 'touchEnd');
    const z2 = await zoom();
    assert.ok(z2 < z1, `zoom ${z1} → ${z2}`);
    // Both fingers moved together pan.
    await touch(cdp, 'touchStart', [
      [300, 150],
      [400, 150],
    ]);
    await touch(cdp, 'touchMove', [
      [340, 190],
      [440, 190],
    ]);
    await touch(cdp, 'touchEnd');
    const calls = await page.evaluate(() => window.__calls);
    assert.ok(calls.includes('zoomBy') && calls.includes('pan'), calls.join(' '));
    assert.equal(calls.includes('pointer'), false, 'no finger of a pinch reached the battle as a pointer');
    assert.equal(await aim(), a0, 'the aim is where it was');
    // The backflip button beside jump: the squid leaves the ground backwards.
    await until(page, () => JSON.parse(window.__game.e.debug()).active.ground, null, { what: 'the squid to stand' });
    const face = (await debugOf(page)).active.face;
    const x0 = (await debugOf(page)).active.x;
    await page.tap('#touch [data-key="Backflip"]');
    await until(page, () => !JSON.parse(window.__game.e.debug()).active.ground, null, { what: 'the backflip' });
    await until(page, ([x0, face]) => (JSON.parse(window.__game.e.debug()).active.x - x0) * face < -2, [x0, face], {
      what: 'the squid to go backwards',
    });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('640 × 360: a turn by touch alone: place, walk, aim and fire', async () => {
  const { context, page, errors, cdp } = await touchPage(640, 360);
  try {
    await page.click('[data-go=versus]');
    await page.selectOption('#vsSize', '2');
    await page.click('#versus [data-go=menu]');
    await startVersus(page, { ctrls: ['human', 'cpu'], budget: '0', placement: true, time: '60' });
    await until(page, () => !!window.__game, null, { what: 'the battle' });

    // Placing: taps along the upper part of the view until each squid lands somewhere.
    const spots = [];
    for (let y = 80; y <= 240; y += 40) for (let x = 140; x <= 500; x += 45) spots.push([x, y]);
    let placed = 0;
    // Whether this player places now (false once placing is over).
    const ourPlacing = () =>
      page.evaluate(() => {
        const h = JSON.parse(window.__game.e.hud());
        const cur = h.teams.findIndex((t) => t.cur);
        return h.state === 'place' ? window.__game.cfg.teams[cur].ctrl === 'human' : null;
      });
    for (const [x, y] of spots) {
      const ours = await ourPlacing();
      if (ours === null) break;
      if (!ours) {
        await until(
          page,
          () => {
            const h = JSON.parse(window.__game.e.hud());
            return h.state !== 'place' || window.__game.cfg.teams[h.teams.findIndex((t) => t.cur)].ctrl === 'human';
          },
          null,
          { what: "the computer's placing" },
        );
        continue;
      }
      const before = (await debugOf(page)).active;
      await page.touchscreen.tap(x, y);
      const moved = await until(
        page,
        (b) => {
          const a = JSON.parse(window.__game.e.debug()).active;
          const said = document.getElementById('banner').textContent;
          if (!a || a.x !== b.x || a.y !== b.y) return 'placed';
          return said === "Can't place a squid there!" ? 'refused' : null;
        },
        before,
        { timeout: 5000, what: 'the tap to place or be refused' },
      ).catch(() => 'nothing');
      if (moved === 'placed') placed++;
      await page.evaluate(() => (document.getElementById('banner').textContent = ''));
    }
    assert.equal(placed, 2, 'both squids placed by tapping');

    await until(page, () => window.__game?.isHumanTurn(), null, { timeout: 60000, what: 'the human turn' });
    await until(page, () => JSON.parse(window.__game.e.hud()).timer < window.__game.cfg.turnTime, null, {
      what: 'the turn to start counting',
    });
    // Walk: hold ▶ (or ◀, where ▶ meets a wall) until the squid has moved.
    const start = (await debugOf(page)).active;
    const walked = async (key) =>
      holdUntil(
        page,
        cdp,
        `#touch [data-key="${key}"]`,
        () => {
          const a = JSON.parse(window.__game.e.debug()).active;
          return Math.abs(a.x - window.__start.x) > 6;
        },
        'the squid to walk',
      ).then(
        () => true,
        () => false,
      );
    await page.evaluate((s) => (window.__start = s), start);
    const moved = (await walked('ArrowRight')) || (await walked('ArrowLeft'));
    assert.ok(moved, 'the squid walked');

    // Aim: a tap high above the battlefield turns the aim towards it.
    await until(page, () => JSON.parse(window.__game.e.debug()).active.ground, null, { what: 'the squid to stand' });
    const before = (await debugOf(page)).active.aim;
    const screen = await page.evaluate(() => [innerWidth / 2, innerHeight / 2]);
    await page.touchscreen.tap(screen[0], 60);
    const aimed = await until(
      page,
      (b) => {
        const a = JSON.parse(window.__game.e.debug()).active.aim;
        return a !== b ? a : null;
      },
      before,
      { what: 'the aim to follow the tap' },
    );
    assert.notEqual(aimed, before);

    // Fire: hold FIRE until the shot leaves at full charge.
    await holdUntil(page, cdp, '#touch [data-key="Fire"]', () => !window.__game.isHumanTurn(), 'the shot');
    const d = await debugOf(page);
    assert.notEqual(d.state, 'turn');
    await page.screenshot({ path: join(SHOTS, 'turn-640x360.png') });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
