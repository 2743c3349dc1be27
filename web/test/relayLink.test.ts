import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  DESKTOP_RELAY,
  invitedRoom,
  watchedRoom,
  shareAddresses,
  newRoomCode,
  PING_MS,
  RelayLink,
  relayAddress,
  ROOM_LETTERS,
  typedRoomCode,
  roomCodeProblem,
  CODE_HINT,
  withoutRoom,
  stamped,
  unstamped,
  type LobbyMessage,
} from '../src/relayLink';
import { FakeSocket } from './fakeSocket';

// The build may name another desktop relay; unset, it is the local server of `make run`.
const env = (globalThis as { process?: { env: Record<string, string | undefined> } }).process?.env ?? {};
const BUILT_IN = env.KORVALLE_RELAY_URL || 'ws://127.0.0.1:8080/live';

describe('relay address', () => {
  const at = (protocol: string, host: string, hostname = host.split(':')[0]) => ({ protocol, host, hostname });
  it.each([
    ['page over http: its own server', at('http:', '127.0.0.1:8080'), 'ws://127.0.0.1:8080/live?room=ABCD'],
    ['page over https: secure socket', at('https:', 'play.example.org'), 'wss://play.example.org/live?room=ABCD'],
    ['https on a port', at('https:', 'example.org:8443'), 'wss://example.org:8443/live?room=ABCD'],
    ['desktop origin: the built-in address', at('korvalle:', 'localhost'), BUILT_IN + '?room=ABCD'],
    ['desktop host name over http', at('http:', 'korvalle.localhost'), BUILT_IN + '?room=ABCD'],
  ])('%s', (_, loc, url) => {
    expect(relayAddress(loc, 'ABCD')).toBe(url);
  });

  it('the desktop default is the local server, and a configured address keeps its own query', () => {
    expect(DESKTOP_RELAY).toBe(BUILT_IN);
    const loc = { protocol: 'korvalle:', host: 'localhost', hostname: 'localhost' };
    expect(relayAddress(loc, 'WXYZ', 'wss://relay.example.org/live')).toBe('wss://relay.example.org/live?room=WXYZ');
    expect(relayAddress(loc, 'WXYZ', 'wss://r.example.org/live?region=eu')).toBe(
      'wss://r.example.org/live?region=eu&room=WXYZ',
    );
  });
});

describe('room codes', () => {
  it('every letter can come up, never I, O or a digit', () => {
    expect(ROOM_LETTERS).toHaveLength(24);
    const seen = new Set<string>();
    for (let k = 0; k < 24; k++) {
      const code = newRoomCode(() => (k + 0.5) / 24);
      expect(code).toMatch(/^[A-Z]{4}$/);
      seen.add(code[0]);
    }
    expect(seen.size).toBe(24);
    expect([...seen].filter((c) => /[IO0-9]/.test(c))).toEqual([]);
    expect(newRoomCode(() => 0)).toBe('AAAA');
    expect(newRoomCode(() => 0.999999)).toBe('ZZZZ');
    for (let i = 0; i < 200; i++) expect(newRoomCode()).toMatch(/^[A-HJ-NP-Z]{4}$/);
  });

  it.each([
    ['  abcd  ', 'ABCD'],
    ['  abcd \n', 'ABCD'],
    ['\r\nHjKl\r\n', 'HJKL'],
    ['wxYz', 'WXYZ'],
    ['\tqrst\n', 'QRST'],
    ['abc', null],
    ['abcde', null],
    ['   ', null],
    ['', null],
    ['0000', null],
    ['AB1D', null],
    ['ABIO', null],
    ['AB-D', null],
    ['ÄBCD', null],
  ])('typed %j joins %j', (typed, code) => {
    expect(typedRoomCode(typed)).toBe(code);
  });

  it.each([
    ['', ''],
    [' abcd ', null],
    ['abc', CODE_HINT.length],
    ['abcde', CODE_HINT.length],
    ['0000', CODE_HINT.digits],
    ['ab1', CODE_HINT.digits],
    ['abio', CODE_HINT.io],
    ['ab d', CODE_HINT.letters],
    ['ab-d', CODE_HINT.letters],
  ])('typed %j is told %j as it is typed', (typed, hint) => {
    expect(roomCodeProblem(typed)).toBe(hint);
  });
});

describe('RelayLink', () => {
  let socket: FakeSocket;
  let got: [LobbyMessage, string][];
  let closes: number;
  const link = () => {
    const l = new RelayLink('ABCD', 'ws://relay.test/live?room=ABCD', (url) => (socket = new FakeSocket(url)));
    got = [];
    closes = 0;
    l.onMsg = (m, text) => got.push([m, text]);
    l.onClose = () => closes++;
    return l;
  };
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('joins its room when the socket opens, then pings every 300 s while open', () => {
    const l = link();
    expect(socket.url).toBe('ws://relay.test/live?room=ABCD');
    expect(l.room).toBe('ABCD');
    l.sendRaw('too early');
    expect(socket.sent).toEqual([]);
    socket.open();
    expect(socket.messages()).toEqual([{ k: 'join', room: 'ABCD' }]);
    vi.advanceTimersByTime(PING_MS - 1);
    expect(socket.sent).toHaveLength(1);
    vi.advanceTimersByTime(1);
    vi.advanceTimersByTime(PING_MS);
    expect(socket.messages().slice(1)).toEqual([{ k: 'ping' }, { k: 'ping' }]);
    l.send({ k: 'setup', s: { budget: 0 } });
    l.sendRaw('{"k":"T"}');
    expect(socket.sent.slice(3)).toEqual(['{"k":"setup","s":{"budget":0}}', '{"k":"T"}']);
  });

  it("hands on JSON objects with their text; other texts are passed over, and a failing handler's error is not", () => {
    const l = link();
    socket.open();
    socket.receive('{"k":"joined","n":1}');
    socket.receive('not json');
    socket.receive('{"k":');
    socket.receive('42');
    socket.receive('null');
    socket.receive(new ArrayBuffer(4));
    l.onMsg = () => {
      throw new Error('handler failed');
    };
    expect(() => socket.receive('{"k":"peer"}')).toThrow('handler failed');
    // The link goes on: the next text reaches the next handler.
    l.onMsg = (m, text) => got.push([m, text]);
    socket.receive('{"k":"s","u":[[1,2]]}');
    expect(got).toEqual([
      [{ k: 'joined', n: 1 }, '{"k":"joined","n":1}'],
      [{ k: 's', u: [[1, 2]] }, '{"k":"s","u":[[1,2]]}'],
    ]);
  });

  it('a close from the network is reported once and ends the pings; after it texts are dropped', () => {
    const l = link();
    socket.open();
    socket.drop();
    expect(closes).toBe(1);
    l.sendRaw('{"k":"fx"}');
    vi.advanceTimersByTime(3 * PING_MS);
    expect(socket.sent).toHaveLength(1);
  });

  it('a close by the page is silent, also before the socket opened', () => {
    for (const opened of [true, false]) {
      const l = link();
      if (opened) socket.open();
      l.close();
      expect(socket.closedByPage).toBe(true);
      expect(closes).toBe(0);
      vi.advanceTimersByTime(3 * PING_MS);
      expect(socket.sent).toHaveLength(opened ? 1 : 0);
    }
  });
});

describe("the relay's stamp", () => {
  it.each([
    ['{"sender":1,"k":"T","n":2}', { k: 'T', n: 2 }, '{"k":"T","n":2}', 1],
    ['{"sender":2,"sq":[2,7],"k":"s"}', { sq: [2, 7], k: 's' }, '{"sq":[2,7],"k":"s"}', 2],
    ['{"sender":0}', {}, '{}', 0],
    ['{"k":"left","seat":0}', { k: 'left', seat: 0 }, '{"k":"left","seat":0}', undefined],
    // A player's own "sender" behind the relay's, or one of its own: nobody's word.
    ['{"sender":1,"sender":0,"k":"x"}', null, null, null],
    ['{"k":"left","sender":0}', null, null, null],
    ['{"sender":12,"k":"x"}', null, null, null],
  ])('%s is handed on as %j from %j', (data, m, text, sender) => {
    let socket!: FakeSocket;
    const l = new RelayLink('ABCD', 'ws://relay.test/live?room=ABCD', (url) => (socket = new FakeSocket(url)));
    const got: unknown[] = [];
    l.onMsg = (...args) => got.push(args);
    socket.receive(data);
    expect(got).toEqual(m === null ? [] : [[m, text, sender]]);
  });

  it.each([
    ['{"k":"T"}', '{"sender":3,"k":"T"}'],
    ['{}', '{"sender":3}'],
    [' { "k":1}', '{"sender":3,"k":1}'],
  ])('%s is stamped %s, and the stamp comes off again', (t, s) => {
    expect(stamped(t, 3)).toBe(s);
    expect(unstamped(s)).toEqual({ text: '{' + t.trim().slice(1).trimStart(), sender: 3 });
  });
});

describe('invitations', () => {
  it.each([
    ['http://h/?room=ABCD', 'http://h/'],
    ['http://h/play/?x=1&watch=ABCD&y=2', 'http://h/play/?x=1&y=2'],
    ['korvalle://localhost/?room=ABCD#top', 'korvalle://localhost/#top'],
    ['http://h/', 'http://h/'],
  ])('%j without its room is %j', (href, bare) => {
    expect(withoutRoom(href)).toBe(bare);
  });

  it.each([
    ['?room=abcd', 'ABCD'],
    ['?x=1&room=%20WXYZ%0A', 'WXYZ'],
    ['?room=abc', null],
    ['?room=0000', null],
    ['?watch=ABCD', null],
    ['', null],
  ])('%j joins %j', (search, code) => {
    expect(invitedRoom(search)).toBe(code);
  });

  it.each([
    ['?watch=abcd', 'ABCD'],
    ['?x=1&watch=%20WXYZ%0A', 'WXYZ'],
    ['?watch=abcde', null],
    ['?room=ABCD', null],
    ['', null],
  ])('%j watches %j', (search, code) => {
    expect(watchedRoom(search)).toBe(code);
  });

  it("the host hands out the page address with ?room= and ?watch=; the desktop program its relay's page", () => {
    const web = (origin: string, pathname: string) => {
      const url = new URL(origin);
      return { origin, pathname, protocol: url.protocol, hostname: url.hostname };
    };
    expect(shareAddresses(web('https://sea.example', '/play/index.html'), 'QRST')).toEqual({
      play: 'https://sea.example/play/?room=QRST',
      watch: 'https://sea.example/play/?watch=QRST',
    });
    expect(shareAddresses(web('http://127.0.0.1:8080', '/'), 'ABCD').play).toBe('http://127.0.0.1:8080/?room=ABCD');
    // The desktop program's own page is no address for a friend: its relay's page is.
    const desktop = { origin: 'null', pathname: '/index.html', protocol: 'korvalle:', hostname: 'app' };
    expect(shareAddresses(desktop, 'WXYZ', 'wss://play.example:8443/live?x=1')).toEqual({
      play: 'https://play.example:8443/?room=WXYZ',
      watch: 'https://play.example:8443/?watch=WXYZ',
    });
    expect(shareAddresses(desktop, 'WXYZ', 'ws://127.0.0.1:8080/live').play).toBe('http://127.0.0.1:8080/?room=WXYZ');
  });
});

describe('seats and goodbyes', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('a join carries the seat token; goodbye is said before a normal close, silently', () => {
    let socket!: FakeSocket;
    const token = 'f'.repeat(32);
    const l = new RelayLink('ABCD', 'ws://relay.test/live', (u) => (socket = new FakeSocket(u)), token);
    let closes = 0;
    l.onClose = () => closes++;
    socket.open();
    l.bye();
    expect(socket.messages()).toEqual([{ k: 'join', room: 'ABCD', seat: token }, { k: 'bye' }]);
    expect(socket.closeCode).toBe(1000);
    expect(closes).toBe(0);
    vi.advanceTimersByTime(3 * PING_MS);
    expect(socket.sent).toHaveLength(2);
  });
});
