import { describe, expect, it } from 'vitest';
import {
  ENGINE_VERSION,
  MAX_FILE_BYTES,
  MAX_TEXTS,
  MAX_TICK,
  REPLAY_FORMAT,
  Recorder,
  decodeReplay,
  encodeReplay,
  matchResult,
  packTexts,
  unpackTexts,
  replayFileName,
  pagePace,
  turnMarks,
  viewerConfig,
  type Pace,
  type Replay,
} from '../src/replay';
import { withSafeColors } from '../src/matchSetup';

const CONFIG = { seed: 3, theme: 'reef', mines: 1, turnTime: 20, teams: [{ ctrl: 'human' }, { ctrl: 'cpu' }] };
const SNAP = '{"k":"T","s":{}}';
const STREAM = '{"e":[],"k":"s"}';
const EFFECT = '{"a":{"x":1},"f":"x","k":"fx"}';
const GOOD: Replay = {
  config: CONFIG,
  texts: [
    [0, SNAP],
    [2, STREAM],
    [3, EFFECT],
    [900, SNAP],
  ],
};

async function gzip(text: string): Promise<Uint8Array> {
  const b = await new Response(new Blob([text]).stream().pipeThrough(new CompressionStream('gzip'))).arrayBuffer();
  return new Uint8Array(b);
}

// A file of the first layout: every text whole, as [tick, text].
const doc = (over: Record<string, unknown>) =>
  JSON.stringify({
    kind: 'korvalle-replay',
    version: 1,
    engine: ENGINE_VERSION,
    config: CONFIG,
    texts: GOOD.texts,
    ...over,
  });

// A file of the current layout, from its packed columns.
const packedDoc = (ticks: unknown, texts: unknown) =>
  JSON.stringify({
    kind: 'korvalle-replay',
    version: REPLAY_FORMAT,
    engine: ENGINE_VERSION,
    config: CONFIG,
    ticks,
    texts,
  });

// Streams of one shape as a mirroring engine hears them: a unit falling, a timer running down,
// a mine ageing, and numbers that only their own characters can give back.
const STREAM_AT = (i: number) =>
  `{"e":[{"age":${200 + 2 * i},"id":17,"x":693.682125210762}],"k":"s","tm":${28.5 - (i * 2) / 60},` +
  `"u":[[${(800.2 + i * 0.3).toFixed(1)},${(276.5 + i * i * 0.1).toFixed(1)},400,${i % 2 ? '-1.0' : '1.0'},0.5,0,1]],` +
  `"v":[${i % 3 ? '-0.0' : '0.0'},1e16,1.5e-7,007,${9007199254740993 + i * 2},${i ? 'x' : ''}]}`;

/**
 * A pace on a clock that moves 1 ms each time it is read, so work rests after every few steps
 * however fast the machine is; it counts its rests and keeps every progress it is told.
 */
function countingPace(sliceMs = 4): Pace & { rests: number; told: number[] } {
  let clock = 0;
  const pace = {
    rests: 0,
    told: [] as number[],
    sliceMs,
    now: () => clock++,
    rest: async () => {
      pace.rests++;
    },
    progress: (done: number) => pace.told.push(done),
  };
  return pace;
}

/** Both ways of reading: at once, and in slices that rest at every step. */
const READS: [string, () => Pace | undefined][] = [
  ['at once', () => undefined],
  ['in slices', () => countingPace(0)],
];

/** A long recording: a snapshot a turn, a stream every second tick, an effect now and then. */
function longRecording(turns: number): Replay {
  const texts: [number, string][] = [];
  for (let turn = 0; turn < turns; turn++) {
    const t0 = turn * 300;
    texts.push([t0, `{"k":"T","s":{"turn":${turn},"hp":[${100 - turn},${90 - turn}]}}`]);
    for (let i = 0; i < 140; i++) texts.push([t0 + 2 * i + 1, STREAM_AT(i + turn)]);
    texts.push([t0 + 290, EFFECT]);
  }
  return { config: CONFIG, texts };
}

describe('replay files', () => {
  it('read back what was written', async () => {
    const bytes = await encodeReplay(GOOD);
    expect([bytes[0], bytes[1]]).toEqual([0x1f, 0x8b]);
    expect(await decodeReplay(bytes)).toEqual(GOOD);
  });

  it('keep how a match that players left ended: the recording, the saved file and its reading', async () => {
    const r = new Recorder(CONFIG);
    for (const [tick, text] of GOOD.texts) r.add(text, tick);
    expect(r.replay().departure).toBeUndefined();
    r.depart({ winner: 1, left: 0 });
    const replay = r.replay();
    expect(replay).toEqual({ ...GOOD, departure: { winner: 1, left: 0 } });
    for (const [, pace] of READS)
      expect(await decodeReplay(await encodeReplay(replay, pace()), { pace: pace() })).toEqual(replay);
    // Nobody stayed: the match was abandoned.
    const abandoned = { ...GOOD, departure: { winner: -1, left: 1 } };
    expect(await decodeReplay(await encodeReplay(abandoned))).toEqual(abandoned);
  });

  it('open a file of the first layout, every text whole', async () => {
    expect(await decodeReplay(await gzip(doc({})))).toEqual(GOOD);
  });

  it('pack texts of one shape as edits and unpack them to the very same characters', () => {
    const texts: [number, string][] = [[0, SNAP]];
    for (let i = 0; i < 40; i++)
      texts.push([2 * i + 1, STREAM_AT(i)], ...(i % 10 ? [] : [[2 * i + 1, EFFECT] as [number, string]]));
    texts.push([90, 'no numbers at all'], [90, 'NUL \u0000 1 and "T0" #5fb4ff'], [91, 'NUL \u0000 2 and "T1" #5fb4ff']);
    const packed = packTexts(texts);
    // One whole text per shape; every later stream is a short list of edits.
    expect(packed.texts.filter((t) => typeof t === 'string')).toHaveLength(6);
    const edits = packed.texts.filter((t): t is [number, string] => typeof t !== 'string').map((t) => t[1]);
    expect(edits.some((e) => e.includes('~'))).toBe(true);
    expect(edits.some((e) => /(^|,)\d*[+-]\d/.test(e))).toBe(true);
    expect(unpackTexts(packed.ticks, packed.texts)).toEqual(texts);
    expect(JSON.stringify(packed).length).toBeLessThan(JSON.stringify(texts).length / 2);
  });

  it.each<[string, unknown, unknown]>([
    ['a shape that was never given', [0, 1], ['{"n":1}', [1, '']]],
    ['a shape given later', [0, 1], [[1, ''], '{"n":1}']],
    ['an edit past the last number', [0, 1], ['{"n":1}', [0, '1+1']]],
    ['an absurd move of digits', [0, 1], ['{"n":1}', [0, '+99999999999999999']]],
    ['a move that leaves safe numbers', [0, 1], ['{"n":9007199254740990}', [0, '+9']]],
    ['a move of a number with an exponent', [0, 1], ['{"n":1e16}', [0, '+1']]],
    ['carrying on with nothing before', [0, 1], ['{"n":1}', [0, '~']]],
    ['a written number that is no number', [0, 1], ['{"n":1}', [0, ':"}']]],
    ['an edit of another form', [0, 1], ['{"n":1}', [0, '*2']]],
    ['edits that are no text', [0, 1], ['{"n":1}', [0, 12]]],
    ['a packed text of three', [0, 1], ['{"n":1}', [0, '', 1]]],
    ['a packed text that is an object', [0, 1], ['{"n":1}', { k: 'T' }]],
    ['a fractional shape', [0, 1], ['{"n":1}', [0.5, '']]],
    ['fewer ticks than texts', [0], ['{"n":1}', [0, '']]],
    ['no ticks', undefined, ['{"n":1}']],
    ['a tick that goes back', [5, -1], ['{"n":1}', [0, '']]],
    ['ticks that add up past any match', [MAX_TICK, 1], ['{"n":1}', [0, '']]],
    ['a text past the engine bound', [0], ['x'.repeat((1 << 20) + 1)]],
  ])('refuse a packed file with %s, read at once or in slices', async (_name, ticks, texts) => {
    const bytes = await gzip(packedDoc(ticks, texts));
    for (const [, pace] of READS)
      await expect(decodeReplay(bytes, { pace: pace() })).rejects.toMatchObject({
        problem: 'damaged',
        message: expect.stringMatching(/damaged/),
      });
  });

  it('refuse a small packed file that would unpack to far too much text', async () => {
    // 1 kB texts said again and again: a few bytes each in the file, far more once unpacked.
    const big = `{"n":1,"pad":"${'x'.repeat(1000)}"}`;
    const ticks = Array.from({ length: 20_000 }, () => 0);
    const texts = [big, ...Array.from({ length: ticks.length - 1 }, () => [0, ''])];
    expect(() => unpackTexts(ticks, texts, 1 << 20)).toThrow(expect.objectContaining({ problem: 'too-big' }));
    expect(unpackTexts(ticks, texts, 64 << 20)).toHaveLength(ticks.length);
  });

  it('refuse a small file that says one big shape again and again from its sizes, before unpacking', async () => {
    // A 600 kB shape of numbers, said 20,000 times: a few kB of file, 12 GB of text.
    const shape = `{"ch":[${'1,'.repeat(300_000)}1]}`;
    const ticks = Array.from({ length: 20_000 }, () => 0);
    const texts = [shape, ...Array.from({ length: ticks.length - 1 }, () => [0, ''])];
    const file = await gzip(packedDoc(ticks, texts));
    expect(file.byteLength).toBeLessThan(64 << 10);
    const reading = countingPace();
    await expect(decodeReplay(file, { pace: reading })).rejects.toMatchObject({ problem: 'too-big' });
    // Refused once the file was read, before a single text was made from it.
    expect(reading.told.every((done) => done <= 0.05)).toBe(true);
    // The bound is on what a file can least unpack to: the same shape said a few times is read.
    const few = [shape, [0, ''], [0, '']];
    expect(unpackTexts([0, 0, 0], few)).toHaveLength(3);
  }, 60_000);

  it.each<[string, () => Promise<Uint8Array>, string, RegExp]>([
    ['a picture', async () => new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]), 'not-replay', /not a Korvalle replay/],
    ['an empty file', async () => new Uint8Array(), 'not-replay', /not a Korvalle replay/],
    ['gzip of other JSON', () => gzip('{"hello":1}'), 'not-replay', /not a Korvalle replay/],
    ['truncated gzip', async () => (await encodeReplay(GOOD)).slice(0, 30), 'damaged', /damaged/],
    [
      'gzip with a flipped byte',
      async () => {
        const b = await encodeReplay(GOOD);
        b[b.length - 12] ^= 0xff;
        return b;
      },
      'damaged',
      /damaged/,
    ],
    ['gzip of broken JSON', () => gzip('{"kind":"korvalle-replay",'), 'damaged', /damaged/],
    [
      'a newer engine',
      () => gzip(doc({ engine: ENGINE_VERSION + 1 })),
      'version',
      /another version of the game \(engine 2\)/,
    ],
    ['a newer file layout', () => gzip(doc({ version: REPLAY_FORMAT + 1 })), 'version', /another version/],
    [
      'texts out of order',
      () =>
        gzip(
          doc({
            texts: [
              [5, SNAP],
              [4, STREAM],
            ],
          }),
        ),
      'damaged',
      /damaged/,
    ],
    ['a negative tick', () => gzip(doc({ texts: [[-1, SNAP]] })), 'damaged', /damaged/],
    ['an absurd tick', () => gzip(doc({ texts: [[MAX_TICK + 1, SNAP]] })), 'damaged', /damaged/],
    ['a fractional tick', () => gzip(doc({ texts: [[1.5, SNAP]] })), 'damaged', /damaged/],
    ['a text that is no string', () => gzip(doc({ texts: [[1, { k: 'T' }]] })), 'damaged', /damaged/],
    ['a row of three', () => gzip(doc({ texts: [[1, SNAP, 3]] })), 'damaged', /damaged/],
    ['no configuration', () => gzip(doc({ config: null })), 'damaged', /damaged/],
    ...[
      { winner: 2, left: 0 },
      { winner: 0, left: 0 },
      { winner: 0, left: -1 },
      { winner: 0.5, left: 1 },
      { winner: -2, left: 1 },
      { winner: 1 },
      [1, 0],
      'Guest Squad',
      null,
    ].map((departure): [string, () => Promise<Uint8Array>, string, RegExp] => [
      `a departure of ${JSON.stringify(departure)}`,
      () => gzip(doc({ departure })),
      'damaged',
      /damaged/,
    ]),
    [
      'too many texts',
      () => gzip(doc({ texts: Array.from({ length: MAX_TEXTS + 1 }, () => [0, '']) })),
      'too-big',
      /too big/,
    ],
    ['a file past the size bound', async () => new Uint8Array(MAX_FILE_BYTES + 1), 'too-big', /too big/],
  ])('refuse %s, read at once or in slices', async (_name, make, problem, message) => {
    const bytes = await make();
    for (const [, pace] of READS)
      await expect(decodeReplay(bytes, { pace: pace() })).rejects.toMatchObject({
        problem,
        message: expect.stringMatching(message),
      });
  });

  it('write and read a long replay in slices that rest, to the very bytes and texts of one run', async () => {
    const replay = longRecording(40);
    const atOnce = await encodeReplay(replay);
    // The file is the whole document stringified and compressed in one go, though written in pieces.
    const { ticks, texts } = packTexts(replay.texts);
    expect(atOnce).toEqual(await gzip(packedDoc(ticks, texts)));
    const writing = countingPace();
    const sliced = await encodeReplay(replay, writing);
    expect(sliced).toEqual(atOnce);
    // A rest every few texts, each told how far the work is, always further, never past the end.
    expect(writing.rests).toBeGreaterThan(replay.texts.length / 8);
    expect(writing.told).toHaveLength(writing.rests);
    expect(writing.told.every((d, i) => d > (writing.told[i - 1] ?? 0) && d <= 1)).toBe(true);
    // The packed texts are compressed a piece at a time too, with rests between.
    expect(writing.told.at(-1)).toBeGreaterThanOrEqual(0.9);

    const reading = countingPace();
    expect(await decodeReplay(sliced, { pace: reading })).toEqual(replay);
    expect(reading.rests).toBeGreaterThan(replay.texts.length / 8);
    expect(reading.told.every((d, i) => d > (reading.told[i - 1] ?? 0) && d <= 1)).toBe(true);
    // The same at the page's own pace, on the real clock and the browser's way of giving way.
    expect(await encodeReplay(replay, pagePace())).toEqual(atOnce);
    expect(await decodeReplay(atOnce, { pace: pagePace() })).toEqual(replay);
  });

  it('read a long file of the first layout in slices, as it was written', async () => {
    const replay = longRecording(10);
    const reading = countingPace();
    expect(await decodeReplay(await gzip(doc({ texts: replay.texts })), { pace: reading })).toEqual({
      config: CONFIG,
      texts: replay.texts,
    });
    expect(reading.rests).toBeGreaterThan(replay.texts.length / 8);
  });

  it.each<[string, (bytes: Uint8Array, pace: Pace) => Promise<unknown>]>([
    ['writing', (_bytes, pace) => encodeReplay(longRecording(20), pace)],
    ['reading', (bytes, pace) => decodeReplay(bytes, { pace })],
  ])('stop %s at the next rest once told to', async (_name, work) => {
    const bytes = await encodeReplay(longRecording(20));
    const stop = new AbortController();
    const pace = countingPace();
    pace.signal = stop.signal;
    const rest = pace.rest;
    pace.rest = async () => {
      await rest();
      if (pace.rests === 3) stop.abort();
    };
    await expect(work(bytes, pace)).rejects.toMatchObject({ name: 'AbortError' });
    expect(pace.rests).toBe(3);
  });

  it('refuse a gzip bomb before inflating all of it', async () => {
    // 40 MB of spaces compress to about 40 kB; reading stops at a bound of 8 MB.
    const bomb = new Blob([new Uint8Array(40 << 20).fill(0x20)]).stream().pipeThrough(new CompressionStream('gzip'));
    const bytes = new Uint8Array(await new Response(bomb).arrayBuffer());
    expect(bytes.byteLength).toBeLessThan(MAX_FILE_BYTES);
    await expect(decodeReplay(bytes, { maxJsonBytes: 8 << 20 })).rejects.toMatchObject({ problem: 'too-big' });
  });
});

describe('replay helpers', () => {
  it('mark each turn at its snapshot', () => {
    expect(turnMarks(GOOD.texts)).toEqual([
      { index: 0, tick: 0 },
      { index: 3, tick: 900 },
    ]);
  });

  it('show a replay with every team mirrored and nothing recorded again', () => {
    const v = viewerConfig({ ...CONFIG, record: true });
    expect(v.online).toBe(true);
    expect(v.record).toBe(false);
    expect((v.teams as { ctrl: string }[]).map((t) => t.ctrl)).toEqual(['remote', 'remote']);
    expect(CONFIG.teams[0].ctrl).toBe('human');
  });

  it('stop recording at the bound on texts', () => {
    const r = new Recorder(CONFIG);
    for (let i = 0; i < MAX_TEXTS + 5; i++) r.add('x', i);
    expect(r.replay().texts.length).toBe(MAX_TEXTS);
  });

  it('stop recording at the bound on characters, and stay stopped', () => {
    const r = new Recorder(CONFIG, 100);
    r.add('a'.repeat(40), 0);
    r.add('b'.repeat(40), 1);
    r.add('c', 2);
    expect(r.replay().texts).toEqual([[0, 'a'.repeat(40)]]);
  });

  it('name a file by the time it was saved', () => {
    expect(replayFileName(new Date(2026, 0, 2, 3, 4, 5))).toBe('korvalle-replay-2026-01-02-030405.korvalle');
  });
});

describe('team colours read from a file or a peer', () => {
  it.each<[unknown, string]>([
    ['#ff5fb0', '#ff5fb0'],
    ['#ABC', '#ABC'],
    ['#11223344', '#11223344'],
    [' rgb(255, 90, 60) ', 'rgb(255, 90, 60)'],
    ['rgba(10 20 30 / 50%)', 'rgba(10 20 30 / 50%)'],
    ['hsl(120deg, 50%, 40%)', 'hsl(120deg, 50%, 40%)'],
    ['RebeccaPurple', 'RebeccaPurple'],
    ['url(http://127.0.0.1:9/leak)', '#5fb4ff'],
    ['red; background-image: url(x)', '#5fb4ff'],
    ['rgb(1,2,3) url(x)', '#5fb4ff'],
    ['image-set("x.png" 1x)', '#5fb4ff'],
    ['var(--x)', '#5fb4ff'],
    ['expression(alert(1))', '#5fb4ff'],
    ['#12345', '#5fb4ff'],
    ['notacolour', '#5fb4ff'],
    [42, '#5fb4ff'],
    [{ toString: () => 'red' }, '#5fb4ff'],
  ])('%j is shown as %s', (given, shown) => {
    const cfg = withSafeColors({
      teams: [
        { color: '#fff', hue: 0 },
        { color: given, hue: 'x' },
      ],
    });
    expect(cfg.teams[1]).toEqual({ color: shown, hue: 240 });
    expect(cfg.teams[0]).toEqual({ color: '#fff', hue: 0 });
  });

  it('a replay file whose team colour is not a colour opens with the palette colour', async () => {
    const texts = [[0, '{"k":"T"}']];
    const config = { ...CONFIG, teams: [{ ...CONFIG.teams[0], color: 'url(http://127.0.0.1:9/x)' }, CONFIG.teams[1]] };
    const file = await gzip(
      JSON.stringify({ kind: 'korvalle-replay', version: 1, engine: ENGINE_VERSION, config, texts }),
    );
    const replay = await decodeReplay(file);
    expect((replay.config.teams as { color: string }[])[0].color).toBe('#ff5fb0');
  });
});

describe('the result a recording holds', () => {
  // The engine's snapshot as a turn begins, and the one it says as the match ends.
  const turn = (n: number) => `{"k":"T","s":{"cur":${n % 2},"state":"turn","winner":-1}}`;
  const over = (winner: number) => `{"k":"T","s":{"cur":1,"state":"over","winner":${winner}}}`;
  const played = (...last: string[]): Replay => ({
    config: CONFIG,
    texts: [turn(0), STREAM, turn(1), ...last].map((text, i): [number, string] => [i * 10, text]),
  });

  it.each([
    ['the last snapshot ends the match with a winner', played(over(1), EFFECT, STREAM), { winner: 1 }],
    ['the first team wins', played(over(0)), { winner: 0 }],
    ['a draw: the last snapshot ends it without a winner', played(over(-1), EFFECT), 'draw'],
    ['a match that stops while a turn is under way', played(STREAM, EFFECT), 'unfinished'],
    ['no snapshot at all', { config: CONFIG, texts: [[0, STREAM]] }, 'unfinished'],
    ['nothing recorded', { config: CONFIG, texts: [] }, 'unfinished'],
    ['a winner that is no team of the match', played(over(2)), 'unfinished'],
    ['a snapshot that is not sound', played('{"k":"T","s":'), 'unfinished'],
  ] as [string, Replay, unknown][])('%s', (_what, replay, result) => {
    expect(matchResult(replay)).toEqual(result);
  });

  it('players who left decide it, whatever the snapshots say', () => {
    expect(matchResult({ ...played(STREAM), departure: { winner: 0, left: 1 } })).toEqual({ winner: 0 });
    expect(matchResult({ ...played(over(0)), departure: { winner: -1, left: 1 } })).toBe('abandoned');
  });
});
