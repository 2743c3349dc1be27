// A private desktop for the desktop program's tests and benchmarks: an Xvfb display, a
// PulseAudio with a null sink, and a throw-away home, all removed by stop().
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const REPO = resolve(here, '..', '..');
export const BUILD = resolve(process.env.KORVALLE_DESKTOP_BUILD ?? join(REPO, 'build', 'desktop'));
export const PROGRAM = join(BUILD, 'korvalle');
export const PROBE = join(BUILD, 'korvalle-probe');
export const BENCH_PROGRAM = join(BUILD, 'korvalle-bench');
export const XWIN = join(BUILD, 'xwin');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(fn, timeout, what) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
    await sleep(100);
  }
}

/** `screen`: Xvfb's screen, width x height x depth. */
export async function startSession({ screen = '1600x1000x24' } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'korvalle-desktop-'));
  const dirs = Object.fromEntries(['home', 'data', 'cache', 'run', 'pulse'].map((d) => [d, join(root, d)]));
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 });
  const children = [];

  // Xvfb picks a free display and writes its number to the pipe we give it. -noreset: by default
  // the server starts over each time its last client leaves, and a client that connects meanwhile
  // is turned away ("cannot open display"); the window probe's short connections would end that
  // way whenever one closed just as a program was opening the display.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  children.push(xvfb);
  let displayText = '';
  xvfb.stdio[3].on('data', (b) => (displayText += b));
  const display = ':' + (await until(() => /\d+\n/.test(displayText) && displayText.trim(), 15000, 'Xvfb'));

  const env = {
    PATH: process.env.PATH,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_CONFIG_HOME: join(dirs.home, '.config'),
    XDG_RUNTIME_DIR: dirs.run,
    PULSE_RUNTIME_PATH: dirs.pulse,
    DISPLAY: display,
    GDK_BACKEND: 'x11',
    LANG: 'C.UTF-8',
  };
  const pulse = spawn(
    'pulseaudio',
    [
      '-n',
      '--daemonize=no',
      '--exit-idle-time=-1',
      '--use-pid-file=no',
      '--disable-shm=yes',
      '-L',
      'module-null-sink sink_name=null',
      '-L',
      'module-native-protocol-unix',
    ],
    { env, stdio: 'ignore' },
  );
  children.push(pulse);
  await until(() => existsSync(join(dirs.pulse, 'native')), 15000, 'PulseAudio');

  const session = {
    root,
    dirs,
    display,
    env,
    /** Starts a program; collects its output; `exited` resolves to { code, signal }. */
    run(program, extraEnv = {}, args = []) {
      const child = spawn(program, args, {
        env: { ...env, ...extraEnv },
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      children.push(child);
      const out = { stdout: '', stderr: '', started: Date.now(), child };
      child.stdout.on('data', (b) => (out.stdout += b));
      child.stderr.on('data', (b) => (out.stderr += b));
      out.exited = new Promise((ok) => child.on('exit', (code, signal) => ok({ code, signal, at: Date.now() })));
      return out;
    },
    /**
     * The program window's id, inner size and minimum size once it is mapped. Given the `run` that
     * should show it, a program that ends first, or a wait that runs out, says what it printed.
     */
    async windowInfo(run = null) {
      const name = 'Korvalle';
      let ended = null;
      run?.exited.then((e) => (ended = e));
      const said = () => (run ? `; the program said: ${run.stderr.slice(-2000)}` : '');
      return until(
        () => {
          if (ended) throw new Error(`the program ended (${ended.code ?? ended.signal}) before its window showed${said()}`);
          try {
            return JSON.parse(execFileSync(XWIN, ['info', name], { env, encoding: 'utf8' }));
          } catch {
            return null;
          }
        },
        120000,
        () => `the window "${name}"${said()}`,
      );
    },
    /** A close request, as a window manager sends it when the player clicks the close button. */
    close(name = 'Korvalle') {
      execFileSync(XWIN, ['close', name], { env });
    },
    resize(windowId, width, height) {
      execFileSync('xdotool', ['windowsize', String(windowId), String(width), String(height)], { env });
    },
    screenshot(windowId, file) {
      mkdirSync(dirname(file), { recursive: true });
      execFileSync('import', ['-window', String(windowId), file], { env, timeout: 120000 });
      return file;
    },
    /** The colour of one pixel of a screenshot as [r, g, b]. */
    pixel(file, x, y) {
      const txt = execFileSync('convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], {
        encoding: 'utf8',
      });
      const m = /\((\d+),(\d+),(\d+)/.exec(txt.split('\n')[1] ?? '');
      return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
    },
    /** How many pixels differ between two screenshots, within an optional crop geometry. */
    differing(a, b, crop = null) {
      const load = (f) => (crop ? [f, '-crop', crop] : [f]);
      const out = execFileSync(
        'convert',
        [
          ...load(a),
          ...load(b),
          '-compose',
          'difference',
          '-composite',
          '-colorspace',
          'gray',
          '-threshold',
          '0',
          '-format',
          '%[fx:round(mean*w*h)]',
          'info:-',
        ],
        { encoding: 'utf8' },
      );
      return Number(out.trim());
    },
    /** Keys and mouse through the X server's test extension, as a person at the keyboard. */
    xdotool(...args) {
      execFileSync('xdotool', args, { env, stdio: 'ignore' });
    },
    /** Whether any program plays into PulseAudio right now. */
    playing() {
      return (
        execFileSync('pactl', ['list', 'short', 'sink-inputs'], {
          env,
          encoding: 'utf8',
        }).trim() !== ''
      );
    },
    /** Processes still running with this session's home: the web view's helpers outlive the program briefly. */
    helpers() {
      const mark = Buffer.from('HOME=' + dirs.home + '\0');
      const found = [];
      for (const d of readdirSync('/proc')) {
        if (!/^\d+$/.test(d) || Number(d) === process.pid) continue;
        try {
          if (readFileSync(`/proc/${d}/environ`).includes(mark)) found.push(Number(d));
        } catch {}
      }
      return found;
    },
    async stop() {
      for (const c of children.reverse()) {
        if (c.exitCode === null && c.signalCode === null) {
          c.kill('SIGTERM');
          await Promise.race([new Promise((r) => c.once('exit', r)), sleep(3000)]);
          if (c.exitCode === null && c.signalCode === null) c.kill('SIGKILL');
        }
      }
      // The web view's helper processes may still be finishing their last writes.
      for (let i = 0; i < 50 && session.helpers().length; i++) await sleep(100);
      for (const pid of session.helpers()) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {}
      }
      rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 300 });
    },
  };
  process.once('exit', () => {
    for (const c of children) if (c.exitCode === null && c.signalCode === null) c.kill('SIGKILL');
  });
  return session;
}

/** The number of voice clips the page decodes: every MP3 of the manifest except the music. */
export function voiceClipCount() {
  const m = JSON.parse(readFileSync(join(REPO, 'web', 'dist', 'assets', 'manifest.json'), 'utf8'));
  return Object.entries(m).filter(([k, v]) => v.file.endsWith('.mp3') && !k.startsWith('music')).length;
}

/** The reports korvalle-bench has printed so far, one object per "BENCH " line of its output. */
export const benchReports = (run) =>
  run.stdout
    .split('\n')
    .filter((l) => l.startsWith('BENCH '))
    .map((l) => JSON.parse(l.slice('BENCH '.length)));

/**
 * Waits for the page script's report of `step` and returns it with every report so far. A
 * "failed" report, the program's end or the timeout throws.
 */
export async function benchReport(run, step, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const all = benchReports(run);
    const failed = all.find((r) => r.step === 'failed');
    if (failed) throw new Error(`the page script failed: ${failed.error}; ${run.stderr}`);
    const report = all.find((r) => r.step === step);
    if (report) return { report, all };
    if (run.child.exitCode !== null || run.child.signalCode !== null)
      throw new Error(`korvalle-bench ended (${run.child.exitCode ?? run.child.signalCode}): ${run.stderr}`);
    if (Date.now() > end) throw new Error(`no "${step}" report in ${timeoutMs} ms: ${run.stderr}`);
    await sleep(200);
  }
}

/**
 * Helpers for a korvalle-bench page script, as source text to put inside its async body:
 * `post(report)` sends a report to the test, `wait(ms)`, and `until(ok, ms, what)` polls.
 */
export const BENCH_PAGE_HELPERS = `
  const post = (report) => window.ipc.postMessage(JSON.stringify(report));
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (ok, ms, what) => {
    const end = performance.now() + ms;
    while (!ok()) {
      if (performance.now() > end) throw new Error('timed out waiting for ' + what);
      await wait(50);
    }
  };`;
