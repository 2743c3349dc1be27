// The map editor: arena, style, seed and four sliders shape a map that the
// engine's MapPreview generates exactly as a match would; a round brush paints
// or erases rock, and every stroke is recorded so that the match replays it.
// The editor works on the page-wide map setup, which outlives it. The preview
// holds a whole 2800 x 1300 terrain, so it lives only while the editor is up.
import {
  assetUrl,
  engineModule,
  freeEngineObject,
  images,
  randomSeed,
  resolveTheme,
  THEMES,
  type MapPreview,
} from '../assets';
import { playMusic, playSfx } from '../audio';
import { $, optionList } from '../dom';
import {
  nextStroke,
  REBUILD_DELAY_MS,
  seedFromField,
  strokeCountText,
  styleHint,
  WORLD_H,
  WORLD_W,
  worldPoint,
  type Stroke,
} from '../editorRules';
import type { MapSettings } from '../matchSetup';
import { live, state } from '../state';
import { provide, shell, show, type Screen } from './router';
import './story-editor.css';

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

type ReturnTo = 'versus' | 'online';

const ed = {
  arena: 'reef',
  paint: true,
  drawing: false,
  last: null as Stroke | null,
  timer: undefined as ReturnType<typeof setTimeout> | undefined,
  returnTo: 'versus' as ReturnTo,
};

const SLIDERS: readonly [string, keyof Omit<MapSettings, 'style' | 'strokes'>][] = [
  ['edRough', 'rough'],
  ['edCaves', 'caves'],
  ['edPlat', 'platforms'],
  ['edWater', 'water'],
];

const canvas = () => $<HTMLCanvasElement>('edCanvas');

/** Opens the editor on the setup's map; without an accepted map, on the given arena and style. */
export function openEditor(returnTo: ReturnTo, theme: string, style: string): void {
  ed.returnTo = returnTo;
  const setup = state.setup;
  if (!setup.custom) {
    setup.theme = resolveTheme(theme);
    setup.map.style = style;
  }
  ed.arena = setup.theme;
  optionList(
    $<HTMLSelectElement>('edTheme'),
    THEMES.map((t) => [t.key, t.label] as const),
    ed.arena,
  );
  $<HTMLSelectElement>('edStyle').value = setup.map.style;
  $<HTMLInputElement>('edSeed').value = String(setup.seed);
  for (const [id, key] of SLIDERS) $<HTMLInputElement>(id).value = String(setup.map[key]);
  show('editor');
  playMusic('music_armory');
  rebuild();
}

/** A fresh preview of the setup's map, strokes included, then a redraw. */
export function rebuild(): void {
  clearTimeout(ed.timer);
  ed.timer = undefined;
  const mod = engineModule;
  if (!mod) return;
  const setup = state.setup;
  replacePreview(null);
  replacePreview(new mod.MapPreview(setup.seed, ed.arena, JSON.stringify(setup.map), images.get('tex_' + ed.arena)));
  $('edHint').textContent = styleHint(setup.map.style);
  redraw();
}

function rebuildSoon(): void {
  clearTimeout(ed.timer);
  ed.timer = setTimeout(rebuild, REBUILD_DELAY_MS);
}

type Box = readonly [x0: number, y0: number, x1: number, y1: number];

/**
 * The backdrop covering the canvas, the map stretched over it, the brine below
 * its line. A stroke changes only its own box (in world cells): given that box,
 * the same picture is drawn clipped to it, and only that part of the map is
 * copied out of the preview (drawing the whole preview would first copy all of
 * its 2800 x 1300 picture, which costs more than the rest of a stroke).
 */
export function redraw(box?: Box): void {
  const c = canvas();
  const ctx = c.getContext('2d');
  if (!ctx) return;
  const W = c.width;
  const H = c.height;
  ctx.save();
  let part: Box | undefined;
  if (box) {
    const sx = W / WORLD_W;
    const sy = H / WORLD_H;
    // Whole canvas pixels around the box, so that its edge pixels are drawn in full.
    const x0 = Math.max(0, Math.floor(box[0] * sx) - 1);
    const y0 = Math.max(0, Math.floor(box[1] * sy) - 1);
    const x1 = Math.min(W, Math.ceil(box[2] * sx) + 1);
    const y1 = Math.min(H, Math.ceil(box[3] * sy) + 1);
    ctx.beginPath();
    ctx.rect(x0, y0, x1 - x0, y1 - y0);
    ctx.clip();
    // The map cells under that, with a margin for the smoothing of the scaled picture.
    part = [
      Math.max(0, Math.floor(x0 / sx) - 4),
      Math.max(0, Math.floor(y0 / sy) - 4),
      Math.min(WORLD_W, Math.ceil(x1 / sx) + 4),
      Math.min(WORLD_H, Math.ceil(y1 / sy) + 4),
    ];
  }
  drawLayers(ctx, W, H, part);
  ctx.restore();
  $('edCount').textContent = strokeCountText(state.setup.map.strokes.length);
}

let scratch: HTMLCanvasElement | null = null;

/** The cells of part of the preview's picture, on a small canvas of their own. */
function previewPart(picture: HTMLCanvasElement, [x0, y0, x1, y1]: Box): HTMLCanvasElement | null {
  const pixels = picture.getContext('2d')?.getImageData(x0, y0, x1 - x0, y1 - y0);
  if (!pixels) return null;
  scratch ??= document.createElement('canvas');
  if (scratch.width < pixels.width || scratch.height < pixels.height) {
    scratch.width = Math.max(scratch.width, pixels.width);
    scratch.height = Math.max(scratch.height, pixels.height);
  }
  scratch.getContext('2d')?.putImageData(pixels, 0, 0);
  return scratch;
}

function drawLayers(ctx: CanvasRenderingContext2D, W: number, H: number, part?: Box): void {
  const bg = images.get('bg_' + ed.arena);
  if (bg?.complete && bg.naturalWidth > 0) {
    const s = Math.max(W / bg.naturalWidth, H / bg.naturalHeight);
    ctx.drawImage(bg, 0, 0, bg.naturalWidth * s, bg.naturalHeight * s);
  }
  const preview = state.preview;
  if (!preview) return;
  const picture = preview.canvas();
  const piece = part && previewPart(picture, part);
  if (part && piece) {
    const [x0, y0, x1, y1] = part;
    const sx = W / WORLD_W;
    const sy = H / WORLD_H;
    ctx.drawImage(piece, 0, 0, x1 - x0, y1 - y0, x0 * sx, y0 * sy, (x1 - x0) * sx, (y1 - y0) * sy);
  } else {
    ctx.drawImage(picture, 0, 0, W, H);
  }
  const y = (preview.water_y() / WORLD_H) * H;
  const brine = ctx.createLinearGradient(0, y, 0, H);
  brine.addColorStop(0, 'rgba(255,150,60,0.85)');
  brine.addColorStop(1, 'rgba(90,10,0,1)');
  ctx.fillStyle = brine;
  ctx.fillRect(0, y, W, H - y);
}

/** Records and applies one stroke at a pointer position, spaced a third of the brush from the last. */
function paintAt(ev: PointerEvent): void {
  const preview = state.preview;
  if (!preview) return;
  const strokes = state.setup.map.strokes;
  const [x, y] = worldPoint(ev.clientX, ev.clientY, canvas().getBoundingClientRect());
  const r = Number($<HTMLInputElement>('edBrush').value);
  const stroke = nextStroke(x, y, r, ed.paint, ed.last, strokes.length);
  if (!stroke) return;
  ed.last = stroke;
  strokes.push(stroke);
  preview.stroke(x, y, r, ed.paint);
  redraw([x - r - 4, y - r - 4, x + r + 5, y + r + 5]);
}

function setPaintMode(paint: boolean): void {
  ed.paint = paint;
  $('edAdd').classList.toggle('active', paint);
  $('edErase').classList.toggle('active', !paint);
}

function backTo(): void {
  show(ed.returnTo);
  playMusic('music_title');
}

function install(): void {
  const setup = () => state.setup;
  $<HTMLSelectElement>('edTheme').addEventListener('change', (ev) => {
    ed.arena = setup().theme = (ev.target as HTMLSelectElement).value;
    rebuild();
  });
  $<HTMLSelectElement>('edStyle').addEventListener('change', (ev) => {
    setup().map.style = (ev.target as HTMLSelectElement).value;
    rebuildSoon();
  });
  const seedField = $<HTMLInputElement>('edSeed');
  for (const type of ['input', 'change']) {
    seedField.addEventListener(type, () => {
      // The field keeps what was typed.
      setup().seed = seedFromField(seedField.value);
      rebuildSoon();
    });
  }
  $('edDice').addEventListener('click', () => {
    setup().seed = randomSeed();
    seedField.value = String(setup().seed);
    playSfx('select');
    rebuild();
  });
  for (const [id, key] of SLIDERS) {
    const slider = $<HTMLInputElement>(id);
    slider.addEventListener('input', () => {
      setup().map[key] = Number(slider.value);
      rebuildSoon();
    });
  }
  $('edAdd').addEventListener('click', () => setPaintMode(true));
  $('edErase').addEventListener('click', () => setPaintMode(false));
  $('edClear').addEventListener('click', () => {
    setup().map.strokes = [];
    ed.last = null;
    rebuild();
  });
  const c = canvas();
  c.addEventListener('pointerdown', (ev) => {
    ed.drawing = true;
    ed.last = null;
    c.setPointerCapture?.(ev.pointerId);
    paintAt(ev);
  });
  c.addEventListener('pointermove', (ev) => {
    if (ed.drawing) paintAt(ev);
  });
  const stop = () => void (ed.drawing = false);
  c.addEventListener('pointerup', stop);
  c.addEventListener('pointercancel', stop);
  $('edBack').addEventListener('click', () => {
    playSfx('select');
    backTo();
  });
  $('edDone').addEventListener('click', () => {
    setup().custom = true;
    playSfx('pickup');
    shell.refreshMapNotes();
    backTo();
  });
}

export const editorScreen: Screen = {
  section: 'editor',
  install,
  ready() {
    $('editor').style.backgroundImage = `linear-gradient(#2a0c4acc, #1a0628dd), url("${assetUrl('editor_bg')}")`;
  },
  leave() {
    // A rebuild still pending would make a preview nobody frees.
    clearTimeout(ed.timer);
    ed.timer = undefined;
    ed.drawing = false;
    replacePreview(null);
  },
};

provide({ openEditor });
