// The recorded 6-against-6 match the relay benchmarks replay: recorded once with
// record_match.mjs (the engine module of `make wasm`) and kept in build/relay.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT } from '../tests/harness.mjs';

export const RECORDING = join(ROOT, 'build/relay/match-6v6.json');

/** { ticks, messages: [[tick, text], ...] }, recording the match first when it is missing. */
export function recordedMatch() {
  if (!existsSync(RECORDING)) {
    const engine = process.env.KORVALLE_ENGINE_NODE ?? join(ROOT, 'build/engine-node');
    execFileSync('node', [join(ROOT, 'relay/bench/record_match.mjs'), RECORDING, engine], { stdio: 'inherit' });
  }
  return JSON.parse(readFileSync(RECORDING, 'utf8'));
}
