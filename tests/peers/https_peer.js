// HTTPS peer for the HTTP client tests: a scripted REST service on 127.0.0.1.
// Usage: node https_peer.js <cert> <key> [lifetime-seconds]
// Prints the port, ends when its standard input closes or its lifetime is over.
'use strict';
const fs = require('fs');
const https = require('https');
const zlib = require('zlib');

const [cert, key, lifetime] = process.argv.slice(2);
let connections = 0;

const server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, (req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    const url = req.url;
    const socket = req.socket;
    socket.requests = (socket.requests || 0) + 1;
    if (url.startsWith('/status/')) {
      const code = parseInt(url.slice(8), 10);
      res.writeHead(code, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ status: code, info: 'scripted' }));
    } else if (url === '/cut') {
      // Announces 1000 bytes, sends 10, then drops the connection.
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': '1000' });
      res.write('{"partial"', () => socket.destroy());
    } else if (url.startsWith('/big/') || url.startsWith('/big-known/')) {
      // n bytes of body, chunked or with their length announced.
      const n = parseInt(url.slice(url.lastIndexOf('/') + 1), 10);
      const headers = { 'Content-Type': 'text/plain' };
      if (url.startsWith('/big-known/')) headers['Content-Length'] = String(n);
      res.writeHead(200, headers);
      res.end(Buffer.alloc(n, 'a'));
    } else if (url.startsWith('/gzip-big/')) {
      // n bytes once inflated, a few dozen on the wire.
      const n = parseInt(url.slice(10), 10);
      res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Encoding': 'gzip' });
      res.end(zlib.gzipSync(Buffer.alloc(n, 'a')));
    } else if (url === '/drop') {
      socket.destroy();
    } else if (url === '/gzip') {
      const text = JSON.stringify({ status: 200, zipped: (req.headers['accept-encoding'] || '') });
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Encoding': 'gzip' });
      res.end(zlib.gzipSync(text));
    } else {
      // Echo: what arrived, headers in the order and spelling they came in.
      const reply = JSON.stringify({
        method: req.method, url, headers: req.rawHeaders, body,
        connection: socket.id, requests: socket.requests,
      });
      res.setHeader('X-Dup', ['one', 'two']);
      res.setHeader('Last-Modified', 'Wed, 21 Oct 2015 07:28:00 GMT');
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(reply);
    }
  });
});
server.on('secureConnection', (socket) => { socket.id = ++connections; });
server.on('tlsClientError', () => {});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), (parseInt(lifetime, 10) || 120) * 1000).unref();
