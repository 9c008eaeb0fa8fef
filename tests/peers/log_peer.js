// HTTPS peer for the log report client: a log-collection service on 127.0.0.1.
// Usage: node log_peer.js <cert> <key> [lifetime-seconds]
// POST /client-lua is answered with the status set by /control/status/<n>
// (200 at first) and kept, with that status, in arrival order. POST
// /control/log answers with every kept request as a JSON array of
// {"status", "body"}. Prints the port; ends when its standard input closes.
'use strict';
const fs = require('fs');
const https = require('https');

const [cert, key, lifetime] = process.argv.slice(2);
let status = 200;
const received = [];

const server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, (req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    if (req.url.startsWith('/control/status/')) {
      status = parseInt(req.url.slice(16), 10);
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end('ok');
    } else if (req.url === '/control/log') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(received));
    } else if (req.url === '/client-lua' && req.method === 'POST') {
      received.push({ status, body });
      res.writeHead(status, { 'Content-Type': 'text/plain' });
      res.end(status === 200 ? 'ok' : 'refused');
    } else {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('no such path');
    }
  });
});
server.on('tlsClientError', () => {});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), (parseInt(lifetime, 10) || 120) * 1000).unref();
