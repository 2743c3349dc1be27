// Battles that end free their engine: ten computer battles played and left in
// a row (by Rematch and by Main Menu once they end, and by Quit from the pause screen
// while they go on) leave no engine alive, and the engine module's WebAssembly memory
// stops growing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { endBattle, openPage, pageSuite, until } from './harness.mjs';

// Chromium reports the script heap in coarse steps unless asked for exact figures.
const suite = pageSuite({ args: ['--enable-precise-memory-info'] });

// One match's terrain grid, one byte per cell: the least a leaked battle keeps.
const GRID_BYTES = 2800 * 1300;
const BATTLES = 10;

const figures = (page) =>
  page.evaluate(() => ({ ...window.__engines(), js: performance.memory?.usedJSHeapSize ?? null }));

/** Ends the running battle: the second team's units lose their health and a shot settles the turn. */
async function forceEnd(page) {
  await until(page, () => window.__game && JSON.parse(window.__game.e.debug()).state === 'turn', null, {
    timeout: 30000,
    what: 'a turn',
  });
  await endBattle(page);
}

async function startFromMenu(page) {
  await page.click('[data-go=versus]');
  await page.click('#vsStart');
  await until(page, () => !!window.__game, null, { what: 'the battle' });
}

/**
 * The three ways out of a battle, in turn: ended, into a rematch or to the menu; or under way,
 * through the pause screen (computer teams only, so Quit asks nothing).
 */
async function leave(page, n) {
  const old = await page.evaluateHandle(() => window.__game);
  if (n % 3 === 1 && n < BATTLES) {
    await forceEnd(page);
    await page.click('#overBtns button:text("Rematch")');
    await until(page, (o) => window.__game && window.__game !== o, old, { what: 'the rematch' });
  } else if (n % 3 === 2) {
    await forceEnd(page);
    await page.click('#overBtns button:text("Main Menu")');
    await page.waitForSelector('#menu.on');
  } else {
    await until(page, () => JSON.parse(window.__game.e.debug()).state === 'turn', null, {
      timeout: 30000,
      what: 'a turn',
    });
    await page.keyboard.press('Escape');
    await page.waitForSelector('#pause.on');
    await page.click('#quit');
    await page.waitForSelector('#menu.on');
  }
  assert.equal(await old.evaluate((r) => r.alive), false, `battle ${n} stopped`);
  await old.dispose();
}

test('ten battles played and left in a row free every engine; the WebAssembly memory stops growing', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await page.click('[data-go=versus]');
  await page.selectOption('[data-c="0"]', 'cpu');
  await page.selectOption('#vsSize', '2');
  await page.selectOption('#versus .budget', '0');
  await page.setChecked('#versus .placement', false);
  await page.click('#versus [data-go=menu]');
  const rows = [{ where: 'menu', ...(await figures(page)) }];
  assert.equal(rows[0].engines, 0);
  await startFromMenu(page);
  for (let n = 1; n <= BATTLES; n++) {
    assert.equal((await figures(page)).engines, 1, `battle ${n}: one engine while it runs`);
    await leave(page, n);
    const where = (await page.isVisible('#menu.on')) ? 'menu' : 'rematch';
    const f = { where, ...(await figures(page)) };
    rows.push(f);
    // In a rematch the next battle's engine is the one alive.
    assert.equal(f.engines, where === 'menu' ? 0 : 1, `after battle ${n} (${where})`);
    if (where === 'menu' && n < BATTLES) await startFromMenu(page);
  }
  const mb = (b) => (b / 1048576).toFixed(2) + ' MB';
  for (const [n, f] of rows.entries()) {
    console.log(
      `${n === 0 ? 'before the first battle' : `after battle ${n}`} (${f.where}): engines ${f.engines}, ` +
        `wasm memory ${mb(f.heap)}, fresh block at ${mb(f.top)}, script heap ${f.js === null ? 'n/a' : mb(f.js)}`,
    );
  }
  // Battles 2 and 10 both end at the menu, with no battle running.
  const [second, last] = [rows[2], rows[BATTLES]];
  const grown = { heap: last.heap - second.heap, top: last.top - second.top };
  console.log(`from battle 2 to battle ${BATTLES}: wasm memory ${mb(grown.heap)}, fresh block ${mb(grown.top)}`);
  assert.equal(second.where, 'menu');
  assert.equal(last.where, 'menu');
  assert.equal(last.engines, 0, 'no engine alive after the last battle');
  assert.equal(last.previews, 0);
  assert.ok(grown.heap < GRID_BYTES, `the wasm memory grew by ${grown.heap} bytes, at least one match's grid`);
  assert.ok(grown.top < GRID_BYTES, `fresh blocks land ${grown.top} bytes higher, at least one match's grid`);
  assert.deepEqual(errors, []);
});
