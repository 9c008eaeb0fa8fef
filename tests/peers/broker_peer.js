// Message broker of the collaboration channel: WebSocket over TLS on Node's
// https, one port for the channel and for its control paths, on 127.0.0.1.
// The npm "ws" package takes the upgrade (it checks the client's key) and reads
// the client's frames (it refuses unmasked ones); a parser of our own records
// every frame head as it came on the wire. Frames to the client are written
// raw on the socket, so the script can send what "ws" never would.
//
// Control paths (plain requests on the same port):
//   POST /_script  queues the script of the next channel connection:
//     upgrade  "ws" (default) or "raw": write `answer` instead of the upgrade's
//              answer ("{accept}" in it becomes the right accept value), then
//              the frames of `after` in the same write; the socket stays open
//     login    the reply to every login frame ({"cmd":"login",...}):
//              an object (sent as "cmd:1100", the empty line and its JSON;
//              default {"status":200,"info":"ok"}), a text sent as it is, or
//              false for no reply
//     then     frames written after the first login reply
//     echo     true: every other text frame is sent back as it came
//     end      true: the broker ends the connection after `then`
//     kill     true: the broker drops the connection after `then` (no reading on)
//     burst    a frame: a text frame "burst:N" from the client has the broker
//              write N copies of it in one write
//     flood    true: a text frame "flood:N:C" from the client has the broker
//              write N one-to-one messages (1103, ids "p0".., from users
//              "u0".."u{C-1}" in turn), then N group messages (1303, ids
//              "q0".., groups "g0".."g{C-1}"), in writes of 1000 frames
//   POST /_push    {frames}: written now on the newest open channel connection;
//                  answers 404 when there is none
//   GET  /_record  {connections:[{request, frames, messages, errors}], tlsErrors}
//                  (tlsErrors: connections whose TLS handshake failed), and
//                  starts the record over. frames: {fin, op, masked, form,
//                  length, text} from the wire (form 7, 16 or 64: the length
//                  field used; text when the payload is at most 70000 bytes),
//                  messages: {type, text, check} as "ws" read them (check:
//                  the verdict of request_shapes.js on a group or chat-room
//                  request's body, "ok" or what is wrong), errors: texts.
//                  "/_record?keep" answers the same without starting over.
// "ws" answers pings itself and drops a client that has more than 60 of its
// pongs still unwritten (its flood guard): a burst of pings in one read does it.
// A frame of a script: {op, fin, text | b64 | size+fill | code+reason,
//   len (a head announcing len, then only `tail`), repeat}.
// Usage: node broker_peer.js <cert> <key> [lifetime-seconds]
// Prints its port, ends when its standard input closes.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const https = require('https');
const { WebSocketServer } = require('ws');
const shapes = require('./request_shapes.js');

const [cert, key, lifetime] = process.argv.slice(2);
const scripts = [];
let connections = [];
let tlsErrors = 0;
let live = []; // sockets of open channel connections, newest last

function head(op, fin, length) {
  const first = (fin === false ? 0 : 0x80) | op;
  if (length < 126) return Buffer.from([first, length]);
  if (length <= 0xffff) return Buffer.from([first, 126, length >> 8, length & 0xff]);
  const h = Buffer.alloc(10);
  h[0] = first;
  h[1] = 127;
  h.writeBigUInt64BE(BigInt(length), 2);
  return h;
}

function payloadOf(f) {
  if (f.text !== undefined) return Buffer.from(f.text, 'utf8');
  if (f.b64 !== undefined) return Buffer.from(f.b64, 'base64');
  if (f.size !== undefined) return Buffer.alloc(f.size, f.fill || 'x');
  if (f.code !== undefined) {
    const p = Buffer.alloc(2);
    p.writeUInt16BE(f.code, 0);
    return Buffer.concat([p, Buffer.from(f.reason || '', 'utf8')]);
  }
  return Buffer.alloc(0);
}

function encode(frames) {
  const parts = [];
  for (const f of frames || []) {
    const op = f.op === undefined ? 1 : f.op;
    let one;
    if (f.len !== undefined) {
      one = Buffer.concat([head(op, f.fin, f.len), Buffer.from(f.tail || '', 'latin1')]);
    } else {
      const p = payloadOf(f);
      one = Buffer.concat([head(op, f.fin, p.length), p]);
    }
    for (let i = 0; i < (f.repeat || 1); i++) parts.push(one);
  }
  return Buffer.concat(parts);
}

function loginReply(script) {
  const login = script.login === undefined ? { status: 200, info: 'ok' } : script.login;
  if (login === false) return null;
  const text = typeof login === 'string' ? login : `cmd:1100\r\n\r\n${JSON.stringify(login)}`;
  return encode([{ op: 1, text }]);
}

// Records the head of every frame the client writes, and unmasks payloads
// itself, independently of "ws".
function tap(socket, record) {
  let pending = Buffer.alloc(0);
  let frame = null; // the frame whose payload is being read
  // A copy, and before "ws" sees the chunk: it unmasks payloads in place.
  const take = (data) => {
    const chunk = Buffer.from(data);
    pending = pending.length ? Buffer.concat([pending, chunk]) : chunk;
    for (;;) {
      if (!frame) {
        if (pending.length < 2) return;
        const b1 = pending[1];
        let length = b1 & 0x7f;
        let at = 2;
        let form = 7;
        if (length === 126) {
          if (pending.length < 4) return;
          length = pending.readUInt16BE(2);
          at = 4;
          form = 16;
        } else if (length === 127) {
          if (pending.length < 10) return;
          length = Number(pending.readBigUInt64BE(2));
          at = 10;
          form = 64;
        }
        const masked = (b1 & 0x80) !== 0;
        if (masked && pending.length < at + 4) return;
        frame = {
          info: { fin: (pending[0] & 0x80) !== 0, op: pending[0] & 0x0f, masked, form, length },
          mask: masked ? pending.subarray(at, at + 4) : null,
          left: length,
          keep: length <= 70000 ? [] : null,
        };
        pending = pending.subarray(at + (masked ? 4 : 0));
      }
      const n = Math.min(frame.left, pending.length);
      if (frame.keep && n) frame.keep.push(Buffer.from(pending.subarray(0, n)));
      pending = pending.subarray(n);
      frame.left -= n;
      if (frame.left > 0) return;
      if (frame.keep) {
        const p = Buffer.concat(frame.keep);
        if (frame.mask) for (let i = 0; i < p.length; i++) p[i] ^= frame.mask[i & 3];
        frame.info.text = p.toString('utf8');
      }
      record.frames.push(frame.info);
      frame = null;
    }
  };
  socket.prependListener('data', take);
  return take;
}

function onChannel(ws, socket, record, script) {
  let loggedIn = false;
  ws.on('message', (data, isBinary) => {
    const text = data.toString('utf8');
    const entry = { type: isBinary ? 'binary' : 'text', text };
    const verdict = isBinary ? undefined : shapes.check(text);
    if (verdict !== undefined) entry.check = verdict;
    record.messages.push(entry);
    let json = null;
    try {
      json = JSON.parse(text);
    } catch (e) {
      json = null;
    }
    if (json && json.cmd === 'login') {
      const reply = loginReply(script);
      if (reply) socket.write(reply);
      if (!loggedIn && script.then) socket.write(encode(script.then));
      if (!loggedIn && script.end) socket.end();
      if (!loggedIn && script.kill) socket.write(Buffer.alloc(0), () => socket.destroy());
      loggedIn = true;
    } else if (script.flood && text.startsWith('flood:')) {
      const [, n, c] = text.split(':').map((v) => parseInt(v, 10));
      const frame = (i, group) => {
        const u = `u${i % c}`;
        const body = group
          ? { from: { cid: 'c1', uid: u, name: `N${u}`, ts: 1000 + i }, to: { cid: 'c1', uid: 'me', name: 'Me' },
            sess: { gid: `g${i % c}`, cid: 'c1', name: `G${i % c}` }, type: 0, body: `group text ${i}` }
          : { from: { cid: 'c1', uid: u, name: `N${u}`, dev: 'pc', ts: 1000 + i }, to: { cid: 'c1', uid: 'me', name: 'Me' },
            type: 0, body: `text ${i}` };
        return { op: 1, text: `cmd:${group ? 1303 : 1103}\r\nid:${group ? 'q' : 'p'}${i}\r\nts:${1000 + i}\r\n\r\n${JSON.stringify(body)}` };
      };
      for (const group of [false, true]) {
        for (let at = 0; at < n; at += 1000) {
          const frames = [];
          for (let i = at; i < Math.min(n, at + 1000); i++) frames.push(frame(i, group));
          socket.write(encode(frames));
        }
      }
    } else if (script.burst && text.startsWith('burst:')) {
      socket.write(encode([Object.assign({}, script.burst, { repeat: parseInt(text.slice(6), 10) })]));
    } else if (script.echo) {
      socket.write(encode([{ op: isBinary ? 2 : 1, b64: data.toString('base64') }]));
    }
  });
  ws.on('ping', (data) => record.messages.push({ type: 'ping', text: data.toString('utf8') }));
  ws.on('error', (e) => record.errors.push(String(e.message)));
}

const server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, (req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    if (req.method === 'POST' && req.url === '/_script') {
      scripts.push(JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}'));
      res.writeHead(204);
      res.end();
    } else if (req.method === 'POST' && req.url === '/_push') {
      const socket = live[live.length - 1];
      if (!socket) {
        res.writeHead(404);
        res.end();
        return;
      }
      const body = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}');
      socket.write(encode(body.frames), () => {
        res.writeHead(204);
        res.end();
      });
    } else if (req.url === '/_record' || req.url === '/_record?keep') {
      const text = JSON.stringify({ connections, tlsErrors });
      if (req.url === '/_record') {
        connections = [];
        tlsErrors = 0;
      }
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(text);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
});

const wss = new WebSocketServer({ noServer: true, maxPayload: 200 * 1024 * 1024 });
server.on('upgrade', (req, socket, rest) => {
  const script = scripts.shift() || {};
  const record = { request: { method: req.method, url: req.url, headers: req.rawHeaders }, frames: [], messages: [], errors: [] };
  connections.push(record);
  live.push(socket);
  socket.on('close', () => { live = live.filter((s) => s !== socket); });
  socket.on('error', (e) => record.errors.push(`socket: ${e.message}`));
  if (script.upgrade === 'raw') {
    const accept = crypto.createHash('sha1')
      .update(`${req.headers['sec-websocket-key'] || ''}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64');
    const answer = Buffer.from((script.answer || '').replace('{accept}', accept), 'latin1');
    socket.write(Buffer.concat([answer, encode(script.after)]));
    tap(socket, record)(rest);
    return;
  }
  wss.handleUpgrade(req, socket, rest, (ws) => {
    tap(socket, record)(rest);
    onChannel(ws, socket, record, script);
  });
});
// Bytes that came before a TLS handshake (a frame written in the clear) end here.
server.on('tlsClientError', () => { tlsErrors += 1; });
server.listen(0, '127.0.0.1', () => process.stdout.write(`${server.address().port}\n`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), (parseInt(lifetime, 10) || 120) * 1000).unref();
