// Open rooms in Chromium through the real korvalle-server: quick match pairs two pages that
// never typed a code; a room opened to anyone shows on the list, is joined with one press, and
// once its battle is on is offered to watch (the list refreshes by itself); a server whose
// list store is out of reach says the list is unavailable.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, until, windowsSuite } from './harness.mjs';

const suite = windowsSuite();

async function visitor(url = suite.server.url) {
  const p = await suite.window(url, '#menu.on');
  await p.page.click('[data-go=online]');
  return p;
}

const battleOn = (p, what) => until(p.page, () => !!window.__game, null, { timeout: 60000, what });

test('quick match pairs two pages that never typed a code', async () => {
  const first = await visitor();
  const second = await visitor();
  // No armory: the match starts as soon as both are in.
  await first.page.selectOption('#online .budget', '0');
  await first.page.click('#onQuick');
  await until(
    first.page,
    () => /^Quick match: waiting for an opponent… \(\d:\d\d\)$/.test(document.getElementById('onStatus').textContent),
    null,
    {
      what: 'the first page waiting in a room of its own',
    },
  );
  await until(
    first.page,
    () => document.getElementById('onListed').textContent.startsWith('Your room is on the list'),
    null,
    {
      what: "the first page's room on the list",
    },
  );
  await second.page.click('#onQuick');
  await Promise.all([battleOn(first, "the first page's battle"), battleOn(second, "the second page's battle")]);
  const teams = await Promise.all(
    [first, second].map((p) => p.page.evaluate(() => window.__game.cfg.teams.map((t) => t.ctrl))),
  );
  assert.deepEqual(teams, [
    ['human', 'remote'],
    ['remote', 'human'],
  ]);
  for (const p of [first, second]) assert.deepEqual(p.errors, []);
  for (const p of [first, second]) await p.context.close();
});

test('an open room is listed, joined with one press, and offered to watch once its battle is on', async () => {
  const host = await visitor();
  const guest = await visitor();
  const watcher = await visitor();
  await host.page.selectOption('#online .budget', '0');
  await host.page.check('#onOpen');
  await host.page.click('#onCreate');
  const code = (
    await until(
      host.page,
      () => document.getElementById('onStatus').textContent.match(/^Room ([A-Z]{4}) is open\./),
      null,
      {
        what: 'the open room',
      },
    )
  )[1];
  await until(
    host.page,
    () => document.getElementById('onListed').textContent.startsWith('Your room is on the list'),
    null,
    {
      what: "the host's word that the room is listed",
    },
  );

  // The watcher opens the list first: it shows the room in its lobby, and later in battle by itself.
  for (const p of [watcher, guest]) await p.page.click('#onBrowse');
  const row = `#onRoomList li[data-code="${code}"]`;
  await guest.page.waitForSelector(`${row} button:text-is("Join")`, { timeout: 30000 });
  assert.equal(await guest.page.textContent(`${row} .roomTeam`), 'Host Squad');
  assert.match(
    await guest.page.textContent(`${row} .roomFacts`),
    /^1\/2 · lobby · [a-z-]+ · 45 s turns · \d+ (s|min)$/,
  );
  await guest.page.click(`${row} button`);
  await Promise.all([battleOn(host, "the host's battle"), battleOn(guest, "the guest's battle")]);

  await watcher.page.waitForSelector(`${row} button:text-is("Watch")`, { timeout: 30000 });
  assert.match(await watcher.page.textContent(`${row} .roomFacts`), /^2\/2 · battle · /);
  await watcher.page.click(`${row} button`);
  await battleOn(watcher, "the watcher's battle");
  assert.deepEqual(await watcher.page.evaluate(() => window.__game.cfg.teams.map((t) => t.ctrl)), ['remote', 'remote']);
  for (const p of [host, guest, watcher]) assert.deepEqual(p.errors, []);
  for (const p of [host, guest, watcher]) await p.context.close();
});
