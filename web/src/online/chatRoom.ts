// Chat in a room: the lines that arrive (a player's, stamped with its seat; a watcher's, stamped
// with the watcher's number), the lines this page says, the host's rule for watchers' chat, and
// the relay's refusals. Every chat text is taken here, before the room's tables: none reaches an
// engine, the resend counts or a match's record, in the lobby, in battle or on a watcher's page.
import { state } from '../state';
import {
  CHAT_WORDS,
  ChatLog,
  chatProblem,
  emoteGlyph,
  REFUSED_WORDS,
  RULE_WORDS,
  seatSpeaker,
  watcherSpeaker,
  type ChatLine,
  type Speaker,
} from './chat';
import { ONLINE_SIDES } from './lobby';
import type { ChatIn, Heard } from './protocol';
import type { Room } from './room';
import { currentRoom } from './session';

/** What the chat asks of the page's view: the page's chat box, or a fake in the unit tests. */
export interface ChatView {
  /** The room's chat changed (a line, a mute, the rule); null: the page is in no room. */
  changed(log: ChatLog | null, r: Room | null): void;
  /** An emote said by a team's player, shown for a moment by that team's bar. */
  emote(team: number, glyph: string): void;
}

let view: ChatView = { changed: () => {}, emote: () => {} };

/** Puts a view under the room's chat. */
export function useChatView(v: ChatView): void {
  view = v;
}

const logs = new WeakMap<Room, ChatLog>();

/** A room's chat on this page: a fresh one for every room entered. */
export function chatOf(r: Room): ChatLog {
  let log = logs.get(r);
  if (!log) {
    log = new ChatLog();
    logs.set(r, log);
  }
  return log;
}

/** The chat of the room this page is in, or null. */
export function currentChat(): ChatLog | null {
  const r = currentRoom();
  return r ? chatOf(r) : null;
}

/** The colour a watcher's name shows in. */
export const WATCHER_COLOR = '#c9b8e0';

/** How a speaker is named: a seat by its team, a watcher by its number, this page as "You". */
export function speakerName(r: Room, who: Speaker): { name: string; color: string } {
  if (who === 'me') return r.role === 'watcher' ? { name: 'You', color: WATCHER_COLOR } : seatName(r.seat);
  if (who === 'room') return { name: '', color: '' };
  const [kind, n] = who.split(':');
  return kind === 'seat' ? seatName(Number(n)) : { name: `Watcher ${n}`, color: WATCHER_COLOR };
}

function seatName(seat: number): { name: string; color: string } {
  const side = ONLINE_SIDES[seat];
  return side ? { name: side.name, color: side.color } : { name: `Seat ${seat + 1}`, color: WATCHER_COLOR };
}

/** The kinds the chat takes before the room's tables. */
const CHAT_KINDS = new Set(['chat', 'chatrule', 'chatrefused']);

/**
 * What the chat does with one arrival. True when the text was chat (a line, the rule, a refusal, or
 * a chat text that does not read): it goes no further. The relay's count of watchers also
 * reminds the host to tell newcomers that watchers' chat is off.
 */
export function heardChat(r: Room, a: Heard): boolean {
  const m = a.m;
  if (m.k === 'unreadable') return m.of === 'chat' || m.of === 'chatrule';
  if (m.k === 'watchers' && r.isHost && !chatOf(r).watchersMayChat) sendRule(false);
  if (!CHAT_KINDS.has(m.k)) return false;
  const log = chatOf(r);
  switch (m.k) {
    case 'chat':
      lineIn(r, log, m, a.from);
      break;
    case 'chatrule':
      if (a.from === 0) ruleIn(r, log, m.watchers);
      break;
    case 'chatrefused':
      refusedIn(r, log, m.why);
      break;
  }
  return true;
}

/**
 * A line from another member: a player's from the seat the relay stamped (never this page's own
 * seat, which the relay does not send back), a watcher's by its number (only a watcher hears
 * those). A muted speaker's line is kept in the log but not shown.
 */
function lineIn(r: Room, log: ChatLog, m: ChatIn, from: number): void {
  let who: Speaker;
  if (m.watcher !== null) {
    if (r.role !== 'watcher') return;
    who = watcherSpeaker(m.watcher);
  } else {
    if (from < 0 || from === r.seat) return;
    who = seatSpeaker(from);
  }
  log.add({ who, ...speakerName(r, who), text: m.text, emote: m.emote });
  if (m.emote !== null && m.watcher === null && log.hears(who)) view.emote(r.teamOf(from), emoteGlyph(m.emote)!);
  view.changed(log, r);
}

function ruleIn(r: Room, log: ChatLog, watchers: boolean): void {
  if (log.watchersMayChat === watchers) return;
  log.watchersMayChat = watchers;
  log.note(watchers ? RULE_WORDS.on : RULE_WORDS.off);
  view.changed(log, r);
}

function refusedIn(r: Room, log: ChatLog, why: string | null): void {
  const reason = REFUSED_WORDS[why ?? 'unreadable'] ?? REFUSED_WORDS.unreadable;
  log.refuseLatest(reason);
  // Watchers' chat turned off while this watcher's line was on its way: the rule holds from here.
  if (why === 'off') log.watchersMayChat = false;
  log.note(reason);
  view.changed(log, r);
}

/**
 * This page says a line (words, an emote, or both) in its room. Null when it went out (and shows
 * in this page's log at once: the relay does not send it back); else why it did not, in the
 * player's words, and nothing is sent.
 */
export function sendChat(text: string, emote: string | null = null): string | null {
  const r = currentRoom();
  if (!r) return CHAT_WORDS.noRoom;
  const log = chatOf(r);
  if (emote !== null && emoteGlyph(emote) === null) emote = null;
  // Spaces around the words do not count as the line's.
  const words = text.trim();
  const problem = chatProblem(words, emote);
  if (problem) return problem;
  if (r.role === 'watcher' && !log.watchersMayChat) return CHAT_WORDS.watchersOff;
  const link = state.relay;
  if (!link?.isOpen) return CHAT_WORDS.offline;
  const m: { k: 'chat'; text?: string; emote?: string } = { k: 'chat' };
  if (words !== '') m.text = words;
  if (emote !== null) m.emote = emote;
  link.send(m);
  log.add({ who: 'me', ...speakerName(r, 'me'), text: words, emote });
  if (emote !== null && r.role !== 'watcher') view.emote(r.team, emoteGlyph(emote)!);
  view.changed(log, r);
  return null;
}

/** The host lets the room's watchers chat, or stops them: the relay keeps the rule and tells everyone. */
export function setWatchersChat(on: boolean): void {
  const r = currentRoom();
  if (!r?.isHost) return;
  const log = chatOf(r);
  if (log.watchersMayChat !== on) {
    log.watchersMayChat = on;
    log.note(on ? RULE_WORDS.on : RULE_WORDS.off);
  }
  sendRule(on);
  view.changed(log, r);
}

function sendRule(on: boolean): void {
  state.relay?.send({ k: 'chatrule', watchers: on });
}

/** Mutes or unmutes another speaker of this page's room: a muted speaker's lines are hidden. */
export function setMuted(who: Speaker, muted: boolean): void {
  const r = currentRoom();
  if (!r) return;
  const log = chatOf(r);
  if (muted) log.mute(who);
  else log.unmute(who);
  view.changed(log, r);
}

/** The page entered a room (in), or is leaving one: the view shows that room's chat, or none. */
export function chatRoomChanged(inRoom = true): void {
  const r = inRoom ? currentRoom() : null;
  view.changed(r ? chatOf(r) : null, r);
}

export type { ChatLine };
