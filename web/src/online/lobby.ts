// The meeting before the battle. The host chooses the match and the number of seats and
// plays team 0; each guest plays the team of its seat (1 to 3). Every newcomer is sent the
// host's settings and shops; the host starts once every seat has shopped (or with the seats
// filled so far), builds the configuration and sends it, and every page runs the same match,
// each with its own team "human" and the others "remote". A rematch meets again with the
// players who asked for it: the same settings with a new seed, and the order of play turned
// (the start then says which seat plays each team).
import type { Loadout, Side } from '../armory';
import { PALETTE, shuffle, slotNames, SQUID_NAMES, pickMap, type MatchConfig, type TeamConfig } from '../matchSetup';
import { keepMatch } from '../rejoin';
import type { RelayLink } from '../relayLink';
import { Resume } from '../resume';
import { state, type LobbySeat, type OnlineSetup } from '../state';
import { tagText } from '../watch';
import { sendListing } from './openRooms';
import { page } from './page';
import type { Joined, Setup } from './protocol';
import { nextOrder, rematchAfter } from './rematch';
import type { Room } from './room';
import { currentRoom, isCurrent, leaveRoom } from './session';
import { hostWaitText, HOST_WAIT_S, SEAT_STATE, STATUS } from './texts';

/** Seat i's team: the host's, then the guests' in the order they took their seats. */
export const ONLINE_SIDES: readonly Side[] = [
  { name: 'Host Squad', color: PALETTE[0].color, kind: 'squid' },
  { name: 'Guest Squad', color: PALETTE[1].color, kind: 'squid' },
  { name: 'Guest Squad 2', color: PALETTE[2].color, kind: 'squid' },
  { name: 'Guest Squad 3', color: PALETTE[3].color, kind: 'squid' },
];

/** An online match's turn time, in seconds. */
export const ONLINE_TURN_S = 45;

// The host's meeting -----------------------------------------------------------------------------

/**
 * A player took seat `seat`: the first one makes the host choose the match and shop; every
 * newcomer is sent the settings. A seat filled again without word of its leaving starts over:
 * named (a fresh connection after a server restart, or a stranger), that seat shops again; not
 * named (a relay of two seats says none), the whole meeting starts over.
 */
export function newcomer(r: Room, link: RelayLink, seat: number, named: boolean): void {
  const lobby = state.lobby;
  // A player of the last match who did not ask for the rematch, back after a lost connection: still at its end.
  if (r.again?.skipped.includes(seat)) return;
  if (!lobby.setup || (lobby.seats[seat] && !named)) {
    void hostShops(r, link, seat);
    return;
  }
  seatBack(r, link, seat, true);
}

/**
 * A seat is (back) in the meeting: without its shopping (or `fresh`, forgetting it) it is sent
 * the settings, and the host's list follows. A seat whose shopping arrived waits for the start.
 */
export function seatBack(r: Room, link: RelayLink, seat: number, fresh: boolean): void {
  const lobby = state.lobby;
  if (seat <= 0 || seat >= r.seats) return;
  if (!lobby.setup) {
    void hostShops(r, link, seat);
    return;
  }
  if (fresh || !lobby.seats[seat]) lobby.seats[seat] = { loadout: null };
  if (!lobby.seats[seat]!.loadout) link.send({ k: 'setup', s: lobby.setup, to: seat });
  showSeats(r);
  tryStart(r);
}

/** A player left the lobby: its seat is free again, its shopping forgotten. */
export function seatEmptied(r: Room, seat: number): void {
  if (r.again) r.again.skipped = r.again.skipped.filter((s) => s !== seat);
  if (seat === 0 || !state.lobby.seats[seat]) return;
  state.lobby.seats[seat] = null;
  showSeats(r);
  tryStart(r);
}

async function hostShops(r: Room, link: RelayLink, seat: number): Promise<void> {
  const choice = page.hostChoice();
  const setup: OnlineSetup = {
    ...pickMap(choice.theme, choice.style),
    budget: choice.budget,
    placement: choice.placement,
  };
  await meet(r, link, setup, [seat]);
}

/**
 * The host's meeting with these settings: each of `guests` is sent them, and the host shops
 * too; once it has, the match starts when every seat has.
 */
async function meet(r: Room, link: RelayLink, setup: OnlineSetup, guests: readonly number[]): Promise<void> {
  const seats: LobbySeat[] = [{ loadout: null }];
  for (const seat of guests) seats[seat] = { loadout: null };
  state.lobby = { setup, seats };
  for (const seat of guests) link.send({ k: 'setup', s: setup, to: seat });
  showSeats(r);
  const lo = await shopFor(ONLINE_SIDES[0], setup.budget);
  // The page left this room, or another meeting began, while the host shopped.
  if (!isCurrent(r) || state.lobby.setup !== setup) return;
  page.showLobby();
  seats[0] = { loadout: lo };
  showSeats(r);
  tryStart(r);
}

/**
 * The host meets again for a rematch of the match of seed `after`, played in `order`: the
 * players of `seats` shop with `setup`; `skipped` are the last match's players still in the
 * room who did not ask (the meeting goes on without them).
 */
export function meetAgain(
  r: Room,
  link: RelayLink,
  setup: OnlineSetup,
  again: { after: number; order: number[]; skipped: number[] },
  seats: readonly number[],
): void {
  r.again = again;
  void meet(
    r,
    link,
    setup,
    seats.filter((s) => s !== 0),
  );
}

/** A side's shopping: the armory with a budget, else at once the default squad of four. */
function shopFor(side: Side, budget: number): Promise<Loadout> {
  return budget > 0 ? page.shop(side, budget) : Promise.resolve({ size: 4 });
}

/** A guest's shopping arrived (from the seat the relay says sent it; for the settings of seed `forSeed`, when it says). */
export function loadoutIn(r: Room, seat: number, lo: Loadout, forSeed: number | null): void {
  const setup = state.lobby.setup;
  if (!setup || seat <= 0 || seat >= r.seats) return;
  if (forSeed !== null && forSeed !== setup.seed) return;
  state.lobby.seats[seat] = { loadout: lo };
  showSeats(r);
  tryStart(r);
}

/** The host's list of filled seats, its status once it has shopped, and whether it may start now. */
export function showSeats(r: Room): void {
  const seats = state.lobby.seats;
  page.seatList?.(
    seats.flatMap((s, i) =>
      s
        ? [
            {
              seat: i,
              name: ONLINE_SIDES[i].name,
              color: ONLINE_SIDES[i].color,
              state: s.loadout ? SEAT_STATE.ready : SEAT_STATE.shopping,
            },
          ]
        : [],
    ),
  );
  const early = readyLoadouts(seats);
  // A rematch's meeting starts by itself once its players have shopped: no start button.
  const canStartNow = early !== null && early.length < r.seats && !r.again;
  page.startEarly?.(canStartNow);
  if (seats[0]?.loadout && !r.retry && !r.asking) page.status(canStartNow ? STATUS.moreSeats : STATUS.guestShopping);
}

/**
 * The shopping of the seats filled so far, when a match can start with them: every filled
 * seat ready, from seat 0 on with none empty between, and at least two. Else null.
 */
export function readyLoadouts(seats: readonly LobbySeat[]): Loadout[] | null {
  const end = seats.findIndex((s) => !s);
  const filled = end < 0 ? seats.length : end;
  if (filled < 2 || seats.slice(filled).some(Boolean)) return null;
  const los = seats.slice(0, filled).flatMap((s) => (s?.loadout ? [s.loadout] : []));
  return los.length === filled ? los : null;
}

/**
 * The seats of a rematch's meeting once it can start: every filled seat has shopped, two at
 * least (a seat left empty between them is no matter: the start says which seat plays which team).
 */
export function readySeats(seats: readonly LobbySeat[]): number[] | null {
  const filled = seats.flatMap((s, i) => (s ? [i] : []));
  if (filled.length < 2 || filled.some((i) => !seats[i]!.loadout)) return null;
  return filled;
}

/** The seats the meeting can start with now, or null: a first meeting's from seat 0 on, a rematch's any. */
function startingSeats(r: Room): number[] | null {
  const seats = state.lobby.seats;
  if (r.again) return readySeats(seats);
  const los = readyLoadouts(seats);
  return los && los.map((_, i) => i);
}

/**
 * The host starts once the settings and every seat's shopping are known, whichever came last,
 * while connected: a first meeting once every seat of the room has shopped, a rematch's once
 * every player in it has.
 */
function tryStart(r: Room): void {
  const link = state.relay;
  const seats = startingSeats(r);
  if (!link?.isOpen || r.retry || r.asking || !state.lobby.setup || !seats) return;
  if (r.again || seats.length === r.seats) hostStarts(r, link, seats);
}

/** The host's start button: the match begins with the seats filled so far. */
export function startNow(): void {
  const r = currentRoom();
  const link = state.relay;
  const seats = r && startingSeats(r);
  if (!r || !r.isHost || r.phase === 'battle' || !link?.isOpen || r.retry || !state.lobby.setup || !seats) return;
  hostStarts(r, link, seats);
}

/** The match starts with the players of `seats`; a rematch's in its turned order, which the start then says. */
function hostStarts(r: Room, link: RelayLink, seats: readonly number[]): void {
  const setup = state.lobby.setup!;
  const order = r.again ? nextOrder(r.again.order, seats) : [...seats];
  const loadouts = order.map((s) => state.lobby.seats[s]!.loadout!);
  const cfg = onlineConfig(setup, loadouts, shuffle(SQUID_NAMES), order);
  // One start per meeting: a repeated "loadout" must not start a second match.
  state.lobby = { setup: null, seats: [] };
  r.again = null;
  r.budget = setup.budget;
  page.seatList?.(null);
  page.startEarly?.(false);
  link.send(inSeatOrder(order) ? { k: 'start', cfg } : { k: 'start', cfg, order });
  begin(r, cfg, order);
}

/** Seat i plays team i: the start need not say so. */
const inSeatOrder = (order: readonly number[]): boolean => order.every((s, i) => s === i);

/**
 * A seat's unit names. Host and guest of a match of two share the shuffled list eight and
 * eight; in a match of three or four every seat has the names local versus gives its slot.
 */
function seatNames(names: readonly string[], seat: number, teams: number): string[] {
  return teams <= 2 ? names.slice(seat * 8, seat * 8 + 8) : slotNames(names, seat);
}

/**
 * The match every page runs, as the host's page sees it: its own team "human", the others
 * remote. Team i is bought with `loadouts[i]` and played from seat `order[i]` (seat i without
 * it), with that seat's name and colours.
 */
export function onlineConfig(
  setup: OnlineSetup,
  loadouts: readonly Loadout[],
  names: readonly string[],
  order: readonly number[] = loadouts.map((_, i) => i),
): MatchConfig {
  const teams = loadouts.map((lo, i): TeamConfig => {
    const seat = order[i];
    const side = ONLINE_SIDES[seat];
    const team: TeamConfig = {
      name: side.name,
      color: side.color,
      hue: PALETTE[seat].hue,
      kind: side.kind,
      ctrl: seat === 0 ? 'human' : 'remote',
      size: lo.size,
      hp: 100,
      names: seatNames(names, i, loadouts.length),
    };
    if (lo.ammo) team.ammo = lo.ammo;
    return team;
  });
  return {
    seed: setup.seed,
    theme: setup.theme,
    map: { ...setup.map },
    placement: setup.placement,
    mines: 3,
    turnTime: ONLINE_TURN_S,
    online: true,
    teams,
  };
}

/**
 * The room's battle: from here on every text the engines exchange is kept for a resend, counted
 * by team. `order` is the seat of each team (none: seat i plays team i).
 */
function begin(r: Room, cfg: MatchConfig, order?: readonly number[]): void {
  r.phase = 'battle';
  r.teams = cfg.teams.length;
  r.order = order && !inSeatOrder(order) ? [...order] : null;
  r.gone.clear();
  r.sitsOut = false;
  r.ended = null;
  r.match = cfg;
  r.rematch = rematchAfter(
    cfg.seed,
    cfg.teams.map((_, t) => r.seatOfTeam(t)),
    [r.seat, ...(r.here ?? [])],
  );
  page.share(null);
  keepMatch({ room: r.code, host: r.isHost });
  sendListing(r);
  const team = r.team;
  state.resume = new Resume(
    (text) => state.relay?.sendRaw(text),
    (text, n) => tagText(text, team, n),
    team,
    r.teams,
  );
  page.startBattle(cfg);
}

// A guest's meeting ------------------------------------------------------------------------------

/**
 * The host's settings: the guest shops for its seat and sends what it bought. The same
 * settings again (the host came back, or this page did) are answered with the shopping
 * already done, or by the shopping under way once it ends.
 */
export async function guestShops(r: Room, s: Setup): Promise<void> {
  r.stopHostWait();
  r.sitsOut = false;
  r.budget = s.budget;
  const seed = s.seed;
  if (r.shopped?.seed === seed) {
    sendLoadout(r);
    return;
  }
  if (r.shopping === seed) return;
  r.shopping = seed;
  r.shopped = null;
  const lo = await shopFor(ONLINE_SIDES[r.seat] ?? ONLINE_SIDES[1], s.budget);
  if (!isCurrent(r) || r.shopping !== seed) return;
  r.shopping = null;
  r.shopped = { seed, lo };
  page.showLobby();
  sendLoadout(r);
}

/** The guest's shopping to the host, while the link is open (else the host asks again when it can). */
function sendLoadout(r: Room): void {
  const link = state.relay;
  if (!r.shopped || !link?.isOpen || r.retry) return;
  link.send({ k: 'loadout', lo: r.shopped.lo, seat: r.seat, for: r.shopped.seed });
  page.status(STATUS.ready);
}

/**
 * The host's configuration (read and found sound on arrival) with this page's team its own and
 * every other remote; `order` the seat of each team, when the start says it. A seat the match
 * has no team for sits it out.
 */
export function guestStarts(r: Room, cfg: MatchConfig, order?: readonly number[]): void {
  const team = order ? order.indexOf(r.seat) : r.seat;
  if (team < 0 || team >= cfg.teams.length) return;
  cfg.teams.forEach((t, i) => (t.ctrl = i === team ? 'human' : 'remote'));
  begin(r, cfg, order);
}

/**
 * The host's match is one this page's engine would refuse (settings it cannot read, or no
 * online match): the page stays in the lobby and says so; nothing is started or noted.
 */
export function startRefused(problem: string): void {
  page.status(STATUS.refused(problem));
}

// Who is in the room -------------------------------------------------------------------------

/** A guest's join answered, with no match to rejoin. */
export function guestJoined(r: Room, m: Joined): void {
  // This browser's own host seat, taken back by another tab or window, or after a reload.
  if (r.seat === 0 && m.back) {
    becomeHost(r);
    return;
  }
  // A guest in the host's seat, or alone, is in a room nobody hosts (yet).
  if (r.seat === 0 || m.n < 2) waitForHost(r);
  else guestWaits(r);
}

/** The host's own join answered again (after a drop): with a meeting under way, the guests hear its settings again. */
export function hostBack(r: Room, link: RelayLink): void {
  if (!state.lobby.setup) {
    page.status(STATUS.open(r.code));
    return;
  }
  state.lobby.seats.forEach((seat, i) => {
    if (seat && i > 0) seatBack(r, link, i, false);
  });
  showSeats(r);
}

/** This page holds the host's seat: it hosts the room from here, with a meeting of its own. */
export function becomeHost(r: Room): void {
  r.role = 'host';
  r.stopHostWait();
  state.lobby = { setup: null, seats: [] };
  page.share(r.code);
  page.role?.('host');
  page.status(STATUS.open(r.code));
}

/** A guest whose host is in the room: shopping, or waiting for the start. */
export function guestWaits(r: Room): void {
  r.stopHostWait();
  if (r.shopping === null) page.status(r.shopped ? STATUS.ready : STATUS.joined);
}

/** The host left the room for good before the battle: the guests leave it too. */
export function hostGone(): void {
  leaveRoom();
  page.showLobby();
  page.share(null);
  page.status(STATUS.hostLeft);
}

/** A guest in a room that nobody hosts waits a while, counted down, then leaves it. */
function waitForHost(r: Room): void {
  const until = Date.now() + HOST_WAIT_S * 1000;
  r.countHostWait(() => {
    if (!isCurrent(r)) return r.stopHostWait();
    const left = (until - Date.now()) / 1000;
    if (left > 0) return page.status(hostWaitText(left));
    leaveRoom();
    page.status(STATUS.noHost(r.code));
  });
}
