// Loads the engine module in Node: `load()` resolves to { Engine, MapPreview, weapons_json }.
import { createRequire } from 'node:module';
import { readFile } from 'node:fs/promises';

const require = createRequire(import.meta.url);

export async function load() {
  const factory = require('./korvalle_game.cjs');
  // The generated loader would try fetch() on a file path; hand it the bytes instead.
  const wasmBinary = await readFile(new URL('./korvalle_game.wasm', import.meta.url));
  const module = await factory({ wasmBinary });
  return { Engine: module.Engine, MapPreview: module.MapPreview, weapons_json: module.weapons_json };
}
