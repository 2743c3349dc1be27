// The harness served on a free port and Debian's Chromium driven through playwright-core.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from '../../web/e2e/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = resolve(here, '..', '..');
export const SITE = join(ROOT, 'build', 'harness');

const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];

export async function startHarness({ width = 1280, height = 720 } = {}) {
  const server = await startServer({ dir: SITE });
  const url = server.url;
  const profile = mkdtempSync(join(tmpdir(), 'korvalle-harness-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, args: ARGS, viewport: { width, height },
  });
  return {
    url,
    context,
    // Opens the harness with these address keys and waits until the match is built.
    async open(params) {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
      await page.goto(`${url}?${new URLSearchParams(params)}`);
      await page.waitForFunction(() => window.harness && (window.harness.ready || window.harness.error), null, { timeout: 30000 });
      const failed = await page.evaluate(() => window.harness.error);
      if (failed) throw new Error(`harness failed: ${failed}`);
      return { page, errors };
    },
    async close() {
      await context.close();
      await server.stop();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
