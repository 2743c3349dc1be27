// The desktop program itself, under Xvfb with a PulseAudio null sink: the self-test report,
// normal mode, close requests, local storage across runs, and the failure reports.
// Screenshots land in build/desktop-shots/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  BENCH_PAGE_HELPERS,
  BENCH_PROGRAM,
  PROBE,
  PROGRAM,
  REPO,
  benchReport,
  sleep,
  startSession,
  until,
  voiceClipCount,
  XWIN,
} from './session.mjs';
import { execFile } from 'node:child_process';

const SHOTS = join(REPO, 'build', 'desktop-shots');
mkdirSync(SHOTS, { recursive: true });
let s;
before(async () => {
  s = await startSession();
});
after(async () => {
  if (process.env.KEEP_DESKTOP_SESSION) console.log('kept', s?.root);
  else await s?.stop();
});

const lines = (text) => text.split('\n').filter((l) => l !== '');
/** The colour of one pixel of the window now; null when it cannot be taken (the window is going). */
function pixelNow(win, file, x, y) {
  try {
    return String(s.pixel(s.screenshot(win.id, file), x, y));
  } catch {
    return null;
  }
}
/** Whether the test page has turned green (it ran and found no host channel). */
const green = (win) => pixelNow(win, join(s.root, 'probe.png'), 5, 5) === '0,255,0';
/** A screenshot once two in a row, 300 ms apart, are alike: the page has done what it was given. */
async function settled(win, name) {
  let prev = s.screenshot(win.id, join(s.root, `${name}-0.png`));
  for (let i = 1; ; i++) {
    await sleep(300);
    const next = s.screenshot(win.id, join(s.root, `${name}-${i % 2}.png`));
    if (s.differing(prev, next) === 0) return next;
    if (i > 200) throw new Error(`the window never settled: ${name}`);
    prev = next;
  }
}

// A program opening the display while another client leaves it must still get in: the window
// probe comes and goes dozens of times while the program starts.
test('the display takes every client while others come and go', async () => {
  const probe = () =>
    new Promise((ok) => execFile(XWIN, ['info', 'no such window'], { env: s.env }, (e) => ok(e?.code ?? 0)));
  const loop = async () => {
    const codes = [];
    for (let i = 0; i < 250; i++) codes.push(await probe());
    return codes;
  };
  const codes = (await Promise.all([loop(), loop()])).flat();
  const refused = codes.filter((c) => c === 2).length;
  assert.equal(refused, 0, `${refused} of ${codes.length} connections were turned away`);
  assert.ok(codes.every((c) => c === 3), `every probe connected and found no such window: ${[...new Set(codes)]}`);
});

test('self-test: one report line of a working game, exit 0', async () => {
  const run = s.run(PROGRAM, { KORVALLE_SELFTEST: '' });
  const win = await s.windowInfo(run);
  assert.deepEqual(
    [win.width, win.height, win.min_width, win.min_height],
    [1280, 800, 800, 500],
    'inner size 1280 × 800, at least 800 × 500',
  );
  let heard = false;
  let done = null;
  run.exited.then((e) => (done = e));
  while (!done) {
    heard ||= s.playing();
    await sleep(500);
  }
  assert.deepEqual([done.code, done.signal], [0, null], run.stderr);
  const out = lines(run.stdout);
  assert.equal(out.length, 1, run.stdout);
  assert.ok(out[0].startsWith('SELFTEST {'), out[0]);
  const report = JSON.parse(out[0].slice('SELFTEST '.length));
  console.log('report', JSON.stringify({ ...report, game: { state: report.game?.state } }));
  assert.equal(report.error, undefined);
  assert.equal(report.menu, true);
  assert.equal(report.font, true);
  assert.equal(report.assets, 139);
  assert.equal(report.webaudio.state, 'running');
  // What the web view had decoded 2.5 s after the first press: a busy machine has fewer by
  // then. That every clip decodes is the next test's.
  const clips = voiceClipCount();
  assert.ok(
    Number.isInteger(report.webaudio.decoded) && report.webaudio.decoded >= 0 && report.webaudio.decoded <= clips,
    `${report.webaudio.decoded} of ${clips} voice clips decoded`,
  );
  assert.match(report.audio, /^canplay \d+\.\ds$/);
  assert.ok(['turn', 'retreat', 'settle', 'place'].includes(report.game.state), report.game.state);
  assert.equal(report.game.hp.length, 10);
  assert.ok(report.menu_at >= run.started, `menu shown at ${report.menu_at}, after the start at ${run.started}`);
  console.log(`process start to menu: ${report.menu_at - run.started} ms`);
  assert.ok(heard, 'the page played sound into PulseAudio');
});

test('every voice clip decodes in the web view after the first press', async () => {
  const script = join(s.root, 'decode.js');
  writeFileSync(
    script,
    `window.addEventListener('load', async () => {${BENCH_PAGE_HELPERS}
  try {
    await until(() => document.querySelector('#menu.on'), 120000, 'the menu');
    window.dispatchEvent(new PointerEvent('pointerdown'));
    await until(() => window.__audio().decoded === ${voiceClipCount()}, 120000, 'every voice clip');
    post({ step: 'decoded', audio: window.__audio() });
  } catch (e) {
    post({ step: 'failed', error: String(e), audio: window.__audio && window.__audio() });
  }
});`,
  );
  const run = s.run(BENCH_PROGRAM, { KORVALLE_BENCH_SCRIPT: script });
  await s.windowInfo(run);
  const { report } = await benchReport(run, 'decoded', 300000);
  assert.deepEqual(report.audio, { state: 'running', decoded: voiceClipCount() });
  s.close();
  const done = await Promise.race([run.exited, sleep(30000).then(() => null)]);
  assert.ok(done, 'ended after the close request');
  assert.deepEqual([done.code, done.signal], [0, null], run.stderr);
});

test('a close request in the middle of a battle ends the program with 0 and no report', async () => {
  const run = s.run(PROGRAM, { KORVALLE_SELFTEST: '' });
  const win = await s.windowInfo(run);
  // The battle is on once the HUD's turn timer (a violet disc at the top left) is drawn;
  // the self-test reports 12 s after the battle starts, so the close request follows at once.
  const inBattle = () => pixelNow(win, join(s.root, 'waiting.png'), 30, 43) === '123,44,191';
  await until(() => run.child.exitCode !== null || inBattle(), 300000, 'the battle');
  assert.equal(run.child.exitCode, null, `the battle started before the report: ${run.stdout}`);
  // The screenshot that showed the battle is kept: another would spend the time before the report.
  copyFileSync(join(s.root, 'waiting.png'), join(SHOTS, 'battle.png'));
  s.close();
  const done = await Promise.race([run.exited, sleep(30000).then(() => null)]);
  assert.ok(done, 'ended after the close request');
  assert.deepEqual([done.code, done.signal], [0, null], run.stderr);
  assert.equal(run.stdout, '', 'closed before the report');
});

test('normal mode: the menu, nothing on standard output, a close request exits 0', async () => {
  const run = s.run(PROGRAM);
  const win = await s.windowInfo(run);
  const drawn = () => ![null, '26,6,40'].includes(pixelNow(win, join(SHOTS, 'menu.png'), 640, 400));
  await until(() => run.child.exitCode !== null || drawn(), 120000, 'the page to draw over the background');
  assert.equal(run.child.exitCode, null, 'still running');
  // The smallest window the player can make; the page reflows to it.
  s.resize(win.id, 800, 500);
  await until(async () => {
    const now = await s.windowInfo(run);
    return now.width === 800 && now.height === 500;
  }, 30000, 'the window at 800 × 500');
  s.screenshot(win.id, join(SHOTS, 'menu-800x500.png'));
  s.close();
  const done = await Promise.race([run.exited, sleep(30000).then(() => null)]);
  assert.ok(done, 'ended after the close request');
  assert.deepEqual([done.code, done.signal], [0, null], run.stderr);
  assert.equal(run.stdout, '');
});

test('without the switch a page that posts to the host changes nothing; its storage outlives the run', async () => {
  const first = s.run(PROBE);
  const win = await s.windowInfo(first);
  await until(() => green(win), 120000, 'the test page to run and try to post');
  await sleep(1500);
  assert.equal(first.child.exitCode, null, 'still running after the post');

  // Zoom keys and Ctrl+wheel reach the page (it lists them, which may bring up a scroll bar
  // at the right edge) but do not zoom it.
  const before = s.screenshot(win.id, join(s.root, 'before-zoom.png'));
  s.xdotool('mousemove', '--window', String(win.id), '400', '300');
  for (const key of ['ctrl+plus', 'ctrl+equal', 'ctrl+KP_Add', 'ctrl+minus']) s.xdotool('key', key);
  s.xdotool('keydown', 'ctrl', 'click', '--repeat', '3', '4', 'keyup', 'ctrl');
  await until(() => s.differing(before, s.screenshot(win.id, join(s.root, 'zoom.png'))) > 0, 60000, 'the page to list the keys');
  const after = await settled(win, 'after-zoom');
  assert.ok(s.differing(before, after) > 0, 'the keys and the wheel reached the page');
  assert.equal(s.differing(before, after, '1200x120+0+0'), 0, 'the page kept its scale');
  assert.equal(first.stdout, '');
  // The page stores the time of a key (beside its writes every 20 ms); once it shows the key,
  // the close request follows.
  const keyAt = Date.now();
  s.xdotool('key', 'k');
  await until(() => s.differing(after, s.screenshot(win.id, join(s.root, 'key.png'))) > 0, 60000, 'the page to show the key');
  const closedAt = Date.now();
  s.close();
  const done = await first.exited;
  assert.deepEqual([done.code, done.signal], [0, null], first.stderr);
  assert.ok(readdirSync(join(s.dirs.data, 'korvalle')).length > 0, 'the profile lives in the data directory');

  // The second run reports through the self-test channel what the first one stored.
  const second = s.run(PROBE, { KORVALLE_SELFTEST: 'yes' });
  const end = await Promise.race([second.exited, sleep(120000).then(() => null)]);
  assert.ok(end, 'the test page reported');
  assert.equal(end.code, 0);
  const report = JSON.parse(lines(second.stdout)[0].slice('SELFTEST '.length));
  assert.equal(report.stored, '1', 'the value written in the first run');
  assert.ok(
    report.tick >= keyAt && report.tick <= done.at,
    `a write ${closedAt - report.tick} ms before the close request (made after the last key, before the end) was kept`,
  );
  console.log(`the kept write came ${closedAt - report.tick} ms before the close request (negative: after it)`);
  assert.equal(report.protocol, 'korvalle:');
  assert.deepEqual([report.ipc, report.handler], ['object', 'object']);
  // Through the web view as the page sees it: a range, a query, no percent-decoding, no folders.
  assert.deepEqual(report.range, {
    status: 206,
    type: 'application/octet-stream',
    range: 'bytes 2-4/10',
    length: '3',
    body: '234',
  });
  assert.deepEqual(report.whole, {
    status: 200,
    type: 'application/octet-stream',
    range: null,
    length: '10',
    body: '0123456789',
  });
  assert.equal(report.encoded, 404);
  assert.equal(report.folder, 404);
});

test('a self-test value that is not text counts as absent', async () => {
  // Node passes the environment as UTF-8 text, so the shell puts the raw bytes in.
  const run = s.run('/bin/sh', {}, ['-c', 'KORVALLE_SELFTEST="$(printf \'\\377\\376\')" exec "$0"', PROBE]);
  // Without the host's channel the test page turns green; with it, it would report and stay white.
  const win = await s.windowInfo(run);
  await until(() => run.child.exitCode !== null || green(win), 120000, 'the test page to run without the channel');
  assert.equal(run.child.exitCode, null);
  assert.equal(run.stdout, '');
  s.close();
  assert.equal((await run.exited).code, 0);
});

test('failures: no display gives the "window" report, an unusable profile directory "Error: " and 1', async () => {
  const cases = [
    { env: { DISPLAY: '' }, code: 2, stderr: /window.*display/i },
    { env: { DISPLAY: ':999999' }, code: 2, stderr: /window.*display/i },
    {
      env: { XDG_DATA_HOME: '/dev/null/korvalle-test' },
      code: 1,
      stderr: /^Error: .*\/dev\/null\/korvalle-test\/korvalle/m,
    },
  ];
  for (const c of cases) {
    const run = s.run(PROBE, c.env);
    const done = await Promise.race([run.exited, sleep(60000).then(() => null)]);
    if (!done) run.child.kill('SIGKILL');
    assert.ok(done, `${JSON.stringify(c.env)}: ended`);
    assert.deepEqual([done.code, done.signal], [c.code, null], `${JSON.stringify(c.env)}: ${run.stderr}`);
    assert.match(run.stderr, c.stderr);
    assert.equal(run.stdout, '');
  }
  assert.ok(!existsSync(join(REPO, 'core')), 'no core dump');
});
