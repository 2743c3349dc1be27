// Boot to the menu, the menu's screens, and the mute setting across a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isPageError, openPage, pageSuite, startVersus, until } from './harness.mjs';

const suite = pageSuite();

test('boots to the menu through the loading bar, with fonts and no console error', async () => {
  const page = await suite.browser.context.newPage();
  const errors = [];
  page.on('console', (m) => isPageError(m) && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(String(e)));
  // Watch the bar from the very start of the document.
  await page.addInitScript(() => {
    window.__bar = [];
    new MutationObserver(() => {
      const bar = document.getElementById('loadBar');
      if (bar) window.__bar.push(bar.style.width);
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ['style'] });
  });
  await page.goto(suite.url);
  assert.equal(await page.title(), 'Korvalle');
  await page.waitForSelector('#menu.on', { timeout: 20000 });
  const state = await page.evaluate(async () => {
    await document.fonts.ready;
    return {
      screens: [...document.querySelectorAll('.screen.on')].map((s) => s.id),
      bar: window.__bar,
      lilita: document.fonts.check('12px "Lilita One"'),
      nunito: document.fonts.check('600 12px "Nunito"'),
      logo: document.getElementById('logo').src,
      backdrop: document.getElementById('backdrop').style.backgroundImage,
      downloads: document.getElementById('downloads')?.hidden,
      arenas: [...document.querySelectorAll('#vsTheme option')].map((o) => [o.value, o.textContent, o.selected]),
      online: document.querySelectorAll('#onTheme option').length,
      audio: window.__audio(),
      icon: document.querySelector('link[rel=icon]').getAttribute('href'),
    };
  });
  assert.deepEqual(state.screens, ['menu']);
  assert.ok(state.bar.length > 5, `bar moved ${state.bar.length} times`);
  assert.ok(state.lilita, 'Lilita One loaded');
  assert.ok(state.nunito, 'Nunito loaded');
  assert.equal(state.bar.at(-1), '100%');
  assert.match(state.logo, /\/assets\/logo\.webp\?v=[0-9a-f]{8}$/);
  assert.match(state.backdrop, /radial-gradient.*\/assets\/title\.webp\?v=/);
  assert.equal(state.downloads, true, 'this server has no packages: no download line');
  assert.equal(state.arenas.length, 9);
  assert.deepEqual(state.arenas[0], ['reef', 'Coral Reef', false]);
  assert.deepEqual(state.arenas[8], ['random', 'Random', true]);
  assert.equal(state.online, 9);
  assert.deepEqual(state.audio, { state: 'none', decoded: 0 });
  assert.equal(state.icon, '/assets/squid.webp');
  const manifest = await page.evaluate(() => fetch('/assets/manifest.json').then((r) => r.json()));
  assert.equal(Object.keys(manifest).length, 139);
  assert.deepEqual(errors, []);
  await page.close();
});

test('menu buttons switch screens; the versus rows add, remove and reset', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  await page.click('[data-go=howto]');
  assert.match(await page.innerText('#howto'), /Knock enemies into the boiling brine for an instant win\./);
  const items = await page.$$eval('#howto li', (li) => li.map((x) => x.innerText));
  assert.equal(items.length, 8);
  assert.equal(items[0], 'A / D\u00a0crawl\u00a0\u00a0Space\u00a0jump\u00a0\u00a0Shift+Space\u00a0backflip');
  assert.equal(items[5], 'The current (wind) pushes torpedoes and jellies. Parachute crates bring health and weapons.');
  assert.deepEqual(await page.$$eval('#howto li:first-child b', (b) => b.map((x) => x.textContent)), [
    'A / D',
    'Space',
    'Shift+Space',
  ]);
  await page.click('#howto [data-go=menu]');
  await page.waitForSelector('#menu.on');
  await page.click('[data-go=versus]');
  const rows = () =>
    page.$$eval('#teamRows .teamRow', (r) =>
      r.map((x) => ({
        name: x.querySelector('.teamName').value,
        swatch: getComputedStyle(x.querySelector('.swatch')).backgroundColor,
        remove: !!x.querySelector('.remove'),
      })),
    );
  let r = await rows();
  assert.deepEqual(
    r.map((x) => [x.name, x.remove]),
    [
      ['Pink Ink', false],
      ['Blue Bloods', false],
    ],
  );
  await page.click('#addTeam');
  await page.click('#addTeam');
  assert.equal(await page.isDisabled('#addTeam'), true);
  r = await rows();
  assert.deepEqual(
    r.map((x) => x.name),
    ['Pink Ink', 'Blue Bloods', 'Kelp Gang', 'Sunset Suckers'],
  );
  assert.ok(r.every((x) => x.remove));
  await page.fill('#teamRows .teamRow:nth-child(1) .teamName', 'Typed <b>name</b>');
  await page.selectOption('[data-k="1"]', 'lobster');
  r = await rows();
  assert.equal(r[0].name, 'Pink Ink', 'a species change resets typed names');
  assert.equal(r[1].name, "Clawsworth's Army");
  assert.equal(r[1].swatch, 'rgb(255, 90, 60)');
  await page.click('#teamRows .teamRow:nth-child(4) .remove');
  await page.click('#teamRows .teamRow:nth-child(3) .remove');
  r = await rows();
  assert.equal(r.length, 2);
  assert.ok(r.every((x) => !x.remove));
  assert.equal(await page.isDisabled('#addTeam'), false);
  await page.click('#versus [data-go=menu]');
  for (const id of ['story', 'online']) {
    await page.click(`#menu [data-go=${id}]`);
    await page.waitForSelector(`#${id}.on`);
    await page.click(`#${id} [data-go=menu]`);
    await page.waitForSelector('#menu.on');
  }
  assert.deepEqual(errors, []);
});

test('mute survives a reload', async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.url);
  assert.equal(await page.evaluate(() => localStorage.getItem('kv_muted')), null);
  await startVersus(page, { ctrls: ['cpu', 'cpu'], budget: '0' });
  await page.waitForSelector('#hud:not([hidden])');
  assert.equal(await page.textContent('#muteBtn'), '🔊');
  await page.click('#muteBtn');
  assert.equal(await page.textContent('#muteBtn'), '🔇');
  assert.equal(await page.evaluate(() => localStorage.getItem('kv_muted')), '1');
  await page.reload();
  await page.waitForSelector('#menu.on');
  assert.equal(await page.textContent('#muteBtn'), '🔇');
  await startVersus(page, { ctrls: ['cpu', 'cpu'], budget: '0' });
  await until(page, () => window.__game && document.getElementById('muteBtn').textContent === '🔇', null, {
    what: 'muted HUD',
  });
  await page.click('#muteBtn');
  assert.equal(await page.evaluate(() => localStorage.getItem('kv_muted')), '0');
  assert.deepEqual(errors, []);
});

test('inside the desktop host (its virtual host name) the download links are removed', async () => {
  const page = await suite.browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(suite.url.replace('127.0.0.1', 'korvalle.localhost'));
  await page.waitForSelector('#menu.on', { timeout: 20000 });
  assert.equal(await page.evaluate(() => location.hostname), 'korvalle.localhost');
  assert.equal(await page.$('#downloads'), null);
  // Story, Versus, Online, Replays, How to Play and Settings stay.
  assert.equal(await page.$$eval('#menu [data-go]', (b) => b.length), 6);
  assert.deepEqual(errors, []);
  await page.close();
});

test('engine and manifest failures: the loading screen stays; a mistyped engine still compiles', async () => {
  const cases = [
    {
      name: 'engine answers 404',
      route: ['**/*.wasm', (r) => r.fulfill({ status: 404, body: 'not found' })],
      menu: false,
      warning: /failed to fetch Wasm: 404 Not Found fetching '\/static\/korvalle_game-[\w-]+\.wasm'/,
    },
    {
      name: 'manifest answers 404',
      route: ['**/assets/manifest.json', (r) => r.fulfill({ status: 404, body: 'not found' })],
      menu: false,
      warning: /boot stopped/,
    },
    {
      name: 'engine sent as application/octet-stream',
      route: [
        '**/*.wasm',
        async (r) => {
          const res = await r.fetch();
          await r.fulfill({ response: res, headers: { ...res.headers(), 'content-type': 'application/octet-stream' } });
        },
      ],
      menu: true,
      warning: /streaming compilation failed, compiling from the downloaded body/,
    },
  ];
  for (const c of cases) {
    const page = await suite.browser.context.newPage();
    const warnings = [];
    const errors = [];
    page.on('console', (m) => (m.type() === 'warning' ? warnings : isPageError(m) ? errors : []).push(m.text()));
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.route(...c.route);
    // A boot that stops says so in a warning: the page is looked at once it has.
    const warned = page
      .waitForEvent('console', { predicate: (m) => m.type() === 'warning' && c.warning.test(m.text()), timeout: 30000 })
      .catch(() => null);
    await page.goto(suite.url);
    if (c.menu) await page.waitForSelector('#menu.on', { timeout: 20000 });
    else await warned;
    const on = await page.$$eval('.screen.on', (s) => s.map((x) => x.id));
    assert.deepEqual(on, [c.menu ? 'menu' : 'loading'], c.name);
    assert.ok(
      warnings.some((w) => c.warning.test(w)),
      `${c.name}: ${JSON.stringify(warnings)}`,
    );
    if (c.menu) assert.deepEqual(errors, [], c.name);
    await page.close();
  }
});
