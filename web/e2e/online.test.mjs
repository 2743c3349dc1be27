// Online versus in Chromium through the real korvalle-server: two players in
// windows of their own meet in a room, shop, and play a whole match, each
// page's own team handed to the computer; an opponent who leaves, a server
// that stops, and a third player at a full room.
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

/** A player: a window of its own at the menu, noting every lobby status, banner and armory it shows. */
async function player(url = suite.server.url) {
  const { page, errors, context } = await suite.window(url, '#menu.on');
  await page.evaluate(() => {
    const seen = (window.__seen = { status: [], banners: [], armory: 0 });
    const note = (list, text) => list.at(-1) !== text && list.push(text);
    new MutationObserver(() => {
      note(seen.status, document.getElementById('onStatus').textContent);
      const b = document.getElementById('banner');
      if (b.classList.contains('on')) note(seen.banners, b.textContent);
      if (document.getElementById('armory').classList.contains('on')) seen.armory++;
    }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await page.click('[data-go=online]');
  return { page, errors, context, seen: () => page.evaluate(() => window.__seen) };
}

/** The guest types the code as a person might: lower case, spaces around it. */
async function joinRoom(guest, code) {
  await guest.page.fill('#onCode', '');
  await guest.page.locator('#onCode').pressSequentially(`  ${code.toLowerCase()} `);
  assert.equal(await guest.page.inputValue('#onCode'), code.toLowerCase());
  await guest.page.click('#onJoin');
}

const battleOn = (p) => until(p.page, () => !!window.__game, null, { timeout: 30000, what: 'the battle' });

test('a whole online match: room code, both armories, the same match on both pages and the same end', async (t) => {
  const host = await player();
  const guest = await player();
  const code = await openRoom(host.page, { budget: '60' });
  assert.doesNotMatch(code, /[IO0-9]/);
  await joinRoom(guest, code);

  // Both armories open: the host's after the guest entered, the guest's with the host's budget.
  await host.page.waitForSelector('#armory.on');
  await guest.page.waitForSelector('#armory.on');
  assert.equal(await host.page.textContent('#arTitle'), 'Armory: Host Squad');
  assert.equal(await guest.page.textContent('#arTitle'), 'Armory: Guest Squad');
  assert.equal(await guest.page.textContent('#arPoints'), '20', "the guest shops with the host's 60 points");
  // Two squids each and a weapon for the host; the guest is ready first and waits.
  for (const p of [host, guest]) {
    await p.page.click('#armory .arStep[data-step="-1"]');
    await p.page.click('#armory .arStep[data-step="-1"]');
  }
  await host.page.click('#arGrid .arRow[data-id=nuke] .plus');
  await guest.page.click('#arReady');
  await guest.page.waitForSelector('#online.on');
  await until(guest.page, () => document.getElementById('onStatus').textContent === 'Ready! Waiting for the host…');
  assert.equal(await guest.page.evaluate(() => !!window.__game), false, 'no battle before the host is ready');
  await host.page.click('#arReady');
  await Promise.all([battleOn(host), battleOn(guest)]);

  const [hc, gc] = await Promise.all([host, guest].map((p) => p.page.evaluate(() => window.__game.cfg)));
  assert.deepEqual(
    hc.teams.map((t) => [t.name, t.ctrl, t.size, t.ammo]),
    [
      ['Host Squad', 'human', 2, { nuke: 1 }],
      ['Guest Squad', 'remote', 2, {}],
    ],
  );
  assert.deepEqual(
    gc.teams.map((t) => t.ctrl),
    ['remote', 'human'],
  );
  const swapped = structuredClone(gc);
  swapped.teams[0].ctrl = 'human';
  swapped.teams[1].ctrl = 'remote';
  assert.deepEqual(swapped, hc, "both pages run the host's configuration");
  assert.equal(hc.online, true);
  assert.equal(hc.turnTime, 45);

  // Each page's own team to the computer, then the guest's squad goes down.
  await playToTheEnd(host, guest, hc.teams[0].size, suite.server);

  const ends = await Promise.all(
    [host, guest].map((p) =>
      p.page.evaluate(() => ({
        title: document.getElementById('overTitle').textContent,
        sub: document.getElementById('overSub').textContent,
        buttons: [...document.querySelectorAll('#overBtns button')].map((b) => b.textContent),
      })),
    ),
  );
  assert.deepEqual(ends[1], ends[0], 'both pages show the same end');
  assert.match(ends[0].title, /^(Host Squad win!|Guest Squad win!|Draw!)$/);
  assert.deepEqual(ends[0].buttons, ['Watch replay', 'Save replay', 'Main Menu'], 'no rematch online');

  // The mirror takes the last snapshot: both reports agree, apart from who runs the turn.
  const reports = await agreedReports([host.page, guest.page], 30000);
  assert.deepEqual(reports[1], reports[0]);
  assert.equal(reports[0].state, 'over');
  t.diagnostic(`${ends[0].title} after ${reports[0].turnCount} turn changes`);

  const [hs, gs] = await Promise.all([host.seen(), guest.seen()]);
  for (const [seen, expected] of [
    [hs, [`Room ${code} is open. Waiting for a challenger…`, 'Waiting for your opponent to finish shopping…']],
    [gs, [`Joining room ${code}…`, 'Joined! Waiting for the host to start…', 'Ready! Waiting for the host…']],
  ]) {
    assert.deepEqual(
      seen.status.filter((s) => expected.includes(s)),
      expected,
      seen.status.join(' | '),
    );
  }
  assert.deepEqual([...host.errors, ...guest.errors], []);
  // Main Menu leaves the room quietly on both sides.
  for (const p of [host, guest]) {
    await p.page.click('#overBtns button:text("Main Menu")');
    await p.page.waitForSelector('#menu.on');
  }
  await host.context.close();
  await guest.context.close();
});

test('budget 0 skips both armories; a guest who closes its window mid-battle is away for the grace, then the host wins', async () => {
  // A server that holds a dropped seat for 3 s rather than two minutes.
  const own = await startServer({ flags: ['--grace', '3'] });
  const host = await player(own.url);
  const guest = await player(own.url);
  const code = await openRoom(host.page, { budget: '0' });
  await joinRoom(guest, code);
  await Promise.all([battleOn(host), battleOn(guest)]);
  assert.equal((await host.seen()).armory, 0);
  assert.equal((await guest.seen()).armory, 0);
  const cfg = await host.page.evaluate(() => window.__game.cfg);
  assert.deepEqual(
    cfg.teams.map((t) => [t.size, 'ammo' in t]),
    [
      [4, false],
      [4, false],
    ],
  );

  // A closed window is no goodbye: its seat is held, and the host counts the grace down.
  await guest.context.close();
  await until(
    host.page,
    () => /^Guest Squad is away \(0:0[0-3]\)$/.test(document.getElementById('netNotice').textContent),
    null,
    {
      what: 'the away notice',
    },
  );
  await host.page.waitForSelector('#over.on', { timeout: 30000 });
  assert.equal(await host.page.textContent('#overTitle'), 'Host Squad win!');
  assert.equal(await host.page.textContent('#overYou'), 'You win');
  assert.equal(await host.page.textContent('#overSub'), 'Guest Squad left the match.');
  assert.deepEqual(await host.page.$$eval('#overBtns button', (b) => b.map((x) => x.textContent)), [
    'Watch replay',
    'Save replay',
    'Main Menu',
  ]);
  assert.ok((await host.seen()).banners.includes('Your opponent swam away!'));
  assert.equal(await host.page.evaluate(() => window.__game.alive), false, 'the battle the guest left is stopped');
  await host.page.click('#overBtns button:text("Main Menu")');
  await host.page.waitForSelector('#menu.on');
  assert.deepEqual(host.errors, []);
  await host.context.close();
  await own.stop();
});

/**
 * Each page's own team to the computer. Once the turn has gone from the host's engine to the
 * guest's and back, both pages lower every unit's hit points: the guest's squad to nothing (its
 * squids go down when this turn settles), the host's to one. Both pages reach their end screens;
 * if not, where each page stands and the end of the relay's log are told.
 */
async function playToTheEnd(host, guest, hostSize, relay) {
  await host.page.evaluate(() => window.__game.e.set_ctrl(0, 'cpu'));
  await guest.page.evaluate(() => window.__game.e.set_ctrl(1, 'cpu'));
  await untilOwnTurn(guest, "guest's");
  await untilOwnTurn(host, "host's");
  await sinkAllButTheHost([host, guest], hostSize);
  await untilEveryEnd([host, guest], relay);
}

const endOf = (p) =>
  p.page.evaluate(() => ({
    title: document.getElementById('overTitle').textContent,
    sub: document.getElementById('overSub').textContent,
    buttons: [...document.querySelectorAll('#overBtns button')].map((b) => b.textContent),
  }));

test('the host shares the room: its code large with Copy, the addresses; ?room=CODE joins it', async () => {
  const host = await player();
  await host.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.server.url });
  const code = await openRoom(host.page, { budget: '0' });
  assert.equal(await host.page.textContent('#onShareCode'), code);
  assert.equal(await host.page.textContent('#onShareRoom'), `${suite.server.url}?room=${code}`);
  assert.equal(await host.page.textContent('#onShareWatch'), `${suite.server.url}?watch=${code}`);
  await host.page.click('#onCopy');
  await until(host.page, () => document.getElementById('onCopy').textContent === 'Copied!', null, {
    what: 'the copy',
  });
  assert.equal(await host.page.evaluate(() => navigator.clipboard.readText()), code);

  // The invitation, opened as a friend would: straight into the room as the guest.
  const context = await suite.browser.newContext({ viewport: { width: 1024, height: 640 } });
  const guest = await context.newPage();
  const errors = [];
  guest.on('pageerror', (e) => errors.push(String(e)));
  await guest.goto(`${suite.server.url}?room=${code.toLowerCase()}`);
  await Promise.all([
    battleOn(host),
    until(guest, () => !!window.__game, null, { timeout: 30000, what: 'the battle' }),
  ]);
  const ctrls = await guest.evaluate(() => window.__game.cfg.teams.map((t) => t.ctrl));
  assert.deepEqual(ctrls, ['remote', 'human']);
  assert.equal(await host.page.isVisible('#onShare'), false);
  assert.deepEqual([...host.errors, ...errors], []);
  await host.context.close();
  await context.close();
});

test('a third player finds the room full; when the server is killed and started again mid-battle both pages reconnect and play on to the same end', async (t) => {
  let own = await startServer();
  try {
    const host = await player(own.url);
    const guest = await player(own.url);
    const third = await player(own.url);
    const code = await openRoom(host.page, { budget: '0' });
    await joinRoom(guest, code);
    await Promise.all([battleOn(host), battleOn(guest)]);
    await joinRoom(third, code);
    await until(third.page, () => document.getElementById('onStatus').textContent === 'That room is full.', null, {
      what: 'the full room',
    });

    // Let some of the match go by, then take the server away under it, as a crash would.
    await until(host.page, () => JSON.parse(window.__game.e.debug()).state === 'turn', null, {
      what: 'the first turn',
    });
    await own.stop('SIGKILL');
    for (const p of [host, guest]) {
      await until(p.page, () => document.getElementById('netNotice').textContent === 'Reconnecting…', null, {
        what: 'the reconnecting notice',
      });
      assert.equal(await p.page.evaluate(() => window.__game?.alive), true, 'the battle goes on');
    }
    await until(third.page, () => document.getElementById('onStatus').textContent === 'Connection closed.', null, {
      what: 'the lobby to see the close',
    });
    own = await startServer({ port: own.port });
    for (const p of [host, guest]) {
      await until(p.page, () => document.getElementById('netNotice').hidden, null, {
        timeout: 30000,
        what: 'both pages back in the room',
      });
    }
    await playToTheEnd(host, guest, 4, own);
    const ends = await Promise.all([endOf(host), endOf(guest)]);
    assert.deepEqual(ends[1], ends[0], 'both pages show the same end');
    assert.match(ends[0].title, /^(Host Squad win!|Guest Squad win!|Draw!)$/);
    const reports = await agreedReports([host.page, guest.page], 30000);
    assert.deepEqual(reports[1], reports[0]);
    t.diagnostic(`${ends[0].title} after ${reports[0].turnCount} turn changes`);
    // A WebSocket that loses its server logs an error of its own in the console; nothing else may.
    for (const p of [host, guest, third]) {
      assert.deepEqual(
        p.errors.filter((e) => !/WebSocket connection to .* failed|net::ERR_CONNECTION/.test(e)),
        [],
      );
      await p.context.close();
    }
  } finally {
    await own.stop();
  }
});

test('a server that never comes back: the battle goes on under "Reconnecting…", then ends on "Connection lost" with the replay', async () => {
  // Seats held for 5 s: the pages learn it when they join and give up within it.
  const own = await startServer({ flags: ['--grace', '5'] });
  try {
    const host = await player(own.url);
    const guest = await player(own.url);
    const code = await openRoom(host.page, { budget: '0' });
    await joinRoom(guest, code);
    await Promise.all([battleOn(host), battleOn(guest)]);
    await own.stop();
    for (const p of [host, guest]) {
      await until(p.page, () => document.getElementById('netNotice').textContent === 'Reconnecting…', null, {
        what: 'the reconnecting notice',
      });
    }
    // The page gives up once its next attempt would start after the grace.
    for (const p of [host, guest]) {
      await p.page.waitForSelector('#over.on', { timeout: 60000 });
      assert.equal(await p.page.textContent('#overTitle'), 'Connection lost');
      assert.equal(await p.page.textContent('#overSub'), 'The server could not be reached.');
      assert.deepEqual(await p.page.$$eval('#overBtns button', (b) => b.map((x) => x.textContent)), [
        'Watch replay',
        'Save replay',
        'Main Menu',
      ]);
      assert.equal(await p.page.isVisible('#netNotice'), false);
      assert.ok(!(await p.seen()).banners.includes('Connection lost'), 'an end screen, not a banner');
    }
    await host.page.click('#overBtns button:text("Watch replay")');
    await host.page.waitForSelector('#replay.on');
    // Besides the socket's own errors, a file the stopped server was still sending arrives cut short.
    for (const p of [host, guest]) {
      assert.deepEqual(
        p.errors.filter(
          (e) => !/WebSocket connection to .* failed|net::ERR_CONNECTION|net::ERR_CONTENT_LENGTH_MISMATCH/.test(e),
        ),
        [],
      );
      await p.context.close();
    }
  } finally {
    await own.stop();
  }
});
