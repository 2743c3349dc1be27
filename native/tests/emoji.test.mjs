// Colour emoji in the game's window. An emoji set in the page's own button font really draws:
// in colour, unlike an empty cell and unlike what the web view draws for a character no font
// holds. With the colour fonts hidden from fontconfig the same emoji loses its colour, and the
// program says so in one line on standard error that names the package to install.
//
// korvalle-bench runs a page script that, once the menu is shown, lays cells over the page (the
// two emoji of the menu's versus buttons as the page writes them, a character no font holds,
// nothing) and posts where they are; the test takes a screenshot of the window and compares the
// cells' pixels. This web view draws nothing at all for a character it has no glyph for, so
// without the font an emoji looks exactly like the missing character: blank.
// The screenshots land in build/desktop-shots/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BENCH_PAGE_HELPERS, BENCH_PROGRAM, PROGRAM, REPO, benchReport, sleep, startSession } from './session.mjs';

const SHOTS = join(REPO, 'build', 'desktop-shots');

let s;
before(async () => {
  s = await startSession();
});
after(async () => {
  await s?.stop();
});

const PACKAGE = 'fonts-noto-color-emoji';
const fontLines = (run) => run.stderr.split('\n').filter((l) => l.includes(PACKAGE));

// The system's configuration with every colour font rejected: what a player has who installed
// the web view alone.
function hiddenColourFonts() {
  const file = join(s.root, 'no-colour-fonts.conf');
  writeFileSync(
    file,
    `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include>/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont><pattern><patelt name="color"><bool>true</bool></patelt></pattern></rejectfont></selectfont>
</fontconfig>
`,
  );
  return file;
}

// The wave, the crossed swords with the emoji-presentation selector, a character no font holds, nothing.
const EMOJI = { wave: '\u{1F30A}', swords: '\u2694\uFE0F' };
const CELLS = [...Object.values(EMOJI), '\u{10FFFD}', ''];
const pageScript = `
window.addEventListener('load', async () => {${BENCH_PAGE_HELPERS}
  try {
    await until(() => document.querySelector('#menu.on'), 60000, 'the menu');
    await document.fonts.ready;
    const family = getComputedStyle(document.querySelector('[data-go=versus]')).fontFamily;
    const board = document.createElement('div');
    Object.assign(board.style, { position: 'fixed', left: '0', top: '0', zIndex: '2147483647',
      display: 'flex', gap: '16px', padding: '16px', background: '#ffffff' });
    const cells = ${JSON.stringify(CELLS)}.map((text) => {
      const cell = document.createElement('span');
      cell.textContent = text;
      Object.assign(cell.style, { display: 'block', width: '96px', height: '96px', overflow: 'hidden',
        fontFamily: family, fontSize: '64px', lineHeight: '96px', textAlign: 'center', color: '#000000' });
      board.append(cell);
      return cell;
    });
    document.body.append(board);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const rects = cells.map((c) => c.getBoundingClientRect()).map((r) => [r.x, r.y, r.width, r.height].map(Math.round));
    post({ step: 'drawn', family, rects, ratio: devicePixelRatio });
  } catch (e) {
    post({ step: 'failed', error: String(e) });
  }
});
`;

/** A cell of a screenshot as raw RGB bytes. */
const cellPixels = (file, [x, y, w, h]) =>
  execFileSync('convert', [file, '-crop', `${w}x${h}+${x}+${y}`, '+repage', '-depth', '8', 'rgb:-']);

/** Pixels whose channels spread far apart: colour, where black text on white has none. */
function coloured(rgb) {
  let n = 0;
  for (let i = 0; i < rgb.length; i += 3) {
    const [r, g, b] = [rgb[i], rgb[i + 1], rgb[i + 2]];
    if (Math.max(r, g, b) - Math.min(r, g, b) > 64) n++;
  }
  return n;
}

/** Pixels that differ clearly between two cells of one size. */
function differing(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 3) {
    if (Math.max(...[0, 1, 2].map((k) => Math.abs(a[i + k] - b[i + k]))) > 48) n++;
  }
  return n;
}

async function drawCells(extraEnv, shotName) {
  const script = join(s.root, 'emoji.js');
  writeFileSync(script, pageScript);
  const run = s.run(BENCH_PROGRAM, { KORVALLE_BENCH_SCRIPT: script, ...extraEnv });
  const win = await s.windowInfo(run);
  const { report } = await benchReport(run, 'drawn', 90000);
  // The cells come with their white board in one paint: once the board shows, so do they.
  const file = join(SHOTS, shotName);
  let shot = null;
  for (const end = Date.now() + 30000; !shot && Date.now() < end; ) {
    const taken = s.screenshot(win.id, file);
    if (String(s.pixel(taken, 4, 4)) === '255,255,255') shot = taken;
    else await sleep(200);
  }
  assert.ok(shot, 'the white board with the cells was painted');
  s.close();
  const done = await Promise.race([run.exited, sleep(15000).then(() => null)]);
  assert.ok(done, 'korvalle-bench ended after the close request');
  assert.equal(report.ratio, 1);
  const cells = report.rects.map((r) => cellPixels(shot, r));
  const [blank, box] = [cells.at(-1), cells.at(-2)];
  const emoji = Object.fromEntries(
    Object.keys(EMOJI).map((name, i) => [
      name,
      { coloured: coloured(cells[i]), fromBlank: differing(cells[i], blank), fromBox: differing(cells[i], box) },
    ]),
  );
  return { run, family: report.family, emoji };
}

// A 64 px emoji covers a few thousand pixels; a few hundred is a clear margin either way.
const CASES = [
  { what: 'with the colour emoji font', shot: 'emoji.png', env: () => ({}), drawn: true, lines: 0 },
  {
    what: 'with the colour fonts hidden',
    shot: 'emoji-without-font.png',
    env: () => ({ FONTCONFIG_FILE: hiddenColourFonts() }),
    drawn: false,
    lines: 1,
  },
];

for (const c of CASES) {
  test(`the menu's emoji in the page's font ${c.what}: ${c.drawn ? 'drawn in colour' : 'no colour, and one line naming the package'}`, async () => {
    const { run, family, emoji } = await drawCells(c.env(), c.shot);
    console.log(`${c.what}: font ${family}; pixels ${JSON.stringify(emoji)}`);
    for (const [name, e] of Object.entries(emoji)) {
      if (c.drawn) {
        assert.ok(e.coloured > 300, `${name}: coloured pixels: ${e.coloured}`);
        assert.ok(e.fromBlank > 300, `${name}: differs from an empty cell by ${e.fromBlank} pixels`);
        assert.ok(e.fromBox > 300, `${name}: differs from a missing character by ${e.fromBox} pixels`);
      } else {
        assert.ok(e.coloured < 30, `${name}: coloured pixels: ${e.coloured}`);
      }
    }
    // The wave has no glyph in any other font here: without the colour font it is missing.
    if (!c.drawn) assert.ok(emoji.wave.fromBox < 30, `wave: differs from a missing character by ${emoji.wave.fromBox}`);
    assert.equal(fontLines(run).length, c.lines, run.stderr);
  });
}

test('the program itself, without a colour emoji font: one line at start naming the package, then its window as usual', async () => {
  const run = s.run(PROGRAM, { FONTCONFIG_FILE: hiddenColourFonts() });
  await s.windowInfo(run);
  s.close();
  const done = await Promise.race([run.exited, sleep(15000).then(() => null)]);
  assert.ok(done, 'korvalle ended after the close request');
  assert.deepEqual([done.code, done.signal], [0, null], run.stderr);
  assert.deepEqual(fontLines(run), [run.stderr.split('\n')[0]], 'said once, first');
  assert.match(fontLines(run)[0], /^korvalle: no colour emoji font .*fonts-noto-color-emoji/);
  assert.equal(run.stdout, '');
});
