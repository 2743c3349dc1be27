// The page's replay file unit (web/src/replay.ts) for Node tests and benchmarks: its types
// stripped by the TypeScript compiler, then imported as it is. The unit imports nothing.
import { readFileSync } from 'node:fs';
import ts from 'typescript';

const source = readFileSync(new URL('../../web/src/replay.ts', import.meta.url), 'utf8');
const { outputText } = ts.transpileModule(source, {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
});

export const replayFile = await import('data:text/javascript;base64,' + Buffer.from(outputText).toString('base64'));
