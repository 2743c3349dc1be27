// The korvalle-server Debian package (relay/packaging): what the .deb holds, its systemd unit as
// systemd itself reads it, the settings file against the server's own flags, and the packaged
// server answering on loopback with those settings. The package is built here from the server
// under test and a small page folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { chmodSync, cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { ROOT, SERVER, makeSite } from './harness.mjs';

const UNIT = '/lib/systemd/system/korvalle-server.service';
const SETTINGS = '/etc/default/korvalle-server';
const PAGE = '/usr/share/korvalle-server/web';
const LOW_PORT = '/usr/share/doc/korvalle-server/examples/low-port.conf';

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
  cpSync('/lib/systemd/system', join(root, 'lib/systemd/system'), {
    recursive: true,
    verbatimSymlinks: true,
  });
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
    [LOW_PORT, '-rw-r--r--'],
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
  const fields = execFileSync('dpkg-deb', ['-f', deb, 'Package', 'Depends'], {
    encoding: 'utf8',
  });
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

/**
 * systemd-analyze's overall exposure of a unit in the unpacked root (0 is the most shut in, 10 the
 * most exposed), whether systemd-analyze itself holds it at or below `most`, and the settings it
 * counts against the unit.
 */
function exposure(unitPath, most) {
  const r = spawnSync(
    'systemd-analyze',
    ['security', '--offline=yes', `--root=${root}`, `--threshold=${Math.round(most * 10)}`, unitPath],
    { encoding: 'utf8' },
  );
  const level = /Overall exposure level for \S+: (\d+\.\d+)/.exec(r.stdout);
  const exposed = r.stdout.split('\n').filter((l) => l.startsWith('✗'));
  return {
    level: level ? Number(level[1]) : NaN,
    within: r.status === 0,
    exposed: exposed.join('\n'),
  };
}

test('systemd-analyze security rates the unit 2.0 exposed or less', () => {
  const { level, within, exposed } = exposure(UNIT, 2.0);
  assert.ok(level >= 0 && level <= 2.0, `exposure ${level}, from:\n${exposed}`);
  assert.ok(within, 'systemd-analyze --threshold=20 passes');
  // The threshold is systemd-analyze's own check and can fail: a unit stripped of its sandbox does.
  const bare = '/lib/systemd/system/korvalle-server-bare.service';
  const text = readFileSync(join(root, UNIT), 'utf8');
  writeFileSync(
    join(root, bare),
    text.replace(/^(Protect|Private|Restrict|SystemCall|Capability|MemoryDeny).*\n/gm, ''),
  );
  assert.ok(!exposure(bare, 2.0).within, 'a unit without its sandbox is over the threshold');
});

/** A free port below 1024 on loopback (the tests run as root, who may listen there). */
async function freeLowPort() {
  for (let port = 1023; port > 600; port--) {
    const free = await new Promise((resolve) => {
      const s = createServer().once('error', () => resolve(false));
      s.listen(port, '127.0.0.1', () => s.close(() => resolve(true)));
    });
    if (free) return port;
  }
  throw new Error('no free port below 1024 on 127.0.0.1');
}

/**
 * The packaged server as an unprivileged user, with no new privileges and the capabilities a
 * unit's settings grant (`bounding` and `ambient`, as in the unit file: "CAP_NET_BIND_SERVICE"
 * or empty), on `port`: what it printed once it listened or ended.
 */
async function runAsService({ bounding, ambient }, port) {
  const caps = (list) =>
    list
      .split(/\s+/)
      .filter(Boolean)
      .map((c) => '+' + c.replace(/^CAP_/, '').toLowerCase());
  const args = ['--reuid=65534', '--regid=65534', '--clear-groups', '--no-new-privs'];
  args.push(`--bounding-set=${['-all', ...caps(bounding)].join(',')}`);
  if (caps(ambient).length)
    args.push(`--inh-caps=${caps(ambient).join(',')}`, `--ambient-caps=${caps(ambient).join(',')}`);
  const proc = spawn(
    'setpriv',
    [...args, join(root, 'usr/bin/korvalle-server'), '--static', join(root, PAGE), '--port', String(port)],
    {
      stdio: ['ignore', 'pipe', 'pipe'],
    },
  );
  let said = '';
  try {
    return await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`neither listening nor ended: ${said}`)), 15000);
      const read = (d) => {
        said += d;
        if (/listening on /.test(said)) (clearTimeout(timer), resolve(said));
      };
      proc.stdout.on('data', read);
      proc.stderr.on('data', read);
      proc.on('exit', () => (clearTimeout(timer), resolve(said)));
    });
  } finally {
    proc.kill('SIGTERM');
  }
}

test('the documented drop-in lets the service listen below port 1024, with that one capability and no other', async (t) => {
  const dropIn = readFileSync(join(root, LOW_PORT), 'utf8');
  const unitText = readFileSync(join(root, UNIT), 'utf8');
  const granted = (text) => {
    const set = new Map(assignments(text.split(/^\[Service\]$/m)[1]));
    return {
      bounding: set.get('CapabilityBoundingSet') ?? '',
      ambient: set.get('AmbientCapabilities') ?? '',
    };
  };
  assert.deepEqual(granted(unitText), { bounding: '', ambient: '' }, 'the unit itself grants nothing');
  assert.deepEqual(granted(dropIn), {
    bounding: 'CAP_NET_BIND_SERVICE',
    ambient: 'CAP_NET_BIND_SERVICE',
  });

  // Installed where the drop-in's own comment says, systemd reads it without a complaint and
  // counts that one capability against the service, no other.
  const dir = join(root, 'etc/systemd/system/korvalle-server.service.d');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'low-port.conf'), dropIn);
  try {
    const verify = spawnSync('systemd-analyze', ['verify', `--root=${root}`, UNIT], { encoding: 'utf8' });
    assert.deepEqual({ status: verify.status, said: (verify.stdout + verify.stderr).trim() }, { status: 0, said: '' });
    const { exposed } = exposure(UNIT, 10);
    const capabilities = exposed.split('\n').filter((l) => l.includes('CapabilityBoundingSet='));
    assert.equal(capabilities.length, 1, exposed);
    assert.match(capabilities[0], /CAP_NET_\(BIND_SERVICE/);
  } finally {
    rmSync(join(root, 'etc/systemd'), { recursive: true, force: true });
  }

  if (process.getuid() !== 0) return t.skip('changing user to run the server needs root');
  // The server as the unit starts it (a user without privileges), with the unit's capabilities
  // and then with the drop-in's: refused the low port first, listening on it after. That user
  // must reach the unpacked page, as on an installed system.
  chmodSync(work, 0o755);
  const port = await freeLowPort();
  assert.match(await runAsService(granted(unitText), port), /cannot listen on 127\.0\.0\.1:\d+: Permission denied/);
  assert.match(await runAsService(granted(dropIn), port), new RegExp(`listening on http://127\\.0\\.0\\.1:${port}/`));
});

test('the unit runs the server sandboxed as a user of its own, with room for every connection', () => {
  const service = readFileSync(join(root, UNIT), 'utf8')
    .split(/^\[Service\]$/m)[1]
    .split(/^\[/m)[0];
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
    ['CapabilityBoundingSet', ''],
    ['SystemCallFilter', '@system-service'],
    ['MemoryDenyWriteExecute', 'yes'],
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
  const [program, ...args] = readFileSync(join(root, UNIT), 'utf8')
    .match(/^ExecStart=(.*)$/m)[1]
    .split(/\s+/);
  const proc = spawn(join(root, program), [...args, '--port', '0'], {
    env: {
      PATH: process.env.PATH,
      ...env,
      KORVALLE_STATIC: join(root, env.KORVALLE_STATIC),
    },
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
