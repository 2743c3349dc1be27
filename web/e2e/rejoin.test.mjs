// Rejoining an online match in Chromium through the real korvalle-server: a player's page is
// reloaded mid-battle, answers "Rejoin your match?" with Yes, rebuilds the match from the other
// page's record and plays on; both pages reach the same end. A page that lost its note and
// types its room's code takes its seat back the same way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  agreedReports,
  debugOf,
  openRoom,
  sinkAllButTheHost,
  until,
  untilOwnTurn,
  windowsSuite,
  withoutAuth,
} from './harness.mjs';

const suite = windowsSuite();

const visitor = suite.window;

const battleOn = (p, what) => until(p.page, () => !!window.__game?.alive, null, { timeout: 60000, what });
const ctrlsOf = (p) => p.page.evaluate(() => window.__game.cfg.teams.map((t) => t.ctrl));
const noticeOf = (p) => p.page.evaluate(() => document.getElementById('netNotice').textContent);

/** A host at the menu and a guest who opens the room's address: both in a battle without armories. */
async function meet() {
  const host = await visitor(suite.server.url, '#menu.on');
  await host.page.click('[data-go=online]');
  const code = await openRoom(host.page, { budget: 0 });
  // The invitation goes straight into the room, and the battle may be on before the lobby is looked at.
  const guest = await visitor(`${suite.server.url}?room=${code}`, '#online.on, body.playing');
  await Promise.all([battleOn(host, "the host's battle"), battleOn(guest, "the guest's battle")]);
  return { host, guest, code };
}

/** Reloads a player's page and answers the question with Yes; resolves once its battle is rebuilt. */
async function reloadAndRejoin(p, code) {
  await p.page.reload();
  await p.page.waitForSelector('#rejoin.on', { timeout: 120000 });
  assert.equal(await p.page.textContent('#rejoinTitle'), 'Rejoin your match?');
  assert.equal(await p.page.textContent('#rejoinRoom'), `Room ${code}`);
  // The question holds the focus on Yes: Enter answers it from the keyboard.
  assert.equal(await p.page.evaluate(() => document.activeElement?.id), 'rejoinYes');
  await p.page.keyboard.press('Enter');
  await battleOn(p, 'the rebuilt battle');
  return p.page.evaluate(() => {
    const m = performance.getEntriesByName('korvalle:rejoin')[0];
    return { ms: m.duration, ...m.detail, seat: performance.getEntriesByName('korvalle:seat')[0]?.detail };
  });
}

/** Both sides to the computer; once the turn has been to both engines, the guest's squad goes down. */
async function playToTheEnd(host, guest) {
  await host.page.evaluate(() => window.__game.e.set_ctrl(0, 'cpu'));
  await guest.page.evaluate(() => window.__game.e.set_ctrl(1, 'cpu'));
  await untilOwnTurn(guest, "guest's");
  await untilOwnTurn(host, "host's");
  const hostSize = await host.page.evaluate(() => window.__game.cfg.teams[0].size);
  await sinkAllButTheHost([host, guest], hostSize);
  for (const p of [host, guest]) await p.page.waitForSelector('#over.on', { timeout: 120000 });
}

/** Both end screens agree, and so do both engines' reports apart from who runs the turn. */
async function sameEnd(t, host, guest) {
  const ends = await Promise.all(
    [host, guest].map((p) =>
      p.page.evaluate(() => [
        document.getElementById('overTitle').textContent,
        document.getElementById('overSub').textContent,
      ]),
    ),
  );
  assert.deepEqual(ends[1], ends[0], 'both pages show the same end');
  assert.match(ends[0][0], /^(Host Squad win!|Guest Squad win!|Draw!)$/);
  const reports = await agreedReports([host.page, guest.page], 30000);
  assert.deepEqual(reports[1], reports[0]);
  assert.equal(reports[0].state, 'over');
  t.diagnostic(`${ends[0][0]} after ${reports[0].turnCount} turn changes`);
}

test('the guest reloaded mid-battle (opened again from the room address) rejoins and both play on to the same end', async (t) => {
  const { host, guest, code } = await meet();
  await host.page.evaluate(() => window.__game.e.set_ctrl(0, 'cpu'));
  await guest.page.evaluate(() => window.__game.e.set_ctrl(1, 'cpu'));
  await until(host.page, () => JSON.parse(window.__game.e.debug()).turnCount >= 2, null, {
    timeout: 240000,
    every: 250,
    what: 'two turn changes',
  });
  const figures = await reloadAndRejoin(guest, code);
  t.diagnostic(
    `rejoin: ${figures.ms.toFixed(0)} ms from the question, ${figures.texts} texts, ${figures.bytes} bytes of record`,
  );
  assert.deepEqual(await ctrlsOf(guest), ['remote', 'human'], "the guest's own team is its own again");
  await until(host.page, () => document.getElementById('netNotice').hidden, null, { what: "the host's notice gone" });
  await playToTheEnd(host, guest);
  await sameEnd(t, host, guest);
  assert.deepEqual([...host.errors, ...guest.errors], []);
  // The match is over: a reload now offers nothing.
  await guest.page.reload();
  await guest.page.waitForSelector('#menu.on, #online.on', { timeout: 120000 });
  assert.equal(await guest.page.isVisible('#rejoin'), false);
  for (const p of [host, guest]) await p.context.close();
});

test("the host reloaded while its engine ran the turn stands where the guest's mirror stood, runs the turn on, and both reach the same end", async (t) => {
  const { host, guest, code } = await meet();
  // Without placement the host's engine runs the first turn; its player aims, and the guest mirrors the aim.
  await untilOwnTurn(host, "host's");
  const start = (await debugOf(guest.page)).active.aim;
  await host.page.keyboard.down('ArrowUp');
  await until(guest.page, (a0) => Math.abs(JSON.parse(window.__game.e.debug()).active.aim - a0) > 0.2, start, {
    timeout: 30000,
    what: "the guest's mirror of the host's aim",
  });
  await host.page.keyboard.up('ArrowUp');
  await host.page.reload();
  // While the host is away the guest's mirror stands still: what it holds is what the host rebuilds.
  await until(
    guest.page,
    () => /^Host Squad is away \(\d:\d\d\)$/.test(document.getElementById('netNotice').textContent),
    null,
    { what: 'the away notice' },
  );
  const mirror = await debugOf(guest.page);
  const mirrorTimer = await guest.page.evaluate(() => window.__game.hud().timer);
  assert.equal(mirror.cur, 0, "still the host's turn");
  await host.page.waitForSelector('#rejoin.on', { timeout: 120000 });
  await host.page.click('#rejoinYes');
  await battleOn(host, 'the rebuilt battle');
  const seat = JSON.parse(
    await until(host.page, () => performance.getEntriesByName('korvalle:seat')[0]?.detail, null, {
      what: 'the seat taken back',
    }),
  );
  assert.deepEqual(withoutAuth(seat), withoutAuth(mirror), "the rebuilt engine stands where the guest's mirror stood");
  assert.equal(seat.auth, true, 'and runs the turn on');
  assert.ok(Math.abs(seat.active.aim - start) > 0.2, 'past the start of the turn');
  // The turn's clock goes on from where it stood: no new turn.
  assert.ok((await host.page.evaluate(() => window.__game.hud().timer)) <= mirrorTimer);
  assert.equal((await debugOf(host.page)).turnCount, mirror.turnCount);
  assert.deepEqual(await ctrlsOf(host), ['human', 'remote']);
  await until(guest.page, () => document.getElementById('netNotice').hidden, null, { what: "the guest's notice gone" });
  t.diagnostic(`the host took its turn back aiming at ${seat.active.aim} (the turn began at ${start})`);
  await playToTheEnd(host, guest);
  await sameEnd(t, host, guest);
  assert.deepEqual([...host.errors, ...guest.errors], []);
  for (const p of [host, guest]) await p.context.close();
});

test('a page that lost its note and types its room code takes its seat back through the rejoin; "No" leaves the match at once', async (t) => {
  const { host, guest, code } = await meet();
  await host.page.evaluate(() => window.__game.e.set_ctrl(0, 'cpu'));
  await guest.page.evaluate(() => window.__game.e.set_ctrl(1, 'cpu'));
  await until(host.page, () => JSON.parse(window.__game.e.debug()).turnCount >= 1, null, {
    timeout: 240000,
    every: 250,
    what: 'a turn change',
  });
  // The note is gone (another window, cleared storage): the seat token is still there.
  await guest.page.evaluate(() => localStorage.removeItem('korvalle.match'));
  await guest.page.goto(suite.server.url);
  await guest.page.waitForSelector('#menu.on', { timeout: 120000 });
  assert.equal(await guest.page.isVisible('#rejoin'), false);
  await guest.page.click('[data-go=online]');
  await guest.page.fill('#onCode', code);
  await guest.page.click('#onJoin');
  await battleOn(guest, 'the battle taken back by hand');
  assert.deepEqual(await ctrlsOf(guest), ['remote', 'human']);
  await until(host.page, () => document.getElementById('netNotice').hidden, null, { what: "the host's notice gone" });
  // The host's engine hears the guest again: the turn goes from one engine to the other.
  await guest.page.evaluate(() => window.__game.e.set_ctrl(1, 'cpu'));
  await untilOwnTurn(guest, "guest's");
  await untilOwnTurn(host, "host's");

  // Reloaded again, it answers No: the host wins without waiting out the grace.
  await guest.page.reload();
  await guest.page.waitForSelector('#rejoin.on', { timeout: 120000 });
  await guest.page.click('#rejoinNo');
  await guest.page.waitForSelector('#menu.on');
  await host.page.waitForSelector('#over.on', { timeout: 30000 });
  assert.equal(await host.page.textContent('#overTitle'), 'Host Squad win!');
  assert.equal(await host.page.textContent('#overYou'), 'You win');
  // Forgotten: the next reload asks nothing.
  await guest.page.reload();
  await guest.page.waitForSelector('#menu.on', { timeout: 120000 });
  assert.equal(await guest.page.isVisible('#rejoin'), false);
  assert.deepEqual([...host.errors, ...guest.errors], []);
  t.diagnostic('rejoined by hand, then left');
  for (const p of [host, guest]) await p.context.close();
});
