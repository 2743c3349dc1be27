#!/usr/bin/env node
// Copies the page's web fonts (Lilita One 400 Latin; Nunito 600 and 800 in
// five subsets; WOFF and WOFF2 each: 22 files) out of the @fontsource npm
// packages, plus one text file with their SIL Open Font License, into a
// target folder. The page build calls it; nothing here needs the network.
//
//   node tools/assets/fonts.mjs OUT_DIR [--licence-dir DIR]
//
// Also importable: copyFonts(outDir, { licenceDir }) -> list of written paths.
import { copyFileSync, mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '..', '..', 'package.json'));

export const LICENCE_FILE = 'fonts-OFL.txt';

export const FONT_FILES = [
  ...['woff2', 'woff'].map((ext) => ({ pkg: '@fontsource/lilita-one', file: `lilita-one-latin-400-normal.${ext}` })),
  ...['latin', 'latin-ext', 'cyrillic', 'cyrillic-ext', 'vietnamese'].flatMap((subset) =>
    [600, 800].flatMap((weight) =>
      ['woff2', 'woff'].map((ext) => ({ pkg: '@fontsource/nunito', file: `nunito-${subset}-${weight}-normal.${ext}` })),
    ),
  ),
];

function packageDir(pkg) {
  return dirname(require.resolve(`${pkg}/package.json`));
}

export function copyFonts(outDir, { licenceDir = outDir } = {}) {
  mkdirSync(outDir, { recursive: true });
  mkdirSync(licenceDir, { recursive: true });
  const written = [];
  for (const { pkg, file } of FONT_FILES) {
    const src = join(packageDir(pkg), 'files', file);
    if (!existsSync(src)) throw new Error(`font file missing: ${src} (run npm ci)`);
    const dst = join(outDir, file);
    copyFileSync(src, dst);
    written.push(dst);
  }
  const parts = ['@fontsource/lilita-one', '@fontsource/nunito'].map((pkg) => {
    const meta = JSON.parse(readFileSync(join(packageDir(pkg), 'package.json'), 'utf8'));
    const text = readFileSync(join(packageDir(pkg), 'LICENSE'), 'utf8');
    return `==== ${meta.name}@${meta.version} ====\n\n${text.trim()}\n`;
  });
  const licence = join(licenceDir, LICENCE_FILE);
  writeFileSync(licence, parts.join('\n'));
  written.push(licence);
  return written;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const out = args[0];
  const li = args.indexOf('--licence-dir');
  if (!out || out.startsWith('--')) {
    console.error('usage: node tools/assets/fonts.mjs OUT_DIR [--licence-dir DIR]');
    process.exit(2);
  }
  const files = copyFonts(out, { licenceDir: li >= 0 ? args[li + 1] : out });
  console.log(`fonts: ${files.length - 1} font files and ${LICENCE_FILE} written`);
}
