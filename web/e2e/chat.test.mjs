// Chat in Chromium through the real korvalle-server: two players and two watchers of one battle
// talk (the watchers among themselves as well), an emote shows by its team's bar, a muted
// player's lines stay hidden, a line of 201 characters is refused before it is sent, and a
// flood of lines is refused by the relay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openRoom, until, windowsSuite } from './harness.mjs';

const suite = windowsSuite();

/** A window on the online screen that notes every emote bubble it shows (they last a moment). */
async function visitor() {
  const p = await suite.window(suite.server.url, '#menu.on');
  await p.page.evaluate(() => {
    window.__bubbles = [];
    new MutationObserver((changes) => {
      for (const c of changes)
        for (const n of c.addedNodes)
          if (n.classList?.contains('chatBubble')) window.__bubbles.push([n.dataset.team, n.textContent]);
    }).observe(document.body, { childList: true });
  });
  await p.page.click('[data-go=online]');
  return p;
}

/** The chat lines a page shows, as "name: words" (an emote alone shows as its glyph). */
const linesOf = (p) =>
  p.page.evaluate(() =>
    [...document.querySelectorAll('#chatLog .chatLine:not(.note)')].map((li) =>
      [
        li.querySelector('.chatWho')?.textContent,
        li.querySelector('.chatText')?.textContent ?? li.querySelector('.chatEmote')?.textContent,
      ].join(': '),
    ),
  );

/**
 * Opens the chat box if it is closed: an open box shows the whole log, a closed one only the
 * lines of the last seconds (which a busy machine may already have let go).
 */
async function openLog(p) {
  if (!(await p.page.isVisible('#chatInput'))) await p.page.click('#chatToggle');
}

/** Opens the chat box (if closed) and says a line, as a person types it. */
async function say(p, words) {
  await openLog(p);
  await p.page.fill('#chatInput', words);
  await p.page.press('#chatInput', 'Enter');
}

const untilLine = (p, line, what) =>
  until(
    p.page,
    (line) => [...document.querySelectorAll('#chatLog .chatLine')].some((li) => li.textContent.includes(line)),
    line,
    {
      timeout: 30000,
      what,
    },
  );

const battleOn = (p, what) => until(p.page, () => !!window.__game, null, { timeout: 60000, what });

test('players and watchers chat; emotes, muting, the length limit and the relay’s flood limit', async () => {
  const host = await visitor();
  const guest = await visitor();
  const watchers = [await visitor(), await visitor()];
  const code = await openRoom(host.page, { budget: 0 });
  for (const w of watchers) {
    await w.page.fill('#onCode', code);
    await w.page.click('#onWatch');
  }
  await until(host.page, () => document.getElementById('watchCount').textContent === '👁 2 watching', null, {
    what: 'both watchers in the room',
  });
  await guest.page.fill('#onCode', code);
  await guest.page.click('#onJoin');
  await Promise.all([host, guest, ...watchers].map((p, i) => battleOn(p, `battle on page ${i}`)));

  // The host opens the box with T and talks: the guest and both watchers read it.
  await host.page.keyboard.press('KeyT');
  await host.page.waitForSelector('#chatInput:focus');
  await host.page.keyboard.type('Nice to meet you');
  await host.page.keyboard.press('Enter');
  for (const p of [guest, ...watchers]) await untilLine(p, 'Nice to meet you', "the host's line");
  await openLog(guest);
  assert.deepEqual(await linesOf(guest), ['Host Squad: Nice to meet you']);

  // A watcher's line reaches the other watcher; the players never get it. The guest's answer
  // comes after it (the guest says it once the host's next line is in), so it would be there by then.
  await say(watchers[0], 'go squids');
  await untilLine(watchers[1], 'go squids', "the first watcher's line");
  await say(guest, 'Good luck!');
  await untilLine(host, 'Good luck!', "the guest's line");
  await untilLine(watchers[1], 'Good luck!', "the guest's line, for the watchers");
  await openLog(host);
  await openLog(watchers[1]);
  assert.deepEqual(await linesOf(host), ['Host Squad: Nice to meet you', 'Guest Squad: Good luck!']);
  const seen = await linesOf(watchers[1]);
  assert.equal(seen.length, 3);
  assert.equal(seen[0], 'Host Squad: Nice to meet you');
  assert.match(seen[1], /^Watcher \d+: go squids$/);
  assert.equal(seen[2], 'Guest Squad: Good luck!');

  // An emote shows by the sender's team bar on the others' pages.
  await host.page.click('#chatEmotes button[data-emote=wave]');
  await until(guest.page, () => window.__bubbles.some(([team, glyph]) => team === '0' && glyph === '👋'), null, {
    what: "the host's emote by its team bar",
  });

  // The second watcher mutes the host: the host's next line stays hidden there, the guest's shows.
  await openLog(watchers[1]);
  await watchers[1].page.click('#chatLog .chatLine[data-who="seat:0"] .chatMute');
  await say(host, 'you cannot hear this');
  await untilLine(guest, 'you cannot hear this', "the host's line, for the guest");
  await say(guest, 'I can');
  await untilLine(watchers[1], 'I can', "the guest's line after the muted one");
  assert.equal(
    (await linesOf(watchers[1])).some((l) => l.startsWith('Host Squad')),
    false,
  );
  assert.equal(await watchers[1].page.isVisible('#chatMuted button[aria-label="Unmute Host Squad"]'), true);

  // 201 characters are refused before they are sent; the line stays to be shortened.
  await say(guest, 'x'.repeat(201));
  assert.equal(await guest.page.textContent('#chatHint'), 'Too long: 201 characters, at most 200. Not sent.');
  assert.equal((await guest.page.inputValue('#chatInput')).length, 201);
  await guest.page.fill('#chatInput', 'x'.repeat(200));
  await guest.page.press('#chatInput', 'Enter');
  await untilLine(host, 'x'.repeat(200), 'the line of 200 characters');
  assert.equal(
    (await linesOf(host)).some((l) => l.includes('x'.repeat(201))),
    false,
  );

  // Six quick phrases at once: the relay takes a burst of three and refuses the rest.
  await host.page.evaluate(() => {
    for (let i = 0; i < 6; i++) document.querySelector('#chatPhrases button').click();
  });
  await until(host.page, () => document.querySelectorAll('#chatLog .chatLine.refused').length >= 2, null, {
    timeout: 30000,
    what: "the relay's refusals of the flood",
  });
  assert.match(await host.page.textContent('#chatLog'), /Not delivered: you are chatting too fast/);

  for (const p of [host, guest, ...watchers]) assert.deepEqual(p.errors, []);
  for (const p of [host, guest, ...watchers]) await p.context.close();
});
