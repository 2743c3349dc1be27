// Every screen of the page by name. A new screen gets a module in this folder
// and a line here.
import { playSfx } from '../audio';
import { $, optionList } from '../dom';
import { keepTabInside } from '../focus';
import { MAP_STYLES } from '../matchSetup';
import { armoryScreen } from './armory';
import { battleScreen } from './battle';
import { dialogScreen } from './dialog';
import { editorScreen } from './editor';
import { howtoScreen } from './howto';
import { loadingScreen } from './loading';
import { menuScreen } from './menu';
import { onlineScreen } from './online';
import { overScreen } from './over';
import { pauseScreen } from './pause';
import { rejoinScreen } from './rejoin';
import { replayScreen, replaysScreen } from './replay';
import { rulesScreen } from './rules';
import { settingsScreen } from './settings';
import { addScreens, allScreens, backButton, focusHolder, show } from './router';
import { storyScreen } from './story';
import { versusScreen } from './versus';

addScreens({
  loading: loadingScreen,
  menu: menuScreen,
  howto: howtoScreen,
  rules: rulesScreen,
  settings: settingsScreen,
  story: storyScreen,
  dialog: dialogScreen,
  versus: versusScreen,
  online: onlineScreen,
  editor: editorScreen,
  armory: armoryScreen,
  battle: battleScreen,
  pause: pauseScreen,
  over: overScreen,
  rejoin: rejoinScreen,
  replays: replaysScreen,
  replay: replayScreen,
});

/** The versus and online setups share their match options: one template, placed in each. */
function placeMatchOptions(): void {
  const template = $<HTMLTemplateElement>('matchOptions');
  for (const slot of document.querySelectorAll('.matchOptions')) slot.replaceWith(template.content.cloneNode(true));
  for (const select of document.querySelectorAll<HTMLSelectElement>('.mapStyle, #edStyle')) {
    optionList(select, MAP_STYLES, 'classic');
  }
}

/** Builds the shared controls, binds every screen's own, then the buttons that switch screens (data-go). */
export function installScreens(): void {
  placeMatchOptions();
  for (const screen of allScreens()) screen.install?.();
  for (const el of document.querySelectorAll<HTMLElement>('[data-go]')) {
    el.addEventListener('click', () => {
      playSfx('select');
      show(el.dataset.go ?? 'none');
    });
  }
  keepTabInside(focusHolder);
  // Escape on a menu screen goes back, as its "◀ Back" button does.
  window.addEventListener('keydown', (ev) => {
    if (ev.code !== 'Escape' || ev.repeat) return;
    const back = backButton();
    if (!back) return;
    ev.preventDefault();
    back.click();
  });
}

/** Fills every screen from the loaded data; the menu then shows. */
export function screensReady(): void {
  for (const screen of allScreens()) screen.ready?.();
}

export { show, currentScreen } from './router';
export { joinInvited } from './online';
export { offerRejoin } from './rejoin';
