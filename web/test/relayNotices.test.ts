// The page tells the relay's own notices from players' texts by their kind; the relay's list of
// them lives in its source. The two must name the same kinds in the same order.
import { describe, expect, it } from 'vitest';
import header from '../../relay/src/notices.hpp?raw';
import { RELAY_NOTICES } from '../src/online/protocol';

/** The quoted kinds of the relay's list, in its order. */
function relayList(source: string): string[] {
  const list = /kRelayNotices\s*\{([^}]*)\}/.exec(source);
  if (!list) throw new Error('the relay has no kRelayNotices list');
  return [...list[1].matchAll(/"([^"\\]*)"/g)].map((m) => m[1]);
}

describe("the relay's notice kinds", () => {
  it('are the ones the page reads as the relay’s own', () => {
    const relay = relayList(header);
    expect(relay.length).toBeGreaterThan(0);
    expect([...RELAY_NOTICES]).toEqual(relay);
  });

  it('are read from the list alone', () => {
    // A kind named elsewhere in the header (a comment, another constant) is not part of the list.
    const source =
      '// "bye"\ninline constexpr std::array<std::string_view, 2> kRelayNotices{"joined", "full"};\nx = "left";';
    expect(relayList(source)).toEqual(['joined', 'full']);
    expect(() => relayList('nothing here')).toThrow(/no kRelayNotices/);
  });
});
