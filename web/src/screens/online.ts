// The online screen: the lobby's controls (create, join, watch, the host's choices and start
// button), the room's code and invitations to share, the host's list of seats, and the page
// the room's modules work on (web/src/online/), put on this document; it hands the room's
// rematch to the end screen. Text from peers reaches the document only as text.
import { playSfx } from '../audio';
import { offerRoomRematch } from '../battleKinds';
import { installChat } from '../chatView';
import { $, fillThemeSelect } from '../dom';
import { showBanner } from '../hud';
import { chatRoomChanged } from '../online/chatRoom';
import { stopQuickMatch } from '../online/openRooms';
import { DEFAULT_SEATS } from '../online/protocol';
import { page, usePage, type LobbyPage, type SeatRow } from '../online/page';
import { closeRelay, connectRoom, joinInvited, rejoinRoom, watchRoom } from '../online/session';
import { startNow } from '../online/lobby';
import { roomRematch } from '../online/rematching';
import { STATUS, watchersText } from '../online/texts';
import { installOpenRooms, openRoomTicked, roomsMakeWay, roomsShown, showListed } from '../openRoomsView';
import {
  forgetRoomAddress,
  newRoomCode,
  roomCodeProblem,
  RelayLink,
  shareAddresses,
  typedRoomCode,
} from '../relayLink';
import { keepTicket, seatFor, ticketFor } from '../seats';
import { state } from '../state';
import { currentScreen, provide, shell, show, type Screen } from './router';

// What other parts of the page (and the tests) take from the online screen.
export { ONLINE_SIDES, onlineConfig, readyLoadouts, startNow } from '../online/lobby';
export { DEFAULT_SEATS, RELAY_NOTICES, ROOM_SEATS } from '../online/protocol';
export type { LobbyPage, SeatRow } from '../online/page';
export { closeRelay, connectRoom, joinInvited, rejoinRoom, watchRoom } from '../online/session';
export {
  clock,
  HOST_WAIT_S,
  hostWaitText,
  LEAVE_DELAY_MS,
  NOTICE,
  SEAT_STATE,
  REMATCH,
  STATUS,
  teamLeftBanner,
  watchersText,
} from '../online/texts';
export { CATCHUP_AGAIN_MS, watchedConfig } from '../online/watching';
export { roomRematch } from '../online/rematching';

function onlineControl<T extends HTMLElement>(cls: string): T {
  return document.querySelector(`#online .${cls}`) as T;
}

function showShare(code: string | null): void {
  $('onShare').hidden = code === null;
  if (code === null) return;
  const { play, watch } = shareAddresses(location, code);
  $('onShareCode').textContent = code;
  $('onShareRoom').textContent = play;
  $('onShareWatch').textContent = watch;
  for (const [button] of COPIES) $(button).textContent = 'Copy';
}

/** The copy buttons and what each copies: the code, the invitation to play, the invitation to watch. */
const COPIES = [
  ['onCopy', 'onShareCode'],
  ['onCopyRoom', 'onShareRoom'],
  ['onCopyWatch', 'onShareWatch'],
] as const;

/** Copies a shared text; where the clipboard is refused, the text is selected for the player to copy. */
async function copyShared(button: string, source: string): Promise<void> {
  const el = $(source);
  try {
    await navigator.clipboard.writeText(el.textContent ?? '');
    for (const [other] of COPIES) $(other).textContent = other === button ? 'Copied!' : 'Copy';
  } catch {
    const range = document.createRange();
    range.selectNodeContents(el);
    const sel = window.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(range);
  }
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
    seats: Number($<HTMLSelectElement>('onSeats').value) || DEFAULT_SEATS,
  }),
  shop: (side, budget) => shell.openArmory(side, budget),
  showLobby: () => show('online'),
  share: showShare,
  startBattle: (cfg, kind = 'online') => {
    state.mission = -1;
    shell.startBattle(cfg, kind);
  },
  takeUp: (texts, seats) => shell.takeUpMatch(texts, seats),
  takeSeat: (cfg) => shell.takeSeat(cfg),
  record: () => (state.battle ? (state.recording?.replay() ?? null) : null),
  seatRuns: () => state.recording?.seatRuns() ?? [],
  watchers: (n) => {
    const el = $('watchCount');
    el.textContent = n > 0 ? watchersText(n) : '';
    el.hidden = n <= 0;
  },
  battle: () => (currentScreen() === 'over' ? null : state.battle),
  teamName: (team) => state.battle?.cfg.teams[team]?.name ?? '',
  onNet: (text, seat = -1) => shell.hearText(text, seat),
  banner: (text) => showBanner(text),
  notice: (text) => {
    const el = $('netNotice');
    el.textContent = text ?? '';
    el.hidden = text === null;
  },
  brokenEnd: (end) => shell.brokenEnd(end),
  backToMenu: () => shell.backToMenu(),
  openLink: (room, watch = false, seats, at, open) =>
    watch
      ? new RelayLink(room, undefined, undefined, undefined, true)
      : new RelayLink(room, undefined, undefined, seatFor(room), false, seats, at, ticketFor(room) ?? undefined, open),
  seatList: showSeatList,
  startEarly: (on) => {
    $('onStart').hidden = !on;
  },
  teamLeft: (team, takeOver) => state.battle?.runner.teamLeft(team, takeOver) ?? false,
  role: (role, code) => {
    const screen = $('online');
    if (role) screen.dataset.role = role;
    else delete screen.dataset.role;
    if (code) setCodeField(code);
    chatRoomChanged(role !== null);
  },
  forgetAddress: forgetRoomAddress,
  keepTicket: (room, ticket) => keepTicket(room, ticket),
  listed: showListed,
};

function setCodeField(code: string): void {
  $<HTMLInputElement>('onCode').value = code;
  showCodeHint();
}

/** The code field's hint as the player types, and Join and Watch only for a good code. */
function showCodeHint(): void {
  const problem = roomCodeProblem($<HTMLInputElement>('onCode').value);
  const hint = $('onCodeHint');
  hint.textContent = problem ?? '';
  hint.hidden = !problem;
  $<HTMLButtonElement>('onJoin').disabled = problem !== null;
  $<HTMLButtonElement>('onWatch').disabled = problem !== null;
}

function showSeatList(rows: readonly SeatRow[] | null): void {
  const list = $('onSeatList');
  list.hidden = rows === null;
  list.replaceChildren(
    ...(rows ?? []).map((row) => {
      const item = document.createElement('li');
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = row.color;
      item.append(swatch, `${row.name}: ${row.state}`);
      return item;
    }),
  );
}

/** Puts a fake page under the lobby (tests); without an argument the real one again. */
export function useLobbyPage(fake: LobbyPage = thePage): void {
  usePage(fake);
}

usePage(thePage);
offerRoomRematch(roomRematch);

export const onlineScreen: Screen = {
  section: 'online',
  install() {
    // The back button, besides showing the menu, leaves the room.
    $('onBack').addEventListener('click', () => {
      stopQuickMatch();
      closeRelay();
    });
    document.querySelector('#online .openEditor')?.addEventListener('click', () => {
      playSfx('select');
      const style = document.querySelector<HTMLSelectElement>('#online .mapStyle')?.value ?? 'classic';
      shell.openEditor('online', $<HTMLSelectElement>('onTheme').value, style);
    });
    $('onCreate').addEventListener('click', () => {
      playSfx('select');
      stopQuickMatch();
      roomsMakeWay();
      connectRoom(newRoomCode(), true, openRoomTicked());
    });
    $('onStart').addEventListener('click', () => {
      playSfx('select');
      startNow();
    });
    for (const [button, source] of COPIES)
      $(button).addEventListener('click', () => {
        playSfx('select');
        void copyShared(button, source);
      });
    // Spaces typed or pasted around the code take no place in the field; what is wrong with it is said at once.
    const field = $<HTMLInputElement>('onCode');
    field.addEventListener('input', () => {
      const bare = field.value.replace(/\s+/g, '');
      if (bare !== field.value) field.value = bare;
      showCodeHint();
    });
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') $<HTMLButtonElement>('onJoin').click();
    });
    $('onJoin').addEventListener('click', () => {
      playSfx('select');
      const code = typedRoomCode($<HTMLInputElement>('onCode').value);
      stopQuickMatch();
      if (code) connectRoom(code, false);
    });
    $('onWatch').addEventListener('click', () => {
      playSfx('select');
      const code = typedRoomCode($<HTMLInputElement>('onCode').value);
      stopQuickMatch();
      if (code) watchRoom(code);
    });
    installOpenRooms();
    installChat();
  },
  ready() {
    fillThemeSelect($<HTMLSelectElement>('onTheme'));
    showCodeHint();
  },
  enter() {
    // A room left behind says nothing about the next visit.
    if (!state.relay) {
      page.status(STATUS.intro);
      page.share(null);
    }
    roomsShown();
  },
};

// Leaving the room from elsewhere (the menu) ends a quick match still looking, too.
provide({
  closeRelay: () => {
    stopQuickMatch();
    closeRelay();
  },
  rejoinRoom,
  joinInvited,
});
