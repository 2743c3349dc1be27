// A lobby page for the online screen's unit tests: it records what the lobby does (the
// battles it starts, the texts it hands on, its status and notices), gives every link a fake
// socket of its own, and leaves the armories for the test to settle by hand.
import type { Loadout, Side } from '../src/armory';
import type { MatchConfig } from '../src/matchSetup';
import { RelayLink } from '../src/relayLink';
import type { Replay, TimedText } from '../src/replay';
import { closeRelay, STATUS, type LobbyPage } from '../src/screens/online';
import { FakeSocket } from './fakeSocket';

/** The seat token every fake page's links claim their seat with. */
export const SEAT = '0123456789abcdef0123456789abcdef';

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
    openLink: (room, watch = false, seats, at) =>
      new RelayLink(
        room,
        'ws://relay.test/live?room=' + room,
        (u) => {
          const s = new FakeSocket(u);
          sockets.push(s);
          return s;
        },
        watch ? undefined : SEAT,
        watch,
        seats,
        at,
      ),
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
    set engineHearsDepartures(on: boolean) {
      engineHearsDepartures = on;
    },
  };
}
