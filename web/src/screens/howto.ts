// How to Play: static text in the start page.
import type { Screen } from './router';

export const howtoScreen: Screen = { section: 'howto' };
