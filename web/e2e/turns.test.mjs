// What each player sees in an online match in Chromium through the real korvalle-server: the
// HUD says "Your turn" on the acting player's page and "{team}'s turn" on the other's, both
// ways; the online menu says the match goes on and asks before quitting; and when the guest
// quits for good the host's end screen is its win, as is the replay's end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openRoom, until, windowsSuite } from './harness.mjs';

const suite = windowsSuite();

async function player() {
  const p = await suite.window(suite.server.url, '#menu.on');
  await p.page.click('[data-go=online]');
  return p;
}

const battleOn = (p, what) => until(p.page, () => !!window.__game, null, { timeout: 60000, what });

/**
 * Until this page's engine runs a turn of `team` and its HUD names that turn as `line`. A turn
 * that passes before the page is looked at comes round again; a page that never reads `line`
 * fails with what it reads instead.
 */
async function untilTurnLine(p, team, line) {
  try {
    await until(
      p.page,
      ([team, line]) => {
        const h = JSON.parse(window.__game.e.hud());
        return h.state === 'turn' && h.teams[team].cur && document.getElementById('turnOwner').textContent === line;
      },
      [team, line],
      { timeout: 120000, what: `"${line}" during team ${team}'s turn` },
    );
  } catch (err) {
    const reads = await p.page.textContent('#turnOwner');
    throw new Error(`${err.message}; the HUD reads "${reads}"`);
  }
}

/** What a key press focuses: the id of the focused element. */
const focused = (page) => page.evaluate(() => document.activeElement?.id ?? '');

test('whose turn each player reads; quitting asks once, and the player who stays wins, in the replay too', async () => {
  const host = await player();
  const guest = await player();
  const code = await openRoom(host.page, { budget: '0' });
  await guest.page.fill('#onCode', code);
  await guest.page.click('#onJoin');
  await Promise.all([battleOn(host, "the host's battle"), battleOn(guest, "the guest's battle")]);
  const players = [host, guest];
  const names = await host.page.evaluate(() => window.__game.cfg.teams.map((t) => t.name));
  assert.deepEqual(names, ['Host Squad', 'Guest Squad']);

  // The first turn, whichever team has it, then the other's: its own page says "Your turn".
  const first = await until(
    host.page,
    () => {
      const h = JSON.parse(window.__game.e.hud());
      return h.state === 'turn' && String(h.teams.findIndex((t) => t.cur));
    },
    null,
    { timeout: 60000, what: 'the first turn' },
  ).then(Number);
  const lines = (team) =>
    Promise.all(
      players.map((p, seat) => untilTurnLine(p, team, seat === team ? 'Your turn' : `${names[team]}'s turn`)),
    );
  await lines(first);
  // The computer plays the acting page's turn out, so the turn passes to the other team; then the
  // team is the player's again.
  await players[first].page.evaluate((team) => window.__game.e.set_ctrl(team, 'cpu'), first);
  await lines(1 - first);
  await players[first].page.evaluate((team) => window.__game.e.set_ctrl(team, 'human'), first);
  // Each page marks its own team in the team bars, to the eye and to a screen reader.
  for (const [seat, p] of players.entries()) {
    const own = await p.page.$$eval('#teams .team.own', (rows) =>
      rows.map((r) => [r.querySelector('.tname').textContent, r.querySelector('.tyou').textContent]),
    );
    assert.deepEqual(own, [[names[seat], 'you(your team)']]);
  }

  // The guest opens the menu from the keyboard: online it says the match goes on, and it does.
  await guest.page.keyboard.press('Escape');
  await guest.page.waitForSelector('#pause.on');
  assert.equal(await guest.page.textContent('#pauseTitle'), 'Menu');
  assert.equal(await guest.page.textContent('#pauseNote'), 'The match goes on while this is open.');
  assert.equal(await guest.page.evaluate(() => window.__game.paused), false);
  // Quit asks first, with the focus on Yes; Escape takes the question back.
  await guest.page.click('#quit');
  await guest.page.waitForSelector('#quitAsk', { state: 'visible' });
  assert.equal(await guest.page.textContent('#quitAskTitle'), 'Leave the match?');
  assert.equal(await focused(guest.page), 'quitYes');
  await guest.page.keyboard.press('Escape');
  await guest.page.waitForSelector('#quitAsk', { state: 'hidden' });
  assert.equal(await guest.page.evaluate(() => document.getElementById('pause').classList.contains('on')), true);
  assert.equal(await focused(guest.page), 'resume');
  // Asked again, Enter leaves the match: the guest's page is back at the menu.
  await guest.page.click('#quit');
  await guest.page.waitForSelector('#quitAsk', { state: 'visible' });
  assert.equal(await focused(guest.page), 'quitYes');
  await guest.page.keyboard.press('Enter');
  await guest.page.waitForSelector('#menu.on');

  // The host, left alone, wins.
  await host.page.waitForSelector('#over.on', { timeout: 60000 });
  const end = await host.page.evaluate(() =>
    ['overTitle', 'overYou', 'overSub'].map((id) => document.getElementById(id).textContent),
  );
  assert.deepEqual(end, ['Host Squad win!', 'You win', 'Guest Squad left the match.']);
  assert.deepEqual(await host.page.$$eval('#overBtns button', (b) => b.map((x) => x.textContent)), [
    'Watch replay',
    'Save replay',
    'Main Menu',
  ]);

  // Its replay ends on the same win: played from its last turn, it shows the card once its texts run out.
  await host.page.click('#overBtns button:text("Watch replay")');
  await host.page.waitForSelector('#replay.on');
  await host.page.click('#replaySpeeds button:text("×4")');
  const [x, y] = await host.page.$eval('#replayProgress span:last-child', (s) => {
    const r = s.getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  });
  await host.page.mouse.click(x, y);
  await host.page.waitForSelector('#replayEnd', { state: 'visible', timeout: 120000 });
  assert.equal(await host.page.textContent('#replayEndTitle'), 'Host Squad win!');
  assert.equal(await host.page.textContent('#replayEndSub'), 'Guest Squad left the match.');

  assert.deepEqual([...host.errors, ...guest.errors], []);
  for (const p of players) await p.context.close();
});
