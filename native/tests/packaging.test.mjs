// The tarball's README against the program: `make package` refuses a README whose library
// table or install commands no longer match what the program loads (check_libraries.mjs).
// Here the real README passes against the built program, and each kind of drift is caught.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, readReadme } from '../packaging/check_libraries.mjs';
import { PROGRAM, REPO } from './session.mjs';

const README = readFileSync(join(REPO, 'native/packaging/README'), 'utf8');
const WEBVIEW_ROW = /^\| libwebkit2gtk-4\.1\.so\.0 .*\n/m;

test('the README names the web view, the emoji font and the plugins with one apt and one dnf command', () => {
  const { rows, apt, dnf } = readReadme(README);
  assert.deepEqual(
    rows.map((r) => r.debian),
    ['libwebkit2gtk-4.1-0', 'fonts-noto-color-emoji', 'gstreamer1.0-plugins-good'],
  );
  assert.equal(apt.length, 3);
  assert.equal(dnf.length, 3);
  assert.deepEqual(check(PROGRAM, README), []);
});

const DRIFTS = [
  {
    what: 'the web view row gone: the program loads libraries nothing in the table brings',
    readme: README.replace(WEBVIEW_ROW, ''),
    fault: /the program loads libwebkit2gtk-4\.1\.so\.0, which the table neither names/,
  },
  {
    what: 'a row for a library the program does not load',
    readme: README.replace(WEBVIEW_ROW, (row) => row + '| libSDL2-2.0.so.0 | libsdl2-2.0-0 | SDL2 | nothing |\n'),
    fault: /the table names libSDL2-2\.0\.so\.0, which the program does not load/,
  },
  {
    what: 'the apt command without the emoji font',
    readme: README.replace('sudo apt install libwebkit2gtk-4.1-0 fonts-noto-color-emoji', 'sudo apt install libwebkit2gtk-4.1-0'),
    fault: /the apt command installs libwebkit2gtk-4\.1-0 gstreamer1\.0-plugins-good, the table names/,
  },
  {
    what: 'the dnf command with another package',
    readme: README.replace('sudo dnf install webkit2gtk4.1', 'sudo dnf install webkit2gtk3'),
    fault: /the dnf command installs webkit2gtk3 /,
  },
];

for (const d of DRIFTS) {
  test(`drift is caught: ${d.what}`, () => {
    assert.notEqual(d.readme, README, 'the case changes the README');
    const faults = check(PROGRAM, d.readme);
    assert.ok(
      faults.some((f) => d.fault.test(f)),
      faults.join('\n'),
    );
  });
}
