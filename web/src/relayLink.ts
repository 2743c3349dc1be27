// The online room's connection: one WebSocket to the relay's "/live" endpoint
// per attempt, the room codes players read to each other, and the relay's
// address for the page wherever it is served from.
import { isDesktopHost } from './assets';
import type { SeatTicket } from './seats';

/**
 * Where the desktop program's page finds the relay; set at build time with
 * KORVALLE_RELAY_URL. A page served over http or https uses its own server instead.
 */
declare const __RELAY_URL__: string;
export const DESKTOP_RELAY: string = typeof __RELAY_URL__ === 'string' ? __RELAY_URL__ : 'ws://127.0.0.1:8080/live';

/** Room code letters: capitals without I and O (never mistaken for 1 and 0 when read aloud). */
export const ROOM_LETTERS = 'ABCDEFGHJKLMNPQRSTUVWXYZ';
export const ROOM_CODE_LENGTH = 4;
/** Keep-alive interval; the relay drops connections silent for longer than this. */
export const PING_MS = 300_000;

export function newRoomCode(rand: () => number = Math.random): string {
  let code = '';
  for (let i = 0; i < ROOM_CODE_LENGTH; i++) code += ROOM_LETTERS[Math.floor(rand() * ROOM_LETTERS.length)];
  return code;
}

/**
 * The code a player typed or pasted (spaces and line breaks around it are no part of it),
 * trimmed and in capitals, or null unless it is four of the code letters.
 */
export function typedRoomCode(text: string): string | null {
  return roomCodeProblem(text) === null ? text.trim().toUpperCase() : null;
}

/** What is wrong with a typed code, said to the player as it is typed; null for a good code, '' for an empty field. */
export function roomCodeProblem(text: string): string | null {
  const code = text.trim().toUpperCase();
  if (code === '') return '';
  const wrong = [...code].find((c) => !ROOM_LETTERS.includes(c));
  if (wrong !== undefined)
    return /[0-9]/.test(wrong) ? CODE_HINT.digits : wrong === 'I' || wrong === 'O' ? CODE_HINT.io : CODE_HINT.letters;
  if ([...code].length !== ROOM_CODE_LENGTH) return CODE_HINT.length;
  return null;
}

/** The hints under the code field. */
export const CODE_HINT = {
  length: 'A room code has four letters.',
  digits: 'Room codes have no digits: four letters.',
  io: 'Room codes never use I or O.',
  letters: 'Room codes are four letters, A to Z.',
};

/** The room an address invites to play in (?room=CODE), or null. */
export function invitedRoom(search: string): string | null {
  return roomParam(search, 'room');
}

/** The room an address invites to watch (?watch=CODE), or null. */
export function watchedRoom(search: string): string | null {
  return roomParam(search, 'watch');
}

function roomParam(search: string, name: string): string | null {
  const code = new URLSearchParams(search).get(name);
  return code === null ? null : typedRoomCode(code);
}

/** The address without its invitation to a room (?room= or ?watch=), other parts kept. */
export function withoutRoom(href: string): string {
  const url = new URL(href);
  url.searchParams.delete('room');
  url.searchParams.delete('watch');
  return url.href;
}

/** Takes the room's invitation out of the page's address: a reload no longer joins that room. */
export function forgetRoomAddress(): void {
  if (typeof location === 'undefined' || typeof history === 'undefined') return;
  const bare = withoutRoom(location.href);
  if (bare !== location.href) history.replaceState(history.state, '', bare);
}

/**
 * The addresses a host hands out: one to play in the room, one to watch it. They lead to
 * the page on its own server; inside the desktop program, to the page its relay serves.
 */
export function shareAddresses(
  loc: { origin: string; pathname: string; protocol: string; hostname: string },
  room: string,
  desktop: string = DESKTOP_RELAY,
): { play: string; watch: string } {
  const base = isDesktopHost(loc) ? relayPage(desktop) : loc.origin + loc.pathname.replace(/[^/]*$/, '');
  const code = encodeURIComponent(room);
  return { play: `${base}?room=${code}`, watch: `${base}?watch=${code}` };
}

/**
 * The relay's address for a room: the desktop setting inside the desktop
 * program, else the page's own server's "/live" (wss: for an https page).
 * The room code rides along as ?room= so a balancer in front of several servers
 * can send both players of a room to the same one.
 */
export function relayAddress(
  loc: { protocol: string; host: string; hostname: string },
  room: string,
  desktop: string = DESKTOP_RELAY,
): string {
  const param = 'room=' + encodeURIComponent(room);
  if (!isDesktopHost(loc) && (loc.protocol === 'http:' || loc.protocol === 'https:')) {
    const scheme = loc.protocol === 'https:' ? 'wss:' : 'ws:';
    return `${scheme}//${loc.host}/live?${param}`;
  }
  return desktop + (desktop.includes('?') ? '&' : '?') + param;
}

/** The page a relay serves beside its "/live" endpoint: ws:// becomes http://, wss:// https://. */
function relayPage(relay: string): string {
  const url = new URL(relay);
  url.protocol = url.protocol === 'wss:' ? 'https:' : 'http:';
  return url.origin + url.pathname.replace(/[^/]*$/, '');
}

/** A text as parsed, before the room reads it: a JSON object whose "k" names its kind. */
export type LobbyMessage = { k?: unknown; [key: string]: unknown };

/** The parts of a WebSocket the link uses (a browser WebSocket, or a fake in tests). */
export interface SocketLike {
  readonly readyState: number;
  send(text: string): void;
  close(code?: number): void;
  onopen: ((ev: Event) => unknown) | null;
  onmessage: ((ev: MessageEvent) => unknown) | null;
  onclose: ((ev: CloseEvent) => unknown) | null;
}

/**
 * A player's join: with its seat token, with the room's seat count when it opens the room, with
 * the ticket a server signed for its seat (which then is the seat it asks for), and, for a room
 * the host opens to anyone, "open".
 */
function joinText(
  room: string,
  seat?: string,
  seats?: number,
  at?: number,
  ticket?: SeatTicket,
  open = false,
): Record<string, unknown> {
  const m: Record<string, unknown> = { k: 'join', room };
  if (seat) m.seat = seat;
  if (seats !== undefined) m.seats = seats;
  const mine = seat && ticket && (at === undefined || at === ticket.seat) ? ticket : undefined;
  if (at !== undefined || mine) m.at = at ?? mine!.seat;
  if (mine) m.ticket = mine.ticket;
  if (open) m.open = true;
  return m;
}

const OPEN = 1;
/** A close that says the player left on purpose. */
export const NORMAL_CLOSE = 1000;
/** The relay's close when another connection with this page's seat token took the seat. */
export const SEAT_TAKEN_CLOSE = 4000;

/**
 * The relay stamps every player's text with the seat that sent it, in front of the text's own
 * members: {"sender":SEAT,...}. Its own notices carry no stamp. A player cannot write the stamp
 * itself: the relay refuses a text that names "sender".
 */
const STAMP = /^\{"sender":([0-9]),?/;

/** A received text without its stamp, and the seat that sent it (undefined for the relay's own notice). */
export function unstamped(text: string): { text: string; sender: number | undefined } {
  const m = STAMP.exec(text);
  return m ? { text: '{' + text.slice(m[0].length), sender: Number(m[1]) } : { text, sender: undefined };
}

/** A text as the relay hands it on from seat `sender` (for tests and tools that stand in for the relay). */
export function stamped(text: string, sender: number): string {
  const rest = text.trimStart().slice(1).trimStart();
  return `{"sender":${sender}` + (rest.startsWith('}') ? '' : ',') + rest;
}

export class RelayLink {
  room: string;
  ws: SocketLike;
  /** Each object the relay sends: as parsed, its text without the stamp, and the seat that said it (none: the relay). */
  onMsg: (m: LobbyMessage, text: string, sender: number | undefined) => void = () => {};
  /** Told the close code when the connection ends without the page closing it. */
  onClose: (code: number) => void = () => {};
  ping: ReturnType<typeof setInterval> | undefined;

  /**
   * seat: the page's token for this room, sent with the join so the seat can be taken
   * back after a lost connection. watch: the link joins as a watcher instead (no seat).
   * seats: the number of player seats the room opens with (the host's join says it).
   * openToAll: the host opens the room to anyone (it is listed among the open rooms).
   */
  constructor(
    room: string,
    url: string = relayAddress(location, room),
    open: (url: string) => SocketLike = (u) => new WebSocket(u),
    seat?: string,
    watch = false,
    seats?: number,
    at?: number,
    ticket?: SeatTicket,
    openToAll = false,
  ) {
    this.room = room;
    this.ws = open(url);
    this.ws.onopen = () => {
      this.send(watch ? { k: 'watch', room } : joinText(room, seat, seats, at, ticket, openToAll));
      this.ping = setInterval(() => this.send({ k: 'ping' }), PING_MS);
    };
    this.ws.onmessage = (ev) => this.received(ev.data);
    this.ws.onclose = (ev) => {
      clearInterval(this.ping);
      this.onClose(ev.code);
    };
  }

  /** True while texts can be sent. */
  get isOpen(): boolean {
    return this.ws.readyState === OPEN;
  }

  send(m: object): void {
    this.sendRaw(JSON.stringify(m));
  }

  /** Sends while the socket is open; otherwise the text is dropped. */
  sendRaw(text: string): void {
    if (this.isOpen) this.ws.send(text);
  }

  /** Closes without reporting it: a close the page makes itself is no lost connection. */
  close(): void {
    this.onClose = () => {};
    clearInterval(this.ping);
    this.ws.close();
  }

  /** Leaves the room on purpose: the relay hears goodbye and frees the seat at once. */
  bye(): void {
    this.send({ k: 'bye' });
    this.onClose = () => {};
    clearInterval(this.ping);
    this.ws.close(NORMAL_CLOSE);
  }

  private received(data: unknown): void {
    if (typeof data !== 'string') return;
    const { text, sender } = unstamped(data);
    let m: unknown;
    try {
      m = JSON.parse(text);
    } catch {
      return;
    }
    if (typeof m !== 'object' || m === null || Array.isArray(m)) return;
    // A second stamp the relay let through would be the sender's own word: nothing to believe.
    if ('sender' in m) return;
    // The room reads every text before it acts on it (a malformed one is refused there): an
    // error thrown from here on is the page's own, and is reported, not passed over.
    this.onMsg(m as LobbyMessage, text, sender);
  }
}
