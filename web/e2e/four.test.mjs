// Online rooms of more than two seats in Chromium through the real korvalle-server: the host
// opens a room of three, two guests take seats 1 and 2 and shop with the host's budget, and the
// three pages play one match to the same end, each page's own team handed to the computer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  agreedReports,
  isPageError,
  openRoom,
  sinkAllButTheHost,
  until,
  untilEveryEnd,
  untilOwnTurn,
  windowsSuite,
} from './harness.mjs';

const suite = windowsSuite();

/** A player: a window of its own on the online screen. */
async function player() {
  const context = await suite.browser.newContext({ viewport: { width: 1024, height: 640 } });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => isPageError(m) && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(suite.server.url);
  await page.waitForSelector('#menu.on', { timeout: 120000 }); // a busy machine boots slowly
  await page.click('[data-go=online]');
  return { page, errors, context };
}

const statusOf = (p) => p.page.textContent('#onStatus');
const battleOn = (p, what) => until(p.page, () => !!window.__game, null, { timeout: 60000, what });
const seatList = (p) => p.page.$$eval('#onSeatList li', (items) => items.map((li) => li.textContent));
const endOf = (p) =>
  p.page.evaluate(() => ({
    title: document.getElementById('overTitle').textContent,
    sub: document.getElementById('overSub').textContent,
    buttons: [...document.querySelectorAll('#overBtns button')].map((b) => b.textContent),
  }));

test('three players: the host opens three seats, each guest shops for its own team, and all three pages end the same match alike', async (t) => {
  const host = await player();
  const guests = [await player(), await player()];
  const code = await openRoom(host.page, { budget: 60, seats: 3 });

  // The guests come one after the other: seat 1, then seat 2, each into its own armory.
  const titles = ['Armory: Guest Squad', 'Armory: Guest Squad 2'];
  for (const [i, g] of guests.entries()) {
    await g.page.fill('#onCode', code);
    await g.page.click('#onJoin');
    // A relay whose rooms hold only two players answers the second guest that the room is full.
    const seen = await until(
      g.page,
      () =>
        document.getElementById('armory').classList.contains('on')
          ? 'armory'
          : document.getElementById('onStatus').textContent === 'That room is full.' && 'full',
      null,
      { timeout: 30000, what: `guest ${i + 1}'s armory` },
    );
    assert.equal(seen, 'armory', `guest ${i + 1} takes a seat (the relay must hold rooms of three)`);
    assert.equal(await g.page.textContent('#arTitle'), titles[i]);
    assert.equal(await g.page.textContent('#arPoints'), '20', "each guest shops with the host's 60 points");
  }
  await host.page.waitForSelector('#armory.on');
  assert.equal(await host.page.textContent('#arTitle'), 'Armory: Host Squad');

  // The host is ready first and sees the seats as they stand.
  await host.page.click('#arReady');
  await host.page.waitForSelector('#online.on');
  await until(host.page, () => document.querySelectorAll('#onSeatList li').length === 3, null, {
    what: 'the seat list',
  });
  assert.deepEqual(await seatList(host), ['Host Squad: ready', 'Guest Squad: shopping…', 'Guest Squad 2: shopping…']);
  assert.equal(await statusOf(host), 'Waiting for your opponent to finish shopping…');
  assert.equal(await host.page.isVisible('#onStart'), false, 'every seat is filled: no early start');
  await guests[0].page.click('#arReady');
  await until(
    host.page,
    () =>
      [...document.querySelectorAll('#onSeatList li')].map((li) => li.textContent).join('|') ===
      'Host Squad: ready|Guest Squad: ready|Guest Squad 2: shopping…',
    null,
    { what: "the first guest's ready" },
  );
  await guests[1].page.click('#arReady');
  const all = [host, ...guests];
  await Promise.all(all.map((p, i) => battleOn(p, `seat ${i}'s battle`)));

  const cfgs = await Promise.all(all.map((p) => p.page.evaluate(() => window.__game.cfg)));
  assert.deepEqual(
    cfgs[0].teams.map((t) => [t.name, t.color, t.kind]),
    [
      ['Host Squad', '#ff5fb0', 'squid'],
      ['Guest Squad', '#5fb4ff', 'squid'],
      ['Guest Squad 2', '#6ee07a', 'squid'],
    ],
  );
  for (const [seat, cfg] of cfgs.entries()) {
    assert.deepEqual(
      cfg.teams.map((t) => t.ctrl),
      [0, 1, 2].map((i) => (i === seat ? 'human' : 'remote')),
      `seat ${seat} plays its own team`,
    );
    const same = structuredClone(cfg);
    same.teams.forEach((team, i) => (team.ctrl = cfgs[0].teams[i].ctrl));
    assert.deepEqual(same, cfgs[0], "every page runs the host's configuration");
  }

  // Each page's own team to the computer; once every engine has run a turn, every team but the
  // host's goes down (the host's units keep one hit point) on every page.
  for (const [seat, p] of all.entries()) await p.page.evaluate((s) => window.__game.e.set_ctrl(s, 'cpu'), seat);
  await untilOwnTurn(guests[0], "first guest's");
  await untilOwnTurn(guests[1], "second guest's");
  await untilOwnTurn(host, "host's");
  const hostSize = cfgs[0].teams[0].size;
  await sinkAllButTheHost(all, hostSize);
  await untilEveryEnd(all, suite.server);

  const ends = await Promise.all(all.map(endOf));
  for (const e of ends.slice(1)) assert.deepEqual(e, ends[0], 'every page shows the same end');
  assert.match(ends[0].title, /^(Host Squad|Guest Squad|Guest Squad 2) win!$|^Draw!$/);
  assert.deepEqual(ends[0].buttons, ['Watch replay', 'Save replay', 'Main Menu']);

  // The mirrors take the last snapshot: all three reports agree, apart from who runs the turn.
  const reports = await agreedReports(
    all.map((p) => p.page),
    60000,
  );
  for (const r of reports.slice(1)) assert.deepEqual(r, reports[0]);
  assert.equal(reports[0].state, 'over');
  t.diagnostic(`${ends[0].title} after ${reports[0].turnCount} turn changes`);

  assert.deepEqual(
    all.flatMap((p) => p.errors),
    [],
  );
  for (const p of all) await p.context.close();
});
