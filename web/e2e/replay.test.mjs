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

// Writes down every text the note is given and every time the button is turned off or on,
// however short the work in between: the page's own record of its changes, not timing.
async function watchChanges(page, noteSelector, buttonSelector) {
  const [note, button] = [await page.$(noteSelector), await page.$(buttonSelector)];
  await page.evaluate(
    ([note, button]) => {
      const seen = (window.__seen = { texts: [], disabled: [] });
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) seen.texts.push(n.textContent);
      }).observe(note, { childList: true, characterData: true, subtree: true });
      new MutationObserver(() => seen.disabled.push(button.disabled)).observe(button, {
        attributes: true,
        attributeFilter: ['disabled'],
      });
    },
    [note, button],
  );
}
const seenChanges = (page) => page.evaluate(() => window.__seen);

const replayState = (page) =>
  page.evaluate(() => ({
    screen: document.querySelector('.screen.on')?.id ?? null,
    turn: document.getElementById('replayTurn').textContent,
    teams: document.querySelectorAll('#replayTeams .team').length,
    count: document.getElementById('replayCount').textContent,
    marks: document.querySelectorAll('#replayProgress span').length,
  }));

// A short computer match to its end screen: team 0 at 5 hit points a unit, team 1 down to
// one unit with 1 (units are listed team by team).
async function playShortMatch(page, setUp = async () => {}) {
  await page.click('[data-go=versus]');
  await page.selectOption('[data-c="0"]', 'cpu');
  await page.setChecked('#versus .placement', false);
  await setUp();
  await page.click('#vsStart');
  await until(page, () => !!window.__game, null, { what: 'the battle' });
  await page.evaluate(() => {
    const n = JSON.parse(window.__game.e.debug()).hp.length;
    for (let u = 0; u < n; u++) window.__game.e.set_hp(u, u < n / 2 ? 5 : u === n / 2 ? 1 : 0);
  });
  await until(page, () => document.getElementById('over').classList.contains('on'), null, {
    // The computer may miss a few times; a starved page plays its turns slowly.
    timeout: 300000,
    every: 500,
    what: 'the end screen',
  });
}

test('a finished match can be watched again, saved, and opened from the menu', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await playShortMatch(page, async () => {
    await page.selectOption('#versus .budget', '0');
    await page.selectOption('#vsTime', '30');
  });
  const buttons = await page.$$eval('#overBtns button', (b) => b.map((x) => x.textContent));
  assert.deepEqual(buttons, ['Rematch', 'Watch replay', 'Save replay', 'Main Menu']);

  // Save: the note says how far it is and the button is off meanwhile; the download is a gzip file.
  const dir = mkdtempSync(join(tmpdir(), 'korvalle-replay-'));
  try {
    await watchChanges(page, '#overNote', '#overBtns button:text("Save replay")');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.click('#overBtns button:text("Save replay")'),
    ]);
    const saving = await seenChanges(page);
    assert.match(saving.texts[0], /^Saving replay… \d+ %$/);
    assert.deepEqual(saving.disabled, [true, false], 'the button is off while the file is made, then on again');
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

    // Open the saved file from the menu, and leave at once: nothing starts playing.
    await page.click('[data-go=replays]');
    await page.evaluate(async (b64) => {
      const picked = new DataTransfer();
      picked.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'left.korvalle'));
      const input = document.getElementById('replayFile');
      input.files = picked.files;
      input.dispatchEvent(new Event('change'));
      document.querySelector('#replays [data-go=menu]').click();
      // Long enough for the file to have been read and shown, had it not been dropped.
      for (let i = 0; i < 30; i++) await new Promise((ok) => requestAnimationFrame(ok));
    }, bytes.toString('base64'));
    assert.equal(await page.evaluate(() => document.querySelector('.screen.on')?.id), 'menu');
    assert.equal(await page.evaluate(() => window.__engines().engines), 0, 'no replay engine after leaving');

    // Open it again and stay: progress, the button off meanwhile, then the replay.
    await page.click('[data-go=replays]');
    await watchChanges(page, '#replayMsg', '#replayPick');
    await page.setInputFiles('#replayFile', file);
    await until(page, () => document.getElementById('replay').classList.contains('on'), null, {
      what: 'the opened replay',
    });
    await until(page, () => document.querySelectorAll('#replayTeams .team').length === 2, null, { what: 'team bars' });
    const opening = await seenChanges(page);
    assert.match(opening.texts[0], /^Opening replay… \d+ %$/);
    assert.ok(opening.texts.includes('Opening replay… 100 %'), opening.texts.join(' | '));
    assert.deepEqual(opening.disabled, [true, false], 'the button is off while the file is read, then on again');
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

test('leaving the end screen while a replay is saved leaves no download behind', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  const downloads = [];
  page.on('download', (d) => downloads.push(d.suggestedFilename()));
  await playShortMatch(page, async () => {
    await page.selectOption('#versus .budget', '0');
    await page.selectOption('#vsTime', '30');
  });
  // "Save replay", then straight on to "Watch replay" before the file can be made.
  await page.evaluate(async () => {
    const button = (label) => [...document.querySelectorAll('#overBtns button')].find((b) => b.textContent === label);
    button('Save replay').click();
    button('Watch replay').click();
    for (let i = 0; i < 30; i++) await new Promise((ok) => requestAnimationFrame(ok));
  });
  assert.equal(await page.evaluate(() => document.querySelector('.screen.on')?.id), 'replay');
  assert.deepEqual(downloads, []);
  await page.click('#replayQuit');
  assert.deepEqual(errors, []);
});

test('the replay names the team on turn, seeks where the bar is clicked or dragged, and ends on the winner', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await playShortMatch(page, async () => {
    await page.selectOption('#versus .budget', '0');
    await page.selectOption('#vsSize', '2');
  });
  const teams = await page.evaluate(() => window.__game.cfg.teams.map((t) => t.name));
  const winner = await page.textContent('#overTitle');
  await page.evaluate(() => {
    window.__banners = [];
    new MutationObserver(() => window.__banners.push(document.getElementById('banner').textContent)).observe(
      document.getElementById('banner'),
      { childList: true, characterData: true, subtree: true },
    );
  });
  await page.click('#overBtns button:text("Watch replay")');
  await until(page, () => document.getElementById('replay').classList.contains('on'), null, { what: 'the replay' });
  const turns = await until(page, () => document.querySelectorAll('#replayProgress span').length, null, {
    what: 'the turn marks',
  });
  assert.ok(turns >= 2, `turns: ${turns}`);
  // The first turn's banner: "Team — Unit", never the mirrored "(Opponent): your move".
  const first = await until(page, () => window.__banners.find((b) => b.includes(' — ')), null, {
    what: "a team's banner",
  });
  assert.ok(
    teams.some((t) => first.startsWith(t + ' — ') && first.length > t.length + 3),
    `${first} names one of ${teams}`,
  );
  await page.click('#replayPlay');

  /** Where the middle of turn n's mark lies on the bar. */
  const markAt = (n) =>
    page.$eval(`#replayProgress span:nth-child(${n})`, (s) => {
      const r = s.getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    });
  const count = () => page.textContent('#replayCount');
  // A click on a mark goes to that turn, forwards and back.
  for (const n of [turns, 1, 2]) {
    const [x, y] = await markAt(n);
    await page.mouse.click(x, y);
    assert.equal(await count(), `Turn ${n} of ${turns}`);
  }
  // A drag along the bar follows the pointer and stays where it is let go.
  const [x1, y1] = await markAt(1);
  const [x2] = await markAt(turns);
  await page.mouse.move(x1, y1);
  await page.mouse.down();
  assert.equal(await count(), `Turn 1 of ${turns}`);
  await page.mouse.move((x1 + x2) / 2, y1, { steps: 4 });
  await page.mouse.move(x2, y1, { steps: 4 });
  await page.mouse.up();
  assert.equal(await count(), `Turn ${turns} of ${turns}`);
  assert.equal(await page.evaluate(() => window.__engines().engines), 1, 'seeking keeps one engine');
  assert.equal(await page.isHidden('#replayEnd'), true);

  // Played from there, the replay ends on the winner's card.
  await page.click('#replaySpeeds button:text("×4")');
  await page.click('#replayPlay');
  await page.waitForSelector('#replayEnd', { state: 'visible', timeout: 60000 });
  assert.equal(await page.textContent('#replayEndTitle'), winner);
  assert.equal(await page.textContent('#replayEndSub'), 'Tentacular victory!');
  assert.ok(
    !(await page.evaluate(() => window.__banners)).some((b) => b.includes('(Opponent)')),
    'no banner calls a team the opponent',
  );
  // Going back to the start takes the card away.
  await page.click('#replayStart');
  assert.equal(await page.isHidden('#replayEnd'), true);
  await page.click('#replayQuit');
  assert.deepEqual(errors, []);
});
