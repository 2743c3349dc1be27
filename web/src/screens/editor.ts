// The map editor. Its controls are still to come; what is here is the part the
// rest of the page relies on: the backdrop, and the map preview's lifetime, which
// ends when the editor is left (a preview holds a whole 2800 x 1300 terrain).
import { assetUrl, freeEngineObject, type MapPreview } from '../assets';
import { $ } from '../dom';
import { live, state } from '../state';
import type { Screen } from './router';

/** Makes next the editor's preview (null for none), freeing the one it replaces. */
export function replacePreview(next: MapPreview | null): void {
  const old = state.preview;
  state.preview = next;
  if (next) live.previews++;
  if (old) {
    freeEngineObject(old);
    live.previews--;
  }
}

export const editorScreen: Screen = {
  section: 'editor',
  ready() {
    $('editor').style.backgroundImage = `linear-gradient(#2a0c4acc, #1a0628dd), url("${assetUrl('editor_bg')}")`;
  },
  leave: () => replacePreview(null),
};
