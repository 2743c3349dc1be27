// The map editor in the page: opened from the versus and online screens, its
// seed field, sliders (one rebuild once they rest), brush, Back and "Use This
// Map", and the next versus battle on exactly the edited map.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { openPage, pageSuite, until } from './harness.mjs';

const suite = pageSuite();
const SHOTS = join(import.meta.dirname, '..', '..', 'build', 'campaign-shots');
mkdirSync(SHOTS, { recursive: true });
const THEMES = ['reef', 'wreck', 'trench', 'vent', 'kelp', 'ice', 'atlantis', 'toxic'];

/** Records every canvas the page creates from now on (the engine makes its terrain pictures this way). */
function recordCanvases(page) {
  return page.evaluate(() => {
    window.__canvases = [];
    const make = document.createElement.bind(document);
    document.createElement = (tag, opts) => {
      const el = make(tag, opts);
      if (String(tag).toLowerCase() === 'canvas') window.__canvases.push(el);
      return el;
    };
  });
}

/** Map-sized canvases created since the mark. */
const mapCanvasesSince = (page, mark) =>
  page.evaluate((m) => window.__canvases.slice(m).filter((c) => c.width === 2800 && c.height === 1300).length, mark);

/** Sets a range input as a drag would: value, then an input event. */
const slide = (page, id, value) =>
  page.evaluate(
    ([id, value]) => {
      const el = document.getElementById(id);
      el.value = String(value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    },
    [id, value],
  );

/** Starts a versus battle (budget off, units placed by the game) from the versus screen, synchronously. */
async function startBattleFromVersus(page) {
  await page.selectOption('#versus .budget', '0');
  await page.setChecked('#versus .placement', false);
  const mark = await page.evaluate(() => window.__canvases.length);
  // A click in the page: with no armory the battle starts before any frame runs.
  await page.evaluate(() => document.getElementById('vsStart').click());
  return { mark, cfg: await page.evaluate(() => window.__game.cfg) };
}

test('opened from versus with Random: a concrete arena, typed seed, sliders rebuild once, Back keeps them uncustomised', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await recordCanvases(page);
  await page.click('[data-go=versus]');
  assert.equal(await page.inputValue('#vsTheme'), 'random');
  await page.selectOption('#versus .mapStyle', 'classic');
  await page.click('#versus .openEditor');
  await page.waitForSelector('#editor.on');
  const arena = await page.inputValue('#edTheme');
  assert.ok(THEMES.includes(arena), `a concrete arena: ${arena}`);
  assert.deepEqual(await page.$$eval('#edTheme option', (o) => o.map((x) => x.value)), THEMES);
  assert.equal(await page.inputValue('#edStyle'), 'classic');
  assert.equal(await page.textContent('#edHint'), 'Classic ignores roughness, caves and platforms.');
  assert.equal(await page.textContent('#edCount'), '0/1000 strokes');
  assert.equal((await page.evaluate(() => window.__engines())).previews, 1);

  await page.fill('#edSeed', '3000000000');
  await page.selectOption('#edStyle', 'islands');
  const mark = await page.evaluate(() => window.__canvases.length);
  // The moves come 20 ms apart by the page's own timers and are counted in the same task as
  // the last one, so a busy machine cannot put a rest between them or before the count.
  const whileMoving = await page.evaluate(async (m) => {
    const move = (id, v) => {
      const el = document.getElementById(id);
      el.value = String(v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    };
    for (const v of [0.6, 0.65, 0.7, 0.75, 0.8]) {
      move('edRough', v);
      await new Promise((r) => setTimeout(r, 20));
    }
    move('edCaves', 0.1);
    move('edPlat', 0.9);
    move('edWater', 0.25);
    return window.__canvases.slice(m).filter((c) => c.width === 2800 && c.height === 1300).length;
  }, mark);
  assert.equal(whileMoving, 0, 'nothing rebuilt while the sliders move');
  await until(page, (m) => window.__canvases.slice(m).some((c) => c.width === 2800), mark, {
    what: 'the rebuild once the sliders rest',
  });
  assert.equal(await mapCanvasesSince(page, mark), 1, 'one rebuild once they rest');
  assert.equal(await page.textContent('#edHint'), '');
  assert.equal(await page.inputValue('#edSeed'), '3000000000', 'the field keeps what was typed');

  await page.click('#edBack');
  await page.waitForSelector('#versus.on');
  assert.equal((await page.evaluate(() => window.__engines())).previews, 0, 'the preview goes with the editor');
  assert.equal(await page.textContent('#versus .mapNote'), '', 'nothing marked custom');
  const { cfg } = await startBattleFromVersus(page);
  // The sliders carry over into generated maps; the style is the versus screen's own.
  assert.deepEqual(cfg.map, { style: 'classic', rough: 0.8, caves: 0.1, platforms: 0.9, water: 0.25, strokes: [] });
  assert.notEqual(cfg.seed, 1294967296, 'a generated map gets a fresh seed');
  await page.click('#pauseBtn');
  await page.click('#quit');
  await page.click('#quitYes');
  await page.waitForSelector('#menu.on');

  // The online screen opens it too, and Back returns there.
  await page.click('[data-go=online]');
  await page.click('#online .openEditor');
  await page.waitForSelector('#editor.on');
  assert.equal(await page.inputValue('#edSeed'), '1294967296');
  await page.click('#edBack');
  await page.waitForSelector('#online.on');
  await page.click('#onBack');
  assert.deepEqual(errors, []);
});

test('painted strokes and "Use This Map": the next versus battle is fought on exactly that map', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await recordCanvases(page);
  await page.click('[data-go=versus]');
  await page.selectOption('#vsTheme', 'kelp');
  await page.selectOption('#versus .mapStyle', 'hills');
  await page.click('#versus .openEditor');
  await page.waitForSelector('#editor.on');
  assert.equal(await page.inputValue('#edTheme'), 'kelp');
  await page.fill('#edSeed', '4242');
  // Marked in the same task as the move, so only the rebuild it asks for counts.
  const moved = await page.evaluate(() => {
    const el = document.getElementById('edWater');
    el.value = '0.3';
    el.dispatchEvent(new Event('input', { bubbles: true }));
    return window.__canvases.length;
  });
  await until(page, (m) => window.__canvases.slice(m).some((c) => c.width === 2800), moved, {
    what: 'the rebuild after the water slider',
  });
  await slide(page, 'edBrush', 30);

  // Paint a quick sweep across the upper water, then erase a stroke through the hills.
  const box = await page.$eval('#edCanvas', (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
  const at = (fx, fy) => [box.x + fx * box.w, box.y + fy * box.h];
  await page.mouse.move(...at(0.2, 0.35));
  await page.mouse.down();
  await page.mouse.move(...at(0.8, 0.3), { steps: 60 });
  await page.mouse.up();
  await page.click('#edErase');
  assert.deepEqual(await page.$$eval('#edAdd, #edErase', (b) => b.map((x) => x.classList.contains('active'))), [
    false,
    true,
  ]);
  await page.mouse.move(...at(0.3, 0.75));
  await page.mouse.down();
  await page.mouse.move(...at(0.5, 0.7), { steps: 20 });
  await page.mouse.up();
  const count = await page.textContent('#edCount');
  const n = Number(count.split('/')[0]);
  assert.ok(n >= 20, `strokes recorded: ${count}`);
  await page.screenshot({ path: join(SHOTS, 'editor.png') });

  // Strokes redraw only their own box; the canvas equals the whole picture drawn afresh.
  const seams = await page.evaluate(async () => {
    const ed = document.getElementById('edCanvas');
    const [W, H] = [ed.width, ed.height];
    const picture = window.__canvases.filter((c) => c.width === 2800 && c.height === 1300).at(-1);
    const m = await (await fetch('/assets/manifest.json')).json();
    const bg = new Image();
    bg.src = `/assets/${m.bg_kelp.file}?v=${m.bg_kelp.v}`;
    await bg.decode();
    const ref = document.createElement('canvas');
    [ref.width, ref.height] = [W, H];
    const c = ref.getContext('2d');
    const s = Math.max(W / bg.naturalWidth, H / bg.naturalHeight);
    c.drawImage(bg, 0, 0, bg.naturalWidth * s, bg.naturalHeight * s);
    c.drawImage(picture, 0, 0, W, H);
    const y = ((1230 - 350 * 0.3) / 1300) * H;
    const brine = c.createLinearGradient(0, y, 0, H);
    brine.addColorStop(0, 'rgba(255,150,60,0.85)');
    brine.addColorStop(1, 'rgba(90,10,0,1)');
    c.fillStyle = brine;
    c.fillRect(0, y, W, H - y);
    const a = ed.getContext('2d').getImageData(0, 0, W, H).data;
    const b = c.getImageData(0, 0, W, H).data;
    let differ = 0;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) differ++;
    return differ;
  });
  assert.equal(seams, 0, 'no channel differs from a whole redraw');

  // The preview's grid (its picture's alpha is the grid), kept to compare with the battle's.
  await page.evaluate(() => {
    const maps = window.__canvases.filter((c) => c.width === 2800 && c.height === 1300);
    const preview = maps.at(-1);
    const a = preview.getContext('2d').getImageData(0, 0, 2800, 1300).data;
    const grid = new Uint8Array(2800 * 1300);
    for (let i = 0; i < grid.length; i++) grid[i] = a[i * 4 + 3] > 0 ? 1 : 0;
    window.__previewGrid = grid;
  });

  await page.click('#edDone');
  await page.waitForSelector('#versus.on');
  assert.equal(await page.textContent('#versus .mapNote'), 'Custom Kelp Forest map ✓ reset');
  assert.equal(await page.inputValue('#versus .mapStyle'), 'hills');
  // The selectors no longer matter: the custom map wins.
  await page.selectOption('#vsTheme', 'ice');
  const { mark, cfg } = await startBattleFromVersus(page);
  assert.equal(cfg.seed, 4242);
  assert.equal(cfg.theme, 'kelp');
  assert.deepEqual(
    { ...cfg.map, strokes: cfg.map.strokes.length },
    { style: 'hills', rough: 0.5, caves: 0.5, platforms: 0.35, water: 0.3, strokes: n },
  );
  const modes = cfg.map.strokes.map((s) => s[3]);
  assert.ok(modes.includes(1) && modes.includes(0), 'painted and erased');
  assert.ok(
    cfg.map.strokes.every((s) => s[2] === 30 && s[0] >= 0 && s[0] <= 2800 && s[1] >= 0 && s[1] <= 1300),
    'brush 30, in world cells',
  );
  for (let i = 1; i < cfg.map.strokes.length; i++) {
    const [a, b] = [cfg.map.strokes[i - 1], cfg.map.strokes[i]];
    if (a[3] !== b[3]) continue; // a new drag starts anywhere
    const d = Math.hypot(a[0] - b[0], a[1] - b[1]);
    assert.ok(d >= 10, `strokes ${i - 1} and ${i} are ${d} cells apart`);
  }
  const cmp = await page.evaluate((m) => {
    const terrain = window.__canvases.slice(m).find((c) => c.width === 2800 && c.height === 1300);
    const a = terrain.getContext('2d').getImageData(0, 0, 2800, 1300).data;
    const want = window.__previewGrid;
    let differ = 0;
    let solid = 0;
    for (let i = 0; i < want.length; i++) {
      const cell = a[i * 4 + 3] > 0 ? 1 : 0;
      solid += cell;
      if (cell !== want[i]) differ++;
    }
    return { differ, solid };
  }, mark);
  assert.equal(cmp.differ, 0, 'the battle grid equals the preview grid cell for cell');
  assert.ok(cmp.solid > 100000, `a real map: ${cmp.solid} rock cells`);
  await page.click('#pauseBtn');
  await page.click('#quit');
  await page.click('#quitYes');

  // Reopening shows the accepted map unchanged; reset clears custom and strokes but keeps the rest.
  await page.click('[data-go=versus]');
  await page.click('#versus .openEditor');
  await page.waitForSelector('#editor.on');
  assert.equal(await page.inputValue('#edTheme'), 'kelp');
  assert.equal(await page.textContent('#edCount'), `${n}/1000 strokes`);
  await page.click('#edClear');
  assert.equal(await page.textContent('#edCount'), '0/1000 strokes');
  await page.click('#edBack');
  await page.click('#versus .mapNote a');
  assert.equal(await page.textContent('#versus .mapNote'), '');
  assert.deepEqual(errors, []);
});
