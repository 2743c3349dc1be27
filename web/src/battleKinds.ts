// Kinds of battle. Every battle on the page is one of these, and the battle and end
// screens ask its record what to do rather than looking at flags of their own: whether
// the pause screen holds the match, whether the first-turn tips show, what happens when
// the engine reports the end, and which buttons the end screen offers.
import type { MatchConfig } from './matchSetup';
import type { Departure } from './replay';

export type KindName = 'versus' | 'story' | 'online' | 'watch' | 'replay';

/**
 * What follows the end of a battle: the end screen with the result ("result"), the
 * campaign's own ending ("campaign"), or the replay screen's own end card ("card").
 */
export type Ending = 'result' | 'campaign' | 'card';

/**
 * A button of the end screen, by what it does; the end screen gives each its label and action.
 * "roomRematch" is the online room's rematch: its players agree on one, its watchers see them do it.
 */
export type EndButton = 'rematch' | 'roomRematch' | 'watchReplay' | 'saveReplay' | 'mainMenu';

export interface BattleKind {
  readonly name: KindName;
  /** The pause screen holds the match still (online the other side plays on behind it). */
  readonly holdsOnPause: boolean;
  /** The first-turn tips for a player at this machine. */
  readonly tips: boolean;
  readonly ending: Ending;
  /** The end screen's buttons after a result, in order. */
  readonly endButtons: readonly EndButton[];
  /** The battle's engine texts go to the other page through the room's link. */
  readonly linked: boolean;
  /**
   * The page is played by one player at this machine: the HUD names the turn from that
   * player's side ("Your turn") and the end screen says whether that player won.
   */
  readonly personal: boolean;
  /** Leaving the battle gives the player's team up to the others: the menu asks first. */
  readonly quitGivesUp: boolean;
}

const KINDS: Record<KindName, BattleKind> = {
  versus: {
    name: 'versus',
    holdsOnPause: true,
    tips: true,
    ending: 'result',
    endButtons: ['rematch', 'watchReplay', 'saveReplay', 'mainMenu'],
    linked: false,
    personal: true,
    quitGivesUp: false,
  },
  story: {
    name: 'story',
    holdsOnPause: true,
    tips: true,
    ending: 'campaign',
    endButtons: ['watchReplay', 'saveReplay', 'mainMenu'],
    linked: false,
    personal: true,
    quitGivesUp: false,
  },
  online: {
    name: 'online',
    holdsOnPause: false,
    tips: false,
    ending: 'result',
    endButtons: ['roomRematch', 'watchReplay', 'saveReplay', 'mainMenu'],
    linked: true,
    personal: true,
    quitGivesUp: true,
  },
  // A watched match: the watcher's page only listens, and its engine says nothing to the room.
  watch: {
    name: 'watch',
    holdsOnPause: false,
    tips: false,
    ending: 'result',
    endButtons: ['roomRematch', 'watchReplay', 'saveReplay', 'mainMenu'],
    linked: false,
    personal: false,
    quitGivesUp: false,
  },
  replay: {
    name: 'replay',
    holdsOnPause: true,
    tips: false,
    ending: 'card',
    endButtons: [],
    linked: false,
    personal: false,
    quitGivesUp: false,
  },
};

export function battleKind(name: KindName): BattleKind {
  return KINDS[name];
}

/** A match configuration's kind when the caller does not say: online or local versus. */
export function kindOfConfig(cfg: Pick<MatchConfig, 'online'>): KindName {
  return cfg.online ? 'online' : 'versus';
}

/** The end screen's title and line after a result: the winners, or a draw. */
export function resultTexts(winner: number, cfg: Pick<MatchConfig, 'teams'>): [string, string] {
  if (winner < 0 || !cfg.teams[winner]) return ['Draw!', 'Everybody got boiled.'];
  return [cfg.teams[winner].name + ' win!', 'Tentacular victory!'];
}

/**
 * The team this page's player plays: the one human team of the configuration. None (-1) on a
 * page that only watches or shows a replay, or where several players share the machine.
 */
export function ownTeam(kind: KindName, cfg: Pick<MatchConfig, 'teams'>): number {
  if (!KINDS[kind].personal) return -1;
  const humans = cfg.teams.flatMap((t, i) => (t.ctrl === 'human' ? [i] : []));
  return humans.length === 1 ? humans[0] : -1;
}

/**
 * The end screen's line for the player, beside the title: "You win" or "You lose". None after a
 * draw, or on a page without a team of its own.
 */
export function personalResult(winner: number, own: number, cfg: Pick<MatchConfig, 'teams'>): string {
  if (!cfg.teams[own] || !cfg.teams[winner]) return '';
  return winner === own ? 'You win' : 'You lose';
}

/**
 * The end screen's title and line when players left the match for good: the team that stayed
 * wins as it would have by sinking the others; when none stayed the match was abandoned.
 */
export function departureTexts(d: Departure, cfg: Pick<MatchConfig, 'teams'>): [string, string] {
  const winner = cfg.teams[d.winner];
  if (!winner) return ['Match abandoned', 'Every player left the match.'];
  const gone = cfg.teams[d.left]?.name;
  return [winner.name + ' win!', gone ? `${gone} left the match.` : 'The other players left the match.'];
}

/**
 * How an online match can end short of the engine's result: this page's connection lost (no
 * result), or every player but one gone for good (a departure: the one who stayed wins).
 */
export type BrokenEnd = 'connectionLost' | Departure;

/** An online match's end when this page lost its connection, with the end screen's title and line. */
export const BROKEN_ENDS = {
  connectionLost: {
    title: 'Connection lost',
    sub: 'The server could not be reached.',
    banner: 'Connection lost',
  },
} as const;

/** The banner when the last opponent of a player left the match for good. */
export const OPPONENT_LEFT_BANNER = 'Your opponent swam away!';

/** The end screen's buttons after a broken online match: the replay, and the way home. */
export const BROKEN_END_BUTTONS: readonly EndButton[] = ['watchReplay', 'saveReplay', 'mainMenu'];

/** What the end screen shows of a room's rematch. Every line reaches the page as text. */
export interface RematchView {
  /** What the others said and did ("Guest Squad wants a rematch"), and where the rematch stands. */
  lines: readonly string[];
  /** This player's Rematch button, and whether it can be pressed now; none on a watcher's page. */
  agree: { label: string; enabled: boolean } | null;
  /** The host's button that begins with the players who asked ("Start with 2 players"), when it may. */
  startWith: string | null;
}

/** The online room's rematch, as the end screen of a room's match works it. */
export interface RoomRematch {
  /**
   * The end screen of the room's match is up with its result: the room says what it offers,
   * now and whenever that changes, through `show` until close(). False when there is no room
   * to offer a rematch in.
   */
  open(show: (view: RematchView) => void): boolean;
  /** This player asks for a rematch. */
  agree(): void;
  /** The host begins with the players who asked. */
  startNow(): void;
  close(): void;
}

/** The online screen hands in its room's rematch here; the end screen asks for it. */
let rematches: RoomRematch | null = null;

export function offerRoomRematch(room: RoomRematch): void {
  rematches = room;
}

export function offeredRematch(): RoomRematch | null {
  return rematches;
}

/** Every campaign ending goes through the one handler the story screen gives here. */
let campaignEnding: (winner: number) => void = () => {};

export function onCampaignEnding(handler: (winner: number) => void): void {
  campaignEnding = handler;
}

export function endCampaignBattle(winner: number): void {
  campaignEnding(winner);
}
