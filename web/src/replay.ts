// Replay files: a match's configuration and every snapshot, stream and effect its engine
// said (or heard, online), each with the tick it was said at, gzip-compressed. Reading is
// strict and bounded: a file from anywhere may be damaged or hostile, and it is refused
// with a message the player understands rather than half-read.

/** The layout of the file itself. */
export const REPLAY_FORMAT = 1;
/**
 * The engine's texts as this build says and reads them. A replay plays only on an engine
 * that reads its texts the same way; bump it whenever the snapshot, stream or effect
 * records change.
 */
export const ENGINE_VERSION = 1;
const KIND = 'korvalle-replay';

/**
 * A saved file is at most this big, and inflates to at most this much text: a ten-minute
 * match of four teams is about 40 MB of text and 1 MB of gzip.
 */
export const MAX_FILE_BYTES = 16 << 20;
export const MAX_JSON_BYTES = 128 << 20;
/** A recording stops short of what a reader accepts, so every saved file opens again. */
const MAX_RECORDED_CHARS = MAX_JSON_BYTES * 0.75;
/** A stream every second tick for an hour and a half, with room to spare for effects. */
export const MAX_TEXTS = 400_000;
/** Ticks run at 60 a second: no match of ours lasts four hours. */
export const MAX_TICK = 60 * 60 * 60 * 4;
/** The engine ignores longer peer texts unread; a replay holding one is not sound. */
export const MAX_TEXT_CHARS = 1 << 20;

export type TimedText = [tick: number, text: string];

export interface Replay {
  config: Record<string, unknown>;
  texts: TimedText[];
}

export type ReplayProblem = 'not-replay' | 'damaged' | 'version' | 'too-big';

export class ReplayError extends Error {
  constructor(
    readonly problem: ReplayProblem,
    message: string,
  ) {
    super(message);
  }
}

const MESSAGES: Record<Exclude<ReplayProblem, 'version'>, string> = {
  'not-replay': 'This file is not a Korvalle replay.',
  damaged: 'This replay file is damaged and cannot be played.',
  'too-big': 'This file is too big to be a Korvalle replay.',
};

const refuse = (problem: Exclude<ReplayProblem, 'version'>): ReplayError => new ReplayError(problem, MESSAGES[problem]);

/** Collects texts as a recording engine says them. */
export class Recorder {
  texts: TimedText[] = [];
  private chars = 0;
  private over = false;
  constructor(
    readonly config: Record<string, unknown>,
    private readonly maxChars = MAX_RECORDED_CHARS,
  ) {}
  /** Keeps one text; past the bounds the recording ends there (and plays as far as it goes). */
  add(text: string, tick: number): void {
    this.chars += text.length + 16;
    if (this.over || this.texts.length >= MAX_TEXTS || this.chars > this.maxChars) {
      this.over = true;
      return;
    }
    this.texts.push([tick, text]);
  }
  replay(): Replay {
    return { config: this.config, texts: this.texts.slice() };
  }
}

/** The configuration a replay is shown with: every team mirrored, nothing recorded again. */
export function viewerConfig(config: Record<string, unknown>): Record<string, unknown> {
  const teams = Array.isArray(config.teams) ? config.teams : [];
  return {
    ...config,
    online: true,
    record: false,
    teams: teams.map((t: Record<string, unknown>) => ({ ...t, ctrl: 'remote' })),
  };
}

async function pipe(
  bytes: Uint8Array,
  stream: CompressionStream | DecompressionStream,
  limit: number,
): Promise<Uint8Array<ArrayBuffer>> {
  const reader = new Blob([bytes as Uint8Array<ArrayBuffer>]).stream().pipeThrough(stream).getReader();
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      await reader.cancel().catch(() => undefined);
      throw refuse('too-big');
    }
    parts.push(value);
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.byteLength;
  }
  return out;
}

/** The file's bytes: gzip over compact JSON. */
export async function encodeReplay(replay: Replay): Promise<Uint8Array<ArrayBuffer>> {
  const json = JSON.stringify({
    kind: KIND,
    version: REPLAY_FORMAT,
    engine: ENGINE_VERSION,
    config: replay.config,
    texts: replay.texts,
  });
  return pipe(new TextEncoder().encode(json), new CompressionStream('gzip'), Number.MAX_SAFE_INTEGER);
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Reads a replay file, or throws a ReplayError whose message can be shown as it is. */
export async function decodeReplay(bytes: Uint8Array, maxJsonBytes = MAX_JSON_BYTES): Promise<Replay> {
  if (bytes.byteLength > MAX_FILE_BYTES) throw refuse('too-big');
  if (bytes.byteLength < 2 || bytes[0] !== 0x1f || bytes[1] !== 0x8b) throw refuse('not-replay');
  let inflated: Uint8Array;
  try {
    inflated = await pipe(bytes, new DecompressionStream('gzip'), maxJsonBytes);
  } catch (err) {
    if (err instanceof ReplayError) throw err;
    throw refuse('damaged');
  }
  let doc: unknown;
  try {
    doc = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(inflated));
  } catch {
    throw refuse('damaged');
  }
  if (!isRecord(doc) || doc.kind !== KIND) throw refuse('not-replay');
  if (doc.version !== REPLAY_FORMAT || doc.engine !== ENGINE_VERSION) {
    const made = typeof doc.engine === 'number' ? ` (engine ${doc.engine})` : '';
    throw new ReplayError(
      'version',
      `This replay was saved by another version of the game${made} and cannot be played by this one.`,
    );
  }
  if (!isRecord(doc.config) || !Array.isArray(doc.config.teams) || !Array.isArray(doc.texts)) throw refuse('damaged');
  if (doc.texts.length > MAX_TEXTS) throw refuse('too-big');
  let previous = 0;
  for (const item of doc.texts as unknown[]) {
    if (!Array.isArray(item) || item.length !== 2) throw refuse('damaged');
    const [tick, text] = item as unknown[];
    // Ticks are whole, within a match's length, and never go back.
    if (typeof tick !== 'number' || !Number.isInteger(tick) || tick < previous || tick > MAX_TICK)
      throw refuse('damaged');
    if (typeof text !== 'string' || text.length > MAX_TEXT_CHARS) throw refuse('damaged');
    previous = tick;
  }
  return { config: doc.config, texts: doc.texts as TimedText[] };
}

const isSnapshot = (text: string): boolean => text.startsWith('{"k":"T"');

/** Where each turn begins: the index and tick of every snapshot. */
export function turnMarks(texts: readonly TimedText[]): { index: number; tick: number }[] {
  const marks: { index: number; tick: number }[] = [];
  texts.forEach(([tick, text], index) => {
    if (isSnapshot(text)) marks.push({ index, tick });
  });
  return marks;
}

/** The name a saved replay gets: the date and time it was saved, in the player's clock. */
export function replayFileName(when: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return (
    `korvalle-replay-${when.getFullYear()}-${p(when.getMonth() + 1)}-${p(when.getDate())}` +
    `-${p(when.getHours())}${p(when.getMinutes())}${p(when.getSeconds())}.korvalle`
  );
}
