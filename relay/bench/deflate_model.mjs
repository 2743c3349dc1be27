// permessage-deflate with context takeover as Node's zlib models it: one raw deflate stream per
// connection and direction, flushed with Z_SYNC_FLUSH after every message, so each message
// costs what it adds to the stream. Shared by the relay benchmarks.
import { createDeflateRaw, constants } from 'node:zlib';

/**
 * The compressed size of each text in turn through one stream (zlib's options: windowBits,
 * memLevel, level). Each size includes the 4-byte tail of the sync flush (00 00 ff ff), which
 * permessage-deflate leaves off the wire.
 */
export async function deflatedSizes(texts, options = {}) {
  const z = createDeflateRaw({ windowBits: 15, ...options });
  let out = 0;
  z.on('data', (d) => (out += d.length));
  const sizes = [];
  for (const t of texts) {
    const before = out;
    z.write(t);
    await new Promise((r) => z.flush(constants.Z_SYNC_FLUSH, r));
    sizes.push(out - before);
  }
  z.close();
  return sizes;
}

/** The sync flush's tail, left off each compressed message on the wire. */
export const FLUSH_TAIL = 4;

/** WebSocket frame header bytes for a payload of n bytes; a client's frames carry a 4-byte mask too. */
export const frameHeader = (n, fromClient) => (n < 126 ? 2 : n < 65536 ? 4 : 10) + (fromClient ? 4 : 0);
