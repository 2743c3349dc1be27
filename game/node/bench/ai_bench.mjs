// Tick timings of computer turns in WebAssembly: computer-only matches through the engine
// module, every tick timed, and the figures of the ticks in which a computer team was to
// move (states "turn" and "retreat"). Prints figures; never fails on a time.
//   node game/node/bench/ai_bench.mjs [matches] [--seed N]
import { load } from '../../../build/engine-node/index.mjs';
import { installDom } from '../fake-dom.mjs';
import { simulate } from '../../../tools/sim/sim.mjs';

const args = process.argv.slice(2);
let matches = 12, seed = 2024;
for (let k = 0; k < args.length; k++) {
  if (args[k] === '--seed') seed = Number(args[++k]);
  else matches = Number(args[k]);
}

installDom();
const mod = await load();

// The engine's code starts out in V8's baseline compiler and is optimised once it runs hot,
// so the first computer turns of a fresh page are slower. One match first, reported apart.
let warmWorst = 0;
simulate(mod, 1, seed + 1, { onTick(ms) { warmWorst = Math.max(warmWorst, ms); } });

const turn = [];
const other = [];
const byState = {};
simulate(mod, matches, seed, {
  onTick(ms, state) {
    (state === 'turn' || state === 'retreat' ? turn : other).push(ms);
    const s = (byState[state] ??= { n: 0, worst: 0 });
    s.n++;
    if (ms > s.worst) s.worst = ms;
  },
});

function figures(list) {
  const sorted = Float64Array.from(list).sort();
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const over = (ms) => list.filter((t) => t > ms).length;
  return `median ${at(0.5).toFixed(3)} ms, 99th percentile ${at(0.99).toFixed(3)} ms, 99.9th ${at(0.999).toFixed(2)} ms, ` +
    `worst ${sorted[sorted.length - 1].toFixed(2)} ms; over 4 ms ${over(4)}, over 8 ms ${over(8)} (${sorted.length} ticks)`;
}

console.log(`computer turns in WebAssembly, ${matches} matches from seed ${seed}`);
console.log(`  ticks of computer turns: ${figures(turn)}`);
console.log(`  all other ticks:         ${figures(other)}`);
console.log(`  worst tick of the warm-up match, before the code was optimised: ${warmWorst.toFixed(2)} ms`);
for (const [state, s] of Object.entries(byState)) console.log(`  worst tick in ${state.padEnd(8)} ${s.worst.toFixed(2)} ms of ${s.n}`);
