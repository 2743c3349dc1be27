// A WebSocket stand-in for the relay link's tests: the test opens it, delivers
// texts, and drops it as the network or the relay would.
import type { SocketLike } from '../src/relayLink';

export class FakeSocket implements SocketLike {
  readyState = 0;
  sent: string[] = [];
  closedByPage = false;
  closeCode: number | undefined;
  onopen: ((ev: Event) => unknown) | null = null;
  onmessage: ((ev: MessageEvent) => unknown) | null = null;
  onclose: ((ev: CloseEvent) => unknown) | null = null;

  constructor(readonly url: string) {}

  send(text: string): void {
    if (this.readyState !== 1) throw new Error('send on a socket that is not open');
    this.sent.push(text);
  }
  close(code?: number): void {
    this.closedByPage = true;
    this.closeCode = code;
    this.drop();
  }

  open(): void {
    this.readyState = 1;
    this.onopen?.(new Event('open'));
  }
  receive(data: unknown): void {
    this.onmessage?.({ data } as MessageEvent);
  }
  /** The connection ends (its close event arrives), by default as a lost one (1006). */
  drop(code = 1006): void {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.({ code } as CloseEvent);
  }
  /** The messages sent so far, parsed. */
  messages(): Record<string, unknown>[] {
    return this.sent.map((t) => JSON.parse(t) as Record<string, unknown>);
  }
}
