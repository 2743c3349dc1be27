// The map editor's rules: the seed field, where a pointer lands on the map,
// how far apart brush strokes are recorded, and how many a map keeps.

export const WORLD_W = 2800;
export const WORLD_H = 1300;
export const MAX_STROKES = 1000;
/** Slider and seed changes rebuild the map once they have rested this long. */
export const REBUILD_DELAY_MS = 120;

export type Stroke = [x: number, y: number, r: number, mode: number];

/**
 * The seed a typed field stands for: the number as a 32-bit signed integer
 * (fraction dropped, wrapped beyond the range), made positive; text that is
 * no number gives 0.
 */
export function seedFromField(text: string): number {
  const n = Number(text);
  return Math.abs(Number.isFinite(n) ? n | 0 : 0);
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A pointer position on the canvas's on-screen box, in world cells (halves round upwards). */
export function worldPoint(clientX: number, clientY: number, box: Box): [number, number] {
  return [
    Math.floor(((clientX - box.left) / box.width) * WORLD_W + 0.5),
    Math.floor(((clientY - box.top) / box.height) * WORLD_H + 0.5),
  ];
}

/**
 * The stroke to record at (x, y), or null: none once the map holds the most
 * strokes it may, and none closer than a third of the brush to the last one.
 */
export function nextStroke(
  x: number,
  y: number,
  r: number,
  paint: boolean,
  last: Stroke | null,
  count: number,
): Stroke | null {
  if (count >= MAX_STROKES) return null;
  if (last && Math.hypot(x - last[0], y - last[1]) < r / 3) return null;
  return [x, y, r, paint ? 1 : 0];
}

export function strokeCountText(n: number): string {
  return `${n}/${MAX_STROKES} strokes`;
}

export const CLASSIC_HINT = 'Classic ignores roughness, caves and platforms.';

export function styleHint(style: string): string {
  return style === 'classic' ? CLASSIC_HINT : '';
}
