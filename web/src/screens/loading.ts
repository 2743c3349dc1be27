// The loading screen, up when the page opens, with its progress bar.
import { $ } from '../dom';
import type { Screen } from './router';

export const loadingScreen: Screen = { section: 'loading' };

/** Sets the loading bar to the loaded fraction (0 to 1). */
export function showProgress(fraction: number): void {
  $('loadBar').style.width = fraction * 100 + '%';
}
