import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { typeLine } from '../src/screens/dialog';

// A line of 10 characters types out in 220 ms.
const TEXT = 'Ten chars!';

function voiceClip() {
  let end!: (played: boolean) => void;
  const promise = new Promise<boolean>((r) => (end = r));
  return { promise, end };
}

async function run(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
}

describe('a dialogue line', () => {
  let shown: string[];
  let finished: boolean;
  const view = { showText: (t: string) => void shown.push(t) };
  const watch = (done: Promise<void>) => void done.then(() => (finished = true));

  beforeEach(() => {
    vi.useFakeTimers();
    shown = [];
    finished = false;
  });
  afterEach(() => vi.useRealTimers());

  it('types one character every 22 ms', async () => {
    const line = typeLine(TEXT, view, undefined);
    watch(line.done);
    await run(22 * 3);
    expect(shown).toEqual(['', 'T', 'Te', 'Ten']);
    await run(22 * 7);
    expect(shown.at(-1)).toBe(TEXT);
    await run(22 * 5);
    expect(shown).toHaveLength(11);
  });

  it('a clip ending after the text is complete finishes the line 50 + 900 ms later', async () => {
    const clip = voiceClip();
    watch(typeLine(TEXT, view, clip.promise).done);
    await run(1000);
    clip.end(true);
    await run(50 + 899);
    expect(finished).toBe(false);
    await run(1);
    expect(finished).toBe(true);
  });

  it('a clip ending while the text is still typing leaves the line waiting for the player', async () => {
    const clip = voiceClip();
    const line = typeLine(TEXT, view, clip.promise);
    watch(line.done);
    await run(100);
    clip.end(true);
    await run(10_000);
    expect(finished).toBe(false);
    expect(shown.at(-1)).toBe(TEXT);
    line.finish();
    await run(0);
    expect(finished).toBe(true);
  });

  it.each([
    ['a clip that could not play', () => Promise.resolve(false)],
    ['no clip at all', () => undefined],
  ])('%s leaves the line waiting', async (_, clip) => {
    const line = typeLine(TEXT, view, clip());
    watch(line.done);
    await run(10_000);
    expect(finished).toBe(false);
  });

  it('finishing early shows the whole text at once and stops typing; finishing twice is once', async () => {
    const clip = voiceClip();
    const line = typeLine(TEXT, view, clip.promise);
    watch(line.done);
    await run(44);
    line.finish();
    line.finish();
    await run(0);
    expect(finished).toBe(true);
    expect(shown).toEqual(['', 'T', 'Te', TEXT]);
    clip.end(true);
    await run(5000);
    expect(shown).toHaveLength(4);
  });
});
