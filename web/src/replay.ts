// Replay files: a match's configuration and every snapshot, stream and effect its engine
// said (or heard, online), each with the tick it was said at, gzip-compressed. Reading is
// strict and bounded: a file from anywhere may be damaged or hostile, and it is refused
// with a message the player understands rather than half-read.
import { withSafeColors } from './palette';

/**
 * The layout of the file itself. 1: every text whole, as [tick, text]. 2: ticks as gaps and
 * texts as changes to the last text of the same shape (see packTexts). Both are read.
 */
export const REPLAY_FORMAT = 2;
const WHOLE_TEXTS_FORMAT = 1;
/**
 * The engine's texts as this build says and reads them. A replay plays only on an engine
 * that reads its texts the same way; bump it whenever the snapshot, stream or effect
 * records change.
 */
export const ENGINE_VERSION = 1;
const KIND = 'korvalle-replay';

/**
 * A saved file is at most this big, and inflates to at most this much text: a ten-minute
 * match of four teams is about 40 MB of texts, packed into about 0.2 MB of gzip.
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
/** All texts together, once unpacked: no more than a file of whole texts may inflate to. */
export const MAX_TOTAL_CHARS = MAX_JSON_BYTES;

export type TimedText = [tick: number, text: string];

/**
 * A match that ended because players left it for good rather than by the engine's result:
 * `winner` is the team that stayed and wins (-1: none stayed, the match was abandoned), `left`
 * the last team to go. The engine says nothing of it, so the recording keeps it beside the texts.
 */
export interface Departure {
  winner: number;
  left: number;
}

export interface Replay {
  config: Record<string, unknown>;
  texts: TimedText[];
  /** How the match ended, when players leaving ended it (the texts then stop short of a result). */
  departure?: Departure;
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
  /** Ticks of an engine that took the match up part way are counted on from the texts it was given. */
  private shift = 0;
  /** Which seat said each text: [seat, how many in a row] runs; -1 where no seat is known. */
  private runs: [number, number][] = [];
  /** Keeps one text (seat: the seat that said it, -1 unknown); past the bounds the recording ends there (and plays as far as it goes). */
  add(text: string, tick: number, seat = -1): void {
    this.chars += text.length + 16;
    if (this.over || this.texts.length >= MAX_TEXTS || this.chars > this.maxChars) {
      this.over = true;
      return;
    }
    this.texts.push([tick + this.shift, text]);
    const last = this.runs[this.runs.length - 1];
    if (last && last[0] === seat) last[1]++;
    else this.runs.push([seat, 1]);
  }
  /**
   * The match so far, from another recording: later texts follow on after its last tick.
   * seats: which seat said each of them, where known.
   */
  takeUp(texts: readonly TimedText[], seats?: readonly number[]): void {
    texts.forEach(([tick, text], i) => this.add(text, tick, seats?.[i] ?? -1));
    this.shift = this.texts.length ? this.texts[this.texts.length - 1][0] : 0;
  }
  /** How the match ended when players leaving ended it; null while it goes on or ended otherwise. */
  departure: Departure | null = null;
  /** Players left the match for good and it ended so. */
  depart(d: Departure): void {
    this.departure = { winner: d.winner, left: d.left };
  }
  replay(): Replay {
    const replay: Replay = { config: this.config, texts: this.texts.slice() };
    if (this.departure) replay.departure = { ...this.departure };
    return replay;
  }
  /** Which seat said each text so far: [seat, how many in a row] runs (-1: not known). */
  seatRuns(): [number, number][] {
    return this.runs.map(([seat, n]) => [seat, n]);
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

// Long work in slices ---------------------------------------------------------------
//
// Packing or unpacking a long match takes the better part of a second; run in one go it
// would leave the page without frames or input all that while. So each long loop is written
// once, as a generator that yields how far it is after every text, and is either run to its
// end at once (packTexts, unpackTexts) or in slices of a few milliseconds with the event loop
// given back between them. Both runs are the same code, so they give the same result and
// refuse the same files with the same message.

/** Long work: yields how far it is (0 to 1) every so often, and returns its result. */
type Work<T> = Generator<number, T, undefined>;

/** How work in slices shares the page: its clock, how it gives way, and how long it runs between. */
export interface Pace {
  /** Milliseconds from any origin. */
  now(): number;
  /** Resolves once the page has had its turn (a frame, input). */
  rest(): Promise<void>;
  /** Work runs about this long before it rests. */
  sliceMs: number;
  /** Told at every rest how far the whole job is, from 0 to 1. */
  progress?(done: number): void;
  /** Once aborted, the work stops at its next rest with the signal's reason. */
  signal?: AbortSignal;
}

/**
 * Gives way to frames and input: a task of its own, behind whatever the page has waiting. (A
 * timer would wait 4 ms more each time; the browser's scheduler.yield comes back ahead of
 * drawing, and frames then wait up to a tenth of a second.)
 */
function giveWay(): Promise<void> {
  return new Promise((ok) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      ok();
    };
    channel.port2.postMessage(null);
  });
}

/** The page's pace: about 8 ms of work at a time, half a frame, so frames keep coming. */
export function pagePace(progress?: (done: number) => void, signal?: AbortSignal): Pace {
  return { now: () => performance.now(), rest: giveWay, sliceMs: 8, progress, signal };
}

/** One part of a job (from `from` to `to` of the whole) cut into slices at a pace. */
class Slices {
  private start: number;
  constructor(
    private readonly pace: Pace,
    private readonly from: number,
    private readonly to: number,
  ) {
    this.start = pace.now();
  }
  /** Whether this slice is used up. */
  due(): boolean {
    return this.pace.now() - this.start >= this.pace.sliceMs;
  }
  /** Tells how far the part is (0 to 1), gives way, and stops there if the job was called off. */
  async rest(done: number): Promise<void> {
    this.pace.progress?.(this.from + (this.to - this.from) * done);
    await this.pace.rest();
    this.pace.signal?.throwIfAborted();
    this.start = this.pace.now();
  }
}

function runAtOnce<T>(work: Work<T>): T {
  for (;;) {
    const step = work.next();
    if (step.done) return step.value;
  }
}

/** Runs work at once without a pace, else in slices with rests between. */
async function run<T>(work: Work<T>, pace: Pace | undefined, from = 0, to = 1): Promise<T> {
  if (!pace) return runAtOnce(work);
  const slices = new Slices(pace, from, to);
  for (;;) {
    const step = work.next();
    if (step.done) return step.value;
    if (slices.due()) await slices.rest(step.value);
  }
}

/** Inflating takes the file this much at a time, so a pace can rest between. */
const PIECE = 64 << 10;

/** A file's bytes a piece at a time. */
function* piecesOf(bytes: Uint8Array<ArrayBuffer>): Iterable<Uint8Array<ArrayBuffer>> {
  for (let at = 0; at < bytes.byteLength; at += PIECE) yield bytes.subarray(at, at + PIECE);
}

/**
 * Bytes through a gzip stream, read back whole; past `limit` bytes out it stops as 'too-big'.
 * The input goes in a piece at a time, with rests between at a pace (what comes out is the
 * same however the input is cut).
 */
async function pipe(
  pieces: Iterable<Uint8Array<ArrayBuffer>>,
  stream: CompressionStream | DecompressionStream,
  limit: number,
  pace?: Pace,
  from = 0,
  to = 1,
  expected = 1,
): Promise<Uint8Array<ArrayBuffer>> {
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  const slices = pace && new Slices(pace, from, to);
  // Fed while it is read: the stream takes no more than its reader has made room for.
  void (async () => {
    try {
      let fed = 0;
      for (const piece of pieces) {
        await writer.write(piece);
        fed += piece.byteLength;
        if (slices?.due()) await slices.rest(Math.min(1, fed / expected));
      }
      await writer.close();
    } catch (err) {
      // Called off, refused, or read no further: the reader hears why, if it still listens.
      await writer.abort(err).catch(() => undefined);
    }
  })();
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

// Packed texts -------------------------------------------------------------------
//
// Nearly every text is a stream that repeats the one said two ticks before with a few numbers
// changed (the unit that walks, the timer, the age of each mine). A text is cut into its
// shape (everything but the numbers) and its numbers; a text whose shape was seen before is
// stored as edits to the numbers of the last text of that shape. Each edit says how many
// numbers it leaves alone and then how the next one is made:
//   "~"        the number carries on as it went: last + (last - the one before)
//   "+N", "-N" the last number's digits moved by N in their last place (same decimals)
//   ":TEXT"    the number as it is written
// Edits are joined with commas; a number that no edit reaches stays as it was. The writer
// uses an edit only when it gives back exactly the characters that were said, so a packed
// replay unpacks to the very texts the engine said.

/** A number as the engine writes one: a run of digits with an optional point and exponent. */
const NUMBER = /-?\d+(?:\.\d+)?(?:e-?\d+)?/g;
const WHOLE_NUMBER = /^-?\d+(?:\.\d+)?(?:e-?\d+)?$/;
const EDIT = /^(\d*)(?:(~)|([+-]\d{1,16})|:(.+))$/;

/** Every text of one shape: its pieces between the numbers, and the numbers of its last two texts. */
interface Shape {
  pieces: string[];
  last: string[];
  before: string[] | null;
  /** Characters of the last text of this shape. */
  chars: number;
}

/** Whole digits of a plain decimal and the count of them after the point; null when out of reach. */
function digitsOf(n: string): { digits: number; places: number } | null {
  const m = /^(-?)(\d+)(?:\.(\d+))?$/.exec(n);
  if (!m) return null;
  const digits = Number(m[1] + m[2] + (m[3] ?? ''));
  if (!Number.isSafeInteger(digits) || (m[1] === '-' && digits === 0)) return null;
  return { digits, places: m[3]?.length ?? 0 };
}

function writeDigits(digits: number, places: number): string {
  let s = String(Math.abs(digits));
  if (places > 0) {
    s = s.padStart(places + 1, '0');
    s = s.slice(0, s.length - places) + '.' + s.slice(s.length - places);
  }
  return digits < 0 ? '-' + s : s;
}

/** A double written as the engine writes it, or null where its form is not plain digits. */
function writeDouble(x: number): string | null {
  const a = Math.abs(x);
  if (!Number.isFinite(x) || Object.is(x, -0) || (a !== 0 && (a >= 1e16 || a < 1e-5))) return null;
  const s = String(x);
  if (s.includes('e')) return null;
  return Number.isInteger(x) ? s + '.0' : s;
}

/** The number that carries on from `before` through `last`, or null when there is none. */
function carryOn(last: string, before: string): string | null {
  const l = digitsOf(last);
  const b = digitsOf(before);
  if (l && b && l.places === b.places) {
    const next = 2 * l.digits - b.digits;
    return Number.isSafeInteger(next) ? writeDigits(next, l.places) : null;
  }
  return writeDouble(2 * Number(last) - Number(before));
}

/** Moves a number's digits in their last place, or null when that leaves safe whole numbers. */
function moveDigits(last: string, by: number): string | null {
  const l = digitsOf(last);
  if (!l || !Number.isSafeInteger(by)) return null;
  const next = l.digits + by;
  return Number.isSafeInteger(next) ? writeDigits(next, l.places) : null;
}

/** One number's edit against its last value: the shortest that gives it back exactly. */
function editFor(n: string, last: string, before: string | null): string {
  if (before !== null && carryOn(last, before) === n) return '~';
  const a = digitsOf(n);
  const l = digitsOf(last);
  if (a && l && a.places === l.places) {
    const by = a.digits - l.digits;
    if (moveDigits(last, by) === n) return by < 0 ? String(by) : '+' + by;
  }
  return ':' + n;
}

/** A packed text: whole (a new shape), or [shape, edits]. */
export type PackedText = string | [shape: number, edits: string];

/** The texts of a file of the current layout: tick gaps and packed texts. */
export interface PackedTexts {
  ticks: number[];
  texts: PackedText[];
}

/** Texts as tick gaps and packed texts, the form a file of the current layout holds. */
export function packTexts(texts: readonly TimedText[]): PackedTexts {
  return runAtOnce(packing(texts));
}

function* packing(texts: readonly TimedText[]): Work<PackedTexts> {
  const shapes = new Map<string, Shape & { index: number }>();
  const ticks: number[] = [];
  const packed: PackedText[] = [];
  let previous = 0;
  for (const [tick, text] of texts) {
    ticks.push(tick - previous);
    previous = tick;
    const pieces = text.split(NUMBER);
    const numbers = text.match(NUMBER) ?? [];
    const key = JSON.stringify(pieces);
    const shape = shapes.get(key);
    if (!shape) {
      shapes.set(key, { index: shapes.size, pieces, last: numbers, before: null, chars: text.length });
      packed.push(text);
      yield packed.length / texts.length;
      continue;
    }
    const edits: string[] = [];
    let skipped = 0;
    numbers.forEach((n, i) => {
      const last = shape.last[i];
      if (n === last) {
        skipped++;
        return;
      }
      edits.push((skipped || '') + editFor(n, last, shape.before?.[i] ?? null));
      skipped = 0;
    });
    shape.before = shape.last;
    shape.last = numbers;
    packed.push([shape.index, edits.join(',')]);
    yield packed.length / texts.length;
  }
  return { ticks, texts: packed };
}

/** Texts back from their packed form; throws 'damaged' or 'too-big' for what cannot be sound. */
export function unpackTexts(ticks: unknown, texts: unknown, maxTotalChars = MAX_TOTAL_CHARS): TimedText[] {
  return runAtOnce(unpacking(ticks, texts, maxTotalChars));
}

function* unpacking(ticks: unknown, texts: unknown, maxTotalChars: number): Work<TimedText[]> {
  if (!Array.isArray(ticks) || !Array.isArray(texts)) throw refuse('damaged');
  if (texts.length > MAX_TEXTS) throw refuse('too-big');
  if (ticks.length !== texts.length) throw refuse('damaged');
  // Refused from the sizes the file declares before any text is made, however few bytes ask.
  if (leastChars(texts) > maxTotalChars) throw refuse('too-big');
  const shapes: Shape[] = [];
  const out: TimedText[] = [];
  let tick = 0;
  let total = 0;
  for (let i = 0; i < texts.length; i++) {
    const gap: unknown = ticks[i];
    if (typeof gap !== 'number' || !Number.isInteger(gap) || gap < 0 || gap > MAX_TICK) throw refuse('damaged');
    tick += gap;
    if (tick > MAX_TICK) throw refuse('damaged');
    const item: unknown = texts[i];
    let text: string;
    if (typeof item === 'string') {
      if (item.length > MAX_TEXT_CHARS) throw refuse('damaged');
      shapes.push({ pieces: item.split(NUMBER), last: item.match(NUMBER) ?? [], before: null, chars: item.length });
      text = item;
    } else {
      if (!Array.isArray(item) || item.length !== 2) throw refuse('damaged');
      const [index, edits] = item as unknown[];
      if (typeof index !== 'number' || !Number.isInteger(index) || index < 0 || index >= shapes.length)
        throw refuse('damaged');
      if (typeof edits !== 'string') throw refuse('damaged');
      const shape = shapes[index];
      // Checked before the text is made: a tiny file may not ask for gigabytes of text.
      if (total + shape.chars + edits.length > maxTotalChars) throw refuse('too-big');
      const numbers = applyEdits(shape, edits);
      text = interleave(shape.pieces, numbers);
      if (text.length > MAX_TEXT_CHARS) throw refuse('damaged');
      shape.before = shape.last;
      shape.last = numbers;
      shape.chars = text.length;
    }
    total += text.length;
    if (total > maxTotalChars) throw refuse('too-big');
    out.push([tick, text]);
    yield out.length / texts.length;
  }
  return out;
}

/**
 * The fewest characters the packed texts can unpack to: a whole text as it stands, a text made
 * from a shape at least that shape's characters other than numbers and one for each number.
 * Items that are not sound count nothing here; unpacking refuses them.
 */
function leastChars(texts: readonly unknown[]): number {
  const least: number[] = [];
  let total = 0;
  for (const item of texts) {
    if (typeof item === 'string') {
      const numbers = item.match(NUMBER) ?? [];
      least.push(item.length - numbers.reduce((sum, n) => sum + n.length, 0) + numbers.length);
      total += item.length;
    } else if (Array.isArray(item) && typeof item[0] === 'number') {
      total += least[item[0]] ?? 0;
    }
  }
  return total;
}

/** The pieces with the numbers between them, as one flat string (not a chain of joined ones). */
function interleave(pieces: readonly string[], numbers: readonly string[]): string {
  const all = new Array<string>(pieces.length + numbers.length);
  for (let k = 0; k < numbers.length; k++) {
    all[2 * k] = pieces[k];
    all[2 * k + 1] = numbers[k];
  }
  all[all.length - 1] = pieces[pieces.length - 1];
  return all.join('');
}

function applyEdits(shape: Shape, edits: string): string[] {
  const numbers = shape.last.slice();
  if (edits === '') return numbers;
  let at = 0;
  for (const edit of edits.split(',')) {
    const m = EDIT.exec(edit);
    if (!m) throw refuse('damaged');
    at += m[1] ? Number(m[1]) : 0;
    if (at >= numbers.length) throw refuse('damaged');
    const last = shape.last[at];
    let n: string | null;
    if (m[2]) n = shape.before ? carryOn(last, shape.before[at]) : null;
    else if (m[3]) n = moveDigits(last, Number(m[3]));
    else n = WHOLE_NUMBER.test(m[4]) ? m[4] : null;
    if (n === null) throw refuse('damaged');
    numbers[at++] = n;
  }
  return numbers;
}

/**
 * The file's bytes: gzip over compact JSON. Without a pace the work runs at once; with one
 * it runs in slices (the bytes are the same either way).
 */
export async function encodeReplay(replay: Replay, pace?: Pace): Promise<Uint8Array<ArrayBuffer>> {
  // Packing is nearly all of the work; writing and compressing the packed texts a tenth of it.
  const packed = await run(packing(replay.texts), pace, 0, 0.9);
  const rough = packed.texts.length * 100;
  return pipe(fileText(replay, packed), new CompressionStream('gzip'), Infinity, pace, 0.9, 1, rough);
}

/** Packed texts go into the file's text this many at a time. */
const TEXTS_A_PIECE = 500;

/**
 * The file's compact JSON as UTF-8, a piece at a time: the very characters JSON.stringify
 * writes for the whole document, written a few hundred texts at a time.
 */
function* fileText({ config, departure }: Replay, { ticks, texts }: PackedTexts): Iterable<Uint8Array<ArrayBuffer>> {
  const utf8 = new TextEncoder();
  const head = JSON.stringify({ kind: KIND, version: REPLAY_FORMAT, engine: ENGINE_VERSION, config, departure, ticks });
  yield utf8.encode(head.slice(0, -1) + ',"texts":[');
  for (let i = 0; i < texts.length; i += TEXTS_A_PIECE) {
    const some = JSON.stringify(texts.slice(i, i + TEXTS_A_PIECE)).slice(1, -1);
    yield utf8.encode(i ? ',' + some : some);
  }
  yield utf8.encode(']}');
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export interface DecodeOptions {
  /** Reads in slices at this pace; without one, at once. */
  pace?: Pace;
  /** The bound on inflated text (tests give a smaller one). */
  maxJsonBytes?: number;
}

/** Reads a replay file, or throws a ReplayError whose message can be shown as it is. */
export async function decodeReplay(
  bytes: Uint8Array,
  { pace, maxJsonBytes = MAX_JSON_BYTES }: DecodeOptions = {},
): Promise<Replay> {
  if (bytes.byteLength > MAX_FILE_BYTES) throw refuse('too-big');
  if (bytes.byteLength < 2 || bytes[0] !== 0x1f || bytes[1] !== 0x8b) throw refuse('not-replay');
  let inflated: Uint8Array;
  try {
    const file = bytes as Uint8Array<ArrayBuffer>;
    inflated = await pipe(
      piecesOf(file),
      new DecompressionStream('gzip'),
      maxJsonBytes,
      pace,
      0,
      0.05,
      file.byteLength,
    );
  } catch (err) {
    if (err instanceof ReplayError || pace?.signal?.aborted) throw err;
    throw refuse('damaged');
  }
  pace?.progress?.(0.05);
  let doc: unknown;
  try {
    doc = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(inflated));
  } catch {
    throw refuse('damaged');
  }
  if (!isRecord(doc) || doc.kind !== KIND) throw refuse('not-replay');
  if ((doc.version !== REPLAY_FORMAT && doc.version !== WHOLE_TEXTS_FORMAT) || doc.engine !== ENGINE_VERSION) {
    const made = typeof doc.engine === 'number' ? ` (engine ${doc.engine})` : '';
    throw new ReplayError(
      'version',
      `This replay was saved by another version of the game${made} and cannot be played by this one.`,
    );
  }
  if (!isRecord(doc.config) || !Array.isArray(doc.config.teams) || !Array.isArray(doc.texts)) throw refuse('damaged');
  const departure = readDeparture(doc.departure, doc.config.teams.length);
  const reading =
    doc.version === REPLAY_FORMAT
      ? unpacking(doc.ticks, doc.texts, MAX_TOTAL_CHARS)
      : checkingWholeTexts(doc.texts as unknown[]);
  const replay: Replay = { config: withSafeColors(doc.config), texts: await run(reading, pace, 0.05, 1) };
  if (departure) replay.departure = departure;
  return replay;
}

/** A file's departure: none when it has none; teams of its match, or it is refused as damaged. */
function readDeparture(v: unknown, teams: number): Departure | null {
  if (v === undefined) return null;
  const team = (n: unknown, least: number): n is number =>
    Number.isInteger(n) && (n as number) >= least && (n as number) < teams;
  if (!isRecord(v) || !team(v.winner, -1) || !team(v.left, 0) || v.winner === v.left) throw refuse('damaged');
  return { winner: v.winner, left: v.left };
}

/** The texts of a file of the first layout, checked one by one and kept as they are. */
function* checkingWholeTexts(texts: unknown[]): Work<TimedText[]> {
  if (texts.length > MAX_TEXTS) throw refuse('too-big');
  let previous = 0;
  for (let i = 0; i < texts.length; i++) {
    const item = texts[i];
    if (!Array.isArray(item) || item.length !== 2) throw refuse('damaged');
    const [tick, text] = item as unknown[];
    // Ticks are whole, within a match's length, and never go back.
    if (typeof tick !== 'number' || !Number.isInteger(tick) || tick < previous || tick > MAX_TICK)
      throw refuse('damaged');
    if (typeof text !== 'string' || text.length > MAX_TEXT_CHARS) throw refuse('damaged');
    previous = tick;
    yield (i + 1) / texts.length;
  }
  return texts as TimedText[];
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

/**
 * How a recorded match ended: a team won, nobody did, every player left it, or the recording
 * stops before any end (a lost connection, a page that left the match first).
 */
export type MatchResult = { winner: number } | 'draw' | 'abandoned' | 'unfinished';

/**
 * The result the recording holds: its departure when players leaving ended the match, else the
 * last snapshot, which the engine says as the match ends with the state "over" and the winner
 * (-1 for a draw).
 */
export function matchResult(replay: Replay): MatchResult {
  const teams = Array.isArray(replay.config.teams) ? replay.config.teams.length : 0;
  const d = replay.departure;
  if (d) return d.winner >= 0 && d.winner < teams ? { winner: d.winner } : 'abandoned';
  for (let i = replay.texts.length - 1; i >= 0; i--) {
    const text = replay.texts[i][1];
    if (!isSnapshot(text)) continue;
    let s: unknown;
    try {
      s = (JSON.parse(text) as { s?: unknown }).s;
    } catch {
      return 'unfinished';
    }
    if (!isRecord(s) || s.state !== 'over') return 'unfinished';
    const w = s.winner;
    if (w === -1) return 'draw';
    return typeof w === 'number' && Number.isInteger(w) && w >= 0 && w < teams ? { winner: w } : 'unfinished';
  }
  return 'unfinished';
}

/** The name a saved replay gets: the date and time it was saved, in the player's clock. */
export function replayFileName(when: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return (
    `korvalle-replay-${when.getFullYear()}-${p(when.getMonth() + 1)}-${p(when.getDate())}` +
    `-${p(when.getHours())}${p(when.getMinutes())}${p(when.getSeconds())}.korvalle`
  );
}
