// Scripted meeting-side REST service on 127.0.0.1 over HTTPS. It knows no
// service: a test scripts, per method and target, the reply (status and a JSON
// body, a raw text, or a dropped connection), and reads back every request the
// peer saw (method, target as it arrived, header lines in order, body).
// Usage: node meeting_peer.js <cert> <key> [lifetime-seconds]
// Prints the port, ends when its standard input closes or its lifetime is over.
//
// Control targets (never recorded, never scripted):
//   POST /_peer/script   {"method","target","status","json"|"text"|"drop"[,"delay"]};
//                        replaces the reply of that method and target; "delay" holds
//                        the reply back that many milliseconds
//   POST /_peer/reset    forgets every script and every recorded request
//   POST /_peer/take     replies with the recorded requests and forgets them
// An unscripted request gets 404 with {"error":404,"description":"not scripted: ..."}.
'use strict';
const fs = require('fs');
const https = require('https');

const [cert, key, lifetime] = process.argv.slice(2);
const scripts = new Map();
let seen = [];

function send(res, status, text) {
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

function control(req, res, body) {
  if (req.url === '/_peer/script') {
    const s = JSON.parse(body);
    scripts.set(`${s.method} ${s.target}`, s);
    return send(res, 200, '{}');
  }
  if (req.url === '/_peer/reset') {
    scripts.clear();
    seen = [];
    return send(res, 200, '{}');
  }
  if (req.url === '/_peer/take') {
    const out = JSON.stringify(seen);
    seen = [];
    return send(res, 200, out);
  }
  return send(res, 400, '{"error":400,"description":"unknown control"}');
}

const server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, (req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    if (req.url.startsWith('/_peer/')) return control(req, res, body);
    seen.push({ method: req.method, target: req.url, headers: req.rawHeaders, body });
    const s = scripts.get(`${req.method} ${req.url}`);
    if (!s) {
      return send(res, 404, JSON.stringify({ error: 404, description: `not scripted: ${req.method} ${req.url}` }));
    }
    const answer = () => {
      if (s.drop) return req.socket.destroy();
      if (s.text !== undefined) return send(res, s.status, s.text);
      return send(res, s.status, JSON.stringify(s.json === undefined ? {} : s.json));
    };
    if (s.delay) return setTimeout(answer, s.delay);
    return answer();
  });
});
server.on('tlsClientError', () => {});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), (parseInt(lifetime, 10) || 300) * 1000).unref();
