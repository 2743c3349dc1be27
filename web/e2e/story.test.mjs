// The campaign in the page: the cards for a stored progress, the intro scene,
// a story battle ended by force (won, lost, drawn), the outro and the end
// screens, the boss mission's music. Screenshots go to build/campaign-shots/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { openPage, pageSuite, until } from './harness.mjs';

const suite = pageSuite({ audio: true });
export const SHOTS = join(import.meta.dirname, '..', '..', 'build', 'campaign-shots');
mkdirSync(SHOTS, { recursive: true });

const screenOn = (page) => page.evaluate(() => document.querySelector('.screen.on')?.id ?? null);
const dialogLine = (page) =>
  page.evaluate(() => ({
    name: document.getElementById('dlgName').textContent,
    text: document.getElementById('dlgText').textContent,
    portrait: document.getElementById('dlgPortrait').getAttribute('src'),
  }));
const progress = (page) => page.evaluate(() => localStorage.getItem('kv_progress'));

async function freshStory(page, stored) {
  await page.evaluate((v) => {
    if (v === null) localStorage.removeItem('kv_progress');
    else localStorage.setItem('kv_progress', v);
  }, stored);
  await page.click('[data-go=story]');
  await page.waitForSelector('#story.on');
}

/** The cards as [class list, caption, mark]. */
const cards = (page) =>
  page.$$eval('#missions .mission', (cs) =>
    cs.map((c) => [
      c.classList.contains('locked') ? 'locked' : c.classList.contains('done') ? 'done' : 'open',
      c.querySelector('.mTitle').textContent + ' / ' + c.querySelector('.mSub').textContent,
      c.querySelector('.mMark')?.textContent ?? '',
    ]),
  );

/**
 * Ends the story battle once a turn is under way: the named side's units (the
 * squids are the first four, the lobsters the rest) lose their health and a
 * shot settles the turn.
 */
async function forceEnd(page, who) {
  const battle = await until(
    page,
    () => window.__game && JSON.parse(window.__game.e.debug()).state === 'turn' && window.__game,
    null,
    { timeout: 30000, what: 'a turn of the story battle' },
  );
  assert.ok(battle);
  await page.evaluate((who) => {
    const e = window.__game.e;
    const n = JSON.parse(e.debug()).hp.length;
    const squids = window.__game.cfg.teams[0].size;
    for (let i = 0; i < n; i++) {
      const lobster = i >= squids;
      if (who === 'all' || (who === 'lobsters') === lobster) e.set_hp(i, 0);
    }
    e.test_fire('torpedo', 1.2, 0.2, 0, 0);
  }, who);
  await page.waitForSelector('#over.on, #dialog.on', { timeout: 30000 });
}

test('cards: fresh storage unlocks only Low Tide and a locked card does nothing; progress stars and unlocks', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await freshStory(page, null);
  assert.deepEqual(await cards(page), [
    ['open', '1. Low Tide / Coral Reef · 2 foes', ''],
    ['locked', '2. Shellshock Shallows / Coral Reef · 3 foes', '🔒'],
    ['locked', '3. The Rusted Leviathan / Shipwreck · 4 foes', '🔒'],
    ['locked', '4. Brine Mines / Shipwreck · 4 foes', '🔒'],
    ['locked', '5. Trench of Whispers / Deep Trench · 5 foes', '🔒'],
    ['locked', '6. The Boiling Throne / Volcanic Vents · 4 foes · BOSS', '🔒'],
  ]);
  assert.match(
    await page.$eval('#missions .mission[data-mission="2"]', (c) => c.style.backgroundImage),
    /\/assets\/bg_wreck\.webp\?v=/,
  );
  for (const i of [1, 5]) {
    await page.click(`#missions .mission[data-mission="${i}"]`, { force: true });
    assert.equal(await screenOn(page), 'story', `locked card ${i + 1} stays on the cards`);
  }
  assert.equal(await page.evaluate(() => window.__game), undefined);

  await page.click('#story [data-go=menu]');
  await freshStory(page, 'not a number');
  assert.equal((await cards(page)).filter((c) => c[0] !== 'locked').length, 1, 'garbage counts as 0');
  await page.click('#story [data-go=menu]');
  await freshStory(page, '2');
  assert.deepEqual(
    (await cards(page)).map((c) => c[0] + c[2]),
    ['done★', 'done★', 'open', 'locked🔒', 'locked🔒', 'locked🔒'],
  );
  await page.screenshot({ path: join(SHOTS, 'cards.png') });
  await page.click('#story [data-go=menu]');
  assert.deepEqual(errors, []);
});

test('Skip ends the intro; a won mission plays its outro, stores progress, and Next Mission opens the next intro', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await freshStory(page, null);
  // Every text the line shows, as it shows it: however late the test looks, it sees the typing.
  await page.evaluate(() => {
    window.__typed = [];
    const line = document.getElementById('dlgText');
    new MutationObserver(() => window.__typed.push(line.textContent)).observe(line, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
  await page.click('#missions .mission[data-mission="0"]');
  await page.waitForSelector('#dialog.on');
  const first = await dialogLine(page);
  assert.equal(first.name, 'Grandma Octavia');
  assert.match(first.portrait, /\/assets\/portrait_octavia\.webp/);
  const typed = await until(
    page,
    () => (window.__typed.filter((t) => t !== '').length > 1 ? window.__typed.filter((t) => t !== '') : null),
    null,
    {
      what: 'the first line to type',
    },
  );
  assert.ok(typed[0].length < 20, `the first line types out: first shown as "${typed[0]}"`);
  await page.click('#dlgSkip');
  await until(page, () => !!window.__game, null, { what: 'the battle after a skipped intro' });
  assert.equal(await screenOn(page), null, 'the whole three-line scene ended at once');
  const cfg = await page.evaluate(() => window.__game.cfg);
  assert.deepEqual(
    [cfg.seed, cfg.theme, cfg.mines, cfg.turnTime, cfg.story, cfg.map, cfg.placement],
    [1000, 'reef', 2, 45, true, undefined, undefined],
  );
  assert.deepEqual(
    cfg.teams.map((t) => [t.name, t.kind, t.ctrl, t.size, t.hp, t.boss ?? false, t.names[0]]),
    [
      ['Ink Squad', 'squid', 'human', 4, 100, false, 'Calamaria'],
      ["Clawsworth's Army", 'lobster', 'cpu', 2, 60, false, cfg.teams[1].names[0]],
    ],
  );

  await forceEnd(page, 'lobsters');
  await page.waitForSelector('#dialog.on');
  assert.equal(await progress(page), '1', 'progress is stored before the outro');
  assert.equal(await page.evaluate(() => window.__game), undefined, 'the battle stopped for the outro');
  assert.equal(await page.isVisible('#hud'), false);
  const outro = await dialogLine(page);
  assert.equal(outro.name, 'Captain Calamaria');
  await until(page, () => document.getElementById('dlgText').textContent.length > 40, null, { what: 'typing' });
  await page.screenshot({ path: join(SHOTS, 'dialogue.png') });
  // Left alone, the line finishes by itself a little after its voice clip ends.
  await page.waitForSelector('#over.on', { timeout: 20000 });
  assert.equal(await page.textContent('#overTitle'), 'Mission Complete!');
  assert.equal(await page.textContent('#overSub'), 'Low Tide cleared.');
  assert.deepEqual(await page.$$eval('#overBtns button', (b) => b.map((x) => x.textContent)), [
    'Next Mission',
    'Campaign',
    'Watch replay',
    'Save replay',
    'Main Menu',
  ]);

  // Next Mission: the Baron opens mission 2. Space finishes each line and never reaches the battle.
  await page.evaluate(() => {
    window.__keysPastDialogue = [];
    window.addEventListener('keydown', (ev) => window.__keysPastDialogue.push(ev.code));
  });
  await page.click('#overBtns button:text("Next Mission")');
  await page.waitForSelector('#dialog.on');
  assert.equal((await dialogLine(page)).name, 'Baron Von Clawsworth');
  await page.keyboard.press('Space');
  await until(page, () => document.getElementById('dlgName').textContent === 'Captain Calamaria', null, {
    what: 'the second line after Space',
  });
  await page.keyboard.press('Enter');
  await until(page, () => !!window.__game, null, { what: 'mission 2' });
  assert.equal(await page.evaluate(() => window.__game.cfg.seed), 1077);
  assert.deepEqual(await page.evaluate(() => window.__keysPastDialogue), [], 'no dialogue key reached the battle');
  await page.keyboard.press('KeyD');
  assert.deepEqual(await page.evaluate(() => window.__keysPastDialogue), ['KeyD'], 'battle keys pass again');
  assert.deepEqual(errors, []);
});

test('a loss and a draw offer Retry, with the battle running behind until it is pressed', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await freshStory(page, '1');
  await page.click('#missions .mission[data-mission="1"]');
  await page.waitForSelector('#dialog.on');
  await page.click('#dlgSkip');
  for (const who of ['squids', 'all']) {
    await forceEnd(page, who);
    assert.equal(await screenOn(page), 'over', `${who}: straight to the end screen`);
    assert.equal(await page.textContent('#overTitle'), 'Defeat');
    assert.equal(await page.textContent('#overSub'), 'The Ink Squad has been steamed.');
    assert.deepEqual(await page.$$eval('#overBtns button', (b) => b.map((x) => x.textContent)), [
      'Retry',
      'Watch replay',
      'Save replay',
      'Main Menu',
    ]);
    assert.equal(await page.evaluate(() => window.__game?.alive), true, 'the battle runs behind the screen');
    assert.equal(await progress(page), '1', 'a lost mission stores nothing');
    await page.click('#overBtns button:text("Retry")');
    await page.waitForSelector('#dialog.on');
    assert.equal((await dialogLine(page)).name, 'Baron Von Clawsworth', 'Retry replays the intro');
    assert.equal(await page.evaluate(() => window.__game), undefined);
    await page.click('#dlgSkip');
    await until(page, () => !!window.__game, null, { what: 'the retried battle' });
    assert.equal(await page.evaluate(() => window.__game.cfg.seed), 1077, 'the same map again');
  }
  await page.click('#pauseBtn');
  await page.click('#quit');
  await page.click('#quitYes');
  await page.waitForSelector('#menu.on');
  assert.deepEqual(errors, []);
});

test('the boss mission plays music_boss from its intro on; winning it saves the sea', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await page.evaluate(() => {
    window.__tracks = [];
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      window.__tracks.push(this.src.replace(/^.*\/assets\//, '').replace(/\?.*$/, ''));
      return play.call(this);
    };
  });
  await freshStory(page, '5');
  await page.click('#missions .mission[data-mission="5"]');
  await page.waitForSelector('#dialog.on');
  assert.equal((await page.evaluate(() => window.__tracks)).at(-1), 'music_boss.mp3');
  await page.click('#dlgSkip');
  await until(page, () => !!window.__game, null, { what: 'the boss battle' });
  const teams = await page.evaluate(() => window.__game.cfg.teams);
  assert.deepEqual([teams[1].size, teams[1].boss, teams[1].hp], [4, true, 100]);
  assert.equal((await page.evaluate(() => window.__tracks)).at(-1), 'music_boss.mp3', 'no other track in the battle');

  await forceEnd(page, 'lobsters');
  await page.waitForSelector('#dialog.on');
  const speakers = [(await dialogLine(page)).name];
  for (let k = 0; k < 2; k++) {
    await page.click('#dialog .dlgBox');
    await until(page, (n) => document.getElementById('dlgName').textContent !== n, speakers.at(-1), {
      what: 'the next outro line',
    });
    speakers.push((await dialogLine(page)).name);
  }
  assert.deepEqual(speakers, ['Baron Von Clawsworth', 'Grandma Octavia', 'Captain Calamaria']);
  await page.click('#dialog .dlgBox');
  await page.waitForSelector('#over.on');
  assert.equal(await page.textContent('#overTitle'), 'THE SEA IS SAVED!');
  assert.equal(await page.textContent('#overSub'), 'Baron Von Clawsworth is cooked. Thanks for playing!');
  assert.deepEqual(await page.$$eval('#overBtns button', (b) => b.map((x) => x.textContent)), [
    'Campaign',
    'Watch replay',
    'Save replay',
    'Main Menu',
  ]);
  assert.equal(await progress(page), '6');
  await page.click('#overBtns button:text("Campaign")');
  await page.waitForSelector('#story.on');
  assert.deepEqual(
    (await cards(page)).map((c) => c[2]),
    ['★', '★', '★', '★', '★', '★'],
  );
  await page.click('#story [data-go=menu]');
  assert.deepEqual(errors, []);
});
