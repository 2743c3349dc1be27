// How keyboard, pointer, wheel and touch input reach the battle: the calls the
// shell makes on its runner, watched through window.__game.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, pageSuite, sleep, startVersus, until, untilHumanControl } from './harness.mjs';

const suite = pageSuite();

/** Records every input call the shell makes on the current runner. */
const spy = (page) =>
  page.evaluate(() => {
    const g = window.__game;
    window.__calls = [];
    for (const name of ['press', 'pointer', 'pan', 'zoomBy', 'clearKeys']) {
      const real = g[name].bind(g);
      g[name] = (...args) => {
        window.__calls.push([name, ...args.map((a) => (typeof a === 'number' ? Math.round(a * 100) / 100 : a))]);
        return real(...args);
      };
    }
  });
const calls = async (page) => {
  const c = await page.evaluate(() => window.__calls);
  await page.evaluate(() => (window.__calls = []));
  return c;
};

test('keys: the table, Shift+Space, auto-repeat, text fields, focus loss', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await startVersus(page, { ctrls: ['human', 'cpu'], budget: '0', placement: false, time: '60' });
  await until(page, () => window.__game?.isHumanTurn(), null, { what: 'the human turn' });
  await spy(page);

  for (const [key, name] of [
    ['a', 'ArrowLeft'],
    ['ArrowRight', 'ArrowRight'],
    ['s', 'ArrowDown'],
    ['Backspace', 'Backflip'],
    ['3', '3'],
  ]) {
    await page.keyboard.press(key);
    assert.deepEqual(
      await calls(page),
      [
        ['press', name, true],
        ['press', name, false],
      ],
      key,
    );
  }
  await page.keyboard.press('x');
  assert.deepEqual(await calls(page), [], 'keys outside the table do nothing');

  await page.keyboard.down('Shift');
  await page.keyboard.down('Space');
  await page.keyboard.up('Shift');
  await page.keyboard.up('Space');
  assert.deepEqual(await calls(page), [
    ['press', 'Backflip', true],
    ['press', 'Jump', false],
    ['press', 'Backflip', false],
  ]);

  await page.keyboard.down('w');
  await page.keyboard.down('w'); // an auto-repeat
  await page.keyboard.down('w');
  await page.keyboard.up('w');
  assert.deepEqual(await calls(page), [
    ['press', 'ArrowUp', true],
    ['press', 'ArrowUp', false],
  ]);

  // A key typed into a text field never reaches the battle.
  await page.evaluate(() => {
    const field = document.createElement('input');
    field.id = 'probeField';
    field.style.cssText = 'position:fixed;left:0;top:200px;z-index:99';
    document.body.append(field);
  });
  await page.focus('#probeField');
  await page.keyboard.down('d');
  await page.keyboard.up('d');
  const typed = await calls(page);
  assert.deepEqual(
    typed.filter((c) => c[2] === true),
    [],
    'no key-down from the field',
  );
  assert.equal(await page.inputValue('#probeField'), 'd');
  await page.evaluate(() => document.getElementById('probeField').remove());

  // Losing the window's focus lets go of every held key.
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  assert.deepEqual(await calls(page), [['clearKeys']]);
  assert.deepEqual(errors, []);
});

test('pointer, wheel, pan drag and the context menu; the panel closes when the turn leaves the player', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await startVersus(page, { ctrls: ['human', 'cpu'], budget: '0', placement: false, time: '60' });
  await untilHumanControl(page);
  await spy(page);
  await page.mouse.move(300, 200);
  await page.mouse.wheel(0, 120);
  await page.mouse.wheel(0, -120);
  const wheel = (await calls(page)).filter((c) => c[0] === 'zoomBy');
  assert.deepEqual(wheel, [
    ['zoomBy', 0.9],
    ['zoomBy', 1.1],
  ]);

  await page.mouse.down({ button: 'middle' });
  await page.mouse.move(340, 230);
  await page.mouse.up({ button: 'middle' });
  const drag = await calls(page);
  assert.deepEqual(drag.filter((c) => c[0] === 'pan').at(-1), ['pan', 40, 30], JSON.stringify(drag));
  assert.deepEqual(
    drag.filter((c) => c[0] === 'pointer' && c[3] !== 'move'),
    [],
    'a pan drag neither presses nor releases Fire',
  );

  // Right click opens the weapon panel; the panel closes by itself once the turn leaves the player.
  await page.mouse.click(640, 400, { button: 'right' });
  assert.equal(await page.isVisible('#weapons'), true, 'right click opens the panel');
  await calls(page);
  await page.evaluate(() => window.__game.e.test_fire('torpedo', 0.8, 0.3, 0, 0));
  await page.waitForSelector('#weapons', { state: 'hidden', timeout: 20000 });
  assert.equal(await page.evaluate(() => window.__game.isHumanTurn()), false);

  // A left click on the battlefield goes to the engine as pointer down and up, in canvas pixels.
  await page.mouse.move(500, 300);
  await page.mouse.down();
  await page.mouse.up();
  const clicks = (await calls(page)).filter((c) => c[0] === 'pointer' && c[3] !== 'move');
  const scale = await page.evaluate(() => window.__game.canvas.width / innerWidth);
  assert.deepEqual(clicks, [
    ['pointer', 500, 300, 'down', false],
    ['pointer', 500, 300, 'up', false],
  ]);
  assert.equal(scale, 1);
  assert.deepEqual(errors, []);
});

test('touch buttons show on a coarse pointer and press the engine keys', async () => {
  const touchBrowser = await launchBrowser();
  try {
    const ctx = await touchBrowser.newContext({
      viewport: { width: 900, height: 600 },
      hasTouch: true,
      isMobile: true,
      reducedMotion: 'reduce',
    });
    const page = await ctx.newPage();
    await page.goto(suite.url);
    await page.waitForSelector('#menu.on', { timeout: 20000 });
    assert.equal(await page.evaluate(() => matchMedia('(pointer: coarse)').matches), true);
    await startVersus(page, { ctrls: ['human', 'cpu'], budget: '0', placement: false });
    await until(page, () => !!window.__game, null, { what: 'the battle' });
    assert.equal(await page.isVisible('#touch'), true);
    await spy(page);
    for (const [label, key] of [
      ['◀', 'ArrowLeft'],
      ['▶', 'ArrowRight'],
      ['⤴', 'Jump'],
      ['▲', 'ArrowUp'],
      ['▼', 'ArrowDown'],
      ['FIRE', 'Fire'],
    ]) {
      const sel = `#touch button[data-key="${key}"]`;
      assert.equal(await page.textContent(sel), label);
      await page.dispatchEvent(sel, 'pointerdown');
      await page.dispatchEvent(sel, 'pointerup');
      const presses = (await calls(page)).filter((c) => c[0] === 'press');
      assert.deepEqual(
        presses,
        [
          ['press', key, true],
          ['press', key, false],
        ],
        label,
      );
    }
    await page.dispatchEvent('#touch button[data-key="Jump"]', 'pointerdown');
    await page.dispatchEvent('#touch button[data-key="Jump"]', 'pointerleave');
    const left = (await calls(page)).filter((c) => c[0] === 'press');
    assert.deepEqual(
      left,
      [
        ['press', 'Jump', true],
        ['press', 'Jump', false],
      ],
      'leaving the button lets go',
    );
  } finally {
    await touchBrowser.close();
  }
});

test('no touch buttons with a fine pointer', async () => {
  const { page } = await openPage(suite.browser.context, suite.url);
  await startVersus(page, { ctrls: ['cpu', 'cpu'], budget: '0' });
  await until(page, () => !!window.__game, null, { what: 'the battle' });
  assert.equal(await page.isVisible('#touch'), false);
});
