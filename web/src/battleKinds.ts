// Kinds of battle. Every battle on the page is one of these, and the battle and end
// screens ask its record what to do rather than looking at flags of their own: whether
// the pause screen holds the match, whether the first-turn tips show, what happens when
// the engine reports the end, and which buttons the end screen offers.
import type { MatchConfig } from './matchSetup';

export type KindName = 'versus' | 'story' | 'online' | 'watch' | 'replay';

/**
 * What follows the end of a battle: the end screen with the result ("result"), the
 * campaign's own ending ("campaign"), or the replay screen's own end card ("card").
 */
export type Ending = 'result' | 'campaign' | 'card';

/** A button of the end screen, by what it does; the end screen gives each its label and action. */
export type EndButton = 'rematch' | 'watchReplay' | 'saveReplay' | 'mainMenu';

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
}

const KINDS: Record<KindName, BattleKind> = {
  versus: {
    name: 'versus',
    holdsOnPause: true,
    tips: true,
    ending: 'result',
    endButtons: ['rematch', 'watchReplay', 'saveReplay', 'mainMenu'],
    linked: false,
  },
  story: {
    name: 'story',
    holdsOnPause: true,
    tips: true,
    ending: 'campaign',
    endButtons: ['watchReplay', 'saveReplay', 'mainMenu'],
    linked: false,
  },
  online: {
    name: 'online',
    holdsOnPause: false,
    tips: false,
    ending: 'result',
    endButtons: ['watchReplay', 'saveReplay', 'mainMenu'],
    linked: true,
  },
  // A watched match: the watcher's page only listens, and its engine says nothing to the room.
  watch: {
    name: 'watch',
    holdsOnPause: false,
    tips: false,
    ending: 'result',
    endButtons: ['watchReplay', 'saveReplay', 'mainMenu'],
    linked: false,
  },
  replay: {
    name: 'replay',
    holdsOnPause: true,
    tips: false,
    ending: 'card',
    endButtons: [],
    linked: false,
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

/** How an online match can end without a result, with the end screen's title and line. */
export const BROKEN_ENDS = {
  opponentLeft: { title: 'Opponent left', sub: 'The match was abandoned.', banner: 'Your opponent swam away!' },
  playerLeft: { title: 'Match abandoned', sub: 'A player left the match.', banner: 'A player swam away!' },
  connectionLost: {
    title: 'Connection lost',
    sub: 'The server could not be reached.',
    banner: 'Connection lost',
  },
} as const;

/** The end screen's buttons after a broken online match: the replay, and the way home. */
export const BROKEN_END_BUTTONS: readonly EndButton[] = ['watchReplay', 'saveReplay', 'mainMenu'];

/** Every campaign ending goes through the one handler the story screen gives here. */
let campaignEnding: (winner: number) => void = () => {};

export function onCampaignEnding(handler: (winner: number) => void): void {
  campaignEnding = handler;
}

export function endCampaignBattle(winner: number): void {
  campaignEnding(winner);
}
