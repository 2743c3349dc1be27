// Picking an online battle up again after its connection dropped. Each page keeps every
// engine text of this battle it said or heard, in the order it had them, and counts by
// their seat and number ({"sq":[seat,n]}) how many it heard from each other seat. Once the
// room is together again, each page tells the others how many texts of each seat it holds
// ({"k":"resume","seat":S,"got":[n0,n1,...]}) and each answers with everything it holds
// past those counts, in its own order, so every engine goes on exactly where it would have
// been. The relay gives a text to every other page: a page drops what it heard before.
import { readCounts, textTag, type Counts } from './watch';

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

/**
 * How fast a page sends its texts: at most `burst` at once, then `perSecond`. The relay cuts off
 * a member that sends more than 200 texts a second (with a burst of as many); a resend of
 * everything missed in a long drop (a thousand texts and more) must stay well under that, with
 * room left for the lobby's own texts and the keep-alive.
 */
export const SEND_PACE = { burst: 100, perSecond: 120, stepMs: 100 };

/** The seat that asks and the counts it holds of each seat, or null (ignored). */
export function resumeAsk(m: Record<string, unknown>): { seat: number; got: Counts } | null {
  const got = readCounts(m.got);
  const seat = m.seat;
  if (!got || typeof seat !== 'number' || !Number.isInteger(seat) || seat < 0 || seat >= got.length) return null;
  return { seat, got };
}

/**
 * One battle's texts, this page's and the others'. While a resume is under way (this page
 * said what it holds, no other page has answered yet) the page's new texts wait in the list
 * and the others' are passed over: they come again, in order, with the answers.
 */
export class Resume {
  /** This page's own texts, marked, in the order said. */
  readonly sent: string[] = [];
  /** Every counted text, this page's and those heard, in the order this page had them. */
  readonly log: string[] = [];
  /** For each seat, how many of its texts this page heard (its own seat stays 0). */
  readonly got: Counts;
  waiting = false;
  /** Texts held back to keep the pace, in order; the timer that sends them. */
  private readonly queue: string[] = [];
  private tokens: number = SEND_PACE.burst;
  private filled = Date.now();
  private timer: ReturnType<typeof setTimeout> | undefined;

  /**
   * out: sends a text on the room's link as it is now (dropped while there is none).
   * mark: what a text becomes before it is sent, given its number among this page's texts.
   * seat: this page's seat; seats: how many seats play the match. pace: how fast texts may go
   * (null: all at once, for a stand-in relay without a rate limit).
   */
  constructor(
    private readonly out: (text: string) => void,
    private readonly mark: (text: string, n: number) => string = (text) => text,
    readonly seat = 0,
    seats = 2,
    private readonly pace: typeof SEND_PACE | null = SEND_PACE,
  ) {
    this.got = new Array<number>(seats).fill(0);
  }

  /**
   * A battle rebuilt from another page's record: `log` every text of it a seat is known for
   * (marked, in order), `sent` this seat's texts that record holds (marked), `heard` how many
   * texts of each seat the answering page holds. New texts wait until the page has said what
   * it holds.
   */
  takeUp(log: readonly string[], sent: readonly string[], heard: Counts): void {
    this.log.splice(0, this.log.length, ...log);
    this.sent.splice(0, this.sent.length, ...sent);
    heard.forEach((n, i) => {
      if (i < this.got.length) this.got[i] = i === this.seat ? 0 : n;
    });
    this.waiting = true;
  }

  /** This engine said a text. */
  say(text: string): void {
    const marked = this.mark(text, this.sent.length);
    this.sent.push(marked);
    this.log.push(marked);
    if (!this.waiting) this.send(marked);
  }

  /** How many texts wait for their turn to go. */
  get held(): number {
    return this.queue.length;
  }

  /** The battle is over for this page: nothing more goes out. */
  stop(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    this.queue.length = 0;
  }

  /** A text out at the pace: at once while the burst lasts and nothing waits, else after those before it. */
  private send(text: string): void {
    if (!this.pace) {
      this.out(text);
      return;
    }
    this.refill();
    if (this.queue.length === 0 && this.tokens >= 1) {
      this.tokens--;
      this.out(text);
      return;
    }
    this.queue.push(text);
    this.schedule();
  }

  private refill(): void {
    const now = Date.now();
    const pace = this.pace ?? SEND_PACE;
    this.tokens = Math.min(pace.burst, this.tokens + ((now - this.filled) * pace.perSecond) / 1000);
    this.filled = now;
  }

  private schedule(): void {
    if (this.timer !== undefined) return;
    this.timer = setTimeout(
      () => {
        this.timer = undefined;
        this.refill();
        while (this.queue.length > 0 && this.tokens >= 1) {
          this.tokens--;
          this.out(this.queue.shift()!);
        }
        if (this.queue.length > 0) this.schedule();
      },
      (this.pace ?? SEND_PACE).stepMs,
    );
  }

  /**
   * Another page's text arrived: true when it is for the engine (and counted). A text of a
   * seat is taken only as that seat's next one: one heard before is dropped, and so is one
   * whose forerunner is missing (it comes again after a resume, in order).
   */
  hear(text: string): boolean {
    if (this.waiting) return false;
    const tag = textTag(text);
    if (!tag) return true;
    const [seat, n] = tag;
    if (seat === this.seat || seat >= this.got.length || n !== this.got[seat]) return false;
    this.got[seat]++;
    this.log.push(text);
    return true;
  }

  /** How many texts of each seat this page holds: its own said, the others' heard. */
  counts(): Counts {
    return this.got.map((n, i) => (i === this.seat ? this.sent.length : n));
  }

  /** The room is together again: say how many texts of each seat this page holds. */
  rejoined(): void {
    this.waiting = true;
    // What still waited to go is in the log: the answers to these counts send it again.
    this.queue.length = 0;
    this.send(JSON.stringify({ k: 'resume', seat: this.seat, got: this.counts() }));
  }

  /** Seat `asker` holds `got` texts of each seat: everything this page holds past them goes again, and new texts flow. */
  answered(asker: number, got: Counts): void {
    this.waiting = false;
    for (const text of this.log) {
      const tag = textTag(text);
      if (tag && tag[0] !== asker && tag[1] >= (got[tag[0]] ?? 0)) this.send(text);
    }
  }

  /**
   * The others' texts are taken again without waiting for an answer: a rebuilt page's record
   * came from them, and what they said since comes once they hear its counts.
   */
  flow(): void {
    this.waiting = false;
  }
}
