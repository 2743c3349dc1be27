// The main menu, and the way back to it from anywhere.
import { assetUrl, isDesktopHost } from '../assets';
import { playMusic } from '../audio';
import { $ } from '../dom';
import { offerDownloads } from '../downloads';
import { hideBattleOverlays } from '../hud';
import { provide, shell, show, type Screen } from './router';

export const menuScreen: Screen = {
  section: 'menu',
  install() {
    // The download links are for browser players; the desktop program is already installed.
    if (isDesktopHost(location)) $('downloads').remove();
    else void offerDownloads($('downloads'));
  },
  ready() {
    $<HTMLImageElement>('logo').src = assetUrl('logo');
    $('backdrop').style.backgroundImage =
      `radial-gradient(ellipse at center, #1a062840 0%, #1a0628d9 100%), url("${assetUrl('title')}")`;
  },
};

/** Ends any battle, closes the online room, and returns to the menu. */
export function backToMenu(): void {
  shell.closeRelay();
  document.body.classList.remove('playing');
  hideBattleOverlays();
  playMusic('music_title');
  show('menu');
}

provide({ backToMenu });
