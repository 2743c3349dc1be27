// What the online screen says: its status lines, the notice under a battle whose connection
// is being mended, the banners of players who leave, and the waits it counts down.

/** How long the banner of a lost connection or a departed opponent stays before the page moves on. */
export const LEAVE_DELAY_MS = 1500;

/** How long a guest waits in a room that nobody hosts before giving up, in seconds. */
export const HOST_WAIT_S = 30;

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
  watching: (code: string) => `Watching room ${code}…`,
  watchWait: 'Waiting for the match to start…',
  catchingUp: 'Catching up with the match…',
  rejoining: 'Rejoining your match…',
  matchOver: 'That match is over.',
  moreSeats: 'Waiting for more players… or start now.',
  reconnecting: 'Reconnecting…',
  moved: 'This room is open in another tab or window of this browser now. Carry on there.',
  noHost: (code: string) => `Nobody is hosting room ${code}. Check the code with your friend, or create a room.`,
  hostAway: 'The host’s connection dropped. Waiting for the host…',
  hostLeft: 'The host closed the room.',
  /** The host's match is one this page cannot run (what is wrong with it follows). */
  refused: (problem: string) => `The host’s match could not be started here: ${problem}.`,
  sitOut: 'The others began a rematch without you. Waiting for the host…',
};

/** What the end screen of an online match says about the rematch. */
export const REMATCH = {
  button: 'Rematch',
  wants: (team: string) => `${team} wants a rematch`,
  joined: (team: string) => `${team} joined the room`,
  left: (team: string) => `${team} left the room`,
  waiting: (teams: readonly string[]) => `Waiting for ${teams.join(', ')}…`,
  startWith: (players: number) => `Start with ${players} players`,
  everyone: 'Everyone wants a rematch.',
  begun: 'Back to the armory…',
  begunWatching: 'The players are back in the armory. The next match follows here.',
  without: 'The others began a rematch without you.',
  hostLeft: 'The host left the room: no rematch here.',
  alone: 'Everyone else left the room.',
  reconnecting: 'Reconnecting…',
  closed: 'The room could not be reached again.',
};

/** The wait for a host, with the time left. */
export const hostWaitText = (seconds: number): string => `${STATUS.noRoom} (${clock(seconds)})`;

/** How a seat of the host's lobby stands. */
export const SEAT_STATE = { shopping: 'shopping…', ready: 'ready' };

/** The players' small count of the room's watchers. */
export const watchersText = (n: number): string => `👁 ${n} watching`;

/** The small notice under a battle whose connection is being mended. */
export const NOTICE = {
  reconnecting: 'Reconnecting…',
  away: (name: string, seconds: number) => `${name} is away (${clock(seconds)})`,
};

/** The banner when one player of three or four leaves and the match goes on without its team. */
export const teamLeftBanner = (name: string): string => `${name} swam away!`;

/** Seconds as m:ss. */
export function clock(seconds: number): string {
  const s = Math.max(0, Math.ceil(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
