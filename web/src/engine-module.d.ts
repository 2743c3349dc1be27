declare module '@engine/korvalle_game.mjs' {
  import type { EngineModule } from './assets';
  const factory: (opts: Record<string, unknown>) => Promise<EngineModule>;
  export default factory;
}
declare module '*.wasm?url' {
  const url: string;
  export default url;
}
