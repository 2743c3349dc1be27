// An accessibility scan (axe-core) of every menu screen: no serious or critical
// violation. The page is scanned as the player sees it, one screen at a time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { openPage, pageSuite } from './harness.mjs';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const suite = pageSuite();

/** The serious and critical violations on the page as it stands, one line each. */
async function violations(page) {
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}): ${n.target.join(' ')} — ${n.failureSummary}`));
  });
}

test('every menu screen passes the accessibility scan', async () => {
  // The scanner comes in as a script the browser runs before the page's own, which the page's
  // policy (scripts from its own origin only) does not govern, as it would an inline script.
  await suite.browser.context.addInitScript({ path: AXE });
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  const found = {};
  const scan = async (name) => {
    // Screens rise into view; the scan reads colours once they have settled.
    await page.waitForFunction((name) => {
      const el = document.getElementById(name);
      return el.classList.contains('on') && el.getAnimations().every((a) => a.playState !== 'running');
    }, name);
    const v = await violations(page);
    if (v.length) found[name] = v;
  };
  await scan('menu');
  for (const name of ['howto', 'story', 'versus', 'online', 'replays', 'settings']) {
    await page.click(`[data-go=${name}]`);
    await scan(name);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#menu.on');
  }
  await page.click('[data-go=howto]');
  await page.click('[data-go=rules]');
  await scan('rules');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#howto.on');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#menu.on');
  await page.click('[data-go=versus]');
  await page.click('#versus .openEditor');
  await scan('editor');
  await page.click('#edBack');
  await page.click('#addTeam');
  await page.click('#vsStart');
  await scan('armory');
  assert.deepEqual(found, {});
  assert.deepEqual(errors, []);
});
