// Page-wide state that several screens share during a battle.

export interface RelayLike {
  sendRaw(text: string): void;
  close(): void;
}

export const session = {
  /** Index of the story mission being played, or -1 outside the campaign. */
  mission: -1,
  /** The campaign's end-of-battle handler, installed by the story screen. */
  storyOver: null as ((winner: number) => void) | null,
  /** The online room's link while one is open. */
  relay: null as RelayLike | null,
};
