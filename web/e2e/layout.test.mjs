// The page at the desktop window's smallest inner size, 800 × 500, and at larger ones:
// every screen fits without scrolling, and the battle's HUD pieces, the weapon panel and
// the armory's button do not cover one another. Screenshots in build/layout/.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { openPage, pageSuite, startVersus, until } from './harness.mjs';

const SHOTS = join(process.cwd(), 'build', 'layout');
const SIZES = [
  [800, 500],
  [1024, 640],
  [1280, 800],
  [1920, 1080],
];

const suite = pageSuite({ width: 800, height: 500 });
before(() => mkdirSync(SHOTS, { recursive: true }));

/** Elements of a screen that stick out of the window, and whether the screen itself scrolls. */
const outside = (page, sel) =>
  page.evaluate((sel) => {
    const root = document.querySelector(sel);
    const name = (el) =>
      el.tagName.toLowerCase() +
      (el.id ? '#' + el.id : '') +
      (el.className && typeof el.className === 'string' ? '.' + el.className.trim().replace(/\s+/g, '.') : '');
    const bad = [];
    if (root.scrollHeight > root.clientHeight + 1 || root.scrollWidth > root.clientWidth + 1) {
      bad.push(`${sel} scrolls (${root.scrollWidth}×${root.scrollHeight} in ${root.clientWidth}×${root.clientHeight})`);
    }
    for (const el of [root, ...root.querySelectorAll('*')]) {
      const r = el.getBoundingClientRect();
      if (!r.width || !r.height || getComputedStyle(el).visibility === 'hidden') continue;
      if (r.left < -1 || r.top < -1 || r.right > innerWidth + 1 || r.bottom > innerHeight + 1) {
        bad.push(
          `${name(el)} at ${Math.round(r.left)},${Math.round(r.top)}–${Math.round(r.right)},${Math.round(r.bottom)}`,
        );
      }
    }
    return bad;
  }, sel);

/** Pairs of the given elements whose boxes overlap or come closer than `gap` pixels. */
const overlaps = (page, sels, gap = 0) =>
  page.evaluate(
    ([sels, gap]) => {
      const GAP = gap / 2;
      const boxes = sels
        .map((s) => [s, document.querySelector(s)])
        .filter(([, el]) => el && el.getClientRects().length)
        .map(([s, el]) => [s, el.getBoundingClientRect()]);
      const hits = [];
      for (let i = 0; i < boxes.length; i++)
        for (let j = i + 1; j < boxes.length; j++) {
          const [a, ra] = boxes[i];
          const [b, rb] = boxes[j];
          if (
            ra.left - GAP < rb.right + GAP &&
            rb.left - GAP < ra.right + GAP &&
            ra.top - GAP < rb.bottom + GAP &&
            rb.top - GAP < ra.bottom + GAP
          ) {
            hits.push(`${a} × ${b}`);
          }
        }
      return hits;
    },
    [sels, gap],
  );

const show = (page, id) =>
  page.evaluate((id) => {
    for (const el of document.querySelectorAll('.screen')) el.classList.toggle('on', el.id === id);
  }, id);

// Two frames for the new size to be laid out and drawn, then every transition that is still
// running finished (the endless pulse of a low timer aside).
const settle = (page) =>
  page.evaluate(async () => {
    for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));
    const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
    await Promise.all(finite.map((a) => a.finished.catch(() => {})));
  });

// Every screen a menu shows, the overlays and the loading screen.
const MENU_SCREENS = [
  'menu',
  'howto',
  'rules',
  'settings',
  'versus',
  'online',
  'story',
  'editor',
  'dialog',
  'pause',
  'over',
  'loading',
];

test('every menu screen fits the window without scrolling', async () => {
  const { page } = await openPage(suite.browser.context, suite.url);
  await page.click('[data-go=versus]');
  await page.click('#addTeam');
  await page.click('#addTeam');
  const problems = [];
  for (const [w, h] of SIZES) {
    await page.setViewportSize({ width: w, height: h });
    for (const id of MENU_SCREENS) {
      await show(page, id);
      await settle(page);
      for (const p of await outside(page, '#' + id)) problems.push(`${w}×${h} ${id}: ${p}`);
      if (w === 800) await page.screenshot({ path: join(SHOTS, `${id}-${w}x${h}.png`) });
    }
  }
  assert.deepEqual(problems, []);
});

test('the armory fits, and its Ready button stays clear of the grid', async () => {
  const { page } = await openPage(suite.browser.context, suite.url);
  await startVersus(page, { ctrls: ['human', 'cpu'], budget: '150' });
  await page.waitForSelector('#armory.on');
  const problems = [];
  for (const [w, h] of SIZES) {
    await page.setViewportSize({ width: w, height: h });
    await settle(page);
    for (const p of await outside(page, '#armory')) problems.push(`${w}×${h}: ${p}`);
    for (const p of await overlaps(page, ['#arReady', '#arGrid', '.squadRow', '.points', '#arTitle']))
      problems.push(`${w}×${h}: ${p}`);
    if (w === 800) await page.screenshot({ path: join(SHOTS, `armory-${w}x${h}.png`) });
  }
  assert.deepEqual(problems, []);
});

test('in battle the HUD pieces and the weapon panel keep apart at every size', async () => {
  const { page } = await openPage(suite.browser.context, suite.url);
  await page.setViewportSize({ width: 1280, height: 800 });
  await startVersus(page, { ctrls: ['human', 'cpu', 'cpu', 'cpu'], budget: '0', placement: false, time: '60' });
  await until(page, () => window.__game?.isHumanTurn(), null, { timeout: 30000, what: 'the human turn' });
  await page.evaluate(() => window.__game && (window.__game.paused = true));
  const hud = ['#turnbox', '#windbox', '#hudBtns', '#wbtn', '#teams'];
  const problems = [];
  for (const [w, h] of SIZES) {
    await page.setViewportSize({ width: w, height: h });
    await settle(page);
    for (const p of await overlaps(page, hud, 8)) problems.push(`${w}×${h}: ${p}`);
    for (const p of await outside(page, '#hud')) problems.push(`${w}×${h}: ${p}`);
    if (w === 800) await page.screenshot({ path: join(SHOTS, `battle-${w}x${h}.png`) });
    await page.click('#wbtn');
    await page.waitForSelector('#weapons:not([hidden])', { state: 'attached' });
    for (const p of await overlaps(page, ['#weapons', '#turnbox', '#hudBtns', '#wbtn', '#teams']))
      problems.push(`${w}×${h} weapons open: ${p}`);
    for (const p of await outside(page, '#weapons')) problems.push(`${w}×${h}: ${p}`);
    if (w === 800) await page.screenshot({ path: join(SHOTS, `weapons-${w}x${h}.png`) });
    await page.click('#wbtn');
    await page.waitForSelector('#weapons[hidden]', { state: 'attached' });
  }
  assert.deepEqual(problems, []);
});

test("an online battle's watcher count and away notice keep clear of the HUD at every size", async () => {
  const { page } = await openPage(suite.browser.context, suite.url);
  await page.setViewportSize({ width: 1280, height: 800 });
  await startVersus(page, { ctrls: ['human', 'cpu', 'cpu', 'cpu'], budget: '0', placement: false, time: '60' });
  await until(page, () => window.__game?.isHumanTurn(), null, { timeout: 30000, what: 'the human turn' });
  await page.evaluate(() => window.__game && (window.__game.paused = true));
  // As the online page shows them: the players' count of watchers, and the longest notice.
  await page.evaluate(() => {
    for (const [id, text] of [
      ['watchCount', '👁 12 watching'],
      ['netNotice', 'Guest Squad 3 is away (1:52)'],
    ]) {
      const el = document.getElementById(id);
      el.textContent = text;
      el.hidden = false;
    }
  });
  const pieces = ['#watchCount', '#netNotice', '#turnbox', '#windbox', '#hudBtns', '#wbtn', '#teams'];
  const problems = [];
  // A phone held sideways shows the touch buttons as well.
  for (const [w, h, touch] of [[1280, 800], [844, 390, true], [800, 500], ...SIZES]) {
    await page.setViewportSize({ width: w, height: h });
    await page.evaluate((on) => (document.getElementById('touch').hidden = !on), !!touch);
    await settle(page);
    const shown = await page.evaluate(() =>
      ['watchCount', 'netNotice'].filter((id) => !document.getElementById(id).getClientRects().length),
    );
    for (const id of shown) problems.push(`${w}×${h}: #${id} is not shown`);
    const all = touch ? [...pieces, '.tgroup.left', '.tgroup.right'] : pieces;
    for (const p of await overlaps(page, all, 8)) problems.push(`${w}×${h}: ${p}`);
    for (const sel of ['#watchCount', '#netNotice'])
      for (const p of await outside(page, sel)) problems.push(`${w}×${h}: ${p}`);
    if (w === 800 || touch) await page.screenshot({ path: join(SHOTS, `online-hud-${w}x${h}.png`) });
    await page.click('#wbtn');
    await page.waitForSelector('#weapons:not([hidden])', { state: 'attached' });
    for (const p of await overlaps(page, ['#weapons', '#watchCount', '#netNotice']))
      problems.push(`${w}×${h} weapons open: ${p}`);
    await page.click('#wbtn');
    await page.waitForSelector('#weapons[hidden]', { state: 'attached' });
  }
  assert.deepEqual(problems, []);
});
