// The desktop self-test's walk through the page, run in Chromium: menu, font,
// manifest, audio after a synthetic press, the victory music, a computer battle.
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isPageError, pageSuite } from './harness.mjs';

const suite = pageSuite({ audio: true });

// The very script the desktop host injects, with a stand-in for the host's message channel.
const SELFTEST = readFileSync(new URL('../../native/src/main/selftest.js', import.meta.url), 'utf8');
const IPC = 'window.ipc = { postMessage: (text) => { window.__selftestReport = text; } };';

test('the self-test walk reports a working page', async () => {
  const page = await suite.browser.context.newPage();
  const errors = [];
  page.on('console', (m) => isPageError(m) && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript({ content: `${IPC}\n${SELFTEST}` });
  await page.goto(suite.url);
  await page.waitForFunction(() => window.__selftestReport !== undefined, null, { timeout: 90000, polling: 500 });
  const report = JSON.parse(await page.evaluate(() => window.__selftestReport));
  console.log('report', JSON.stringify(report));
  assert.equal(report.error, undefined);
  assert.equal(report.menu, true);
  assert.equal(report.font, true);
  assert.equal(report.assets, 139);
  assert.equal(report.webaudio.state, 'running');
  const clips = await page.evaluate(() =>
    fetch('/assets/manifest.json')
      .then((r) => r.json())
      .then((m) => Object.entries(m).filter(([k, v]) => v.file.endsWith('.mp3') && !k.startsWith('music')).length),
  );
  // The report holds what was decoded 2.5 s after the press; a busy machine has fewer by then,
  // and every clip arrives after.
  assert.ok(report.webaudio.decoded >= 0 && report.webaudio.decoded <= clips, `${report.webaudio.decoded} of ${clips}`);
  await page.waitForFunction((n) => window.__audio().decoded === n, clips, { timeout: 120000, polling: 200 });
  assert.match(report.audio, /^canplay \d+\.\ds$/);
  assert.ok(['turn', 'retreat', 'settle', 'place'].includes(report.game.state), report.game.state);
  assert.equal(report.game.hp.length, 10);
  assert.deepEqual(errors, []);
  await page.close();
});
