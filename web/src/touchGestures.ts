// Fingers on the battlefield. One finger aims, places and targets as the pointer does;
// two fingers move the camera instead: pinching zooms and moving both pans, as on any
// map a phone shows. A finger's press reaches the battle only once it is clearly one
// finger's: when it lifts, or when it moves further than a tap would. So the first finger
// of a pinch never places a squid or turns the aim.

/** How far (CSS pixels) a finger may wander and still be a tap. */
export const TAP_SLOP = 8;

export interface FingerCalls {
  /** A one-finger pointer event for the battle, in window coordinates. */
  pointer(x: number, y: number, kind: 'down' | 'move' | 'up'): void;
  zoomBy(factor: number): void;
  /** A camera pan in CSS pixels (the caller scales it to the canvas). */
  pan(dx: number, dy: number): void;
}

interface Point {
  x: number;
  y: number;
}

const gap = (a: Point, b: Point): number => Math.hypot(a.x - b.x, a.y - b.y);
const middle = (a: Point, b: Point): Point => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });

export class Fingers {
  private readonly down = new Map<number, Point>();
  /** The first finger's press, held back until it is known to be no pinch. */
  private pending: (Point & { id: number }) | null = null;
  /** The finger whose press went through; its moves and lift follow it. */
  private aiming: number | null = null;
  /** Two fingers are down, or were since the last time none was: nothing reaches the battle. */
  private gesture = false;

  constructor(private readonly calls: FingerCalls) {}

  /** Whether fingers are moving the camera now. */
  get pinching(): boolean {
    return this.gesture;
  }

  press(id: number, x: number, y: number): void {
    this.down.set(id, { x, y });
    if (this.down.size >= 2) {
      // The press held back for the first finger never happens; one that went through is let go.
      this.pending = null;
      if (this.aiming !== null) {
        const at = this.down.get(this.aiming);
        if (at) this.calls.pointer(at.x, at.y, 'up');
        this.aiming = null;
      }
      this.gesture = true;
      return;
    }
    if (!this.gesture) this.pending = { id, x, y };
  }

  move(id: number, x: number, y: number): void {
    const before = this.down.get(id);
    if (!before) return;
    if (this.gesture) {
      this.moveCamera(id, { x, y });
      return;
    }
    this.down.set(id, { x, y });
    const p = this.pending;
    if (p && p.id === id && Math.hypot(x - p.x, y - p.y) > TAP_SLOP) this.sendPress();
    if (this.aiming === id) this.calls.pointer(x, y, 'move');
  }

  lift(id: number, x: number, y: number): void {
    if (!this.down.delete(id)) return;
    if (this.gesture) {
      if (this.down.size === 0) this.gesture = false;
      return;
    }
    if (this.pending?.id === id) this.sendPress();
    if (this.aiming === id) {
      this.calls.pointer(x, y, 'up');
      this.aiming = null;
    }
  }

  /** Forgets every finger (the battle ended, or the browser took the touch over). */
  reset(): void {
    this.down.clear();
    this.pending = null;
    this.aiming = null;
    this.gesture = false;
  }

  private sendPress(): void {
    const p = this.pending;
    if (!p) return;
    this.pending = null;
    this.aiming = p.id;
    this.calls.pointer(p.x, p.y, 'down');
  }

  /** The two first fingers: the change of their spread zooms, the move of their middle pans. */
  private moveCamera(id: number, to: Point): void {
    const ids = [...this.down.keys()].slice(0, 2);
    if (ids.length < 2 || !ids.includes(id)) {
      this.down.set(id, to);
      return;
    }
    const [a, b] = ids.map((k) => this.down.get(k)!);
    this.down.set(id, to);
    const [a2, b2] = ids.map((k) => this.down.get(k)!);
    const before = gap(a, b);
    const after = gap(a2, b2);
    if (before > 0 && after > 0 && after !== before) this.calls.zoomBy(after / before);
    const m1 = middle(a, b);
    const m2 = middle(a2, b2);
    if (m2.x !== m1.x || m2.y !== m1.y) this.calls.pan(m2.x - m1.x, m2.y - m1.y);
  }
}
