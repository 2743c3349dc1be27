// Figures for the desktop program under Xvfb: process start to the menu (from the
// self-test's timestamp), program size, resident memory at the end of the self-test's
// 12 s battle, and CPU while the menu sits idle, the host apart from the web view's processes.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { PROGRAM, sleep, startSession } from '../tests/session.mjs';

const RUNS = Number(process.env.DESKTOP_BENCH_RUNS ?? 3);
const TICK = 100; // clock ticks per second on Linux

function children(pid) {
  const out = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(d));
    } catch {}
  }
  return out;
}

function name(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

function rssKiB(pid) {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  } catch {
    return 0;
  }
}

function cpuTicks(pid) {
  try {
    const f = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = f.slice(f.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}

// Context switches of each thread of a process, by thread id: how often it wakes up.
function switches(pid) {
  const byThread = new Map();
  try {
    for (const t of readdirSync(`/proc/${pid}/task`)) {
      try {
        const st = readFileSync(`/proc/${pid}/task/${t}/status`, 'utf8');
        byThread.set(
          t,
          Number(/\nvoluntary_ctxt_switches:\s+(\d+)/.exec(st)[1]) +
            Number(/nonvoluntary_ctxt_switches:\s+(\d+)/.exec(st)[1]),
        );
      } catch {}
    }
  } catch {}
  return byThread;
}

// Wake-ups between two samples: threads that ended in between are not counted, new ones from 0.
function wakeups(before, after) {
  let n = 0;
  for (const [t, count] of after) n += count - (before.get(t) ?? 0);
  return n;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mib = (kib) => (kib / 1024).toFixed(1) + ' MiB';

console.log(`load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} on this machine`);
const s = await startSession();
try {
  console.log(`program: ${(statSync(PROGRAM).size / 1048576).toFixed(1)} MiB (${PROGRAM})`);

  const menus = [];
  let memory = null;
  for (let i = 0; i < RUNS; i++) {
    const run = s.run(PROGRAM, { KORVALLE_SELFTEST: '' });
    const pid = run.child.pid;
    let last = null;
    let done = false;
    run.exited.then(() => (done = true));
    while (!done) {
      if (!run.stdout) {
        const procs = [pid, ...children(pid)].map((p) => ({
          name: p === pid ? 'host' : name(p),
          kib: rssKiB(p),
        }));
        if (procs[0].kib) last = procs;
      }
      await sleep(250);
    }
    const line = run.stdout.split('\n')[0];
    const report = JSON.parse(line.slice('SELFTEST '.length));
    if (report.error || !report.menu_at) throw new Error('self-test failed: ' + line);
    menus.push(report.menu_at - run.started);
    memory = last;
  }
  console.log(
    `process start to menu: median ${median(menus)} ms over ${RUNS} runs (${menus.join(', ')} ms); goal 1500 ms`,
  );
  console.log(
    'resident memory at the end of the 12 s battle: ' +
      memory.map((p) => `${p.name} ${mib(p.kib)}`).join(', ') +
      `; total ${mib(memory.reduce((a, p) => a + p.kib, 0))}`,
  );

  // Idle at the menu: normal mode, left alone for a while, then measured for 10 s.
  const run = s.run(PROGRAM);
  await s.windowInfo(run);
  await sleep(6000);
  const pids = [run.child.pid, ...children(run.child.pid)];
  const before = pids.map((p) => [cpuTicks(p), switches(p)]);
  const seconds = 10;
  await sleep(seconds * 1000);
  const rows = pids.map((p, i) => {
    const cpu = ((cpuTicks(p) - before[i][0]) / TICK / seconds) * 100;
    const wakes = wakeups(before[i][1], switches(p)) / seconds;
    return `${p === run.child.pid ? 'host' : name(p)} ${cpu.toFixed(1)} % CPU, ${wakes.toFixed(0)} context switches/s`;
  });
  console.log(`idle at the menu over ${seconds} s: ${rows.join('; ')}`);
  s.close();
  await run.exited;
} finally {
  await s.stop();
}
