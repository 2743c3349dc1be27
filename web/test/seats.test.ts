import { describe, expect, it } from 'vitest';
import { isSeatToken, newSeatToken, seatFor } from '../src/seats';
import { memoryStore, refusingStore } from './memoryStore';

describe('seat tokens', () => {
  it('are 128 random bits as 32 lowercase hexadecimal characters', () => {
    expect(newSeatToken((b) => b.fill(0xab))).toBe('ab'.repeat(16));
    const seen = new Set<string>();
    for (let i = 0; i < 50; i++) {
      const t = newSeatToken();
      expect(isSeatToken(t)).toBe(true);
      seen.add(t);
    }
    expect(seen.size).toBe(50);
  });

  it('one per room code, kept in storage and found again', () => {
    const store = memoryStore();
    const abcd = seatFor('ABCD', store);
    expect(seatFor('ABCD', store)).toBe(abcd);
    expect(seatFor('WXYZ', store)).not.toBe(abcd);
    expect(store.data.get('korvalle.seat.ABCD')).toBe(abcd);
  });

  it.each(['', 'ABCDEF0123456789ABCDEF0123456789', 'short', '0123456789abcdef0123456789abcdeg'])(
    'a stored %j is no token and is replaced',
    (kept) => {
      const store = memoryStore({ 'korvalle.seat.QRST': kept });
      const t = seatFor('QRST', store);
      expect(isSeatToken(t)).toBe(true);
      expect(store.data.get('korvalle.seat.QRST')).toBe(t);
    },
  );

  it('without storage, or with storage that refuses, the token holds for the visit', () => {
    const t = seatFor('HJKL', refusingStore);
    expect(isSeatToken(t)).toBe(true);
    expect(seatFor('HJKL', refusingStore)).toBe(t);
    expect(seatFor('HJKL', null)).toBe(t);
  });
});
