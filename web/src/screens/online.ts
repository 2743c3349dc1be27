// The online lobby. The room itself (relay link, room codes, the host's and the
// guest's shopping) is still to come; the screen shows its static form.
import { $, fillThemeSelect } from '../dom';
import { playSfx } from '../audio';
import { state } from '../state';
import { openEditor } from './editor';
import type { Screen } from './router';

/** Closes the room's link, if one is open, without reporting the close. */
export function closeRelay(): void {
  state.relay?.close();
  state.relay = null;
}

export const onlineScreen: Screen = {
  section: 'online',
  install() {
    // The back button, besides showing the menu, leaves the room.
    $('onBack').addEventListener('click', closeRelay);
    document.querySelector('#online .openEditor')?.addEventListener('click', () => {
      playSfx('select');
      const style = document.querySelector<HTMLSelectElement>('#online .mapStyle')?.value ?? 'classic';
      openEditor('online', $<HTMLSelectElement>('onTheme').value, style);
    });
  },
  ready() {
    fillThemeSelect($<HTMLSelectElement>('onTheme'));
  },
};
