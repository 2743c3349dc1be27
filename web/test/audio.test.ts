import { describe, expect, it } from 'vitest';
import { decodableKeys, readMuted, RECIPES, voiceAllowed, voiceCandidates, type Synth } from '../src/audio';
import type { Manifest } from '../src/assets';

const m: Manifest = Object.fromEntries(
  ['sq_hurt_0', 'sq_hurt_1', 'sq_hurt_2', 'sq_hurtful', 'an_n1', 'an_n10', 'music_title', 'music_victory', 'squid'].map(
    (k) => [k, { file: k + (k === 'squid' ? '.webp' : '.mp3') }],
  ),
);

describe('voice choice', () => {
  it.each([
    ['sq_hurt', ['sq_hurt_0', 'sq_hurt_1', 'sq_hurt_2']],
    ['an_n1', ['an_n1']],
    ['sq_hurt_1', ['sq_hurt_1']],
    ['lb_hurt', []],
    ['sq', ['sq_hurt_0', 'sq_hurt_1', 'sq_hurt_2', 'sq_hurtful']],
    ['squid_', []],
  ])('%s picks among %j', (name, keys) => {
    expect(voiceCandidates(name, m)).toEqual(keys);
  });

  it.each([
    [1000, 0, false, true],
    [699, 0, false, false],
    [700, 0, false, true],
    [500, 0, true, true],
    [10, -Infinity, false, true],
  ])('at %i ms after a voice at %i (forced %s) plays: %s', (now, last, force, ok) => {
    expect(voiceAllowed(now, last, force)).toBe(ok);
  });

  it('decodes every sound clip except music', () => {
    expect(decodableKeys(m)).toEqual(['sq_hurt_0', 'sq_hurt_1', 'sq_hurt_2', 'sq_hurtful', 'an_n1', 'an_n10']);
  });
});

describe('mute setting', () => {
  it.each([
    ['1', true],
    ['0', false],
    [null, false],
    ['true', false],
    ['', false],
  ])('stored %j means muted %s', (v, muted) => {
    expect(readMuted(v)).toBe(muted);
  });
});

describe('effect recipes', () => {
  type Call = [string, ...unknown[]];
  function record(name: string, i = 1, rand = () => 0.5): Call[] {
    const calls: Call[] = [];
    const s: Synth = {
      tone: (...a) => void calls.push(['tone', ...a]),
      noise: (...a) => void calls.push(['noise', ...a]),
    };
    RECIPES[name](s, 10, i, rand);
    return calls;
  }

  it('knows exactly the fifteen effects', () => {
    expect(Object.keys(RECIPES).sort()).toEqual(
      [
        'beep',
        'boom',
        'bounce',
        'charge',
        'drop',
        'fire',
        'harpoon',
        'jump',
        'pickup',
        'select',
        'slap',
        'splash',
        'teleport',
        'throw',
        'tick',
      ].sort(),
    );
  });

  it('boom scales its rumble with intensity and adds six sparkles', () => {
    const calls = record('boom', 2);
    expect(calls[0]).toEqual(['noise', 10, 0.5 + 1.2, 'lowpass', 2500, 60, 0.9 * 1.4]);
    expect(calls[1]).toEqual(['tone', 10, 0.6, 'sine', 120, 30, 0.8]);
    expect(calls[2]).toEqual(['noise', 10.05, 0.9, 'bandpass', 900, 200, 0.2, 3]);
    const sparkles = calls.slice(3);
    expect(sparkles).toHaveLength(6);
    sparkles.forEach((c, k) => {
      expect(c[1]).toBeCloseTo(10.15 + 0.07 * k, 10);
      expect(c.slice(2)).toEqual([0.08, 'sine', 550, 1100, 0.06]);
    });
    expect(record('boom', 0.5)[0][6]).toBeCloseTo(0.45, 10);
  });

  it.each([
    [
      'fire',
      [
        ['noise', 10, 0.35, 'bandpass', 400, 2500, 0.5, 2],
        ['tone', 10, 0.2, 'triangle', 180, 90, 0.3],
      ],
    ],
    ['throw', [['noise', 10, 0.25, 'bandpass', 1500, 500, 0.3, 2]]],
    ['bounce', [['tone', 10, 0.08, 'sine', 300, 140, 0.25]]],
    ['jump', [['tone', 10, 0.15, 'sine', 250, 600, 0.2]]],
    ['beep', [['tone', 10, 0.08, 'square', 1200, 1200, 0.12]]],
    ['tick', [['tone', 10, 0.05, 'square', 900, 900, 0.08]]],
    ['select', [['tone', 10, 0.06, 'triangle', 660, 880, 0.15]]],
    ['drop', [['noise', 10, 0.6, 'lowpass', 1200, 100, 0.25]]],
    [
      'harpoon',
      [
        ['noise', 10, 0.15, 'highpass', 4000, 1500, 0.5],
        ['tone', 10, 0.25, 'sawtooth', 900, 120, 0.2],
      ],
    ],
    [
      'slap',
      [
        ['noise', 10, 0.12, 'lowpass', 3000, 400, 0.9],
        ['tone', 10, 0.1, 'square', 200, 80, 0.2],
      ],
    ],
    [
      'teleport',
      [
        ['tone', 10, 0.5, 'sine', 200, 1600, 0.25],
        ['tone', 10.05, 0.5, 'triangle', 300, 2400, 0.12],
      ],
    ],
  ])('%s', (name, calls) => {
    expect(record(name)).toEqual(calls);
  });

  it('charge rises with the power and pickup climbs a chord', () => {
    expect(record('charge', 0.5)).toEqual([['tone', 10, 0.04, 'triangle', 650, 650, 0.05]]);
    const chord = record('pickup');
    expect(chord.map((c) => c[4])).toEqual([523, 659, 784, 1046]);
    chord.forEach((c, k) => expect(c[1]).toBeCloseTo(10 + 0.07 * k, 10));
  });

  it('splash bubbles eight times over its hiss', () => {
    const calls = record('splash', 1, () => 0);
    expect(calls[0]).toEqual(['noise', 10, 0.8, 'highpass', 3000, 800, 0.5]);
    expect(calls.slice(1).map((c) => c.slice(2))).toEqual(Array(8).fill([0.1, 'sine', 400, 1200, 0.07]));
  });
});
