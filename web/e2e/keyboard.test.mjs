// A game played from the keyboard alone: through the menus into a battle, the pause
// screen (Escape, Tab to Resume, Enter), to the end screen (where Escape leaves the result up)
// and back to the menu; Tab never leaves a screen shown over the battle, and Escape on any menu
// screen goes back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { endBattle, openPage, pageSuite, until, untilHumanControl } from './harness.mjs';

const suite = pageSuite();

/** What has the focus: its id, or its text when it has none; "body" when nothing has. */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'body';
    return el.id ? '#' + el.id : el.textContent.trim() || el.className;
  });

/** Presses Tab (or Shift+Tab) until the focus is on `sel`; fails after `most` presses. */
async function tabTo(page, sel, { most = 40, back = false } = {}) {
  const seen = [];
  for (let i = 0; i < most; i++) {
    if (await page.evaluate((sel) => document.activeElement?.matches(sel), sel)) return seen;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    seen.push(await focused(page));
  }
  throw new Error(`Tab never reached ${sel}; it went ${seen.join(' → ')}`);
}

const screenOn = (page) => page.evaluate(() => document.querySelector('.screen.on')?.id ?? null);

test('menu → Versus → battle → pause → end → menu, by keyboard alone', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await tabTo(page, '[data-go=versus]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#versus.on');
  // Squids placed by the computer, so the match needs no pointer.
  await tabTo(page, '#versus .placement');
  await page.keyboard.press('Space');
  assert.equal(await page.isChecked('#versus .placement'), false);
  await tabTo(page, '#vsStart');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#armory.on');
  await tabTo(page, '#arReady');
  await page.keyboard.press('Enter');
  await untilHumanControl(page);

  // Escape pauses, and the focus is on the pause screen's first button.
  await page.keyboard.press('Escape');
  await page.waitForSelector('#pause.on');
  assert.equal(await focused(page), '#resume');
  // Tab and Shift+Tab go round the pause screen's buttons and nowhere else; the weapon panel stays shut.
  const round = [];
  for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    round.push(await focused(page));
  }
  assert.deepEqual(round, ['#pauseSettings', '#quit', '#resume', '#quit', '#pauseSettings']);
  assert.equal(await page.isHidden('#weapons'), true, 'Tab on the pause screen never opens the weapon panel');
  assert.equal(await page.evaluate(() => window.__game.paused), true);
  await tabTo(page, '#resume');
  await page.keyboard.press('Enter');
  await until(page, () => !document.getElementById('pause').classList.contains('on'), null, { what: 'resuming' });
  assert.equal(await page.evaluate(() => window.__game.paused), false);
  assert.equal(await focused(page), 'body', 'the focus leaves with the pause screen');

  // Escape pauses, and on the pause screen Escape resumes.
  await page.keyboard.press('Escape');
  await page.waitForSelector('#pause.on');
  await page.keyboard.press('Escape');
  await until(page, () => !document.getElementById('pause').classList.contains('on'), null, { what: 'Escape resumes' });
  assert.equal(await page.evaluate(() => window.__game.paused), false);

  // The end, through the test hooks: the computer's units emptied and a shot to end the turn.
  await endBattle(page);
  assert.equal(await focused(page), 'Rematch', "the end screen's first button has the focus");
  const order = await tabTo(page, '#overBtns button:last-child');
  assert.deepEqual(order, ['Watch replay', 'Save replay', 'Main Menu']);
  // Escape on the end screen leaves the result up: no pause screen over it, the focus where it was.
  await page.keyboard.press('Escape');
  assert.equal(await screenOn(page), 'over');
  assert.equal(await focused(page), 'Main Menu');
  assert.equal(
    await page.textContent('#overTitle'),
    await page.evaluate(() => window.__game.cfg.teams[0].name + ' win!'),
  );
  await tabTo(page, '#overBtns button:last-child');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'Rematch', 'Tab wraps round inside the end screen');
  await tabTo(page, '#overBtns button:last-child', { back: true });
  await page.keyboard.press('Enter');
  await page.waitForSelector('#menu.on');
  assert.equal(await page.evaluate(() => window.__game), undefined);
  assert.deepEqual(errors, []);
});

test('Escape on every menu screen goes back, as its "◀ Back" does', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  for (const [open, screen] of [
    ['[data-go=story]', 'story'],
    ['[data-go=versus]', 'versus'],
    ['[data-go=online]', 'online'],
    ['[data-go=replays]', 'replays'],
    ['[data-go=howto]', 'howto'],
  ]) {
    await page.click(open);
    await page.waitForSelector(`#${screen}.on`);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#menu.on', { timeout: 5000 });
  }
  // The map editor's "◀ Back" returns to the setup it was opened from.
  await page.click('[data-go=versus]');
  await page.click('#versus .openEditor');
  await page.waitForSelector('#editor.on');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#versus.on', { timeout: 5000 });
  // Typing in the room code field, Escape still goes back.
  await page.keyboard.press('Escape');
  await page.waitForSelector('#menu.on');
  await page.click('[data-go=online]');
  await page.focus('#onCode');
  await page.keyboard.type('AB');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#menu.on', { timeout: 5000 });
  // On the menu itself Escape does nothing.
  await page.keyboard.press('Escape');
  assert.equal(await screenOn(page), 'menu');
  assert.deepEqual(errors, []);
});
