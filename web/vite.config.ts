// Builds the page into web/dist: index.html, static/ (hashed script and style,
// the web fonts, the engine's .wasm) and assets/ (the manifest and the files it names).
import { copyFileSync, createReadStream, existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..');
const assetDir = join(repo, 'assets');
const engineDir = resolve(process.env.KORVALLE_ENGINE_DIR ?? join(repo, 'build', 'engine-web'));

function manifestFiles(): string[] {
  const m = JSON.parse(readFileSync(join(assetDir, 'manifest.json'), 'utf8')) as Record<string, { file: string }>;
  return [...new Set(Object.values(m).map((e) => e.file))];
}

/** Copies the manifest and exactly the files it names into a real build's output. */
function assetPack(): Plugin {
  let outDir = '';
  return {
    name: 'korvalle-asset-pack',
    // Only `vite build`: the unit tests load this configuration too, with an output folder of their own.
    apply: 'build',
    configResolved(cfg) {
      outDir = resolve(cfg.root, cfg.build.outDir);
    },
    closeBundle() {
      const dst = join(outDir, 'assets');
      mkdirSync(dst, { recursive: true });
      for (const file of ['manifest.json', ...manifestFiles()]) copyFileSync(join(assetDir, file), join(dst, file));
    },
  };
}

/** The page's dev server answers /assets/ from the asset folder in place. */
function assetServe(): Plugin {
  return {
    name: 'korvalle-asset-serve',
    apply: 'serve',
    configureServer(server) {
      server.middlewares.use('/assets', (req, res, next) => {
        const name = decodeURIComponent((req.url ?? '/').split('?')[0]).replace(/^\/+/, '');
        const file = join(assetDir, name);
        if (name.includes('..') || !existsSync(file) || !statSync(file).isFile()) return next();
        const type = name.endsWith('.json') ? 'application/json' : name.endsWith('.webp') ? 'image/webp' : 'audio/mpeg';
        res.setHeader('content-type', type);
        createReadStream(file).pipe(res);
      });
    },
  };
}

// The relay the desktop program's page talks to (a page served over http or https uses its own server).
const desktopRelay = process.env.KORVALLE_RELAY_URL || 'ws://127.0.0.1:8080/live';

export default defineConfig({
  root: here,
  define: { __RELAY_URL__: JSON.stringify(desktopRelay) },
  publicDir: false,
  resolve: { alias: { '@engine': engineDir } },
  server: { fs: { allow: [repo, engineDir] } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'static',
    assetsInlineLimit: 0,
    target: 'es2022',
    reportCompressedSize: false,
  },
  plugins: [assetPack(), assetServe()],
  test: {
    root: here,
    include: ['test/**/*.test.ts'],
    environment: 'node',
  },
});
