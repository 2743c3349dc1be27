// The desktop self-test's walk through the page, run in Chromium: menu, font,
// manifest, audio after a synthetic press, the victory music, a computer battle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './harness.mjs';

const suite = pageSuite({ audio: true });

// The same steps the desktop host injects, reporting instead of posting to the host.
async function selfTest() {
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const report = {};
  try {
    for (let i = 0; i < 100 && !document.querySelector('#menu.on'); i++) await wait(200);
    report.menu = !!document.querySelector('#menu.on');
    await document.fonts.ready;
    report.font = document.fonts.check('12px "Lilita One"');
    const manifest = await (await fetch('/assets/manifest.json')).json();
    report.assets = Object.keys(manifest).length;
    window.dispatchEvent(new PointerEvent('pointerdown'));
    await wait(2500);
    report.webaudio = window.__audio();
    report.audio = await new Promise((resolve) => {
      const a = new Audio();
      a.preload = 'auto';
      a.oncanplay = () => resolve('canplay ' + a.duration.toFixed(1) + 's');
      a.onerror = () => resolve('error ' + (a.error && a.error.code));
      setTimeout(() => resolve('timeout'), 8000);
      a.src = '/assets/' + manifest.music_victory.file;
      a.load();
    });
    document.querySelector('[data-go=versus]').click();
    await wait(300);
    const sel = document.querySelector('[data-c="0"]');
    sel.value = 'cpu';
    sel.dispatchEvent(new Event('change'));
    document.querySelector('#vsStart').click();
    await wait(12000);
    report.game = JSON.parse(window.__game.e.debug());
  } catch (e) {
    report.error = String(e);
  }
  return report;
}

test('the self-test walk reports a working page', async () => {
  const page = await suite.browser.context.newPage();
  const errors = [];
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(suite.url);
  const report = await page.evaluate(selfTest);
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
  assert.equal(report.webaudio.decoded, clips, 'every voice clip decoded');
  assert.match(report.audio, /^canplay \d+\.\ds$/);
  assert.ok(['turn', 'retreat', 'settle', 'place'].includes(report.game.state), report.game.state);
  assert.equal(report.game.hp.length, 10);
  assert.deepEqual(errors, []);
  await page.close();
});
