// The page's replay file unit (web/src/replay.ts) for Node tests and benchmarks: its types
// stripped by the TypeScript compiler, then imported as it is. The unit imports only leaf units
// of its own folder (the palette), which are loaded the same way.
import { readFileSync } from "node:fs";
import ts from "typescript";

/** A page unit as a module address Node can import, its relative imports loaded likewise. */
export async function unitAddress(url) {
  let { outputText } = ts.transpileModule(readFileSync(url, "utf8"), {
    compilerOptions: {
      module: ts.ModuleKind.ESNext,
      target: ts.ScriptTarget.ES2022,
    },
  });
  for (const [, unit] of outputText.matchAll(/from '(\.{1,2}\/[\w./-]+)'/g)) {
    const address = await unitAddress(new URL(`${unit}.ts`, url));
    outputText = outputText.replaceAll(`from '${unit}'`, `from '${address}'`);
  }
  return (
    "data:text/javascript;base64," + Buffer.from(outputText).toString("base64")
  );
}

export const replayFile = await import(
  await unitAddress(new URL("../../web/src/replay.ts", import.meta.url))
);
