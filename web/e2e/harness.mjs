// Shared set-up for the browser tests: the built page served with its relay by
// korvalle-server on a free port, and Debian's Chromium driven through playwright-core.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const DIST = resolve(here, '..', 'dist');
export const SERVER = resolve(here, '..', '..', 'build', 'relay', 'korvalle-server');

/**
 * korvalle-server serving the built page and the relay on a free loopback port (or the
 * given one, to start a server again where a stopped one listened).
 * Resolves once it listens, with the page's address, its log so far and stop().
 */
export async function startServer({ dir = DIST, flags = [], port: wanted = 0 } = {}) {
  const proc = spawn(SERVER, ['--static', dir, '--port', String(wanted), ...flags], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  // Both streams are read to the end, so the server never waits on a full pipe.
  proc.stdout.on('data', (d) => (log += d));
  proc.stderr.on('data', (d) => (log += d));
  const exited = new Promise((ok) => proc.once('exit', ok));
  const port = await new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`korvalle-server did not start: ${log}`)), 60000);
    const look = () => {
      const m = /listening on http:\/\/[^ ]*:(\d+)\//.exec(log);
      if (m) {
        clearTimeout(timer);
        ok(Number(m[1]));
      }
    };
    proc.stdout.on('data', look);
    proc.once('exit', (code) => {
      clearTimeout(timer);
      fail(new Error(`korvalle-server exited with ${code}: ${log}`));
    });
  });
  return {
    port,
    url: `http://127.0.0.1:${port}/`,
    log: () => log,
    /** Stops the server: SIGTERM lets it close every connection; SIGKILL takes it away at once. */
    async stop(signal = 'SIGTERM') {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill(signal);
      await exited;
    },
  };
}

const BASE_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

/** A plain Chromium whose contexts start with empty caches. */
export async function launchBrowser({ args = [] } = {}) {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: [...BASE_ARGS, ...args] });
}

/** A persistent Chromium context on a fresh profile; close() removes the profile. */
export async function launch({ audio = false, width = 1280, height = 800, args: extra = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'korvalle-e2e-'));
  const args = [...BASE_ARGS, ...extra];
  if (audio) args.push('--autoplay-policy=no-user-gesture-required');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args,
    viewport: { width, height },
    reducedMotion: 'reduce',
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * For the tests of one file: the built page served on a free port and one
 * browser (options as for launch), both closed after the last test. The fields
 * (url, server, browser) are filled in before the first test runs.
 */
export function pageSuite(options) {
  const suite = {};
  before(async () => {
    suite.server = await startServer();
    suite.url = suite.server.url;
    suite.browser = await launch(options);
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.stop();
  });
  return suite;
}

/** Chromium flags that keep a window that is not in front from being slowed as a background page. */
const SIDE_BY_SIDE_ARGS = [
  '--disable-renderer-backgrounding',
  '--disable-background-timer-throttling',
  '--disable-backgrounding-occluded-windows',
];

/**
 * A suite of several windows side by side (players and watchers of one room) on one
 * korvalle-server, none of them throttled as a background page. `suite.window(url, ready)`
 * opens a window of its own at `url` once `ready` shows, collecting its page's errors.
 */
export function windowsSuite() {
  const suite = {};
  before(async () => {
    suite.server = await startServer();
    suite.browser = await launchBrowser({ args: SIDE_BY_SIDE_ARGS });
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.stop();
  });
  suite.window = async (url, ready) => {
    const context = await suite.browser.newContext({ viewport: { width: 1024, height: 640 } });
    const page = await context.newPage();
    const errors = [];
    page.on('console', (m) => isPageError(m) && errors.push(m.text()));
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(url);
    await page.waitForSelector(ready, { timeout: 120000 }); // a busy machine boots slowly
    return { page, errors, context };
  };
  return suite;
}

/**
 * The host, on the online screen, opens a room with these choices (seats: 2 to 4; budget; the
 * placement phase, off unless asked for): its code, once the lobby says the room is open.
 */
export async function openRoom(page, { budget, placement = false, seats } = {}) {
  if (seats !== undefined) await page.selectOption('#onSeats', String(seats));
  if (budget !== undefined) await page.selectOption('#online .budget', String(budget));
  await page.setChecked('#online .placement', placement);
  await page.click('#onCreate');
  const status = await until(
    page,
    () => document.getElementById('onStatus').textContent.match(/^Room ([A-Z]{4}) is open\./),
    null,
    { what: 'the open room' },
  );
  return status[1];
}

/**
 * A console message that is an error of the page. At boot the menu asks the server with a
 * HEAD request which desktop packages it has; the browser logs the 404 of each one missing,
 * which is the answer the page expects and not an error.
 */
export function isPageError(m) {
  if (m.type() !== 'error') return false;
  const probe = /\/download\/[^/]*$/.test(m.location()?.url ?? '') && m.text().startsWith('Failed to load resource');
  return !probe;
}

/** Opens the page and records console errors and page errors. */
export async function openPage(context, url) {
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  page.on('console', (m) => {
    if (isPageError(m)) errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.waitForSelector('#menu.on', { timeout: 120000 }); // a busy machine boots slowly
  return { page, errors };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls fn in the page until it returns a truthy value; returns that value. */
export async function until(page, fn, arg, { timeout = 20000, every = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await page.evaluate(fn, arg);
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(every);
  }
}

/**
 * Counts the running battle's engine ticks in window.__ticks from now on, so that a test can
 * hold a key for so much game time, however slowly a busy machine draws the page's frames.
 */
export const countTicks = (page) =>
  page.evaluate(() => {
    const e = window.__game.e;
    const tick = e.tick;
    window.__ticks = 0;
    e.tick = function () {
      window.__ticks++;
      return tick.call(this);
    };
  });

/**
 * Holds `key` down until fn (polled in the page as for until) returns a truthy value, then lets
 * go; returns that value. In fn, window.__ticks - window.__heldFrom counts the engine's ticks
 * since the key went down (after countTicks).
 */
export async function holdUntil(page, key, fn, arg, options) {
  await page.keyboard.down(key);
  try {
    await page.evaluate(() => (window.__heldFrom = window.__ticks ?? 0));
    return await until(page, fn, arg, options);
  } finally {
    await page.keyboard.up(key);
  }
}

export const debugOf = (page) => page.evaluate(() => JSON.parse(window.__game.e.debug()));

/** An engine's debug report without who runs the turn, which differs from page to page. */
export const withoutAuth = (d) => ({ ...d, auth: undefined });

/**
 * The pages' debug reports (authority aside) once they all agree — the mirrors take a match's
 * last snapshot a moment after the page that sent it — or as they stand when `timeout` runs out.
 */
export async function agreedReports(pages, timeout) {
  const end = Date.now() + timeout;
  for (;;) {
    const reports = (await Promise.all(pages.map(debugOf))).map(withoutAuth);
    const alike = reports.every((r) => JSON.stringify(r) === JSON.stringify(reports[0]));
    if (alike || Date.now() > end) return reports;
    await sleep(200);
  }
}
export const hudOf = (page) => page.evaluate(() => JSON.parse(window.__game.e.hud()));

/** From the menu to a started local battle with the given rows and options. */
export async function startVersus(page, { ctrls = ['human', 'cpu'], budget = '100', placement = true, time } = {}) {
  await page.click('[data-go=versus]');
  for (let i = 2; i < ctrls.length; i++) await page.click('#addTeam');
  for (let i = 0; i < ctrls.length; i++) await page.selectOption(`[data-c="${i}"]`, ctrls[i]);
  await page.selectOption('#versus .budget', budget);
  if (time) await page.selectOption('#vsTime', time);
  await page.setChecked('#versus .placement', placement);
  await page.click('#vsStart');
}

/**
 * Ends a two-team battle through the test hooks: the second team's units (the last half) lose
 * their health and a shot ends the turn; resolves once the end screen shows.
 */
export async function endBattle(page) {
  await page.evaluate(() => {
    const e = window.__game.e;
    const n = JSON.parse(e.debug()).hp.length;
    for (let i = n / 2; i < n; i++) e.set_hp(i, 0);
    e.test_fire('torpedo', 1.2, 0.2, 0, 0);
  });
  await page.waitForSelector('#over.on', { timeout: 30000 });
}

/**
 * Ends an online match through the test hooks, the same on every page: the host's units (the
 * first `hostSize`) keep one hit point, every other unit has none; they go down when the turn
 * under way settles. A match that has already ended by itself (on a busy machine the computer
 * players get further) is left as it ended: watchers only ever see the engines' own texts.
 */
export async function sinkAllButTheHost(players, hostSize) {
  for (const p of players) {
    await p.page.evaluate((first) => {
      const e = window.__game.e;
      const d = JSON.parse(e.debug());
      if (d.state !== 'over') d.hp.forEach((_, i) => e.set_hp(i, i < first ? 1 : 0));
    }, hostSize);
  }
}

/**
 * Until every page shows its end screen. If one does not within `timeout`, the error says where
 * each page stands (screens, network notice, engine report, last banners) and ends with the
 * relay's log.
 */
export async function untilEveryEnd(players, server, timeout = 120000) {
  try {
    for (const p of players) await p.page.waitForSelector('#over.on', { timeout });
  } catch (err) {
    const where = await Promise.all(
      players.map((p) =>
        p.page.evaluate(() => ({
          screens: [...document.querySelectorAll('.screen.on')].map((e) => e.id),
          notice: document.getElementById('netNotice')?.textContent,
          debug: window.__game?.e.debug(),
          banners: window.__seen?.banners.slice(-8),
        })),
      ),
    );
    throw new Error(`${err.message}\n${JSON.stringify(where, null, 1)}\n${server?.log().slice(-1500) ?? ''}`);
  }
}

/** Until the engine of player `p` (a page of an online match) runs a turn, or the match is over. */
export function untilOwnTurn(p, mine) {
  return until(
    p.page,
    () => {
      const d = JSON.parse(window.__game.e.debug());
      return (d.auth && d.state === 'turn') || d.state === 'over';
    },
    null,
    { timeout: 120000, every: 100, what: `the ${mine} engine to run a turn` },
  );
}

export async function untilHumanControl(page) {
  await until(page, () => window.__game?.isHumanTurn(), null, { timeout: 30000, what: 'the human turn' });
  await until(
    page,
    () => {
      const h = JSON.parse(window.__game.e.hud());
      return h.human && h.timer < window.__game.cfg.turnTime;
    },
    null,
    { timeout: 30000, what: 'the end of the turn-start freeze' },
  );
}
