// "Rejoin your match?": offered at boot when this page noted an online match under way (it
// was reloaded mid-match, or opened again from the room's address). Yes takes the seat back
// and rebuilds the match from the other player's record; No forgets it and leaves the room
// on purpose, so the other player wins at once instead of waiting out the grace.
import { playSfx } from '../audio';
import { $ } from '../dom';
import { forgetNotedMatch, matchUnderWay, type MatchUnderWay } from '../rejoin';
import { RelayLink } from '../relayLink';
import { seatFor } from '../seats';
import { shell, show, type Screen } from './router';

/** The noted match the question is about, and the address the page was opened with. */
let asked: { match: MatchUnderWay; search: string } | null = null;

function answer(yes: boolean): void {
  const q = asked;
  asked = null;
  if (!q) return;
  playSfx('select');
  if (yes) {
    show('online');
    shell.rejoinRoom(q.match);
    return;
  }
  // The note was kept by this page before its reload: it is forgotten whoever marked it.
  forgetNotedMatch();
  leaveRoom(q.match.room);
  show('menu');
  // An invitation to another room still stands.
  shell.joinInvited(q.search);
}

/** Takes the seat back only to say goodbye on it: the other player hears "left" at once. */
function leaveRoom(room: string): void {
  const link = new RelayLink(room, undefined, undefined, seatFor(room));
  link.onMsg = (m) => {
    if (m.k === 'joined') link.bye();
    else link.close();
  };
}

export const rejoinScreen: Screen = {
  section: 'rejoin',
  overlay: true,
  holdsFocus: true,
  install() {
    $('rejoinYes').addEventListener('click', () => answer(true));
    $('rejoinNo').addEventListener('click', () => answer(false));
  },
};

/**
 * At boot: asks "Rejoin your match?" when a match is noted as under way (true), else
 * follows the address's invitation, if any (?room=CODE or ?watch=CODE).
 */
export function offerRejoin(search: string): boolean {
  const match = matchUnderWay();
  if (!match) {
    shell.joinInvited(search);
    return false;
  }
  asked = { match, search: new URLSearchParams(search).get('room') === match.room ? '' : search };
  $('rejoinRoom').textContent = `Room ${match.room}`;
  show('rejoin');
  return true;
}
