#!/usr/bin/env node
// A scripted conference room portal on the npm socket.io server, for the
// client's tests. Listens on 127.0.0.1 (a free port), prints {"port":N} as the
// first line, then one JSON line per thing that happens; takes one JSON command
// per line on stdin. Binary data travels in JSON as {"$bin":"<hex>"}.
// Ends when stdin closes, on {"cmd":"quit"}, or after two minutes.
//
//   node socketio_peer.js [--tls-cert F --tls-key F] [--ping-interval MS --ping-timeout MS]
//   node socketio_peer.js --silent-engine   (Engine.IO handshake, then never a ping)
//   node socketio_peer.js --media           (the media server of media_server.js as well)

const http = require('http');
const https = require('https');
const fs = require('fs');
const readline = require('readline');

const argv = process.argv.slice(2);
const opt = (name) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : undefined;
};
const out = (obj) => process.stdout.write(JSON.stringify(obj) + '\n');

const toWire = (v) => {
  if (v && typeof v === 'object' && typeof v.$bin === 'string') return Buffer.from(v.$bin, 'hex');
  if (Array.isArray(v)) return v.map(toWire);
  if (v && typeof v === 'object') {
    const o = {};
    for (const k of Object.keys(v)) o[k] = toWire(v[k]);
    return o;
  }
  return v;
};
const toLog = (v) => {
  if (Buffer.isBuffer(v) || v instanceof ArrayBuffer) return { $bin: Buffer.from(v).toString('hex') };
  if (Array.isArray(v)) return v.map(toLog);
  if (v && typeof v === 'object') {
    const o = {};
    for (const k of Object.keys(v)) o[k] = toLog(v[k]);
    return o;
  }
  return v;
};

const b64json = (o) => Buffer.from(JSON.stringify(o)).toString('base64');

const lifetime = setTimeout(() => process.exit(0), 120000);
lifetime.unref();

const tls = opt('--tls-cert');
const server = tls
  ? https.createServer({ cert: fs.readFileSync(tls), key: fs.readFileSync(opt('--tls-key')) })
  : http.createServer();
const sockets = new Set();
const connections = new Set();
server.on('connection', (c) => {
  connections.add(c);
  c.on('close', () => connections.delete(c));
});
server.on('tlsClientError', (err) => out({ type: 'tls-error', message: String(err.message) }));

let ticket = b64json({ participantId: 'p1', notBefore: 0, notAfter: 600000 });
const replies = {}; // event -> reply arguments
const held = {};    // event -> [{ack, args}]
const holding = new Set();

const defaultReply = (name, args) => {
  switch (name) {
    case 'login':
      return ['ok', { id: 'p1', user: 'tester', room: { id: 'room-1', participants: [] }, reconnectionTicket: ticket }];
    case 'relogin':
    case 'refreshReconnectionTicket':
      return ['ok', ticket];
    case 'publish':
    case 'subscribe':
      return ['ok', { id: name + '-1' }];
    case 'echo':
      return args;
    default:
      return ['ok'];
  }
};

let io = null;
const media = argv.includes('--media')
  ? require('./media_server').create(out, (name, ...args) => { for (const s of sockets) s.emit(name, ...args); })
  : null;

function startSocketIo() {
  const { Server } = require('socket.io');
  const pingInterval = Number(opt('--ping-interval') || 25000);
  const pingTimeout = Number(opt('--ping-timeout') || 20000);
  io = new Server(server, { transports: ['websocket'], pingInterval, pingTimeout, serveClient: false });
  io.on('connection', (socket) => {
    sockets.add(socket);
    out({ type: 'connect', id: socket.id });
    socket.conn.on('heartbeat', () => out({ type: 'pong' }));
    socket.on('disconnect', (reason) => {
      sockets.delete(socket);
      out({ type: 'disconnect', reason });
    });
    socket.onAny((name, ...rest) => {
      const ack = typeof rest[rest.length - 1] === 'function' ? rest.pop() : null;
      // sid: the connection it came on, so a test can count what one connection carried.
      out({ type: 'event', name, args: toLog(rest), ack: !!ack, sid: socket.id });
      if (!ack) return;
      const scripted = replies[name] !== undefined ? toWire(replies[name]) : undefined;
      const reply = scripted || (media && media.reply(name, rest)) || defaultReply(name, rest);
      if (holding.has(name)) {
        (held[name] = held[name] || []).push({ ack, reply });
        out({ type: 'held', name, count: held[name].length });
        return;
      }
      ack(...reply);
      if (name === 'echo') socket.emit('echo', ...rest);
    });
  });
}

function startSilentEngine() {
  // Speaks just enough Engine.IO to open a session, then never pings.
  const { WebSocketServer } = require('ws');
  const wss = new WebSocketServer({ server });
  wss.on('connection', (ws) => {
    out({ type: 'connect', id: 'silent' });
    ws.send('0' + JSON.stringify({ sid: 'silent', upgrades: [], pingInterval: 100, pingTimeout: 100, maxPayload: 1000000 }));
    ws.on('message', (data) => {
      const text = data.toString();
      if (text === '40') ws.send('40' + JSON.stringify({ sid: 'silent-ns' }));
    });
    ws.on('close', () => out({ type: 'disconnect', reason: 'closed' }));
  });
}

const commands = {
  reply: (c) => { replies[c.event] = c.args; },
  ticket: (c) => { ticket = c.value; },
  hold: (c) => { holding.add(c.event); },
  release: (c) => {
    const list = held[c.event] || [];
    c.order.forEach((i, k) => {
      const h = list[i];
      const args = c.replies ? c.replies[k] : c.args;
      h.ack(...(args ? toWire(args) : h.reply));
    });
    held[c.event] = [];
    holding.delete(c.event);
  },
  emit: (c) => { for (const s of sockets) s.emit(c.name, ...toWire(c.args || [])); },
  // One event whose argument is a list of `count` buffers of `size` bytes (too big for a command line).
  bulk: (c) => {
    const list = [];
    for (let i = 0; i < c.count; ++i) list.push(Buffer.alloc(c.size, i + 1));
    for (const s of sockets) s.emit(c.name, list);
  },
  drop: () => { for (const s of sockets) s.conn.close(); },
  disconnect: () => { for (const s of sockets) s.disconnect(true); },
  // The socket.io server's own shutdown: sockets closed without a disconnect packet, then the listener.
  shutdown: () => { if (io) io.close(); },
  refuse: () => {
    server.close();
    for (const s of sockets) s.conn.close();
    for (const c of connections) c.destroy();
  },
  quit: () => process.exit(0),
  ...(media ? media.commands : {}),
};

if (argv.includes('--silent-engine')) startSilentEngine();
else startSocketIo();

server.listen(0, '127.0.0.1', () => out({ port: server.address().port }));

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', (line) => {
  if (!line.trim()) return;
  let c;
  try {
    c = JSON.parse(line);
  } catch (e) {
    out({ type: 'bad-command', line });
    return;
  }
  const f = commands[c.cmd];
  if (!f) {
    out({ type: 'bad-command', line });
    return;
  }
  f(c);
  out({ type: 'done', cmd: c.cmd, seq: c.seq });
});
rl.on('close', () => process.exit(0));
