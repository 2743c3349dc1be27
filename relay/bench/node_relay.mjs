// The same relay in a few lines of Node on the `ws` package, for comparison in the benchmark:
// join, joined/full/peer/left, ping, and every other text forwarded to the other member.
//   node relay/bench/node_relay.mjs PORT [--deflate on|off]
import { WebSocketServer } from 'ws';

const port = Number(process.argv[2] ?? 0);
const deflate = process.argv[4] !== 'off';
const rooms = new Map();  // code -> [member, member]

const wss = new WebSocketServer({
  host: '127.0.0.1',
  port,
  path: '/live',
  maxPayload: 1 << 20,
  perMessageDeflate: deflate && {
    serverMaxWindowBits: 12,
    zlibDeflateOptions: { level: 6, memLevel: 4 },
    threshold: 0,
  },
});

wss.on('connection', (ws) => {
  let room = null;
  let tried = false;
  ws.on('message', (data, isBinary) => {
    if (isBinary) return ws.close(1003);
    const text = data.toString();
    if (text.length <= 256 && (text.includes('join') || text.includes('ping'))) {
      let m;
      try {
        m = JSON.parse(text);
      } catch {}
      if (m?.k === 'ping') return;
      if (m?.k === 'join') {
        if (tried) return;
        tried = true;
        const members = rooms.get(m.room) ?? [];
        if (members.length >= 2) return ws.send('{"k":"full"}');
        members.push(ws);
        rooms.set(m.room, members);
        room = m.room;
        ws.send(`{"k":"joined","n":${members.length}}`);
        if (members.length === 2) members[0].send('{"k":"peer"}');
        return;
      }
    }
    if (!room) return;
    const other = rooms.get(room).find((x) => x !== ws);
    other?.send(text);
  });
  ws.on('close', () => {
    if (!room) return;
    const members = rooms.get(room).filter((x) => x !== ws);
    if (members.length) {
      rooms.set(room, members);
      members[0].send('{"k":"left"}');
    } else rooms.delete(room);
  });
});

wss.on('listening', () => console.log(`node relay listening on :${wss.address().port}`));
