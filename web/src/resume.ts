// Picking an online battle up again after its connection dropped. Each page keeps every
// engine text it sent in this battle and counts the engine texts it heard; once both are
// back in the room, each tells the other how many it heard ({"k":"resume","got":N}) and
// the other sends again everything from its text N on, so both engines go on exactly
// where they would have been.

/** How long a dropped seat is held when the relay has not said otherwise, in seconds. */
export const DEFAULT_GRACE_S = 120;
/** The first wait before connecting again; each further wait doubles, up to the cap. */
export const FIRST_RETRY_MS = 500;
export const LAST_RETRY_MS = 8000;

/** The wait before attempt n (0 first): 0.5, 1, 2, 4, 8, 8, 8 … seconds. */
export function retryDelayMs(attempt: number): number {
  return Math.min(LAST_RETRY_MS, FIRST_RETRY_MS * 2 ** Math.max(0, attempt));
}

export const isResume = (m: { k?: unknown }): boolean => m.k === 'resume';

/** How many texts the other page says it heard: a whole number from 0, else null (ignored). */
export function heardCount(m: Record<string, unknown>): number | null {
  const n = m.got;
  return typeof n === 'number' && Number.isInteger(n) && n >= 0 ? n : null;
}

/**
 * One battle's texts each way. While a resume is under way (this page said how many it
 * heard, the other has not answered yet) the page's new texts wait in the list and the
 * other's are passed over: they come again, in order, after the other's answer.
 */
export class Resume {
  readonly sent: string[] = [];
  got = 0;
  waiting = false;

  /**
   * out: sends a text on the room's link as it is now (dropped while there is none).
   * mark: what a text becomes before it is sent, given its number among this page's texts.
   */
  constructor(
    private readonly out: (text: string) => void,
    private readonly mark: (text: string, n: number) => string = (text) => text,
  ) {}

  /**
   * A battle rebuilt from the other page's record: `sent` are this side's texts that record
   * holds (already marked), `got` how many of the other's it holds. New texts wait until
   * the other page has answered.
   */
  takeUp(sent: readonly string[], got: number): void {
    this.sent.length = 0;
    for (const text of sent) this.sent.push(text);
    this.got = got;
    this.waiting = true;
  }

  /** This engine said a text. */
  say(text: string): void {
    const marked = this.mark(text, this.sent.length);
    this.sent.push(marked);
    if (!this.waiting) this.out(marked);
  }

  /** The other engine's text arrived: true when it is for the engine (and counted). */
  hear(): boolean {
    if (this.waiting) return false;
    this.got++;
    return true;
  }

  /** Both pages are in the room again: say how many texts arrived. */
  rejoined(): void {
    this.waiting = true;
    this.out(JSON.stringify({ k: 'resume', got: this.got }));
  }

  /** The other page heard `got` of this page's texts: the rest go again, and new ones flow. */
  answered(got: number): void {
    this.waiting = false;
    for (const text of this.sent.slice(Math.min(got, this.sent.length))) this.out(text);
  }
}
