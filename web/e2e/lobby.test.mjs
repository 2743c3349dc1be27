// The online lobby as people use it, in Chromium through the real korvalle-server: a guest who
// reloads in the armory comes back to the meeting and the match starts; a host who opens its own
// invitation in another tab moves the room there and the room goes on; a code nobody hosts ends
// its wait with a message, and a code typed wrong is said so at once. A start the guest's engine
// would refuse leaves the guest in the lobby with the reason.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isPageError, openRoom, sinkAllButTheHost, until, untilEveryEnd, windowsSuite } from './harness.mjs';

const suite = windowsSuite();

const statusOf = (page) => page.evaluate(() => document.getElementById('onStatus').textContent);
const battleOn = (page, what) => until(page, () => !!window.__game?.alive, null, { timeout: 60000, what });
const untilStatus = (page, re, what) =>
  until(page, (src) => new RegExp(src).test(document.getElementById('onStatus').textContent), re.source, {
    what,
  });

/** Another tab of a window's browser (same storage), at `url`, once `ready` shows. */
async function tab(context, url, ready, errors) {
  const page = await context.newPage();
  page.on('console', (m) => isPageError(m) && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.waitForSelector(ready, { timeout: 120000 });
  return page;
}

test('a guest who reloads in the armory comes back to the meeting, shops again, and the match starts', async () => {
  const host = await suite.window(suite.server.url, '#menu.on');
  await host.page.click('[data-go=online]');
  const code = await openRoom(host.page, { budget: '60' });
  const guest = await suite.window(`${suite.server.url}?room=${code}`, '#armory.on');
  await host.page.waitForSelector('#armory.on');
  await host.page.click('#arReady');
  await host.page.waitForSelector('#online.on');
  await until(host.page, () => document.getElementById('onSeatList').textContent.includes('Guest Squad: shopping…'));

  // Reloaded in the armory: no match to rejoin, so the page is back in the meeting and shops anew.
  await guest.page.reload();
  await guest.page.waitForSelector('#armory.on', { timeout: 120000 });
  assert.equal(await guest.page.textContent('#arTitle'), 'Armory: Guest Squad');
  assert.equal(await guest.page.isVisible('#rejoin'), false);
  await guest.page.click('#arReady');
  await Promise.all([battleOn(host.page, "the host's battle"), battleOn(guest.page, "the guest's battle")]);
  const [hc, gc] = await Promise.all([host, guest].map((p) => p.page.evaluate(() => window.__game.cfg)));
  assert.equal(gc.seed, hc.seed, 'one match on both pages');
  assert.deepEqual(
    gc.teams.map((t) => t.ctrl),
    ['remote', 'human'],
  );
  // Once the match is over, the guest's address no longer invites to its room: a reload is a fresh visit.
  assert.equal(await guest.page.evaluate(() => location.search), `?room=${code}`);
  await sinkAllButTheHost([host, guest], hc.teams[0].size);
  await untilEveryEnd([host, guest], suite.server);
  assert.equal(await guest.page.evaluate(() => location.search), '');
  await guest.page.reload();
  await guest.page.waitForSelector('#menu.on', { timeout: 120000 });
  assert.equal(await guest.page.isVisible('#rejoin'), false);
  assert.deepEqual([...host.errors, ...guest.errors], []);
  await host.context.close();
  await guest.context.close();
});

test('a host who opens its own invitation in another tab moves the room there, and a guest still meets it', async () => {
  const host = await suite.window(suite.server.url, '#menu.on');
  await host.page.click('[data-go=online]');
  const code = await openRoom(host.page, { budget: '0' });
  const invite = await host.page.textContent('#onShareRoom');
  assert.equal(invite, `${suite.server.url}?room=${code}`);

  const second = await tab(host.context, invite, '#online.on', host.errors);
  await untilStatus(second, new RegExp(`^Room ${code} is open\\.`), 'the room open in the second tab');
  assert.equal(await second.textContent('#onShareCode'), code);
  await untilStatus(host.page, /another tab or window/, 'the first tab told where the room went');
  assert.equal(await host.page.isVisible('#onShare'), false, 'the first tab no longer shows the code');

  // The invitation of the moved room still leads a guest to it. The second tab hosts with its own
  // choices: no armory budget.
  await second.selectOption('#online .budget', '0');
  const guest = await suite.window(`${suite.server.url}?room=${code}`, '#online.on, body.playing');
  await Promise.all([battleOn(second, 'the battle in the second tab'), battleOn(guest.page, "the guest's battle")]);
  assert.equal(await host.page.evaluate(() => !!window.__game), false, 'the first tab plays nothing');
  // Every page that joined by an invitation keeps it only while in the room.
  assert.deepEqual([...host.errors, ...guest.errors], []);
  await host.context.close();
  await guest.context.close();
});

test('codes are checked as typed; a code nobody hosts ends its wait; a host that leaves sends its guest away', async () => {
  const guest = await suite.window(suite.server.url, '#menu.on');
  const { page } = guest;
  await page.click('[data-go=online]');
  // Guests see no host controls only once in a room; the field says what is wrong as it is typed.
  for (const [typed, hint] of [
    ['0000', 'Room codes have no digits: four letters.'],
    ['abc', 'A room code has four letters.'],
    ['abio', 'Room codes never use I or O.'],
  ]) {
    await page.fill('#onCode', typed);
    assert.equal(await page.textContent('#onCodeHint'), hint);
    assert.equal(await page.isDisabled('#onJoin'), true, `Join with ${typed}`);
    assert.equal(await page.isDisabled('#onWatch'), true, `Watch with ${typed}`);
  }

  // A code nobody hosts: the wait is counted down, then ends with a message (the clock is run on).
  await page.clock.install();
  await page.fill('#onCode', 'zzzq');
  assert.equal(await page.isVisible('#onCodeHint'), false);
  await page.click('#onJoin');
  await untilStatus(page, /^No room with that code yet\. Waiting for the host… \(0:\d\d\)$/, 'the counted wait');
  assert.equal(await page.isVisible('#onCreate'), false, "a guest sees none of the host's controls");
  await page.clock.fastForward('00:31');
  await untilStatus(page, /^Nobody is hosting room ZZZQ\./, 'the end of the wait');
  assert.equal(await page.isVisible('#onCreate'), true, 'out of the room, the host controls are back');
  assert.equal(await page.inputValue('#onCode'), 'ZZZQ', 'the code stays in the field');

  // A host that goes back to the menu closes the room under its guest.
  const host = await suite.window(suite.server.url, '#menu.on');
  await host.page.click('[data-go=online]');
  await host.page.selectOption('#online .budget', '60');
  const code = await openRoom(host.page, { budget: '60' });
  await page.fill('#onCode', code);
  await page.click('#onJoin');
  await page.waitForSelector('#armory.on');
  await host.page.waitForSelector('#armory.on');
  await host.page.goto(suite.server.url);
  await untilStatus(page, /^The host’s connection dropped\.|^The host closed the room\./, 'word of the host');
  assert.match(await statusOf(page), /host/);
  assert.deepEqual(
    guest.errors.filter((e) => !/WebSocket/.test(e)),
    [],
  );
  await host.context.close();
  await guest.context.close();
});

test("a start whose match the guest's engine would refuse leaves the guest in the lobby, told why", async () => {
  const host = await suite.window(suite.server.url, '#menu.on');
  // The host's start reaches the guest with a team that has no unit names, which no engine takes.
  await host.page.routeWebSocket(/\/live/, (ws) => {
    const relay = ws.connectToServer();
    ws.onMessage((text) => {
      const m = JSON.parse(text);
      if (m.k === 'start') m.cfg.teams[1].names = [];
      relay.send(JSON.stringify(m));
    });
    relay.onMessage((text) => ws.send(text));
  });
  await host.page.click('[data-go=online]');
  const code = await openRoom(host.page, { budget: '0' });
  const guest = await suite.window(`${suite.server.url}?room=${code}`, '#online.on');
  await battleOn(host.page, "the host's battle");
  await untilStatus(
    guest.page,
    /^The host’s match could not be started here: team 2: no unit names\.$/,
    'the refusal in the lobby',
  );
  const after = await guest.page.evaluate(() => ({
    battle: !!window.__game,
    playing: document.body.classList.contains('playing'),
    lobby: document.getElementById('online').classList.contains('on'),
    note: localStorage.getItem('korvalle.match'),
  }));
  assert.deepEqual(after, { battle: false, playing: false, lobby: true, note: null });
  assert.deepEqual(guest.errors, []);
  await host.context.close();
  await guest.context.close();
});
