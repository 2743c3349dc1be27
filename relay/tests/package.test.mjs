// The korvalle-server Debian package (relay/packaging): what the .deb holds, its systemd unit as
// systemd itself reads it, the settings file against the server's own flags, and the packaged
// server answering on loopback with those settings. The package is built here from the server
// under test and a small page folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { ROOT, SERVER, makeSite } from './harness.mjs';

const UNIT = '/lib/systemd/system/korvalle-server.service';
const SETTINGS = '/etc/default/korvalle-server';
const PAGE = '/usr/share/korvalle-server/web';

let work, site, deb, root;
before(() => {
  work = mkdtempSync(join(tmpdir(), 'relay-package-'));
  site = makeSite();
  const out = execFileSync(join(ROOT, 'relay/packaging/package.sh'), [SERVER, site.dir, join(work, 'out')], {
    encoding: 'utf8',
  });
  deb = out.trim().split('\n').at(-1);
  // The package unpacked over a copy of this machine's unit folder, so that systemd finds the
  // targets the unit names inside the same root.
  root = join(work, 'root');
  cpSync('/lib/systemd/system', join(root, 'lib/systemd/system'), { recursive: true, verbatimSymlinks: true });
  execFileSync('dpkg-deb', ['-x', deb, root]);
});
after(() => {
  site?.remove();
  if (work) rmSync(work, { recursive: true, force: true });
});

const filesOf = (dir) =>
  readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => relative(dir, join(e.parentPath ?? e.path, e.name)));

/** "KEY=value" lines of a unit section or an environment file; comments and blanks skipped. */
function assignments(text) {
  const pairs = [];
  for (const line of text.split('\n')) {
    const m = /^([A-Za-z_][A-Za-z0-9_]*)=(.*)$/.exec(line.trim());
    if (m) pairs.push([m[1], m[2]]);
  }
  return pairs;
}

const help = () => execFileSync(SERVER, ['--help'], { encoding: 'utf8' });

test('the package holds the server, the page under /usr/share, the unit, its settings as a conffile and the notes', () => {
  const listing = execFileSync('dpkg-deb', ['-c', deb], { encoding: 'utf8' })
    .split('\n')
    .filter(Boolean)
    .map((l) => {
      const [mode, owner] = l.split(/\s+/);
      return { mode, owner, path: l.slice(l.lastIndexOf(' ./') + 2) };
    });
  const byPath = new Map(listing.map((e) => [e.path.replace(/\/$/, ''), e]));
  const expected = [
    ['/usr/bin/korvalle-server', '-rwxr-xr-x'],
    [UNIT, '-rw-r--r--'],
    [SETTINGS, '-rw-r--r--'],
    ['/usr/share/doc/korvalle-server/README.Debian', '-rw-r--r--'],
    ['/usr/share/doc/korvalle-server/README.md', '-rw-r--r--'],
    ['/usr/share/doc/korvalle-server/haproxy.cfg', '-rw-r--r--'],
    ...filesOf(site.dir).map((f) => [`${PAGE}/${f}`, '-rw-r--r--']),
  ];
  for (const [path, mode] of expected) {
    assert.equal(byPath.get(path)?.mode, mode, path);
  }
  assert.ok(
    listing.every((e) => e.owner === 'root/root'),
    'every file belongs to root',
  );
  assert.equal(
    readFileSync(join(root, 'usr/share/doc/korvalle-server/haproxy.cfg'), 'utf8'),
    readFileSync(join(ROOT, 'relay/deploy/haproxy.cfg'), 'utf8'),
  );

  const control = join(work, 'control');
  execFileSync('dpkg-deb', ['-e', deb, control]);
  assert.equal(readFileSync(join(control, 'conffiles'), 'utf8'), `${SETTINGS}\n`);
  const fields = execFileSync('dpkg-deb', ['-f', deb, 'Package', 'Depends'], { encoding: 'utf8' });
  assert.match(fields, /^Package: korvalle-server$/m);
  assert.match(fields, /^Depends: .*\blibc6\b.*/m);
  assert.match(fields, /^Depends: .*\blibssl3\b.*/m, 'TLS comes from OpenSSL');
});

test('systemd-analyze verify passes on the unit beside the server it starts, and fails on a misspelt setting', () => {
  const verify = (unitPath) => {
    const r = spawnSync('systemd-analyze', ['verify', `--root=${root}`, unitPath], { encoding: 'utf8' });
    return { status: r.status, said: (r.stdout + r.stderr).trim() };
  };
  assert.deepEqual(verify(UNIT), { status: 0, said: '' });

  // systemd only warns about a key it does not know and still answers 0, so the silence
  // above is what counts: here is the warning a slip would give.
  const text = readFileSync(join(root, UNIT), 'utf8');
  const slipped = '/lib/systemd/system/korvalle-server-slip.service';
  writeFileSync(join(root, slipped), text.replace('ProtectHome=', 'ProtectHomes='));
  assert.match(verify(slipped).said, /Unknown key 'ProtectHomes'/);
});

test('the unit runs the server sandboxed as a user of its own, with room for every connection', () => {
  const service = readFileSync(join(root, UNIT), 'utf8').split(/^\[Service\]$/m)[1].split(/^\[/m)[0];
  const settings = new Map(assignments(service));
  const wanted = [
    ['ExecStart', '/usr/bin/korvalle-server'],
    ['EnvironmentFile', SETTINGS],
    ['DynamicUser', 'yes'],
    ['NoNewPrivileges', 'yes'],
    ['ProtectSystem', 'strict'],
    ['ProtectHome', 'yes'],
    ['PrivateTmp', 'yes'],
    ['StandardOutput', 'journal'],
    ['StandardError', 'journal'],
  ];
  for (const [key, value] of wanted) assert.equal(settings.get(key), value, key);
  assert.deepEqual(settings.get('RestrictAddressFamilies').split(/\s+/).sort(), ['AF_INET', 'AF_INET6']);

  // Two descriptors per connection (its socket, and the file it is being sent) at the server's
  // default connection limit, plus a few of the server's own.
  const connections = Number(/open connections in all \(default (\d+)\)/.exec(help())[1]);
  assert.ok(Number(settings.get('LimitNOFILE')) >= 2 * connections + 64, `LimitNOFILE ${settings.get('LimitNOFILE')}`);
});

test('the settings file names only variables the server reads; with it the packaged server serves the packaged page', async () => {
  const vars = assignments(readFileSync(join(root, SETTINGS), 'utf8'));
  const known = new Set([...help().matchAll(/\[(KORVALLE_[A-Z_]+)\]/g)].map((m) => m[1]));
  assert.ok(known.size > 10, 'the server lists its variables');
  for (const [name] of vars) assert.ok(known.has(name), `${name} is one of the server's variables`);
  const env = Object.fromEntries(vars);
  assert.deepEqual([env.KORVALLE_ADDRESS, env.KORVALLE_PORT, env.KORVALLE_STATIC], ['127.0.0.1', '8080', PAGE]);

  // The unit's command line with the unit's environment, from the unpacked package. Two
  // changes only: the page's folder is found inside the unpacked root, and the port is a free
  // one, since 8080 may be taken on a machine that runs other tests.
  const [program, ...args] = readFileSync(join(root, UNIT), 'utf8').match(/^ExecStart=(.*)$/m)[1].split(/\s+/);
  const proc = spawn(join(root, program), [...args, '--port', '0'], {
    env: { PATH: process.env.PATH, ...env, KORVALLE_STATIC: join(root, env.KORVALLE_STATIC) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  try {
    let log = '';
    const port = await new Promise((ok, fail) => {
      const timer = setTimeout(() => fail(new Error(`no listening line: ${log}`)), 15000);
      const read = (d) => {
        log += d;
        const m = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(log);
        if (m) {
          clearTimeout(timer);
          ok(Number(m[1]));
        }
      };
      proc.stdout.on('data', read);
      proc.stderr.on('data', read);
      proc.on('exit', (code) => fail(new Error(`the server ended with ${code}: ${log}`)));
    });
    const health = await fetch(`http://127.0.0.1:${port}/healthz`);
    assert.deepEqual([health.status, (await health.text()).trim()], [200, 'ok']);
    const page = await fetch(`http://127.0.0.1:${port}/`);
    assert.equal(await page.text(), readFileSync(join(site.dir, 'index.html'), 'utf8'));
  } finally {
    proc.kill('SIGTERM');
  }
});
