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
  replayFileName,
  turnMarks,
  viewerConfig,
  type Replay,
} from '../src/replay';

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

const doc = (over: Record<string, unknown>) =>
  JSON.stringify({
    kind: 'korvalle-replay',
    version: REPLAY_FORMAT,
    engine: ENGINE_VERSION,
    config: CONFIG,
    texts: GOOD.texts,
    ...over,
  });

describe('replay files', () => {
  it('read back what was written', async () => {
    const bytes = await encodeReplay(GOOD);
    expect([bytes[0], bytes[1]]).toEqual([0x1f, 0x8b]);
    expect(await decodeReplay(bytes)).toEqual(GOOD);
  });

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
    [
      'too many texts',
      () => gzip(doc({ texts: Array.from({ length: MAX_TEXTS + 1 }, () => [0, '']) })),
      'too-big',
      /too big/,
    ],
    ['a file past the size bound', async () => new Uint8Array(MAX_FILE_BYTES + 1), 'too-big', /too big/],
  ])('refuse %s', async (_name, make, problem, message) => {
    const bytes = await make();
    await expect(decodeReplay(bytes)).rejects.toMatchObject({ problem, message: expect.stringMatching(message) });
  });

  it('refuse a gzip bomb before inflating all of it', async () => {
    // 40 MB of spaces compress to about 40 kB; reading stops at a bound of 8 MB.
    const bomb = new Blob([new Uint8Array(40 << 20).fill(0x20)]).stream().pipeThrough(new CompressionStream('gzip'));
    const bytes = new Uint8Array(await new Response(bomb).arrayBuffer());
    expect(bytes.byteLength).toBeLessThan(MAX_FILE_BYTES);
    await expect(decodeReplay(bytes, 8 << 20)).rejects.toMatchObject({ problem: 'too-big' });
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
