// Battles kept in the browser and the way out of a battle: a battle that ends is kept in the
// Replays screen's recent battles, which outlive a reload and can be watched, saved and
// deleted; the replay viewer saves the file the end screen saves; Escape on the end screen
// leaves the result up; Quit to Menu in a battle under way asks once (Escape: no, Enter: yes);
// and a browser that keeps nothing still shows the end screen and says why the list is empty.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { endBattle, isPageError, openPage, pageSuite, startVersus, until, untilHumanControl } from './harness.mjs';

const suite = pageSuite();

const screenOn = (page) => page.evaluate(() => document.querySelector('.screen.on')?.id ?? null);

/**
 * The rows of the recent battles once the list shows `count` of them ([when, teams, result]
 * each); an empty list only once its note says why.
 */
const recentRows = (page, count) =>
  until(
    page,
    (count) => {
      const rows = [...document.querySelectorAll('#recentBattles [role=listitem]')];
      if (rows.length !== count || (count === 0 && document.getElementById('recentNote').textContent === ''))
        return null;
      return rows.map((row) =>
        ['.recentWhen', '.recentTeams', '.recentResult'].map((s) => row.querySelector(s).textContent),
      );
    },
    count,
    { what: `${count} recent battles` },
  );

/** A human against the computer, ended through the test hooks: the human's team wins. */
async function playToTheEnd(page) {
  await startVersus(page, { budget: '0', placement: false });
  await untilHumanControl(page);
  const teams = await page.evaluate(() => window.__game.cfg.teams.map((t) => t.name));
  await endBattle(page);
  return teams;
}

/** Saves through `button` and returns the download's name and its first two bytes. */
async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  const stream = await file.createReadStream();
  const chunks = [];
  for await (const c of stream) chunks.push(c);
  const bytes = Buffer.concat(chunks);
  return { name: file.suggestedFilename(), head: [bytes[0], bytes[1]], size: bytes.length };
}

test('a finished battle stays on its end screen, saves from the viewer, and is kept across a reload until deleted', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  const [winner, loser] = await playToTheEnd(page);

  // Escape leaves the result showing: no pause screen comes over it.
  await page.keyboard.press('Escape');
  assert.equal(await screenOn(page), 'over');
  assert.equal(await page.textContent('#overTitle'), `${winner} win!`);

  // Watched first, the battle is still saved: from the viewer, as the same kind of file.
  await page.click('#overBtns button:text("Watch replay")');
  await page.waitForSelector('#replay.on');
  const saved = await download(page, '#replaySave');
  assert.match(saved.name, /^korvalle-replay-\d{4}-\d\d-\d\d-\d{6}\.korvalle$/);
  assert.deepEqual(saved.head, [0x1f, 0x8b]);
  await until(
    page,
    () => /^Saved as korvalle-replay-/.test(document.getElementById('replaySaveNote').textContent),
    null,
    {
      what: "the viewer's note",
    },
  );
  await page.click('#replayQuit');

  // The Replays screen lists it, and still does after a reload.
  await page.click('[data-go=replays]');
  const [row] = await recentRows(page, 1);
  assert.equal(row[1], `${winner} vs ${loser}`);
  assert.equal(row[2], `— ${winner} won`);
  await page.reload();
  await page.waitForSelector('#menu.on', { timeout: 120000 });
  await page.click('[data-go=replays]');
  assert.deepEqual(await recentRows(page, 1), [row]);

  // Saved from the list: the download arrives.
  const again = await download(page, '#recentBattles button:text("Save")');
  assert.deepEqual(again.head, [0x1f, 0x8b]);

  // Watched from the list: the replay plays with both teams.
  await page.click('#recentBattles button:text("Watch")');
  await page.waitForSelector('#replay.on');
  await until(page, () => document.querySelectorAll('#replayTeams .team').length === 2, null, { what: 'team bars' });
  await page.click('#replayQuit');

  // Deleted, it is gone, and stays gone after a reload.
  await page.click('[data-go=replays]');
  await recentRows(page, 1);
  await page.click('#recentBattles button:text("Delete")');
  await until(page, () => document.querySelectorAll('#recentBattles [role=listitem]').length === 0, null, {
    what: 'the battle deleted',
  });
  assert.equal(await page.textContent('#recentNote'), 'The last 20 battles you play are kept here.');
  await page.reload();
  await page.waitForSelector('#menu.on', { timeout: 120000 });
  await page.click('[data-go=replays]');
  assert.deepEqual(await recentRows(page, 0), []);
  await page.click('#replays [data-go=menu]');
  assert.deepEqual(errors, []);
});

test('Quit to Menu in a battle asks once: Escape takes the question back, Enter leaves', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await startVersus(page, { budget: '0', placement: false });
  await untilHumanControl(page);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#pause.on');
  await page.click('#quit');
  await page.waitForSelector('#quitAsk', { state: 'visible' });
  assert.equal(await page.textContent('#quitAskTitle'), 'Quit this battle?');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'quitYes');
  // Escape: the question goes, the pause screen and the battle stay.
  await page.keyboard.press('Escape');
  await page.waitForSelector('#quitAsk', { state: 'hidden' });
  assert.equal(await screenOn(page), 'pause');
  assert.equal(await page.evaluate(() => window.__game?.alive), true);
  // Asked again, Enter leaves at once: the menu, the battle gone.
  await page.click('#quit');
  await page.waitForSelector('#quitAsk', { state: 'visible' });
  await page.keyboard.press('Enter');
  await page.waitForSelector('#menu.on');
  assert.equal(await page.evaluate(() => window.__game), undefined);
  assert.deepEqual(errors, []);
});

test('a browser that keeps nothing still shows the end screen, and the list says it cannot keep battles', async () => {
  const page = await suite.browser.context.newPage();
  const errors = [];
  page.on('console', (m) => isPageError(m) && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(() => Object.defineProperty(window, 'indexedDB', { value: undefined }));
  await page.goto(suite.url);
  await page.waitForSelector('#menu.on', { timeout: 120000 });
  const [winner] = await playToTheEnd(page);
  assert.equal(await page.textContent('#overTitle'), `${winner} win!`);
  assert.deepEqual(await page.$$eval('#overBtns button', (b) => b.map((x) => x.textContent)), [
    'Rematch',
    'Watch replay',
    'Save replay',
    'Main Menu',
  ]);
  await page.click('#overBtns button:text("Main Menu")');
  await page.click('[data-go=replays]');
  assert.deepEqual(await recentRows(page, 0), []);
  assert.equal(await page.textContent('#recentNote'), 'This browser cannot keep battles here, so none are listed.');
  assert.deepEqual(errors, []);
  await page.close();
});
