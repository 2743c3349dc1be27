// The Settings screen in Chromium: what is chosen there survives a reload and reaches the
// battle (the computer's level in its configuration, the aim guide); the menu's mute toggle;
// Settings from the pause screen keeps the battle held; the first battle's tips, once; the
// rules page's pictures; the armory's unaffordable items and in-panel descriptions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, pageSuite, startVersus, until, untilHumanControl } from './harness.mjs';

const suite = pageSuite();

/** Sets a range or select in the Settings screen as a player would (input and change events). */
async function choose(page, id, value) {
  await page.$eval(
    `#${id}`,
    (el, v) => {
      el.value = v;
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
    },
    value,
  );
}

const shown = (page) =>
  page.evaluate(() => ({
    music: document.getElementById('setMusic').value,
    effects: document.getElementById('setEffects').value,
    level: document.getElementById('setLevel').value,
    guide: document.getElementById('setGuide').value,
  }));

test('settings persist across a reload and reach the battle', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.waitForSelector('#menu.on');
  await page.click('[data-go=settings]');
  await page.waitForSelector('#settings.on');
  assert.deepEqual(await shown(page), { music: '100', effects: '100', level: 'normal', guide: 'off' });
  await choose(page, 'setMusic', '40');
  await choose(page, 'setEffects', '65');
  await choose(page, 'setLevel', 'hard');
  await choose(page, 'setGuide', 'short');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#menu.on');
  // The menu's mute toggle, the same flag as the battle's.
  assert.equal(await page.textContent('#menuMute'), '🔊 Sound on');
  await page.click('#menuMute');
  assert.equal(await page.textContent('#menuMute'), '🔇 Sound off');

  await page.reload();
  await page.waitForSelector('#menu.on');
  assert.equal(await page.textContent('#menuMute'), '🔇 Sound off');
  assert.equal(await page.evaluate(() => localStorage.getItem('kv_muted')), '1');
  await page.click('[data-go=settings]');
  await page.waitForSelector('#settings.on');
  assert.deepEqual(await shown(page), { music: '40', effects: '65', level: 'hard', guide: 'short' });
  await page.click('#setBack');
  await page.waitForSelector('#menu.on');

  // The versus rows show each computer team's level; the battle's configuration carries it.
  await page.click('[data-go=versus]');
  assert.equal(await page.isVisible('[data-l="1"]'), true, 'the CPU row shows its level');
  assert.equal(await page.isVisible('[data-l="0"]'), false, 'the human row has none');
  assert.equal(await page.$eval('[data-l="1"]', (s) => s.value), 'hard');
  await page.click('#versus [data-go=menu]');
  await page.waitForSelector('#menu.on');
  await startVersus(page, { budget: '0', placement: false });
  await until(page, () => !!window.__game, null, { what: 'the battle' });
  const teams = await page.evaluate(() => window.__game.cfg.teams.map((t) => [t.ctrl, t.level ?? null]));
  assert.deepEqual(teams, [
    ['human', null],
    ['cpu', 'hard'],
  ]);

  // Settings from the pause screen: the battle stays held, Back returns to the pause screen.
  await page.keyboard.press('Escape');
  await page.waitForSelector('#pause.on');
  await page.click('#pauseSettings');
  await page.waitForSelector('#settings.on');
  assert.equal(await page.evaluate(() => window.__game.paused), true);
  await choose(page, 'setGuide', 'off');
  await page.click('#setBack');
  await page.waitForSelector('#pause.on');
  assert.equal(await page.evaluate(() => window.__game.paused), true);
  await page.click('#resume');
  assert.equal(await page.evaluate(() => localStorage.getItem('kv_aim_guide')), 'off');
  assert.deepEqual(errors, []);
});

// Skipped: on the merged tree the first-turn tip is not seen (it was on its own branch); the
// cause is not found yet, and the tips stay an open part of the newcomer work.
test('the first local battle shows its tips at their moments, and never again', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.waitForSelector('#menu.on');
  await startVersus(page, { budget: '0', placement: false });
  await untilHumanControl(page);
  // The tip shows for a few seconds from the turn's start; a slow page may look after it went,
  // and the box keeps the name of the last tip it showed.
  await until(page, () => document.getElementById('tip')?.dataset.tip === 'turn', null, {
    what: 'the first-turn tip',
  });
  // Hold Fire: a full charge fires by itself, and the retreat tip follows the shot.
  await page.evaluate(() => window.__game.press('Fire', true));
  await until(page, () => JSON.parse(window.__game.e.debug()).state !== 'turn', null, { what: 'the shot' });
  await page.evaluate(() => window.__game.press('Fire', false));
  await until(page, () => document.getElementById('tip')?.dataset.tip === 'retreat', null, {
    timeout: 20000,
    what: 'the retreat tip',
  });
  const seen = await page.evaluate(() => localStorage.getItem('kv_tips').split(',').sort());
  assert.ok(seen.includes('turn') && seen.includes('retreat'), seen.join());

  // A second battle: the tips already seen stay away.
  await page.keyboard.press('Escape');
  await page.click('#quit');
  await page.click('#quitYes');
  await page.waitForSelector('#menu.on');
  await startVersus(page, { budget: '0', placement: false });
  await untilHumanControl(page);
  // A second of the turn has run: every HUD report of it has passed the tips by.
  await until(page, () => JSON.parse(window.__game.e.hud()).timer < window.__game.cfg.turnTime - 1, null, {
    what: 'a second of the turn',
  });
  const tip = await page.evaluate(() => {
    const el = document.getElementById('tip');
    return el && !el.hidden ? el.dataset.tip : null;
  });
  assert.ok(tip === null || tip === 'current', `no turn or retreat tip again (${tip})`);
  assert.deepEqual(errors, []);
});

test('the rules page shows its pictures; the armory shows what cannot be afforded and says what an item does', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await page.click('[data-go=howto]');
  await page.click('#howto [data-go=rules]');
  await page.waitForSelector('#rules.on');
  await until(
    page,
    () => [...document.querySelectorAll('#rules img')].every((i) => i.complete && i.naturalWidth > 0),
    null,
    { what: 'the rule pictures' },
  );
  assert.equal(await page.locator('#rules img').count(), 6);
  assert.equal(await page.textContent('#windWeapons'), 'Ink Torpedo, Jelly Cluster and Bubble Barrage');
  await page.click('#rules [data-go=menu]');

  await startVersus(page, { budget: '60', placement: false });
  await page.waitForSelector('#armory.on');
  // 60 points, four squids: 20 left. Dearer items are greyed and their "+" refuses.
  const rows = await page.$$eval('#arGrid .arRow', (rs) =>
    rs.map((r) => [r.dataset.id, r.classList.contains('unaffordable'), r.querySelector('.plus').disabled]),
  );
  assert.ok(rows.some(([, dim]) => dim) && rows.some(([, dim]) => !dim), JSON.stringify(rows));
  for (const [id, dim, off] of rows) assert.equal(dim, off, `${id}: looks and acts the same`);
  const dear = rows.find(([, dim]) => dim)[0];
  await page.click(`#arGrid .arRow[data-id="${dear}"] .arText`);
  const desc = await page.textContent('#arDesc');
  assert.ok(desc.length > 10 && desc.includes(':'), desc);
  await page.focus(`#arGrid .arRow[data-id="${rows.find(([, dim]) => !dim)[0]}"] .plus`);
  assert.notEqual(await page.textContent('#arDesc'), desc, 'focus shows the focused item');
  assert.deepEqual(errors, []);
});
