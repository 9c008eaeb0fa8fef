// WebSocket peer over TLS (npm "ws" on Node's https). Echoes every data frame
// with its type; "big:N" answers with an N-byte text; "ping:X" sends a ping with
// payload X; "close" closes with status 1000 and reason "bye".
// Usage: node ws_peer.js <cert> <key> [lifetime-seconds]
'use strict';
const fs = require('fs');
const https = require('https');
const { WebSocketServer } = require('ws');

const [cert, key, lifetime] = process.argv.slice(2);
const server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) });
const wss = new WebSocketServer({ server, maxPayload: 200 * 1024 * 1024 });
wss.on('connection', (ws) => {
  ws.on('message', (data, isBinary) => {
    const text = isBinary ? null : data.toString('utf8');
    if (text && text.startsWith('big:')) {
      ws.send('x'.repeat(parseInt(text.slice(4), 10)));
    } else if (text && text.startsWith('ping:')) {
      ws.ping(text.slice(5));
    } else if (text === 'close') {
      ws.close(1000, 'bye');
    } else {
      ws.send(data, { binary: isBinary });
    }
  });
  ws.on('pong', (data) => ws.send(`pong:${data.toString('utf8')}`));
  ws.on('error', () => {});
});
server.on('tlsClientError', () => {});
server.listen(0, '127.0.0.1', () => process.stdout.write(`${server.address().port}\n`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), (parseInt(lifetime, 10) || 120) * 1000).unref();
