// Rematches in Chromium through the real korvalle-server. A room of two with a watcher: the
// match ends, the guest asks for a rematch while the server is down (it hears it once back),
// the host asks too, and the same room goes back to the armory with the same budget and a new
// seed, the guest moving first; the watcher follows both matches. A room of three: the host
// begins with the one guest who asked, the other leaves instead and a newcomer takes the seat.
// Each page's own team is handed to the computer and the matches are ended through the test
// hooks, so they stay short.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { gunzipSync } from 'node:zlib';
import { readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { agreedReports, openRoom, startServer, until, untilEveryEnd, untilOwnTurn, windowsSuite } from './harness.mjs';

const suite = windowsSuite();

/** A window at the online screen. */
async function visitor() {
  const v = await suite.window(suite.server.url, '#menu.on');
  await v.page.click('[data-go=online]');
  return v;
}

const battleOn = (p, what, seed) =>
  until(p.page, (s) => !!window.__game && window.__game.cfg.seed !== s, seed, { timeout: 60000, what });
const cfgOf = (p) => p.page.evaluate(() => window.__game.cfg);
const endOf = (p) =>
  p.page.evaluate(() => ({
    title: document.getElementById('overTitle').textContent,
    buttons: [...document.querySelectorAll('#overBtns button')].map((b) => b.textContent),
  }));
/** The end screen's rematch: its lines, and its buttons as shown (label, and whether they can be pressed). */
const rematchOf = (p) =>
  p.page.evaluate(() => {
    const button = (id) => {
      const b = document.getElementById(id);
      return b && !b.hidden ? { label: b.textContent, enabled: !b.disabled } : null;
    };
    return {
      lines: [...document.querySelectorAll('#overRematchLines p')].map((l) => l.textContent),
      agree: button('overRematchAgree'),
      start: button('overRematchStart'),
    };
  });
const untilLines = (p, lines, what) =>
  until(
    p.page,
    (want) =>
      JSON.stringify([...document.querySelectorAll('#overRematchLines p')].map((l) => l.textContent)) ===
      JSON.stringify(want),
    lines,
    { timeout: 60000, what },
  );

/** Each player's own team to the computer, then every engine runs a turn. */
async function computersPlay(players, cfgs) {
  for (const [i, p] of players.entries()) {
    const own = cfgs[i].teams.findIndex((t) => t.ctrl === 'human');
    await p.page.evaluate((team) => window.__game.e.set_ctrl(team, 'cpu'), own);
  }
  for (const [i, p] of players.entries()) await untilOwnTurn(p, `player ${i}'s`);
}

/**
 * Ends the match through the test hooks, alike on every player's page: the units of team `keep`
 * keep one hit point, every other unit has none (units are listed team by team).
 */
async function sinkAllBut(players, cfg, keep) {
  const from = cfg.teams.slice(0, keep).reduce((n, t) => n + t.size, 0);
  const to = from + cfg.teams[keep].size;
  for (const p of players)
    await p.page.evaluate(
      ([a, b]) => {
        const e = window.__game.e;
        const d = JSON.parse(e.debug());
        if (d.state !== 'over') d.hp.forEach((_, i) => e.set_hp(i, i >= a && i < b ? 1 : 0));
      },
      [from, to],
    );
}

/** Every page shows the same end, and every engine's report agrees. */
async function sameEnd(t, pages) {
  const ends = await Promise.all(pages.map(endOf));
  for (const e of ends.slice(1)) assert.equal(e.title, ends[0].title, 'every page shows the same end');
  const reports = await agreedReports(
    pages.map((p) => p.page),
    60000,
  );
  for (const r of reports.slice(1)) assert.deepEqual(r, reports[0]);
  assert.equal(reports[0].state, 'over');
  t.diagnostic(`${ends[0].title} after ${reports[0].turnCount} turn changes`);
  return ends;
}

// A WebSocket that loses its server logs an error of its own in the console; nothing else may.
const lostServer = /WebSocket connection to .* failed|net::ERR_CONNECTION/;

test('a room of two rematches: asked through a server restart, back to the armory with a new seed, the guest first; the watcher follows both', async (t) => {
  const host = await visitor();
  const guest = await visitor();
  const watcher = await visitor();
  const code = await openRoom(host.page, { budget: 60 });
  await watcher.page.fill('#onCode', code);
  await watcher.page.click('#onWatch');
  await until(
    watcher.page,
    () => document.getElementById('onStatus').textContent === 'Waiting for the match to start…',
    null,
    { what: "the watcher's wait" },
  );
  await guest.page.fill('#onCode', code);
  await guest.page.click('#onJoin');
  for (const p of [host, guest]) await p.page.waitForSelector('#armory.on', { timeout: 60000 });
  const points = await Promise.all([host, guest].map((p) => p.page.textContent('#arPoints')));
  await guest.page.click('#arReady');
  await host.page.click('#arReady');
  await Promise.all([host, guest, watcher].map((p, i) => battleOn(p, `page ${i}'s first battle`)));
  const first = await Promise.all([host, guest].map(cfgOf));
  assert.deepEqual(
    first[0].teams.map((team) => team.name),
    ['Host Squad', 'Guest Squad'],
  );

  await computersPlay([host, guest], first);
  await sinkAllBut([host, guest], first[0], 0);
  await untilEveryEnd([host, guest, watcher], suite.server);
  const ends = await sameEnd(t, [host, guest, watcher]);
  for (const e of ends) assert.deepEqual(e.buttons, ['Watch replay', 'Save replay', 'Main Menu']);
  for (const p of [host, guest])
    assert.deepEqual(await rematchOf(p), { lines: [], agree: { label: 'Rematch', enabled: true }, start: null });
  assert.deepEqual(await rematchOf(watcher), { lines: [], agree: null, start: null });

  // The finished match's replay is still the end screen's to save.
  const dir = mkdtempSync(join(tmpdir(), 'korvalle-rematch-'));
  try {
    const [download] = await Promise.all([
      host.page.waitForEvent('download'),
      host.page.click('#overBtns button:text("Save replay")'),
    ]);
    const file = join(dir, 'first.korvalle');
    await download.saveAs(file);
    const saved = JSON.parse(gunzipSync(readFileSync(file)).toString('utf8'));
    assert.equal(saved.config.seed, first[0].seed, 'the saved replay is the finished match');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }

  // The server goes down; the guest asks meanwhile, and the host hears it once all are back.
  const port = suite.server.port;
  await suite.server.stop('SIGKILL');
  for (const p of [host, guest, watcher]) await untilLines(p, ['Reconnecting…'], 'the reconnecting line');
  await guest.page.click('#overRematchAgree');
  suite.server = await startServer({ port });
  await untilLines(host, ['Guest Squad wants a rematch'], "the guest's rematch, heard after the restart");
  await untilLines(guest, ['Waiting for Host Squad…'], "the guest's wait for the host");
  await untilLines(watcher, ['Guest Squad wants a rematch'], "the watcher's line");

  // The host asks last: the same room goes back to the armory. Each page notes on the machine's
  // clock when its armory shows, the host when its button is pressed.
  for (const p of [host, guest])
    await p.page.evaluate(() => {
      const armory = document.getElementById('armory');
      new MutationObserver((_, seen) => {
        if (!armory.classList.contains('on')) return;
        window.__armoryAt = Date.now();
        seen.disconnect();
      }).observe(armory, { attributes: true });
    });
  await host.page.evaluate(() =>
    document
      .getElementById('overRematchAgree')
      .addEventListener('click', () => (window.__pressedAt = Date.now()), { capture: true, once: true }),
  );
  await host.page.click('#overRematchAgree');
  for (const p of [host, guest]) await p.page.waitForSelector('#armory.on', { timeout: 60000 });
  const pressedAt = await host.page.evaluate(() => window.__pressedAt);
  const shown = await Promise.all([host, guest].map((p) => p.page.evaluate((at) => window.__armoryAt - at, pressedAt)));
  console.log(
    `rematch: the new armory showed ${shown[0]} ms (host) and ${shown[1]} ms (guest) after the last Rematch press`,
  );
  t.diagnostic(`the new armory ${shown[0]} ms (host), ${shown[1]} ms (guest) after the last press`);
  assert.deepEqual(await Promise.all([host, guest].map((p) => p.page.textContent('#arTitle'))), [
    'Armory: Host Squad',
    'Armory: Guest Squad',
  ]);
  assert.deepEqual(
    await Promise.all([host, guest].map((p) => p.page.textContent('#arPoints'))),
    points,
    'the same budget',
  );
  await host.page.click('#arReady');
  await guest.page.click('#arReady');
  await Promise.all([host, guest, watcher].map((p, i) => battleOn(p, `page ${i}'s second battle`, first[0].seed)));

  const second = await Promise.all([host, guest, watcher].map(cfgOf));
  assert.notEqual(second[0].seed, first[0].seed, 'a new seed');
  for (const key of ['theme', 'map', 'placement', 'mines', 'turnTime'])
    assert.deepEqual(second[0][key], first[0][key], `the same ${key}`);
  // The team that moved first moves last: the guest's squad is team 0 now.
  assert.deepEqual(
    second.map((cfg) => cfg.teams.map((team) => [team.name, team.ctrl])),
    [
      [
        ['Guest Squad', 'remote'],
        ['Host Squad', 'human'],
      ],
      [
        ['Guest Squad', 'human'],
        ['Host Squad', 'remote'],
      ],
      [
        ['Guest Squad', 'remote'],
        ['Host Squad', 'remote'],
      ],
    ],
  );

  // The second match plays through to the same end on all three pages.
  await computersPlay([host, guest], second);
  await sinkAllBut([host, guest], second[0], 1);
  await untilEveryEnd([host, guest, watcher], suite.server);
  const again = await sameEnd(t, [host, guest, watcher]);
  assert.equal(again[0].title, 'Host Squad win!');
  assert.deepEqual(await rematchOf(host), { lines: [], agree: { label: 'Rematch', enabled: true }, start: null });
  assert.doesNotMatch(suite.server.log(), /live close: rate/, 'no page was cut off for sending too fast');

  assert.deepEqual(
    [...host.errors, ...guest.errors, ...watcher.errors].filter((e) => !lostServer.test(e)),
    [],
  );
  for (const p of [host, guest, watcher]) await p.context.close();
});

test('a room of three: the host begins with the guest who asked, the other leaves instead, and a newcomer takes the free seat', async (t) => {
  const host = await visitor();
  const guests = [await visitor(), await visitor()];
  const code = await openRoom(host.page, { budget: 0, seats: 3 });
  for (const g of guests) {
    await g.page.fill('#onCode', code);
    await g.page.click('#onJoin');
    await until(
      g.page,
      () => document.getElementById('onStatus').textContent === 'Ready! Waiting for the host…' || !!window.__game,
      null,
      { timeout: 30000, what: 'a seat taken' },
    );
  }
  const all = [host, ...guests];
  await Promise.all(all.map((p, i) => battleOn(p, `seat ${i}'s first battle`)));
  const first = await Promise.all(all.map(cfgOf));
  await computersPlay(all, first);
  await sinkAllBut(all, first[0], 0);
  await untilEveryEnd(all, suite.server);
  await sameEnd(t, all);

  // The host and the second guest ask; the first guest does not.
  await host.page.click('#overRematchAgree');
  await guests[1].page.click('#overRematchAgree');
  await until(host.page, () => !document.getElementById('overRematchStart').hidden, null, {
    what: "the host's start with those who asked",
  });
  assert.deepEqual(await rematchOf(host), {
    lines: ['Guest Squad 2 wants a rematch', 'Waiting for Guest Squad…'],
    agree: { label: 'Rematch', enabled: false },
    start: { label: 'Start with 2 players', enabled: true },
  });
  await untilLines(
    guests[0],
    ['Host Squad wants a rematch', 'Guest Squad 2 wants a rematch'],
    "the first guest's view of the others",
  );

  const pressed = Date.now();
  await host.page.click('#overRematchStart');
  await Promise.all([host, guests[1]].map((p, i) => battleOn(p, `player ${i}'s second battle`, first[0].seed)));
  const elapsed = Date.now() - pressed;
  console.log(`rematch of three (no shopping): the new battle began ${elapsed} ms after the host's start`);
  t.diagnostic(`the new battle ${elapsed} ms after the host's start`);

  // The guest the rematch began without is told so, and leaves the room instead.
  await untilLines(
    guests[0],
    ['Host Squad wants a rematch', 'Guest Squad 2 wants a rematch', 'The others began a rematch without you.'],
    'the guest left out',
  );
  assert.equal((await rematchOf(guests[0])).agree.enabled, false);
  assert.equal(await guests[0].page.evaluate(() => window.__game?.cfg.seed), first[0].seed, 'no second battle');
  await guests[0].page.click('#overBtns button:text("Main Menu")');
  await guests[0].page.waitForSelector('#menu.on');

  // Seat 1 left between the others: the second guest moves first, the host last.
  const second = await Promise.all([host, guests[1]].map(cfgOf));
  assert.notEqual(second[0].seed, first[0].seed);
  assert.deepEqual(
    second.map((cfg) => cfg.teams.map((team) => [team.name, team.ctrl])),
    [
      [
        ['Guest Squad 2', 'remote'],
        ['Host Squad', 'human'],
      ],
      [
        ['Guest Squad 2', 'human'],
        ['Host Squad', 'remote'],
      ],
    ],
  );

  // A newcomer takes the free seat, in the lobby as any guest joins.
  const newcomer = await visitor();
  await newcomer.page.fill('#onCode', code);
  await newcomer.page.click('#onJoin');
  await until(
    newcomer.page,
    () => document.getElementById('onStatus').textContent === 'Joined! Waiting for the host to start…',
    null,
    { timeout: 30000, what: "the newcomer's seat" },
  );

  const players = [host, guests[1]];
  await computersPlay(players, second);
  await sinkAllBut(players, second[0], 1);
  await untilEveryEnd(players, suite.server);
  const ends = await sameEnd(t, players);
  assert.equal(ends[0].title, 'Host Squad win!');
  // At this end the newcomer counts as wanting to play.
  await untilLines(host, ['Guest Squad joined the room'], 'the newcomer on the host’s end screen');

  assert.deepEqual([...host.errors, ...guests[0].errors, ...guests[1].errors, ...newcomer.errors], []);
  for (const p of [host, ...guests, newcomer]) await p.context.close();
});
