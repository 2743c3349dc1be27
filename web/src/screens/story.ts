// The campaign's mission cards. The campaign itself (missions, progress, the
// hand-over at the end of a story battle through state.storyOver) is still to
// come; the screen shows its static form.
import type { Screen } from './router';

export const storyScreen: Screen = { section: 'story' };
