// Watching an online match in Chromium through the real korvalle-server: one watcher
// who came before the start (the Watch button) and one who opens the watch address
// mid-match and takes the match up from a player's record; the server is restarted under
// all four; all four pages end on the same result.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  agreedReports,
  openRoom,
  sinkAllButTheHost,
  startServer,
  until,
  untilEveryEnd,
  untilOwnTurn,
  windowsSuite,
} from './harness.mjs';

const suite = windowsSuite();

const visitor = suite.window;

const battleOn = (p, what) => until(p.page, () => !!window.__game, null, { timeout: 60000, what });
const endOf = (p) =>
  p.page.evaluate(() => ({
    title: document.getElementById('overTitle').textContent,
    sub: document.getElementById('overSub').textContent,
    buttons: [...document.querySelectorAll('#overBtns button')].map((b) => b.textContent),
  }));

test('a watcher from the start and one who arrives mid-match both follow the match, through a server restart, to the same end', async (t) => {
  const host = await visitor(suite.server.url, '#menu.on');
  const guest = await visitor(suite.server.url, '#menu.on');
  const early = await visitor(suite.server.url, '#menu.on');
  for (const p of [host, guest, early]) await p.page.click('[data-go=online]');
  const code = await openRoom(host.page, { budget: 0 });

  // The early watcher types the code as a person might and presses Watch.
  await early.page.locator('#onCode').pressSequentially(` ${code.toLowerCase()} `);
  await early.page.click('#onWatch');
  await until(
    early.page,
    () => document.getElementById('onStatus').textContent === 'Waiting for the match to start…',
    null,
    {
      what: "the watcher's lobby status",
    },
  );
  await until(host.page, () => document.getElementById('watchCount').textContent === '👁 1 watching', null, {
    what: "the host's count of watchers",
  });

  await guest.page.fill('#onCode', code);
  await guest.page.click('#onJoin');
  await Promise.all([
    battleOn(host, "the host's battle"),
    battleOn(guest, "the guest's battle"),
    battleOn(early, "the early watcher's battle"),
  ]);
  assert.deepEqual(await early.page.evaluate(() => window.__game.cfg.teams.map((t) => t.ctrl)), ['remote', 'remote']);

  // Both sides to the computer; the match runs a few turns before the second watcher comes.
  await host.page.evaluate(() => window.__game.e.set_ctrl(0, 'cpu'));
  await guest.page.evaluate(() => window.__game.e.set_ctrl(1, 'cpu'));
  await until(host.page, () => JSON.parse(window.__game.e.debug()).turnCount >= 3, null, {
    timeout: 240000,
    every: 250,
    what: 'three turn changes',
  });

  // The watch address goes straight to the room; on a busy machine the catch-up may be over,
  // and the battle on, before the online screen is looked at.
  const late = await visitor(`${suite.server.url}?watch=${code}`, '#online.on, body.playing');
  await battleOn(late, "the late watcher's battle");
  const figures = await until(
    late.page,
    () => {
      const m = performance.getEntriesByName('korvalle:catchup')[0];
      return m && { ms: m.duration, ...m.detail };
    },
    null,
    { timeout: 60000, what: 'the catch-up' },
  );
  t.diagnostic(
    `catch-up: ${figures.ms.toFixed(0)} ms from the question; the record read in ${figures.readMs.toFixed(0)} ms, ` +
      `the battle built in ${figures.buildMs.toFixed(0)} ms, ${figures.fed} of its ${figures.texts} texts fed in ${figures.feedMs.toFixed(0)} ms; ` +
      `${figures.bytes} bytes of record`,
  );
  assert.deepEqual(await late.page.evaluate(() => window.__game.cfg.teams.map((t) => t.ctrl)), ['remote', 'remote']);
  for (const p of [host, guest])
    await until(p.page, () => document.getElementById('watchCount').textContent === '👁 2 watching', null, {
      what: "the players' count of two watchers",
    });

  // A watcher's HUD names the turn by team, never as its own move.
  for (const w of [early, late])
    await until(
      w.page,
      () => /^(Host Squad|Guest Squad): \S/.test(document.getElementById('turnName').textContent),
      null,
      {
        timeout: 120000,
        what: "the watcher's turn by team",
      },
    );

  // The server is killed and started again on its port: both players and both watchers connect
  // again by themselves, and each watcher takes the match up afresh from a player's record. It
  // goes down at the start of the host's own turn, which the host then plays as a person would
  // (slowly: the engine streams the turn all along), and stays down for twelve seconds of it:
  // everything said meanwhile goes again once the room is together, at a pace the server takes.
  await untilOwnTurn(host, "host's");
  await host.page.evaluate(() => window.__game.e.set_ctrl(0, 'human'));
  const port = suite.server.port;
  await suite.server.stop('SIGKILL');
  const clockAtDrop = await host.page.evaluate(() => window.__game.hud().timer);
  for (const p of [host, guest, early, late])
    await until(p.page, () => document.getElementById('netNotice').textContent === 'Reconnecting…', null, {
      what: 'the reconnecting notice',
    });
  await until(host.page, (t) => window.__game.hud().timer <= t - 12, clockAtDrop, {
    timeout: 120000,
    what: "twelve seconds of the host's turn played without a server",
  });
  suite.server = await startServer({ port });
  for (const p of [host, guest, early, late])
    await until(p.page, () => document.getElementById('netNotice').hidden, null, {
      timeout: 60000,
      what: 'every page back in the room',
    });
  for (const [w, before] of [
    [early, 0],
    [late, 1],
  ])
    await until(w.page, (n) => performance.getEntriesByName('korvalle:catchup').length > n, before, {
      timeout: 60000,
      what: 'the watcher to catch up again',
    });

  // The guest's squad goes down once the turn has been to both engines again.
  await host.page.evaluate(() => window.__game.e.set_ctrl(0, 'cpu'));
  await untilOwnTurn(guest, "guest's");
  await untilOwnTurn(host, "host's");
  const hostSize = await host.page.evaluate(() => window.__game.cfg.teams[0].size);
  await sinkAllButTheHost([host, guest], hostSize);
  await untilEveryEnd([host, guest, early, late], suite.server);

  const ends = await Promise.all([host, guest, early, late].map(endOf));
  for (const e of ends.slice(1)) assert.deepEqual(e, ends[0], 'every page shows the same end');
  assert.deepEqual(ends[0].buttons, ['Watch replay', 'Save replay', 'Main Menu']);

  // The mirrors take the last snapshot: all four reports agree, apart from who runs the turn.
  const reports = await agreedReports(
    [host, guest, early, late].map((p) => p.page),
    60000,
  );
  for (const r of reports.slice(1)) assert.deepEqual(r, reports[0]);
  assert.equal(reports[0].state, 'over');
  assert.doesNotMatch(suite.server.log(), /live close: rate/, 'no page was cut off for sending too fast');
  t.diagnostic(`${ends[0].title} after ${reports[0].turnCount} turn changes`);

  // A WebSocket that loses its server logs an error of its own in the console; nothing else may.
  const lostServer = /WebSocket connection to .* failed|net::ERR_CONNECTION/;
  assert.deepEqual(
    [...host.errors, ...guest.errors, ...early.errors, ...late.errors].filter((e) => !lostServer.test(e)),
    [],
  );
  for (const p of [host, guest, early, late]) await p.context.close();
});
