import { describe, expect, it } from 'vitest';
import { isSeatToken, keepTicket, newSeatToken, seatFor, ticketFor } from '../src/seats';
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

describe('seat tickets', () => {
  const TICKET = 'c0ffee'.repeat(10) + 'abcd';

  it('are kept per room, and found again', () => {
    const store = memoryStore();
    keepTicket('ABCD', { seat: 2, ticket: TICKET }, store);
    expect(ticketFor('ABCD', store)).toEqual({ seat: 2, ticket: TICKET });
    expect(ticketFor('WXYZ', store)).toBe(null);
  });

  it.each([
    ['not JSON', '{'],
    ['a short ticket', JSON.stringify({ seat: 1, ticket: 'ab' })],
    ['capitals', JSON.stringify({ seat: 1, ticket: TICKET.toUpperCase() })],
    ['a seat out of range', JSON.stringify({ seat: 4, ticket: TICKET })],
    ['a seat that is no number', JSON.stringify({ seat: '1', ticket: TICKET })],
  ])('a stored ticket that is %s is none', (_, kept) => {
    expect(ticketFor('QRST', memoryStore({ 'korvalle.ticket.QRST': kept }))).toBe(null);
  });

  it('a storage that refuses keeps the ticket for the visit', () => {
    keepTicket('LMNP', { seat: 1, ticket: TICKET }, refusingStore);
    expect(ticketFor('LMNP', refusingStore)).toEqual({ seat: 1, ticket: TICKET });
  });
});
