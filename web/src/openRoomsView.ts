// The online screen's open rooms: the list (a page at a time, read again every few seconds while
// it shows), one press to join a room with a seat free or to watch one, quick match, and the
// host's note on whether its open room is listed. Names from the list go in as text only.
import './openRooms.css';
import { playSfx } from './audio';
import { $ } from './dom';
import {
  ageText,
  hostStyleChanged,
  joinable,
  LIST_WORDS,
  quickMatch,
  RoomBrowser,
  roomsAddress,
  stopQuickMatch,
  type Fetch,
  type ListState,
  type OpenRoom,
} from './online/openRooms';
import { connectRoom, watchRoom } from './online/session';
import { currentScreen } from './screens/router';

const pageFetch: Fetch = (url, init) => fetch(url, init);
const address = (pageNo: number): string => roomsAddress(location, pageNo);

const browser = new RoomBrowser(pageFetch, address, showList);

/** The list shows while the online screen is up with the list opened, and the page is in front. */
const listShown = (): boolean =>
  currentScreen() === 'online' && !$('onRooms').hidden && document.visibilityState !== 'hidden';

function roomItem(room: OpenRoom): HTMLLIElement {
  const li = document.createElement('li');
  li.dataset.code = room.code;
  const team = document.createElement('span');
  team.className = 'roomTeam';
  team.textContent = room.team;
  const facts = document.createElement('span');
  facts.className = 'roomFacts';
  const phase = room.phase === 'lobby' ? 'lobby' : 'battle';
  facts.textContent = `${room.players}/${room.seats} · ${phase} · ${room.style} · ${room.turn} s turns · ${ageText(room.age)}`;
  const go = document.createElement('button');
  const join = joinable(room);
  go.textContent = join ? 'Join' : 'Watch';
  go.setAttribute('aria-label', `${join ? 'Join' : 'Watch'} ${room.team}, room ${room.code}`);
  go.addEventListener('click', () => {
    playSfx('select');
    stopQuickMatch();
    showRooms(false);
    if (join) connectRoom(room.code, false);
    else watchRoom(room.code);
  });
  li.append(team, facts, go);
  return li;
}

function showList(s: ListState, pageNo: number): void {
  const note = $('onRoomsNote');
  const list = $('onRoomList');
  const rooms = s.k === 'rooms' ? s.list.rooms : [];
  list.replaceChildren(...rooms.map(roomItem));
  list.hidden = rooms.length === 0;
  note.textContent =
    s.k === 'loading'
      ? LIST_WORDS.loading
      : s.k === 'unavailable'
        ? LIST_WORDS.unavailable
        : s.k === 'unreachable'
          ? LIST_WORDS.unreachable
          : rooms.length === 0
            ? LIST_WORDS.none
            : '';
  note.hidden = note.textContent === '';
  const pages = browser.pages;
  $('onRoomsPage').textContent = LIST_WORDS.pageOf(pageNo, pages);
  $<HTMLButtonElement>('onRoomsPrev').disabled = pageNo <= 0;
  $<HTMLButtonElement>('onRoomsNext').disabled = pageNo >= pages - 1;
  $('onRooms')
    .querySelector('.onRoomsPager')
    ?.toggleAttribute('hidden', pages <= 1);
}

/** Shows the list in place of the host's choices, or puts it away. */
function showRooms(on: boolean): void {
  $('onRooms').hidden = !on;
  $('online').classList.toggle('browsing', on);
  $('onBrowse').setAttribute('aria-expanded', String(on));
  if (on) {
    showList(browser.state, browser.page);
    browser.start(listShown);
  } else browser.stop();
}

/** The host's note on its open room: listed, or not (null: no open room). */
export function showListed(on: boolean | null): void {
  const el = $('onListed');
  el.hidden = on === null;
  el.textContent = on === null ? '' : on ? LIST_WORDS.listed : LIST_WORDS.notListed;
}

/** Whether the host ticked "Open room". */
export const openRoomTicked = (): boolean => $<HTMLInputElement>('onOpen').checked;

/** Binds the list, its pages, quick match and the host's map style once. */
export function installOpenRooms(): void {
  $('onBrowse').addEventListener('click', () => {
    playSfx('select');
    showRooms($('onRooms').hidden);
  });
  $('onRoomsPrev').addEventListener('click', () => void browser.turn(-1));
  $('onRoomsNext').addEventListener('click', () => void browser.turn(1));
  $('onQuick').addEventListener('click', () => {
    playSfx('select');
    showRooms(false);
    void quickMatch(pageFetch, address);
  });
  document.querySelector('#online .mapStyle')?.addEventListener('change', hostStyleChanged);
  // A page in the background reads nothing; back in front, the list is read again at once.
  document.addEventListener('visibilitychange', () => {
    if (listShown()) browser.start(listShown);
  });
}

/** The online screen came up: a list left open is read again, and goes on refreshing. */
export function roomsShown(): void {
  if (!$('onRooms').hidden) browser.start(listShown);
}

/** A room was entered by another way (Create, Join, Watch): the list makes way for the room. */
export function roomsMakeWay(): void {
  showRooms(false);
}
