// Collaboration-service peer for the wire library's HTTP tests: one HTTPS
// listener (location, login, user data, posts, avatars) and one plain HTTP
// listener (the file server), both on 127.0.0.1. Every request is recorded.
// Control paths on the HTTPS listener:
//   POST /_script    queues a reply for the next request on either listener:
//                    { status, headers: {name: value}, body, gzip, cut, drop }
//   GET  /_ports     { https, http }: the two ports
//   GET  /_requests  the recorded requests ({listener, method, url, headers, body})
//                    as a JSON array, and starts the record over
// Without a scripted reply a request gets 200 and a JSON echo of itself.
// Usage: node collab_peer.js <cert> <key> [lifetime-seconds]
// Prints "<https port> <http port>", ends when its standard input closes.
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const zlib = require('zlib');

const [cert, key, lifetime] = process.argv.slice(2);
const scripted = [];
let recorded = [];

function handler(listener) {
  return (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      if (listener === 'https' && req.url === '/_script') {
        scripted.push(JSON.parse(body.toString('utf8')));
        res.writeHead(204);
        res.end();
        return;
      }
      if (listener === 'https' && req.url === '/_ports') {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ https: secure.address().port, http: plain.address().port }));
        return;
      }
      if (listener === 'https' && req.url === '/_requests') {
        const text = JSON.stringify(recorded);
        recorded = [];
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(text);
        return;
      }
      recorded.push({
        listener, method: req.method, url: req.url, headers: req.rawHeaders,
        body: body.toString('latin1'),
      });
      const reply = scripted.shift();
      if (!reply) {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ method: req.method, url: req.url }));
        return;
      }
      if (reply.drop) {
        req.socket.destroy();
        return;
      }
      let payload = Buffer.from(reply.body || '', 'latin1');
      const headers = Object.assign({}, reply.headers || {});
      if (reply.gzip) {
        payload = zlib.gzipSync(payload);
        headers['Content-Encoding'] = 'gzip';
      }
      if (reply.cut) {
        headers['Content-Length'] = String(payload.length + 1000);
        res.writeHead(reply.status || 200, headers);
        res.write(payload, () => req.socket.destroy());
        return;
      }
      headers['Content-Length'] = String(payload.length);
      res.writeHead(reply.status || 200, headers);
      res.end(req.method === 'HEAD' ? undefined : payload);
    });
  };
}

const secure = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, handler('https'));
secure.on('tlsClientError', () => {});
const plain = http.createServer(handler('http'));
secure.listen(0, '127.0.0.1', () => {
  plain.listen(0, '127.0.0.1', () => {
    process.stdout.write(`${secure.address().port} ${plain.address().port}\n`);
  });
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), (parseInt(lifetime, 10) || 120) * 1000).unref();
