// The online lobby. Two players meet in a room on the relay: the one who creates
// it is the host, chooses the match and plays team 0; the one who types its code
// is the guest and plays team 1. Both shop, the host builds the configuration and
// sends it, and both pages run the same match, each with its own team "human"
// and the other "remote". During the battle the relay carries the engines' own
// texts, which the lobby hands to the engine without reading them.
import { playSfx } from '../audio';
import type { Loadout, Side } from '../armory';
import { $, fillThemeSelect } from '../dom';
import { showBanner } from '../hud';
import { PALETTE, pickMap, shuffle, SQUID_NAMES, withSafeColors, type MatchConfig, type TeamConfig } from '../matchSetup';
import { newRoomCode, RelayLink, typedRoomCode, type LobbyMessage } from '../relayLink';
import { state, type OnlineSetup } from '../state';
import { openArmory } from './armory';
import { startBattle } from './battle';
import { backToMenu } from './menu';
import { showOver } from './over';
import { openEditor } from './editor';
import { currentScreen, show, type Screen } from './router';

export const ONLINE_SIDES: readonly Side[] = [
  { name: 'Host Squad', color: PALETTE[0].color, kind: 'squid' },
  { name: 'Guest Squad', color: PALETTE[1].color, kind: 'squid' },
];

/** How long the banner of a lost connection or a departed opponent stays before the page moves on. */
export const LEAVE_DELAY_MS = 1500;

export const STATUS = {
  intro: 'Play head to head with a friend. One of you creates a room and shares the code.',
  open: (code: string) => `Room ${code} is open. Waiting for a challenger…`,
  joining: (code: string) => `Joining room ${code}…`,
  closed: 'Connection closed.',
  full: 'That room is full.',
  noRoom: 'No room with that code yet. Waiting for the host…',
  joined: 'Joined! Waiting for the host to start…',
  guestShopping: 'Waiting for your opponent to finish shopping…',
  ready: 'Ready! Waiting for the host…',
};

/** What the lobby asks of the rest of the page: the page itself, or a fake in the unit tests. */
export interface LobbyPage {
  status(text: string): void;
  /** The host's choices on the online screen. */
  hostChoice(): { theme: string; style: string; budget: number; placement: boolean };
  shop(side: Side, budget: number): Promise<Loadout>;
  showLobby(): void;
  /** Starts an online battle (no story mission is running). */
  startBattle(cfg: MatchConfig): void;
  /** The battle under way, or null: none, or its end screen is up (the result stands). */
  battle(): object | null;
  onNet(text: string): void;
  banner(text: string): void;
  /** Stops the battle and shows that the opponent left. */
  abandon(): void;
  backToMenu(): void;
  openLink(room: string): RelayLink;
}

function onlineControl<T extends HTMLElement>(cls: string): T {
  return document.querySelector(`#online .${cls}`) as T;
}

const thePage: LobbyPage = {
  status: (text) => {
    $('onStatus').textContent = text;
  },
  hostChoice: () => ({
    theme: $<HTMLSelectElement>('onTheme').value,
    style: onlineControl<HTMLSelectElement>('mapStyle').value,
    budget: Number(onlineControl<HTMLSelectElement>('budget').value),
    placement: onlineControl<HTMLInputElement>('placement').checked,
  }),
  shop: openArmory,
  showLobby: () => show('online'),
  startBattle: (cfg) => {
    state.mission = -1;
    startBattle(cfg);
  },
  battle: () => (currentScreen() === 'over' ? null : state.battle),
  onNet: (text) => state.battle?.runner.onNet(text),
  banner: (text) => showBanner(text),
  abandon: () => {
    state.battle?.runner.stop();
    showOver('Opponent left', 'The match was abandoned.', []);
  },
  backToMenu,
  openLink: (room) => new RelayLink(room),
};

let page: LobbyPage = thePage;

/** Puts a fake page under the lobby (tests); without an argument the real one again. */
export function useLobbyPage(fake: LobbyPage = thePage): void {
  page = fake;
}

/** Closes the room's link, if one is open, without reporting the close. */
export function closeRelay(): void {
  state.relay?.close();
  state.relay = null;
}

export const onlineScreen: Screen = {
  section: 'online',
  install() {
    // The back button, besides showing the menu, leaves the room.
    $('onBack').addEventListener('click', closeRelay);
    document.querySelector('#online .openEditor')?.addEventListener('click', () => {
      playSfx('select');
      const style = document.querySelector<HTMLSelectElement>('#online .mapStyle')?.value ?? 'classic';
      openEditor('online', $<HTMLSelectElement>('onTheme').value, style);
    });
    $('onCreate').addEventListener('click', () => {
      playSfx('select');
      connectRoom(newRoomCode(), true);
    });
    // The field holds four characters: a space typed around the code must not take a place.
    const field = $<HTMLInputElement>('onCode');
    field.addEventListener('input', () => {
      const bare = field.value.replace(/\s+/g, '');
      if (bare !== field.value) field.value = bare;
    });
    $('onJoin').addEventListener('click', () => {
      playSfx('select');
      const code = typedRoomCode($<HTMLInputElement>('onCode').value);
      if (code) connectRoom(code, false);
    });
  },
  ready() {
    fillThemeSelect($<HTMLSelectElement>('onTheme'));
  },
  enter() {
    // A room left behind says nothing about the next visit.
    if (!state.relay) page.status(STATUS.intro);
  },
};

/** Opens a link to the room and runs the lobby on it, as the host or as the guest. */
export function connectRoom(code: string, isHost: boolean): void {
  closeRelay();
  const link = page.openLink(code);
  state.relay = link;
  state.lobby = { setup: null, hostLoadout: null, guestLoadout: null };
  page.status(isHost ? STATUS.open(code) : STATUS.joining(code));
  link.onClose = () => {
    const battle = page.battle();
    if (!battle) {
      page.status(STATUS.closed);
      return;
    }
    page.banner('Connection lost');
    setTimeout(() => {
      if (page.battle() === battle) page.backToMenu();
    }, LEAVE_DELAY_MS);
  };
  link.onMsg = (m, text) => lobbyMessage(link, isHost, m, text);
}

function lobbyMessage(link: RelayLink, isHost: boolean, m: LobbyMessage, text: string): void {
  if (m.k === 'full') page.status(STATUS.full);
  else if (m.k === 'joined' && !isHost) page.status(Number(m.n) < 2 ? STATUS.noRoom : STATUS.joined);
  else if (m.k === 'peer' && isHost) void hostShops(link);
  else if (m.k === 'setup' && !isHost) void guestShops(link, m.s as OnlineSetup);
  else if (m.k === 'loadout' && isHost) {
    state.lobby.guestLoadout = m.lo as Loadout;
    tryStart(link);
  } else if (m.k === 'start' && !isHost) guestStarts(m.cfg as MatchConfig);
  else if (m.k === 'left' && page.battle()) opponentLeft();
  else page.onNet(text);
}

/** A side's shopping: the armory with a budget, else at once the default squad of four. */
function shopFor(side: Side, budget: number): Promise<Loadout> {
  return budget > 0 ? page.shop(side, budget) : Promise.resolve({ size: 4 });
}

/**
 * After shopping: false when the page has left this room meanwhile, or when the
 * connection closed (the lobby then shows "Connection closed." rather than a wait).
 */
function stillInRoom(link: RelayLink): boolean {
  if (state.relay !== link) return false;
  page.showLobby();
  return link.isOpen;
}

async function hostShops(link: RelayLink): Promise<void> {
  const choice = page.hostChoice();
  const setup: OnlineSetup = {
    ...pickMap(choice.theme, choice.style),
    budget: choice.budget,
    placement: choice.placement,
  };
  state.lobby = { setup, hostLoadout: null, guestLoadout: null };
  link.send({ k: 'setup', s: setup });
  const lo = await shopFor(ONLINE_SIDES[0], setup.budget);
  if (state.lobby.setup !== setup || !stillInRoom(link)) return;
  state.lobby.hostLoadout = lo;
  page.status(STATUS.guestShopping);
  tryStart(link);
}

async function guestShops(link: RelayLink, s: OnlineSetup): Promise<void> {
  const lo = await shopFor(ONLINE_SIDES[1], Number(s.budget) || 0);
  if (!stillInRoom(link)) return;
  link.send({ k: 'loadout', lo });
  page.status(STATUS.ready);
}

/** The host starts once the settings and both sides' shopping are known, whichever came last. */
function tryStart(link: RelayLink): void {
  const { setup, hostLoadout, guestLoadout } = state.lobby;
  if (!setup || !hostLoadout || !guestLoadout) return;
  const cfg = onlineConfig(setup, [hostLoadout, guestLoadout], shuffle(SQUID_NAMES));
  // One start per meeting: a repeated "loadout" must not start a second match.
  state.lobby = { setup: null, hostLoadout: null, guestLoadout: null };
  link.send({ k: 'start', cfg });
  page.startBattle(cfg);
}

/** The match both pages run, as the host's page sees it: team 0 its own, team 1 remote. */
export function onlineConfig(
  setup: OnlineSetup,
  loadouts: readonly [Loadout, Loadout],
  names: readonly string[],
): MatchConfig {
  const teams = ONLINE_SIDES.map((side, i): TeamConfig => {
    const lo = loadouts[i];
    const team: TeamConfig = {
      name: side.name,
      color: side.color,
      hue: PALETTE[i].hue,
      kind: side.kind,
      ctrl: i === 0 ? 'human' : 'remote',
      size: lo.size,
      hp: 100,
      names: names.slice(i * 8, i * 8 + 8),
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
    turnTime: 45,
    online: true,
    teams,
  };
}

function guestStarts(sent: MatchConfig): void {
  const cfg = withSafeColors(sent);
  cfg.teams[0].ctrl = 'remote';
  cfg.teams[1].ctrl = 'human';
  page.startBattle(cfg);
}

function opponentLeft(): void {
  const battle = page.battle();
  page.banner('Your opponent swam away!');
  setTimeout(() => {
    if (page.battle() === battle) page.abandon();
  }, LEAVE_DELAY_MS);
}
