// A room's chat on the page: the length a line may have, the log and muting, what is taken from
// the wire and what is refused, who may chat, the relay's refusals, and that no chat text ever
// reaches an engine, the resend counts or a match's record.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CHAT_MAX_CHARS,
  CHAT_WORDS,
  ChatLog,
  chatProblem,
  codePoints,
  EMOTES,
  QUICK_PHRASES,
  REFUSED_WORDS,
  RULE_WORDS,
  seatSpeaker,
  watcherSpeaker,
} from '../src/online/chat';
import { chatOf, currentChat, sendChat, setMuted, setWatchersChat, useChatView } from '../src/online/chatRoom';
import { onlineConfig } from '../src/online/lobby';
import { readMessage } from '../src/online/protocol';
import { currentRoom } from '../src/online/session';
import { SQUID_NAMES, type MatchConfig } from '../src/matchSetup';
import { closeRelay, connectRoom, useLobbyPage, watchRoom } from '../src/screens/online';
import { state, type OnlineSetup } from '../src/state';
import { tagText } from '../src/watch';
import { fakePage, type RoomSocket } from './fakeLobbyPage';

const text = (m: object) => JSON.stringify(m);
const settle = () => new Promise((r) => setTimeout(r, 0));

/** A line of n characters, each a code point of its own; emoji take two UTF-16 units each. */
const letters = (n: number) => 'a'.repeat(n);
const emoji = (n: number) => '🦑'.repeat(n);

describe('how long a line may be', () => {
  it('counts code points, as the relay does: an emoji is one', () => {
    expect(codePoints('')).toBe(0);
    expect(codePoints('Nice shot!')).toBe(10);
    expect(codePoints(emoji(3))).toBe(3);
    expect(emoji(3).length).toBe(6);
  });

  it.each([
    ['200 letters', letters(CHAT_MAX_CHARS), null],
    ['200 emoji (400 UTF-16 units)', emoji(CHAT_MAX_CHARS), null],
    ['201 letters', letters(CHAT_MAX_CHARS + 1), 'Too long: 201 characters, at most 200. Not sent.'],
    ['201 emoji', emoji(CHAT_MAX_CHARS + 1), 'Too long: 201 characters, at most 200. Not sent.'],
    ['nothing', '', CHAT_WORDS.empty],
    ['spaces only', '   ', CHAT_WORDS.empty],
  ])('%s: %j', (_, line, problem) => {
    expect(chatProblem(line)).toBe(problem);
  });

  it('an emote alone is something to say; with a line too long it is still too long', () => {
    expect(chatProblem('', 'wave')).toBe(null);
    expect(chatProblem(letters(201), 'wave')).toBe(CHAT_WORDS.tooLong(201));
  });

  it('the quick phrases and emote names are ones the relay takes', () => {
    expect(QUICK_PHRASES).toEqual(expect.arrayContaining(['Nice shot!', 'Oops', 'Good game', 'Your move']));
    for (const phrase of QUICK_PHRASES) expect(chatProblem(phrase)).toBe(null);
    for (const name of Object.keys(EMOTES)) expect(name).toMatch(/^[a-z]{1,16}$/);
  });
});

describe('the log', () => {
  const guest = { who: seatSpeaker(1), name: 'Guest Squad', color: '#5fb4ff', emote: null };

  it('keeps its newest lines, each numbered and timed', () => {
    let now = 1000;
    const log = new ChatLog(3, () => now++);
    for (const t of ['one', 'two', 'three', 'four']) log.add({ ...guest, text: t });
    expect(log.lines.map((l) => [l.id, l.text, l.at])).toEqual([
      [2, 'two', 1001],
      [3, 'three', 1002],
      [4, 'four', 1003],
    ]);
  });

  it("hides a muted speaker's lines, past and to come, and shows them again when unmuted", () => {
    const log = new ChatLog();
    log.add({ ...guest, text: 'hi' });
    log.add({ who: seatSpeaker(2), name: 'Guest Squad 2', color: '#fff', emote: null, text: 'hello' });
    expect(log.mute(seatSpeaker(1))).toBe(true);
    log.add({ ...guest, text: 'still here' });
    expect(log.shown().map((l) => l.text)).toEqual(['hello']);
    expect(log.hears(seatSpeaker(1))).toBe(false);
    expect(log.mutedNames()).toEqual([{ who: 'seat:1', name: 'Guest Squad' }]);
    log.unmute(seatSpeaker(1));
    expect(log.shown().map((l) => l.text)).toEqual(['hi', 'hello', 'still here']);
  });

  it("cannot mute this page's own lines or the room's notes", () => {
    const log = new ChatLog();
    expect(log.mute('me')).toBe(false);
    expect(log.mute('room')).toBe(false);
    log.add({ who: 'me', name: 'Host Squad', color: '#ff5fb0', emote: null, text: 'mine' });
    log.note('a note');
    expect(log.shown().map((l) => l.text)).toEqual(['mine', 'a note']);
  });

  it("a refusal marks this page's latest line not yet refused, one after another", () => {
    const log = new ChatLog();
    const me = { who: 'me' as const, name: 'Host Squad', color: '#ff5fb0', emote: null };
    log.add({ ...me, text: 'one' });
    log.add({ ...guest, text: 'theirs' });
    log.add({ ...me, text: 'two' });
    log.add({ ...me, text: 'three' });
    expect(log.refuseLatest('too fast')?.text).toBe('three');
    expect(log.refuseLatest('too fast')?.text).toBe('two');
    expect(log.lines.map((l) => l.refused)).toEqual([null, null, 'too fast', 'too fast']);
    expect(log.refuseLatest('x')?.text).toBe('one');
    expect(log.refuseLatest('x')).toBe(null);
  });
});

describe('chat as it arrives', () => {
  it.each([
    ['words', { k: 'chat', text: 'Nice shot!' }, { text: 'Nice shot!', emote: null }],
    ['an emote alone', { k: 'chat', emote: 'wave' }, { text: '', emote: 'wave' }],
    ['words and an emote', { k: 'chat', text: 'gg', emote: 'cool' }, { text: 'gg', emote: 'cool' }],
    [
      'an emote this page does not know, with words',
      { k: 'chat', text: 'hey', emote: 'dance' },
      { text: 'hey', emote: null },
    ],
    ['200 emoji', { k: 'chat', text: emoji(200) }, { text: emoji(200), emote: null }],
  ])("a player's line of %s reads", (_, m, read) => {
    expect(readMessage(m, 1)).toEqual({ k: 'chat', watcher: null, ...read });
  });

  it.each([
    ['201 characters', { k: 'chat', text: letters(201) }],
    ['201 emoji', { k: 'chat', text: emoji(201) }],
    ['words that are a number', { k: 'chat', text: 5 }],
    ['blank words and no emote', { k: 'chat', text: '  ' }],
    ['nothing at all', { k: 'chat' }],
    ['an emote this page does not know, alone', { k: 'chat', emote: 'dance' }],
    ['an emote name that is no name', { k: 'chat', text: 'hi', emote: 'Wave!' }],
    ['an emote name too long', { k: 'chat', text: 'hi', emote: 'a'.repeat(17) }],
    ['another member', { k: 'chat', text: 'hi', seat: 0 }],
    ["a watcher's stamp written by a player", { k: 'chat', text: 'hi', watcher: 2 }],
  ])("a player's line of %s is refused, as chat", (_, m) => {
    expect(readMessage(m, 1)).toMatchObject({ k: 'unreadable', of: 'chat' });
  });

  it("a watcher's line comes with the relay's watcher stamp; without a good one it is nobody's", () => {
    expect(readMessage({ watcher: 3, k: 'chat', text: 'go host' }, undefined)).toEqual({
      k: 'chat',
      text: 'go host',
      emote: null,
      watcher: 3,
    });
    expect(readMessage({ watcher: 3, k: 'chat', text: letters(201) }, undefined)).toMatchObject({ k: 'unreadable' });
    for (const watcher of [0, -1, 1.5, '3', undefined])
      expect(readMessage({ watcher, k: 'chat', text: 'hi' }, undefined)).toBe(null);
  });

  it("the host's rule reads from a player; the relay's refusal only from the relay", () => {
    expect(readMessage({ k: 'chatrule', watchers: false }, 0)).toEqual({ k: 'chatrule', watchers: false });
    expect(readMessage({ k: 'chatrule', watchers: 'no' }, 0)).toMatchObject({ k: 'unreadable', of: 'chatrule' });
    expect(readMessage({ k: 'chatrule', watchers: true }, undefined)).toBe(null);
    expect(readMessage({ k: 'chatrefused', why: 'rate' }, undefined)).toEqual({ k: 'chatrefused', why: 'rate' });
    expect(readMessage({ k: 'chatrefused', why: 'bored' }, undefined)).toEqual({ k: 'chatrefused', why: null });
    expect(readMessage({ k: 'chatrefused', why: 'rate' }, 1)).toBe(null);
  });
});

// In a room ------------------------------------------------------------------------------------

const SETUP: OnlineSetup = {
  seed: 9,
  theme: 'vent',
  map: { style: 'classic', rough: 0.5, caves: 0.5, platforms: 0.35, water: 0, strokes: [] },
  budget: 0,
  placement: false,
};
const matchOf2 = (): MatchConfig => onlineConfig(SETUP, [{ size: 4 }, { size: 4 }], SQUID_NAMES);

let p: ReturnType<typeof fakePage>;
let changes: number;
let emotes: [number, string][];
beforeEach(() => {
  p = fakePage();
  useLobbyPage(p.page);
  state.relay = null;
  changes = 0;
  emotes = [];
  useChatView({ changed: () => changes++, emote: (seat, glyph) => emotes.push([seat, glyph]) });
});
afterEach(() => {
  closeRelay();
  useLobbyPage();
  useChatView({ changed: () => {}, emote: () => {} });
  vi.useRealTimers();
});

/** A host whose room a guest has just entered (the host's armory is still open). */
function hostMet(): RoomSocket {
  connectRoom('ABCD', true);
  const s = p.socket as RoomSocket;
  s.open();
  s.receive(text({ k: 'joined', n: 1 }));
  s.receive(text({ k: 'peer' }));
  return s;
}

/** A guest in a battle of two that has begun. */
function guestInBattle(): RoomSocket {
  connectRoom('WXYZ', false);
  const s = p.socket as RoomSocket;
  s.open();
  s.receive(text({ k: 'joined', n: 2, seat: 1, seats: 2 }));
  s.receive(text({ k: 'start', cfg: matchOf2() }));
  return s;
}

/** A watcher following a battle from its start. */
function watcherInBattle(): RoomSocket {
  watchRoom('ABCD');
  const s = p.socket as RoomSocket;
  s.open();
  s.receive(text({ k: 'watching', n: 1, w: 1 }));
  s.receive(text({ k: 'start', cfg: matchOf2() }));
  return s;
}

const chatLines = () =>
  currentChat()!
    .shown()
    .map((l) => [l.name, l.text, l.emote]);

describe('chat never reaches an engine or a record', () => {
  it("in the lobby a player's line is chat, where any other kind would be the engine's", () => {
    const s = hostMet();
    const before = [...p.net];
    s.receive(text({ k: 'chat', text: 'hello host' }));
    s.receive(text({ k: 'chat', text: letters(201) }));
    s.receive(text({ k: 'chatrule', watchers: 'no' }));
    expect(chatLines()).toEqual([['Guest Squad', 'hello host', null]]);
    expect(p.net).toEqual(before);
    // The same room hands an engine's text on: the test above would see a chat text go there.
    s.receive(text({ k: 'hello' }));
    expect(p.net).toEqual([...before, text({ k: 'hello' })]);
  });

  it('in battle lines come and go without touching the engine, the resend counts or the log of texts', () => {
    const s = guestInBattle();
    const host = (n: number) => tagText(text({ k: 's', n }), 0, n);
    s.receive(host(0));
    const before = { got: [...state.resume!.got], log: [...state.resume!.log], sent: [...state.resume!.sent] };
    s.receive(text({ k: 'chat', text: 'Your move', emote: 'wave' }));
    s.receive(text({ k: 'chat', text: 'x'.repeat(300) }));
    expect(sendChat('Good game')).toBe(null);
    expect(sendChat('', 'cool')).toBe(null);
    expect({ got: state.resume!.got, log: state.resume!.log, sent: state.resume!.sent }).toEqual(before);
    expect(p.net).toEqual([text({ k: 's', n: 0 })]);
    // What went out is plain chat, without a seat and number as an engine's text carries.
    expect(s.sent.slice(-2)).toEqual([text({ k: 'chat', text: 'Good game' }), text({ k: 'chat', emote: 'cool' })]);
    expect(chatLines()).toEqual([
      ['Host Squad', 'Your move', 'wave'],
      ['Guest Squad', 'Good game', null],
      ['Guest Squad', '', 'cool'],
    ]);
    // The engine's next text still counts as the next.
    s.receive(host(1));
    expect(state.resume!.got).toEqual([2, 0]);
    expect(p.net).toEqual([text({ k: 's', n: 0 }), text({ k: 's', n: 1 })]);
  });

  it("on a watcher's page players' and watchers' lines show; none reaches the watched engine", () => {
    const s = watcherInBattle();
    s.receive(text({ k: 'chat', text: 'from the host' }));
    s.unstamped(text({ watcher: 4, k: 'chat', text: 'go squids' }));
    s.receive(tagText(text({ k: 's', n: 7 }), 0, 0));
    expect(chatLines()).toEqual([
      ['Host Squad', 'from the host', null],
      ['Watcher 4', 'go squids', null],
    ]);
    expect(p.net).toEqual([text({ k: 's', n: 7 })]);
  });
});

describe('who hears whom', () => {
  it("a player's page takes no watcher's line, nor one stamped with its own seat", () => {
    const s = guestInBattle();
    s.unstamped(text({ watcher: 2, k: 'chat', text: 'psst' }));
    s.forged(text({ k: 'chat', text: 'me?' }), 1);
    expect(chatLines()).toEqual([]);
    expect(p.net).toEqual([]);
  });

  it("an emote shows by its sender's team; a muted player's lines and emotes do not show", () => {
    const s = guestInBattle();
    s.receive(text({ k: 'chat', emote: 'laugh' }));
    expect(emotes).toEqual([[0, EMOTES.laugh]]);
    setMuted(seatSpeaker(0), true);
    s.receive(text({ k: 'chat', text: 'can you hear me', emote: 'sad' }));
    expect(emotes).toEqual([[0, EMOTES.laugh]]);
    expect(chatLines()).toEqual([]);
    expect(currentChat()!.lines.map((l) => l.text)).toEqual(['', 'can you hear me']);
    setMuted(seatSpeaker(0), false);
    expect(chatLines()).toEqual([
      ['Host Squad', '', 'laugh'],
      ['Host Squad', 'can you hear me', 'sad'],
    ]);
  });

  it("this page's own emote shows by its own team, a watcher's by no team", () => {
    guestInBattle();
    sendChat('', 'wow');
    expect(emotes).toEqual([[1, EMOTES.wow]]);
    const w = watcherInBattle();
    w.unstamped(text({ watcher: 2, k: 'chat', emote: 'wave' }));
    sendChat('', 'wave');
    expect(emotes).toEqual([[1, EMOTES.wow]]);
    expect(chatLines()).toEqual([
      ['Watcher 2', '', 'wave'],
      ['You', '', 'wave'],
    ]);
  });

  it('each room has its own log: a new room starts empty', () => {
    const s = guestInBattle();
    s.receive(text({ k: 'chat', text: 'first room' }));
    const first = currentRoom()!;
    hostMet();
    expect(chatLines()).toEqual([]);
    expect(chatOf(first).lines).toHaveLength(1);
  });
});

describe('saying a line', () => {
  it('goes out trimmed and shows at once; a line too long, or nothing, is not sent', () => {
    const s = hostMet();
    const before = s.sent.length;
    expect(sendChat(letters(201))).toBe(CHAT_WORDS.tooLong(201));
    expect(sendChat('   ')).toBe(CHAT_WORDS.empty);
    expect(s.sent.length).toBe(before);
    expect(sendChat(`  ${letters(200)}  `)).toBe(null);
    expect(s.messages().at(-1)).toEqual({ k: 'chat', text: letters(200) });
    expect(chatLines()).toEqual([['Host Squad', letters(200), null]]);
    expect(changes).toBeGreaterThan(0);
  });

  it('an emote this page does not know is left out; alone it is nothing to send', () => {
    const s = hostMet();
    expect(sendChat('hi', 'dance')).toBe(null);
    expect(s.messages().at(-1)).toEqual({ k: 'chat', text: 'hi' });
    expect(sendChat('', 'dance')).toBe(CHAT_WORDS.empty);
  });

  it('needs a room and an open link', () => {
    expect(sendChat('anyone?')).toBe(CHAT_WORDS.noRoom);
    connectRoom('ABCD', true);
    expect(sendChat('anyone?')).toBe(CHAT_WORDS.offline);
    expect(p.socket.sent).toEqual([]);
    expect(chatLines()).toEqual([]);
  });

  it("the relay's refusal marks the line and says why", () => {
    const s = hostMet();
    sendChat('one');
    sendChat('two');
    s.receive(text({ k: 'chatrefused', why: 'rate' }));
    const log = currentChat()!;
    expect(log.lines.map((l) => [l.text, l.refused])).toEqual([
      ['one', null],
      ['two', REFUSED_WORDS.rate],
      [REFUSED_WORDS.rate, null],
    ]);
    expect(log.lines[2].who).toBe('room');
  });
});

describe("watchers' chat, as the host rules", () => {
  it('the host turns it off and on; the relay keeps the rule and a watcher who comes later hears it', () => {
    const s = hostMet();
    setWatchersChat(false);
    expect(s.messages().at(-1)).toEqual({ k: 'chatrule', watchers: false });
    expect(chatLines()).toEqual([['', RULE_WORDS.off, null]]);
    const sent = s.sent.length;
    s.receive(text({ k: 'watchers', w: 1 }));
    expect(s.sent.slice(sent)).toEqual([text({ k: 'chatrule', watchers: false })]);
    setWatchersChat(true);
    expect(s.messages().at(-1)).toEqual({ k: 'chatrule', watchers: true });
    const after = s.sent.length;
    s.receive(text({ k: 'watchers', w: 2 }));
    expect(s.sent.length).toBe(after);
  });

  it("a watcher follows the host's rule, and only the host's", () => {
    const s = watcherInBattle();
    s.forged(text({ k: 'chatrule', watchers: false }), 1);
    expect(currentChat()!.watchersMayChat).toBe(true);
    s.receive(text({ k: 'chatrule', watchers: false }));
    expect(currentChat()!.watchersMayChat).toBe(false);
    const before = s.sent.length;
    expect(sendChat('let me talk')).toBe(CHAT_WORDS.watchersOff);
    expect(s.sent.length).toBe(before);
    s.receive(text({ k: 'chatrule', watchers: true }));
    expect(sendChat('thanks')).toBe(null);
    expect(chatLines().map(([, t]) => t)).toEqual([RULE_WORDS.off, RULE_WORDS.on, 'thanks']);
  });

  it("a guest's switch does nothing: only the host rules", () => {
    const s = guestInBattle();
    const before = s.sent.length;
    setWatchersChat(false);
    expect(s.sent.length).toBe(before);
    expect(currentChat()!.watchersMayChat).toBe(true);
  });

  it("a refusal of a watcher's line because chat is off stops the watcher from typing more", async () => {
    const s = watcherInBattle();
    expect(sendChat('hi all')).toBe(null);
    s.receive(text({ k: 'chatrefused', why: 'off' }));
    await settle();
    expect(currentChat()!.watchersMayChat).toBe(false);
    expect(currentChat()!.lines[0].refused).toBe(REFUSED_WORDS.off);
    expect(sendChat('again')).toBe(CHAT_WORDS.watchersOff);
  });
});

it('speakers are named by their seat’s team, watchers by number', () => {
  const s = hostMet();
  s.forged(text({ k: 'chat', text: 'third' }), 2);
  s.receive(text({ k: 'chat', text: 'second' }));
  const lines = currentChat()!.lines;
  expect(lines.map((l) => [l.who, l.name, l.color])).toEqual([
    ['seat:2', 'Guest Squad 2', expect.stringMatching(/^#/)],
    ['seat:1', 'Guest Squad', expect.stringMatching(/^#/)],
  ]);
  expect(watcherSpeaker(3)).toBe('watcher:3');
});
