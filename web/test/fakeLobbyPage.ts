// A lobby page for the online screen's unit tests: it records what the lobby does (the
// battles it starts, the texts it hands on, its status and notices), gives every link a fake
// socket of its own, and leaves the armories for the test to settle by hand.
import type { Loadout, Side } from '../src/armory';
import type { MatchConfig } from '../src/matchSetup';
import { RelayLink, stamped } from '../src/relayLink';
import type { Replay, TimedText } from '../src/replay';
import type { SeatTicket } from '../src/seats';
import { isRelayNotice } from '../src/online/protocol';
import { closeRelay, STATUS, type LobbyPage } from '../src/screens/online';
import { textTag } from '../src/watch';
import { FakeSocket } from './fakeSocket';

/** The seat token every fake page's links claim their seat with. */
export const SEAT = '0123456789abcdef0123456789abcdef';

/**
 * A page's socket as the relay fills it: the relay's notices as they are, every player's text
 * stamped with the seat that honestly sent it (its engine tag's seat, the seat it names, or
 * else the other player's: the host's for a guest, the first guest's for the host). `forged`
 * hands on a text stamped as another seat, `unstamped` one without the relay's stamp.
 */
export class RoomSocket extends FakeSocket {
  /** This page's seat, as the relay's answer to its join said (the host's link asks with a seat count). */
  own: number;

  constructor(url: string, host: boolean) {
    super(url);
    this.own = host ? 0 : 1;
  }

  receive(data: unknown): void {
    if (typeof data !== 'string') return super.receive(data);
    const m = JSON.parse(data) as Record<string, unknown>;
    if (m.k === 'joined' && typeof m.seat === 'number') this.own = m.seat;
    if (isRelayNotice(m.k)) return super.receive(data);
    const named = typeof m.seat === 'number' ? m.seat : undefined;
    super.receive(stamped(data, textTag(data)?.[0] ?? named ?? (this.own === 0 ? 1 : 0)));
  }

  forged(data: string, sender: number): void {
    super.receive(stamped(data, sender));
  }

  unstamped(data: string): void {
    super.receive(data);
  }
}

/** A page that records what the lobby does, with armories the test settles by hand. */
export function fakePage(
  choice: ReturnType<LobbyPage['hostChoice']> = { theme: 'reef', style: 'islands', budget: 60, placement: false },
) {
  const log: string[] = [];
  const sockets: FakeSocket[] = [];
  const shops: { side: Side; budget: number; done: (lo: Loadout) => void }[] = [];
  const started: MatchConfig[] = [];
  const kinds: string[] = [];
  const takenUp: TimedText[][] = [];
  const watchers: number[] = [];
  let record: Replay | null = null;
  let seatRuns: [number, number][] = [];
  const takenUpSeats: number[][] = [];
  const seats: MatchConfig[] = [];
  const net: string[] = [];
  let battle: object | null = null;
  let status = STATUS.intro;
  let notice: string | null = null;
  const shared: (string | null)[] = [];
  let seatList: string[] | null = null;
  let early = false;
  const teamLeft: [number, boolean][] = [];
  const tickets = new Map<string, SeatTicket>();
  let engineHearsDepartures = true;
  const page: LobbyPage = {
    status: (text) => {
      status = text;
    },
    hostChoice: () => choice,
    shop: (side, budget) => new Promise((done) => shops.push({ side, budget, done })),
    showLobby: () => log.push('show online'),
    startBattle: (cfg, kind = 'online') => {
      started.push(cfg);
      kinds.push(kind);
      battle = { cfg };
    },
    takeUp: (texts, bySeat) => {
      takenUp.push(texts.slice());
      if (bySeat) takenUpSeats.push(bySeat.slice());
    },
    takeSeat: (cfg) => seats.push(cfg),
    record: () => (battle ? record : null),
    seatRuns: () => seatRuns,
    watchers: (n) => watchers.push(n),
    battle: () => battle,
    onNet: (text) => net.push(text),
    banner: (text) => log.push('banner ' + text),
    brokenEnd: (end) => {
      log.push(
        typeof end === 'string'
          ? 'end ' + end
          : end.winner < 0
            ? `end abandoned, ${end.left} left`
            : `end ${end.winner} wins, ${end.left} left`,
      );
      battle = null;
    },
    share: (code) => shared.push(code),
    teamName: (team) => ['Host Squad', 'Guest Squad', 'Guest Squad 2', 'Guest Squad 3'][team],
    notice: (text) => {
      notice = text;
    },
    backToMenu: () => {
      log.push('menu');
      closeRelay();
      battle = null;
    },
    // Every link gets a socket of its own, kept for the test.
    openLink: (room, watch = false, seats, at, open) =>
      new RelayLink(
        room,
        'ws://relay.test/live?room=' + room,
        (u) => {
          const s = new RoomSocket(u, seats !== undefined && !watch);
          sockets.push(s);
          return s;
        },
        watch ? undefined : SEAT,
        watch,
        seats,
        at,
        tickets.get(room),
        open,
      ),
    keepTicket: (room, ticket) => tickets.set(room, ticket),
    seatList: (rows) => {
      seatList = rows && rows.map((r) => `${r.seat} ${r.name}: ${r.state}`);
    },
    startEarly: (on) => {
      early = on;
    },
    teamLeft: (team, takeOver) => {
      teamLeft.push([team, takeOver]);
      return engineHearsDepartures;
    },
  };
  return {
    page,
    log,
    shops,
    started,
    kinds,
    takenUp,
    watchers,
    setRecord: (r: Replay, runs: [number, number][] = []) => {
      record = r;
      seatRuns = runs;
    },
    takenUpSeats,
    seats,
    net,
    get status() {
      return status;
    },
    get notice() {
      return notice;
    },
    shared,
    get socket() {
      return sockets.at(-1)!;
    },
    sockets,
    endBattle: () => (battle = null),
    get seatList() {
      return seatList;
    },
    get early() {
      return early;
    },
    teamLeft,
    tickets,
    set engineHearsDepartures(on: boolean) {
      engineHearsDepartures = on;
    },
  };
}
