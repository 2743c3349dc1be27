// Holds the tarball's README to what its program really loads, so the two cannot drift apart:
//   - every library `ldd` shows for the program is part of the base system, named in the
//     README's table, or brought in by a library the table names;
//   - every library the table names is one the program loads;
//   - the apt and dnf commands install exactly the table's Debian and Fedora packages.
//
//   node native/packaging/check_libraries.mjs <program> <README>
// Exit 0 and one summary line, or 1 and one line per fault on standard error.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

// Every Linux system has these; the table leaves them out.
const BASE = new Set([
  'linux-vdso.so.1',
  'ld-linux-x86-64.so.2',
  'libc.so.6',
  'libm.so.6',
  'libstdc++.so.6',
  'libgcc_s.so.1',
  'libpthread.so.0',
  'libdl.so.2',
  'librt.so.1',
]);

/** The libraries `ldd` lists for a file: soname → resolved path (null when not found). */
export function lddOf(file) {
  const found = new Map();
  for (const line of execFileSync('ldd', [file], { encoding: 'utf8' }).split('\n')) {
    const m = /^\s*(\S+)(?: => (\S+|not found))?/.exec(line);
    if (!m || !line.trim()) continue;
    const name = m[1].split('/').at(-1);
    found.set(name, m[2] === 'not found' ? null : (m[2] ?? m[1]));
  }
  return found;
}

/** The README's table rows and the packages its two install commands name. */
export function readReadme(text) {
  const lines = text.split('\n');
  const head = lines.findIndex((l) => /^\|\s*library\s*\|/.test(l));
  const rows = [];
  for (const line of lines.slice(head + 2)) {
    if (!line.startsWith('|')) break;
    const [library, debian, fedora] = line.split('|').slice(1, -1).map((c) => c.trim());
    rows.push({ library, debian, fedora });
  }
  const command = (tool) => {
    const line = lines.find((l) => l.trim().startsWith(`sudo ${tool} install `));
    return line ? line.trim().split(/\s+/).slice(3) : [];
  };
  return { rows, apt: command('apt'), dnf: command('dnf') };
}

const same = (a, b) => a.length === b.length && [...a].sort().every((x, i) => x === [...b].sort()[i]);

/** The faults, one text each; empty when the README and the program agree. */
export function check(program, readmeText) {
  const faults = [];
  const { rows, apt, dnf } = readReadme(readmeText);
  if (!rows.length) return ['the README has no "| library |" table'];
  if (!same(apt, rows.map((r) => r.debian)))
    faults.push(`the apt command installs ${apt.join(' ')}, the table names ${rows.map((r) => r.debian).join(' ')}`);
  if (!same(dnf, rows.map((r) => r.fedora)))
    faults.push(`the dnf command installs ${dnf.join(' ')}, the table names ${rows.map((r) => r.fedora).join(' ')}`);

  const loaded = lddOf(program);
  const named = rows.map((r) => r.library).filter((l) => l !== '-');
  const brought = new Set(named);
  for (const lib of named) {
    if (!loaded.has(lib)) faults.push(`the table names ${lib}, which the program does not load`);
    else if (loaded.get(lib)) for (const dep of lddOf(loaded.get(lib)).keys()) brought.add(dep);
  }
  for (const [lib, path] of loaded) {
    if (!path) faults.push(`ldd does not find ${lib} on this machine`);
    else if (!BASE.has(lib) && !brought.has(lib))
      faults.push(`the program loads ${lib}, which the table neither names nor gets through a library it names`);
  }
  return faults;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [program, readme] = process.argv.slice(2);
  const faults = check(program, readFileSync(readme, 'utf8'));
  for (const f of faults) console.error(`package: ${readme}: ${f}`);
  if (faults.length) process.exit(1);
  const n = lddOf(program).size;
  console.log(`package: the README names what the program loads (ldd: ${n} libraries, all from the base system or the table)`);
}
