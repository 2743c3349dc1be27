// The chat box: in a room it sits at the window's right edge, over the lobby and the battle. Its
// recent lines show for a while and fade; the 💬 button (or T) opens it with the whole log, the
// line to type (Enter sends, Escape closes), the quick phrases, the emotes, the muted speakers and,
// for the host, the switch for watchers' chat. An emote also shows for a moment beside its
// team's bar in the HUD. Every word from another page goes in as text, never as HTML.
import './chat.css';
import { playSfx } from './audio';
import { $ } from './dom';
import { CHAT_MAX_CHARS, CHAT_WORDS, codePoints, emoteGlyph, EMOTES, QUICK_PHRASES, type ChatLog } from './online/chat';
import { chatRoomChanged, currentChat, sendChat, setMuted, setWatchersChat, useChatView } from './online/chatRoom';
import type { ChatLine } from './online/chat';
import type { Room } from './online/room';
import { currentRoom } from './online/session';

/** How long a new line shows while the box is closed (it fades over its last seconds). */
export const FRESH_MS = 10_000;
/** How long an emote shows by its team's bar. */
export const EMOTE_MS = 2500;
/** The count of characters shows once a line comes this close to the limit. */
const COUNT_FROM = CHAT_MAX_CHARS - 20;

let freshTimer: ReturnType<typeof setTimeout> | undefined;

const isOpen = (): boolean => $('chat').classList.contains('open');

/** Opens the box with the whole log and the line to type. */
export function openChat(): void {
  const dock = $('chat');
  if (dock.hidden) return;
  dock.classList.add('open');
  $('chatPanel').hidden = false;
  $('chatToggle').setAttribute('aria-expanded', 'true');
  render(currentChat(), currentRoom());
  const input = $<HTMLInputElement>('chatInput');
  if (!input.disabled) input.focus();
}

/** Closes the box: only the recent lines show, fading. */
export function closeChat(): void {
  const dock = $('chat');
  dock.classList.remove('open');
  $('chatPanel').hidden = true;
  $('chatToggle').setAttribute('aria-expanded', 'false');
  if (dock.contains(document.activeElement)) (document.activeElement as HTMLElement).blur();
  render(currentChat(), currentRoom());
}

function hint(text: string | null): void {
  const el = $('chatHint');
  el.textContent = text ?? '';
  el.hidden = text === null;
}

/** Says the typed line (or a phrase, or an emote); what stopped it, if anything, shows under the line. */
function say(text: string, emote: string | null = null): boolean {
  const problem = sendChat(text, emote);
  hint(problem);
  if (problem === null) playSfx('select');
  return problem === null;
}

/** The count of characters as the line grows long, and the word once it is too long. */
function countTyped(): void {
  const n = codePoints($<HTMLInputElement>('chatInput').value.trim());
  if (n > CHAT_MAX_CHARS) hint(CHAT_WORDS.tooLong(n));
  else if (n >= COUNT_FROM) hint(`${n}/${CHAT_MAX_CHARS}`);
  else hint(null);
}

function lineItem(line: ChatLine, log: ChatLog, now: number): HTMLLIElement {
  const li = document.createElement('li');
  li.className = 'chatLine';
  li.dataset.id = String(line.id);
  li.dataset.who = line.who;
  const age = now - line.at;
  if (age < FRESH_MS) {
    li.classList.add('fresh');
    // The fade goes on from where it was when the list is drawn again.
    li.style.animationDelay = `${-age}ms`;
  }
  if (line.who === 'room') {
    li.classList.add('note');
    li.textContent = line.text;
    return li;
  }
  const who = document.createElement('span');
  who.className = 'chatWho';
  who.textContent = line.name;
  who.style.color = line.color;
  li.append(who);
  const glyph = line.emote === null ? null : emoteGlyph(line.emote);
  if (glyph) {
    const emote = document.createElement('span');
    emote.className = 'chatEmote';
    emote.textContent = glyph;
    emote.title = line.emote ?? '';
    li.append(emote);
  }
  if (line.text !== '') {
    const words = document.createElement('span');
    words.className = 'chatText';
    words.textContent = line.text;
    li.append(words);
  }
  if (line.who === 'me') li.classList.add('own');
  if (line.refused) {
    li.classList.add('refused');
    li.title = line.refused;
    const mark = document.createElement('span');
    mark.className = 'chatRefused';
    mark.textContent = '(not delivered)';
    li.append(mark);
  }
  if (line.who !== 'me' && log.hears(line.who)) {
    const mute = document.createElement('button');
    mute.className = 'chatMute';
    mute.textContent = '🔇';
    mute.title = `Mute ${line.name}`;
    mute.setAttribute('aria-label', `Mute ${line.name}`);
    mute.addEventListener('click', () => setMuted(line.who, true));
    li.append(mute);
  }
  return li;
}

/** Draws the box for the room's chat (none: the box goes). */
function render(log: ChatLog | null, r: Room | null): void {
  const dock = $('chat');
  clearTimeout(freshTimer);
  if (!log || !r) {
    dock.hidden = true;
    closeChatQuietly();
    return;
  }
  dock.hidden = false;
  const now = Date.now();
  const open = isOpen();
  const shown = log.shown();
  const lines = open ? shown : shown.filter((l) => now - l.at < FRESH_MS);
  const list = $('chatLog');
  list.replaceChildren(...lines.map((l) => lineItem(l, log, now)));
  list.hidden = lines.length === 0;
  list.scrollTop = list.scrollHeight;
  // A closed box is drawn again as its oldest recent line goes.
  if (!open && lines.length > 0) {
    const next = Math.max(0, lines[0].at + FRESH_MS - now);
    freshTimer = setTimeout(() => render(currentChat(), currentRoom()), next + 50);
  }
  // Watchers whose chat the host turned off have nothing to type.
  const off = r.role === 'watcher' && !log.watchersMayChat;
  const input = $<HTMLInputElement>('chatInput');
  input.disabled = off;
  $<HTMLButtonElement>('chatSend').disabled = off;
  for (const b of $('chat').querySelectorAll<HTMLButtonElement>('#chatPhrases button, #chatEmotes button'))
    b.disabled = off;
  if (off) hint(CHAT_WORDS.watchersOff);
  else if ($('chatHint').textContent === CHAT_WORDS.watchersOff) hint(null);
  // The host's switch for watchers' chat.
  $('chatRule').hidden = !r.isHost;
  $<HTMLInputElement>('chatWatchers').checked = log.watchersMayChat;
  // The muted speakers, each a button that lets them be heard again.
  const muted = log.mutedNames();
  const strip = $('chatMuted');
  strip.hidden = muted.length === 0;
  const label = document.createElement('span');
  label.textContent = 'Muted:';
  strip.replaceChildren(
    label,
    ...muted.map(({ who, name }) => {
      const b = document.createElement('button');
      b.className = 'chatUnmute';
      b.textContent = `${name} ✕`;
      b.setAttribute('aria-label', `Unmute ${name}`);
      b.addEventListener('click', () => setMuted(who, false));
      return b;
    }),
  );
}

function closeChatQuietly(): void {
  $('chat').classList.remove('open');
  $('chatPanel').hidden = true;
  $('chatToggle').setAttribute('aria-expanded', 'false');
  hint(null);
}

/** An emote beside its team's bar in the HUD, for a moment (the HUD shows only in battle). */
function showEmote(team: number, glyph: string): void {
  const row = $('teams').children[team];
  if ($('hud').hidden || !row) return;
  const box = row.getBoundingClientRect();
  const bubble = document.createElement('div');
  bubble.className = 'chatBubble';
  bubble.dataset.team = String(team);
  bubble.textContent = glyph;
  bubble.style.left = `${Math.round(box.right + 8)}px`;
  bubble.style.top = `${Math.round(box.top + box.height / 2)}px`;
  document.body.append(bubble);
  setTimeout(() => bubble.remove(), EMOTE_MS);
}

const typing = (el: EventTarget | null): boolean =>
  el instanceof HTMLElement && (el.tagName === 'INPUT' || el.tagName === 'SELECT' || el.tagName === 'TEXTAREA');

/** Binds the box once, when the page script starts. */
export function installChat(): void {
  $('chatPhrases').replaceChildren(
    ...QUICK_PHRASES.map((phrase) => {
      const b = document.createElement('button');
      b.textContent = phrase;
      b.addEventListener('click', () => say(phrase));
      return b;
    }),
  );
  $('chatEmotes').replaceChildren(
    ...Object.entries(EMOTES).map(([name, glyph]) => {
      const b = document.createElement('button');
      b.textContent = glyph;
      b.dataset.emote = name;
      b.title = name;
      b.setAttribute('aria-label', `Emote: ${name}`);
      b.addEventListener('click', () => say('', name));
      return b;
    }),
  );
  const input = $<HTMLInputElement>('chatInput');
  const sendTyped = (): void => {
    if (say(input.value)) input.value = '';
  };
  input.addEventListener('input', countTyped);
  // The line's keys are its own: none reaches the battle or the screen beneath (Tab still moves on).
  input.addEventListener('keydown', (ev) => {
    if (ev.key === 'Tab') return;
    ev.stopPropagation();
    if (ev.key === 'Enter') {
      ev.preventDefault();
      sendTyped();
    } else if (ev.key === 'Escape') {
      ev.preventDefault();
      closeChat();
    }
  });
  $('chatSend').addEventListener('click', sendTyped);
  $('chatToggle').addEventListener('click', () => (isOpen() ? closeChat() : openChat()));
  $<HTMLInputElement>('chatWatchers').addEventListener('change', (ev) =>
    setWatchersChat((ev.target as HTMLInputElement).checked),
  );
  // T opens the box wherever a room's chat shows, unless a field takes the key.
  window.addEventListener('keydown', (ev) => {
    if (ev.code !== 'KeyT' || ev.repeat || ev.ctrlKey || ev.metaKey || ev.altKey) return;
    if ($('chat').hidden || typing(ev.target)) return;
    ev.preventDefault();
    openChat();
  });
  useChatView({ changed: render, emote: showEmote });
  chatRoomChanged();
}
