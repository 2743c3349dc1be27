// A room's chat as this page holds it: the lines said so far (a small log), who is muted, the
// quick phrases and emotes, the length a line may have, and whether the room's watchers may
// chat. Chat is talk between people: it never reaches an engine, a match's record or a replay.
// Lines are shown as text only.

/** The most characters a line may have: Unicode code points, counted as the relay counts them. */
export const CHAT_MAX_CHARS = 200;

/** How many lines the log keeps; older ones drop off the top. */
export const CHAT_LOG_KEEP = 100;

/** The quick phrases: one press sends one as a line. */
export const QUICK_PHRASES: readonly string[] = [
  'Nice shot!',
  'Oops',
  'Good game',
  'Your move',
  'Good luck!',
  'Well played',
  'So close!',
  'Thanks!',
];

/** The emotes a line may carry, by the name sent on the wire (at most 16 letters a to z), with what shows. */
export const EMOTES: Readonly<Record<string, string>> = {
  wave: '👋',
  laugh: '😄',
  wow: '😮',
  sad: '😢',
  angry: '😠',
  cool: '😎',
};

/** The shape of an emote's name on the wire: the relay lets any such name through; the page shows only its own. */
export const EMOTE_NAME = /^[a-z]{1,16}$/;

/** What shows for an emote's name, or null for one this page does not know. */
export function emoteGlyph(name: string): string | null {
  return Object.prototype.hasOwnProperty.call(EMOTES, name) ? EMOTES[name] : null;
}

/** A text's length in code points (an emoji is one, as the relay counts it). */
export function codePoints(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

/** The player's words for what stops a line before it is sent. */
export const CHAT_WORDS = {
  tooLong: (n: number) => `Too long: ${n} characters, at most ${CHAT_MAX_CHARS}. Not sent.`,
  empty: 'Type something to say first.',
  offline: 'Not connected: nothing was sent.',
  watchersOff: 'The host has turned watchers’ chat off.',
  noRoom: 'Chat is for rooms: join or create one first.',
};

/** Why the relay refused one of this page's lines, as it says ("why"), in the player's words. */
export const REFUSED_WORDS: Readonly<Record<string, string>> = {
  rate: 'Not delivered: you are chatting too fast. Wait a moment.',
  long: `Not delivered: a line has at most ${CHAT_MAX_CHARS} characters.`,
  off: 'Not delivered: the host has turned watchers’ chat off.',
  unreadable: 'Not delivered: the server could not read that line.',
};

/** The notes the room's chat rule leaves in the log. */
export const RULE_WORDS = {
  off: 'The host turned watchers’ chat off.',
  on: 'The host turned watchers’ chat on.',
};

/**
 * What stops a line before it is sent (null: nothing): a line longer than the relay takes, or
 * nothing to say (blank and no emote).
 */
export function chatProblem(text: string, emote: string | null = null): string | null {
  const n = codePoints(text);
  if (n > CHAT_MAX_CHARS) return CHAT_WORDS.tooLong(n);
  if (text.trim() === '' && emote === null) return CHAT_WORDS.empty;
  return null;
}

/**
 * Who said a line: a seat of the room, a watcher (by the relay's number for it), this page
 * itself, or the room (the page's own notes: the chat rule, a refusal).
 */
export type Speaker = `seat:${number}` | `watcher:${number}` | 'me' | 'room';

export const seatSpeaker = (seat: number): Speaker => `seat:${seat}`;
export const watcherSpeaker = (w: number): Speaker => `watcher:${w}`;

export interface ChatLine {
  /** Counts up through the room's chat: a line's name in the view. */
  id: number;
  who: Speaker;
  /** The speaker's name and colour as shown (a team's, or a watcher's). */
  name: string;
  color: string;
  /** The line's words ('' for an emote alone), and its emote's name (one this page knows) or null. */
  text: string;
  emote: string | null;
  /** When it arrived, in the page's milliseconds. */
  at: number;
  /** This page's own line that the relay refused: the reason in the player's words. */
  refused: string | null;
}

export type NewLine = Pick<ChatLine, 'who' | 'name' | 'color' | 'text' | 'emote'>;

/** One room's chat on this page. */
export class ChatLog {
  readonly lines: ChatLine[] = [];
  readonly muted = new Set<Speaker>();
  /** The room's rule as last heard (the relay's default: they may). */
  watchersMayChat = true;
  private next = 1;

  constructor(
    private readonly keep = CHAT_LOG_KEEP,
    private readonly now: () => number = Date.now,
  ) {}

  /** A line said (or noted) in the room; the oldest drop off past the log's size. */
  add(line: NewLine): ChatLine {
    const added: ChatLine = { ...line, id: this.next++, at: this.now(), refused: null };
    this.lines.push(added);
    if (this.lines.length > this.keep) this.lines.splice(0, this.lines.length - this.keep);
    return added;
  }

  /** A note of the room's own (the rule changed, a refusal). */
  note(text: string): ChatLine {
    return this.add({ who: 'room', name: '', color: '', text, emote: null });
  }

  /** The lines to show: every line but those of a muted speaker. */
  shown(): ChatLine[] {
    return this.lines.filter((l) => !this.muted.has(l.who));
  }

  /** Whether a line from this speaker would show. */
  hears(who: Speaker): boolean {
    return !this.muted.has(who);
  }

  /** Mutes another speaker: their lines, past and to come, are hidden. This page and the room's notes cannot be. */
  mute(who: Speaker): boolean {
    if (who === 'me' || who === 'room') return false;
    this.muted.add(who);
    return true;
  }

  unmute(who: Speaker): void {
    this.muted.delete(who);
  }

  /**
   * The relay refused one of this page's lines. It answers at once and in order, so the line is
   * this page's latest one not yet refused. Returns it, or null when there is none.
   */
  refuseLatest(reason: string): ChatLine | null {
    for (let i = this.lines.length - 1; i >= 0; i--) {
      const line = this.lines[i];
      if (line.who === 'me' && line.refused === null) {
        line.refused = reason;
        return line;
      }
    }
    return null;
  }

  /** The muted speakers with the name they were last shown with. */
  mutedNames(): { who: Speaker; name: string }[] {
    return [...this.muted].map((who) => {
      const last = this.lines.filter((l) => l.who === who).at(-1);
      return { who, name: last?.name ?? who };
    });
  }
}
