// The campaign's dialogue scenes (portrait, typed text, voice). The scenes are
// still to come. While this screen is up the battle ignores key presses.
import type { Screen } from './router';

export const dialogScreen: Screen = { section: 'dialog' };
