// The page under korvalle-server's Content-Security-Policy in Chromium: booting, a battle, a
// replay and an online match raise no `securitypolicyviolation`; and a team colour sent by a
// hostile host that is not a colour never reaches the page's CSS.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { launchBrowser, startServer, until } from './harness.mjs';

let server,
  browser,
  bait,
  baitHits = 0;
before(async () => {
  server = await startServer();
  browser = await launchBrowser({
    args: [
      '--disable-renderer-backgrounding',
      '--disable-background-timer-throttling',
      '--disable-backgrounding-occluded-windows',
    ],
  });
  // What a hostile colour would make the page fetch, on another loopback port.
  bait = createServer((req, res) => {
    baitHits++;
    res.end();
  });
  await new Promise((ok) => bait.listen(0, '127.0.0.1', ok));
});
after(async () => {
  await browser?.close();
  await server?.stop();
  await new Promise((ok) => bait?.close(ok));
});

/** A window at the menu that writes down every policy violation from its first script on. */
async function openWatched() {
  const context = await browser.newContext({ viewport: { width: 1024, height: 640 } });
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      window.__violations.push(`${e.effectiveDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`),
    );
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(server.url);
  await page.waitForSelector('#menu.on', { timeout: 20000 });
  return { context, page, errors, violations: () => page.evaluate(() => window.__violations) };
}

const on = (page, id, what, timeout = 30000) =>
  until(page, (id) => document.getElementById(id).classList.contains('on'), id, { timeout, what });

test('the page sends its policy; boot, a battle and its replay run without a violation', async () => {
  const res = await fetch(server.url);
  assert.match(res.headers.get('content-security-policy'), /script-src 'self' 'wasm-unsafe-eval'/);
  const w = await openWatched();
  try {
    assert.deepEqual(await w.violations(), [], 'boot');
    // A short computer match: both sides to the computer, hit points lowered so it ends soon.
    await w.page.click('[data-go=versus]');
    await w.page.selectOption('[data-c="0"]', 'cpu');
    await w.page.selectOption('#versus .budget', '0');
    await w.page.setChecked('#versus .placement', false);
    await w.page.click('#vsStart');
    await until(w.page, () => !!window.__game, null, { what: 'the battle' });
    await w.page.evaluate(() => {
      const n = JSON.parse(window.__game.e.debug()).hp.length;
      for (let u = 0; u < n; u++) window.__game.e.set_hp(u, u < n / 2 ? 5 : u === n / 2 ? 1 : 0);
    });
    await on(w.page, 'over', 'the end screen', 90000);
    assert.deepEqual(await w.violations(), [], 'battle');
    await w.page.click('#overBtns button:text("Watch replay")');
    await on(w.page, 'replay', 'the replay screen');
    await until(w.page, () => document.getElementById('replayTurn').textContent !== '', null, { what: 'whose turn' });
    await w.page.click('#replaySpeeds button:text("×4")');
    await until(w.page, () => / win!$|^Draw!$/.test(document.getElementById('banner').textContent), null, {
      timeout: 60000,
      every: 250,
      what: 'the replayed end',
    });
    assert.deepEqual(await w.violations(), [], 'replay');
    assert.deepEqual(w.errors, []);
  } finally {
    await w.context.close();
  }
});

test("an online match runs without a violation; a host's colour that is not a colour is replaced", async () => {
  const host = await openWatched();
  const guest = await openWatched();
  try {
    // The host's page sends a start whose first team colour would fetch from elsewhere.
    const leak = `url(http://127.0.0.1:${bait.address().port}/leak)`;
    await host.page.routeWebSocket(/\/live/, (ws) => {
      const relay = ws.connectToServer();
      ws.onMessage((text) => {
        const m = JSON.parse(text);
        if (m.k === 'start') m.cfg.teams[0].color = leak;
        relay.send(JSON.stringify(m));
      });
      relay.onMessage((text) => ws.send(text));
    });
    for (const p of [host, guest]) await p.page.click('[data-go=online]');
    await host.page.selectOption('#online .budget', '0');
    await host.page.setChecked('#online .placement', false);
    await host.page.click('#onCreate');
    const code = await until(
      host.page,
      () => document.getElementById('onStatus').textContent.match(/^Room ([A-Z]{4}) is open/)?.[1],
      null,
      { what: 'the open room' },
    );
    await guest.page.fill('#onCode', code);
    await guest.page.click('#onJoin');
    for (const p of [host, guest])
      await until(p.page, () => !!window.__game, null, { timeout: 30000, what: 'the battle' });
    const colors = await guest.page.evaluate(() => window.__game.cfg.teams.map((t) => t.color));
    assert.equal(colors[0], '#ff5fb0', "the host team's colour is the palette's, not the text sent");
    // The colour is in the page's CSS wherever the team is shown: never the text sent.
    const styles = await guest.page.evaluate(() =>
      [...document.querySelectorAll('[style]')].map((e) => e.getAttribute('style')).join(' '),
    );
    assert.doesNotMatch(styles, /url\(http/);
    for (const p of [host, guest]) await p.page.evaluate(() => new Promise((ok) => setTimeout(ok, 1500)));
    assert.equal(baitHits, 0, 'nothing was fetched from the address in the colour');
    assert.deepEqual(await host.violations(), [], 'host');
    assert.deepEqual(await guest.violations(), [], 'guest');
  } finally {
    await host.context.close();
    await guest.context.close();
  }
});
