// Saving from the page in the desktop program: a download (a saved replay) lands in the user's
// download folder under a plain name that never takes another file's place, and the page is
// told that name, or null when nothing was written.
//
// korvalle-bench runs a page script at the start of the document; once the menu is shown it
// starts downloads as the page's "Save replay" does (an <a download=NAME href=blob:...> click
// with window.__replaySaved set) and posts each blob and what the host reported back through
// the host's message channel. The test then reads the real folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { BENCH_PAGE_HELPERS, BENCH_PROGRAM, benchReport, sleep, startSession } from './session.mjs';

const SAME = 'korvalle-replay-2025-03-04-210455.korvalle';
// What the host may call a file: letters, digits and ". _ -", not starting with a dot.
const PLAIN = /^[A-Za-z0-9_-][A-Za-z0-9._-]*$/;

// One download after the other; `expect` is the name the host must use and report.
const CASES = [
  { what: 'a replay as the page names it', name: SAME, expect: SAME },
  {
    what: 'the same name again',
    name: SAME,
    expect: 'korvalle-replay-2025-03-04-210455-2.korvalle',
  },
  {
    what: 'and a third time',
    name: SAME,
    expect: 'korvalle-replay-2025-03-04-210455-3.korvalle',
  },
  {
    what: 'the name of a file that was there before',
    name: 'kept.korvalle',
    expect: 'kept-2.korvalle',
  },
  {
    what: 'a path up and out of the folder',
    name: '../../evil name.korvalle',
    expect: /evil_name\.korvalle$/,
  },
  {
    what: 'an absolute path',
    name: '/tmp/korvalle-evil-abs.korvalle',
    expect: /korvalle-evil-abs\.korvalle$/,
  },
  {
    what: 'quotes and backslashes',
    name: `it's "mine" \\..\\..\\x.korvalle`,
    expect: /x\.korvalle$/,
  },
  {
    what: 'script in the name',
    name: "');window.ipc.postMessage('pwned');('.korvalle",
    expect: /\.korvalle$/,
  },
  { what: 'an empty name', name: '', expect: PLAIN },
  { what: 'a name of only dots', name: '....', expect: PLAIN },
  { what: 'two dots', name: '..', expect: PLAIN },
  { what: 'a hidden file', name: '.bashrc', expect: /^[^.]/ },
  {
    what: 'a very long name',
    name: 'x'.repeat(300) + '.korvalle',
    expect: /^x{100,}/,
  },
  {
    what: 'letters beyond ASCII',
    name: 'réplay-ß.korvalle',
    expect: /^r.*play-.*\.korvalle$/,
  },
];

// The contents of the blob the page saves: every byte value, in an order that differs from
// blob to blob. The page makes the blobs with this, the test checks the files with it.
function blobBytes(seed, length) {
  const bytes = new Uint8Array(length);
  for (let j = 0; j < length; j++) bytes[j] = (j * 131 + seed * 17 + (j >> 8)) & 255;
  return bytes;
}

// The page script: `cases` are [suggested name, blob length] pairs, saved one after the other;
// then `together.count` downloads with one name started 15 ms apart.
const pageScript = (cases, together) => `
window.addEventListener('load', async () => {${BENCH_PAGE_HELPERS}
  const blobBytes = ${blobBytes};
  const reported = [];
  window.__replaySaved = (name) => reported.push(name);
  const save = (name, bytes) => {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/gzip' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
  };
  try {
    await until(() => document.querySelector('#menu.on'), 120000, 'the menu');
    const cases = ${JSON.stringify(cases)};
    for (let i = 0; i < cases.length; i++) {
      const [name, length] = cases[i];
      const before = reported.length;
      save(name, blobBytes(i, length));
      await until(() => reported.length > before, 60000, 'the report on download ' + i);
      post({ step: 'saved', i, reported: reported.slice(before), seed: i, length });
    }
    const before = reported.length;
    const blobs = [];
    for (let k = 0; k < ${together.count}; k++) blobs.push([100 + k, ${together.length} + k]);
    // One task apart, as the page's own saves are (it encodes first): WebKit starts only the
    // last of several downloads clicked in one task.
    const made = blobs.map(([seed, length]) => blobBytes(seed, length));
    let doneBeforeLast = 0;
    for (const bytes of made) {
      doneBeforeLast = reported.length - before;
      save(${JSON.stringify(together.name)}, bytes);
      await wait(15);
    }
    // WebKit may drop a download clicked while the one before is still turning from a
    // navigation into a download, so this takes what has been reported once the reports stop
    // (the first is never dropped: nothing is in flight when it is clicked).
    await until(() => reported.length > before, 60000, 'the report on the first download of one name');
    let count = -1;
    let quietSince = performance.now();
    while (reported.length < before + blobs.length || performance.now() - quietSince < 500) {
      if (reported.length !== count) [count, quietSince] = [reported.length, performance.now()];
      if (performance.now() - quietSince > 3000) break;
      await wait(50);
    }
    post({ step: 'together', reported: reported.slice(before), blobs, doneBeforeLast });
    post({ step: 'done', calls: reported.length });
  } catch (e) {
    post({ step: 'failed', error: String(e) });
  }
});
`;

/** Every file below `dir` as a path relative to `root`; the web view's own profile is left out. */
function files(root, dir = root, skip = []) {
  const found = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (skip.includes(path)) continue;
    if (entry.isDirectory()) found.push(...files(root, path, skip));
    else found.push(relative(root, path));
  }
  return found.sort();
}

let s;
before(async () => {
  s = await startSession();
});
after(async () => {
  await s?.stop();
});

/**
 * One run of korvalle-bench with XDG_CONFIG_HOME at `config`: the page saves `cases` and then
 * `together`; returns the reports, and the files below the session's root that appeared
 * during the run.
 */
async function saveAll(config, cases, together) {
  const script = join(s.root, 'save.js');
  writeFileSync(
    script,
    pageScript(
      cases.map((c, i) => [c.name, 2000 + 37 * i]),
      together,
    ),
  );
  // The web view's profile and the session's sockets are not what this looks at.
  const skip = ['data', 'cache', 'run', 'pulse'].map((d) => s.dirs[d]);
  const before = new Set(files(s.root, s.root, skip));
  const run = s.run(BENCH_PROGRAM, {
    KORVALLE_BENCH_SCRIPT: script,
    XDG_CONFIG_HOME: config,
  });
  await s.windowInfo(run);
  const { all } = await benchReport(run, 'done', 300000);
  s.close();
  const done = await Promise.race([run.exited, sleep(10000).then(() => null)]);
  assert.ok(done, 'korvalle-bench ended after the close request');
  assert.deepEqual([done.code, done.signal], [0, null], run.stderr);
  const added = files(s.root, s.root, skip).filter((f) => !before.has(f));
  return { all, added };
}

// Large enough that downloads of one name started 15 ms apart can still be in flight when
// the next begins (the test prints how many had finished).
const TWIN_LENGTH = 4_000_000;
const holds = (path, [seed, length]) => Buffer.compare(readFileSync(path), blobBytes(seed, length)) === 0;

test("saves land in ~/Downloads under plain names that take no other file's place; the page hears each name", async () => {
  const home = s.dirs.home;
  const folder = join(home, 'Downloads');
  mkdirSync(folder, { recursive: true });
  const kept = Buffer.from('a file the player had before\n');
  writeFileSync(join(folder, 'kept.korvalle'), kept);

  const { all, added } = await saveAll(join(home, '.config'), CASES, {
    name: 'twin.korvalle',
    count: 3,
    length: TWIN_LENGTH,
  });

  assert.ok(
    all.every((r) => r.step !== undefined),
    "every text the page posted is one of the script's reports: no name ran as script",
  );
  const saved = all.filter((r) => r.step === 'saved');
  assert.equal(saved.length, CASES.length);
  const names = [];
  for (const r of saved) {
    const c = CASES[r.i];
    assert.equal(r.reported.length, 1, `${c.what}: one report`);
    const name = r.reported[0];
    assert.equal(typeof name, 'string', `${c.what}: reported ${name}`);
    assert.match(name, PLAIN, c.what);
    assert.ok(name.length <= 124, `${c.what}: ${name.length} characters`);
    if (typeof c.expect === 'string') assert.equal(name, c.expect, c.what);
    else assert.match(name, c.expect, c.what);
    assert.ok(!names.includes(name), `${c.what}: ${name} was not given before`);
    names.push(name);
    console.log(`  ${JSON.stringify(c.name).slice(0, 60)} -> ${name}`);
    assert.ok(holds(join(folder, name), [r.seed, r.length]), `${c.what}: ${name} holds the blob, byte for byte`);
  }
  // Downloads of one name started close together each got their own file. (WebKit drops a
  // download clicked while the one before is still starting, and the host never hears of it,
  // so the clicks are 15 ms apart; whether two are really in flight at once depends on the
  // run, so this checks what did start rather than reproducing the race every time.)
  const twins = all.find((r) => r.step === 'together');
  console.log(
    `  ${twins.reported.length} of ${twins.blobs.length} downloads of one name started, ` +
      `${twins.doneBeforeLast} had finished when the last was clicked`,
  );
  assert.ok(twins.reported.length >= 1, `${twins.reported.length} of the downloads of one name started`);
  assert.deepEqual(
    [...twins.reported].sort(),
    ['twin.korvalle', 'twin-2.korvalle', 'twin-3.korvalle'].slice(0, twins.reported.length).sort(),
  );
  const held = twins.reported.map((n) => twins.blobs.findIndex((blob) => holds(join(folder, n), blob)));
  assert.ok(!held.includes(-1), `every file holds one of the blobs: ${held}`);
  assert.equal(new Set(held).size, held.length, `no blob in two files, none lost: ${held}`);
  names.push(...twins.reported);
  assert.equal(
    all.find((r) => r.step === 'done').calls,
    CASES.length + twins.reported.length,
    'one report per download',
  );

  assert.deepEqual(readFileSync(join(folder, 'kept.korvalle')), kept, 'the file that was there is untouched');
  assert.deepEqual(
    added,
    names.map((n) => join('home', 'Downloads', n)).sort(),
    'the run wrote the reported files and nothing else, in the folder or outside it',
  );
});

test('a download folder set in user-dirs.dirs is used, made when missing; one that cannot be made is reported as a failure', async () => {
  const home = s.dirs.home;
  const cases = [
    { what: 'a replay', name: SAME, expect: SAME },
    {
      what: 'the same again',
      name: SAME,
      expect: 'korvalle-replay-2025-03-04-210455-2.korvalle',
    },
  ];
  const elsewhere = join(s.root, 'elsewhere', 'My Replays');
  const config = join(s.root, 'config-elsewhere');
  mkdirSync(config);
  writeFileSync(join(config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${elsewhere}"\n`);
  const before = existsSync(join(home, 'Downloads')) ? readdirSync(join(home, 'Downloads')).sort() : [];

  const { all, added } = await saveAll(config, cases, {
    name: SAME,
    count: 1,
    length: 5000,
  });
  const said = all.filter((r) => r.step === 'saved' || r.step === 'together');
  assert.deepEqual(
    said.map((r) => r.reported),
    [[SAME], ['korvalle-replay-2025-03-04-210455-2.korvalle'], ['korvalle-replay-2025-03-04-210455-3.korvalle']],
  );
  for (const r of said.slice(0, 2)) assert.ok(holds(join(elsewhere, r.reported[0]), [r.seed, r.length]));
  assert.ok(holds(join(elsewhere, said[2].reported[0]), said[2].blobs[0]));
  assert.ok(statSync(elsewhere).isDirectory());
  assert.deepEqual(
    added,
    said.map((r) => join('elsewhere', 'My Replays', r.reported[0])).sort(),
    'only the folder from user-dirs.dirs got files',
  );
  assert.deepEqual(existsSync(join(home, 'Downloads')) ? readdirSync(join(home, 'Downloads')).sort() : [], before);

  // A folder below a file cannot exist: nothing is written and the page hears null.
  const nowhere = join(s.root, 'config-nowhere');
  mkdirSync(nowhere);
  writeFileSync(join(nowhere, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="/dev/null/replays"\n');
  const failed = await saveAll(nowhere, [cases[0]], {
    name: SAME,
    count: 1,
    length: 5000,
  });
  assert.deepEqual(
    failed.all.filter((r) => r.step === 'saved' || r.step === 'together').map((r) => r.reported),
    [[null], [null]],
  );
  assert.deepEqual(failed.added, []);
});
