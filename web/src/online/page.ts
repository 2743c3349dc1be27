// What the online room asks of the rest of the page: the page itself (the online screen hands
// in its DOM), or a fake in the unit tests.
import type { Loadout, Side } from '../armory';
import type { BrokenEnd, KindName } from '../battleKinds';
import type { MatchConfig } from '../matchSetup';
import type { RelayLink } from '../relayLink';
import type { Replay, TimedText } from '../replay';
import type { SeatTicket } from '../seats';

/** A filled seat in the host's list: its team and how its shopping stands. */
export interface SeatRow {
  seat: number;
  name: string;
  color: string;
  state: string;
}

/** What the lobby asks of the rest of the page: the page itself, or a fake in the unit tests. */
export interface LobbyPage {
  status(text: string): void;
  /** The host's choices on the online screen (seats: how many players the room takes, two without it). */
  hostChoice(): { theme: string; style: string; budget: number; placement: boolean; seats?: number };
  shop(side: Side, budget: number): Promise<Loadout>;
  showLobby(): void;
  /** Shows the open room's code and addresses to the host; null hides them. */
  share(code: string | null): void;
  /** Starts an online battle, played or watched (no story mission is running). */
  startBattle(cfg: MatchConfig, kind?: KindName): void;
  /** Feeds the match so far into the battle just started, at once (seats: which seat said each text). */
  takeUp(texts: readonly TimedText[], seats?: readonly number[]): void;
  /** The battle taken up is this page's to play from here, with these controllers. */
  takeSeat(cfg: MatchConfig): void;
  /** The battle's record so far, while one runs. */
  record(): Replay | null;
  /** Which seat said each of the record's texts: [seat, how many in a row] runs. */
  seatRuns(): [number, number][];
  /** How many watch the room (0 hides the count). */
  watchers(n: number): void;
  /** The battle under way, or null: none, or its end screen is up (the result stands). */
  battle(): object | null;
  /** A team's name in the battle under way. */
  teamName(team: number): string;
  /** An engine text for the battle's engine, with the seat that said it (-1: not known). */
  onNet(text: string, seat?: number): void;
  banner(text: string): void;
  /** The small notice over the battle; null takes it away. */
  notice(text: string | null): void;
  /**
   * Stops the battle and shows its end short of the engine's result: the connection lost, or a
   * departure (every player but the winner gone for good: the winner's is the win).
   */
  brokenEnd(end: BrokenEnd): void;
  backToMenu(): void;
  /**
   * A link to the room: a player's seat (seats: the room's seat count, once known; at: the one
   * seat to take, that of a match under way; open: the host opens the room to anyone), or a
   * watcher's place.
   */
  openLink(room: string, watch?: boolean, seats?: number, at?: number, open?: boolean): RelayLink;
  /** The host's list of the room's filled seats; null hides it. */
  seatList?(rows: readonly SeatRow[] | null): void;
  /** The host's button that starts with the seats filled so far: shown, or hidden. */
  startEarly?(on: boolean): void;
  /**
   * A seat left the match for good: its team goes, and the page with takeOver runs on for it
   * if it was playing the turn. False when the battle's engine cannot hear it.
   */
  teamLeft?(team: number, takeOver: boolean): boolean;
  /**
   * What this page is in the room (null: in none): a guest or watcher sees none of the host's
   * controls, and the room's code stays in the code field (Watch is one press away).
   */
  role?(role: 'host' | 'guest' | 'watcher' | null, code?: string): void;
  /** The page's address stops inviting to a room. */
  forgetAddress?(): void;
  /** Keeps the ticket a server signed for this page's seat of a room. */
  keepTicket?(room: string, ticket: SeatTicket): void;
  /** Whether the host's open room is on the list of open rooms, as the relay said (null: no open room). */
  listed?(on: boolean | null): void;
}

/** The page the room works on; the online screen puts its own here when it loads. */
export let page: LobbyPage;

/** Puts a page under the room's modules. */
export function usePage(p: LobbyPage): void {
  page = p;
}
