// Replays in the page: a short computer match ends, "Watch replay" shows it, "Save replay"
// produces a file, the menu's Replays screen opens that file and plays it, and a damaged
// file is refused with its message.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openPage, pageSuite, until } from './harness.mjs';

const suite = pageSuite();

const replayState = (page) =>
  page.evaluate(() => ({
    screen: document.querySelector('.screen.on')?.id ?? null,
    turn: document.getElementById('replayTurn').textContent,
    teams: document.querySelectorAll('#replayTeams .team').length,
    count: document.getElementById('replayCount').textContent,
    marks: document.querySelectorAll('#replayProgress span').length,
  }));

test('a finished match can be watched again, saved, and opened from the menu', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await page.click('[data-go=versus]');
  await page.selectOption('[data-c="0"]', 'cpu');
  await page.selectOption('#versus .budget', '0');
  await page.setChecked('#versus .placement', false);
  await page.selectOption('#vsTime', '30');
  await page.click('#vsStart');
  await until(page, () => !!window.__game, null, { what: 'the battle' });
  // A short match: team 0 at 5 hit points a unit, team 1 down to one unit with 1 (units are listed team by team).
  await page.evaluate(() => {
    const n = JSON.parse(window.__game.e.debug()).hp.length;
    for (let u = 0; u < n; u++) window.__game.e.set_hp(u, u < n / 2 ? 5 : u === n / 2 ? 1 : 0);
  });
  await until(page, () => document.getElementById('over').classList.contains('on'), null, {
    timeout: 90000,
    every: 500,
    what: 'the end screen',
  });
  const buttons = await page.$$eval('#overBtns button', (b) => b.map((x) => x.textContent));
  assert.deepEqual(buttons, ['Rematch', 'Watch replay', 'Save replay', 'Main Menu']);

  // Save: the download is a gzip file.
  const dir = mkdtempSync(join(tmpdir(), 'korvalle-replay-'));
  try {
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.click('#overBtns button:text("Save replay")'),
    ]);
    assert.match(download.suggestedFilename(), /^korvalle-replay-\d{4}-\d\d-\d\d-\d{6}\.korvalle$/);
    const file = join(dir, download.suggestedFilename());
    await download.saveAs(file);
    const bytes = readFileSync(file);
    assert.deepEqual([bytes[0], bytes[1]], [0x1f, 0x8b]);
    assert.match(await page.textContent('#overNote'), /^Saved as korvalle-replay-.* KB\)/);

    // Watch: the replay screen shows the match with its turns and team bars.
    await page.click('#overBtns button:text("Watch replay")');
    await until(page, () => document.getElementById('replay').classList.contains('on'), null, {
      what: 'the replay screen',
    });
    let s = await until(
      page,
      () =>
        document.getElementById('replayTurn').textContent !== '' && document.getElementById('replayTurn').textContent,
      null,
      { what: 'whose turn' },
    );
    assert.match(s, /'s turn$/);
    s = await replayState(page);
    assert.equal(s.teams, 2);
    assert.ok(s.marks >= 2, `turn marks: ${s.marks}`);
    // Pause; back to the start rebuilds; next turn seeks; the speed switches.
    await page.click('#replayPlay');
    assert.equal(await page.textContent('#replayPlay'), '▶ Play');
    await page.click('#replayStart');
    assert.equal((await replayState(page)).count, `Turn 1 of ${s.marks}`);
    await page.click('#replayNext');
    assert.equal((await replayState(page)).count, `Turn 2 of ${s.marks}`);
    await page.click('#replaySpeeds button:text("×4")');
    assert.equal(await page.$eval('#replaySpeeds button.on', (b) => b.textContent), '×4');
    const engines = await page.evaluate(() => window.__engines().engines);
    assert.equal(engines, 1, 'one engine while watching');
    await page.click('#replayPlay');
    // At ×4 the whole match plays out to its winner's banner.
    await until(page, () => / win!$|^Draw!$/.test(document.getElementById('banner').textContent), null, {
      timeout: 60000,
      every: 250,
      what: 'the replayed end',
    });
    await page.click('#replayQuit');
    await until(page, () => document.getElementById('menu').classList.contains('on'), null, { what: 'the menu' });
    assert.equal(await page.evaluate(() => window.__engines().engines), 0, 'the replay engine is freed');

    // Open the saved file from the menu.
    await page.click('[data-go=replays]');
    await page.setInputFiles('#replayFile', file);
    await until(page, () => document.getElementById('replay').classList.contains('on'), null, {
      what: 'the opened replay',
    });
    await until(page, () => document.querySelectorAll('#replayTeams .team').length === 2, null, { what: 'team bars' });
    await page.click('#replayQuit');

    // A damaged file: its message, and the page stays on the Replays screen.
    const broken = join(dir, 'broken.korvalle');
    writeFileSync(broken, bytes.subarray(0, Math.floor(bytes.length / 2)));
    await page.click('[data-go=replays]');
    await page.setInputFiles('#replayFile', broken);
    await until(page, () => /damaged/.test(document.getElementById('replayMsg').textContent), null, {
      what: 'the message',
    });
    assert.equal(await page.evaluate(() => document.querySelector('.screen.on')?.id), 'replays');
    const other = join(dir, 'notes.txt');
    writeFileSync(other, 'hello');
    await page.setInputFiles('#replayFile', other);
    await until(page, () => /not a Korvalle replay/.test(document.getElementById('replayMsg').textContent), null, {
      what: 'the message',
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  assert.deepEqual(errors, []);
});
