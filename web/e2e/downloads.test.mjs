// The menu's download links: the server offers the packages in its download folder, and
// the page shows a link only for a package that is there, so no link leads to "not found".
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, openPage, startServer, until } from './harness.mjs';

const LINUX = 'korvalle-linux-x86_64.tar.gz';
const MACOS = 'korvalle-macos.zip';

/** The download line once the page has asked for every package: null while hidden. */
const downloadLine = (page) =>
  until(
    page,
    () => {
      const line = document.getElementById('downloads');
      const asked = performance.getEntriesByType('resource').filter((r) => r.name.includes('/download/')).length;
      if (asked < 3) return null;
      return {
        text: line.hidden ? null : line.textContent.replace(/\s+/g, ' ').trim(),
        links: [...line.querySelectorAll('a')].map((a) => a.getAttribute('href')),
      };
    },
    null,
    { what: 'the download line' },
  );

const browser = await launch();
after(() => browser.close());

for (const [what, files, text, links] of [
  ['no packages: no line at all', [], null, []],
  ['only the Linux package', [LINUX], 'Desktop app: Linux', ['/download/' + LINUX]],
  ['two of the three', [MACOS, LINUX], 'Desktop app: macOS · Linux', ['/download/' + MACOS, '/download/' + LINUX]],
]) {
  test(what, async () => {
    const dir = mkdtempSync(join(tmpdir(), 'korvalle-packages-'));
    for (const f of files) writeFileSync(join(dir, f), 'package ' + f);
    const server = await startServer({ flags: ['--downloads', dir] });
    try {
      const { page, errors } = await openPage(browser.context, server.url);
      const line = await downloadLine(page);
      assert.equal(line.text, text);
      if (text !== null) assert.deepEqual(line.links, links);
      // Every link shown leads to its package.
      for (const href of links) {
        const body = await page.evaluate((href) => fetch(href).then((r) => (r.ok ? r.text() : r.status)), href);
        assert.equal(body, 'package ' + href.slice('/download/'.length));
      }
      assert.deepEqual(errors, []);
    } finally {
      await server.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  });
}
