// The collaboration service of one sign-in run of bin/Velmora: the service
// peer (collab_peer.js: location, login, captcha, QR code, user data) and the
// channel's broker (broker_peer.js), each on a free port of 127.0.0.1, with
// their replies scripted for the run:
//   location lookup  every time: the login, user-data, QR, avatar and
//                    registration servers are the service peer, the file
//                    server its plain listener, the channel the broker
//   login            the first password is wrong (401), the second needs the
//                    puzzle named by the captcha id (409), the third signs in
//                    (200, and so every later one) with a session id made
//                    for this run
//   captcha id       every time CAPTCHA_ID
//   QR create        every time a code of 8 characters made for this run;
//                    its status stays "0" until the test scripts "merge" and
//                    "auth" on the service peer (POST /_script with a path)
//   channel          the login answered 200, then an empty history answer
// Usage: node signin_run.js <cert> <key> [lifetime-seconds]
// Prints one line: "<https port> <http port> <broker port> <sid> <qrSid>
// <QR code> <captcha id>", the session ids being the one the password login
// and the one the QR code's "auth" hands out. Ends when its standard input closes or its lifetime is over; the
// two peers end with it.
'use strict';
const crypto = require('crypto');
const https = require('https');
const path = require('path');
const { spawn } = require('child_process');

const [cert, key, lifetimeText] = process.argv.slice(2);
const lifetime = parseInt(lifetimeText, 10) || 120;
const CAPTCHA_ID = 'CAPTCHA00003';
const USER = { uid: 'u1', cid: 'c1' };
const token = (n) => crypto.randomBytes(n).toString('base64').replace(/[^A-Za-z0-9]/g, '').slice(0, n);
const sid = `SID-${token(12)}`;
const qrSid = `QSID-${token(12)}`;
const qrCode = token(8).padEnd(8, 'q');

const children = [];

// A peer of this folder; resolves with the words of its first line.
function start(script) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [path.join(__dirname, script), cert, key, String(lifetime)],
      { stdio: ['pipe', 'pipe', 'inherit'] });
    children.push(child);
    let line = '';
    child.stdout.on('data', (d) => {
      line += d.toString('utf8');
      if (line.includes('\n')) resolve(line.trim().split(/\s+/).map((w) => parseInt(w, 10)));
    });
    child.on('exit', () => reject(new Error(`${script} ended before it listened`)));
  });
}

function post(port, urlPath, value) {
  return new Promise((resolve, reject) => {
    const body = JSON.stringify(value);
    // Our own child on 127.0.0.1, with the certificate we handed it (the CA
    // that signed it is not ours to know here).
    const req = https.request({ host: '127.0.0.1', port, path: urlPath, method: 'POST', rejectUnauthorized: false,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) } },
    (res) => {
      res.resume();
      res.on('end', () => (res.statusCode < 300 ? resolve() : reject(new Error(`${urlPath}: ${res.statusCode}`))));
    });
    req.on('error', reject);
    req.end(body);
  });
}

function end() {
  for (const child of children) if (child.stdin.writable) child.stdin.end();
  process.exit(0);
}

async function main() {
  const [[secure, plain], [broker]] = await Promise.all([start('collab_peer.js'), start('broker_peer.js')]);
  const at = (port) => `localhost:${port}`;
  const servers = [1, 5, 8, 9, 11].map((type) => ({ type, addr: at(secure) }));
  servers.push({ type: 2, addr: at(broker) }, { type: 7, addr: `http://${at(plain)}` });
  const reply = (value) => ({ status: 200, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(value) });
  const scripts = [
    Object.assign(reply({ tag: 'run', status: 200, info: 'ok', serverAddress: servers }), { path: '/login/location?cmd=lookup', times: 0 }),
    Object.assign(reply({ status: 200, captchaid: CAPTCHA_ID }), { path: '/login/ulogin?cmd=captcha', times: 0 }),
    Object.assign(reply({ status: 401, info: 'wrong password' }), { path: '/login/ulogin?cmd=auth' }),
    Object.assign(reply({ status: 409, info: 'verification required' }), { path: '/login/ulogin?cmd=auth' }),
    Object.assign(reply(Object.assign({ status: 200, info: 'ok', sid }, USER)), { path: '/login/ulogin?cmd=auth', times: 0 }),
    Object.assign(reply({ QRCode: qrCode, status: '0' }), { path: '/login/QRCode?cmd=create', times: 0 }),
  ];
  for (const s of scripts) await post(secure, '/_script', s);
  const history = JSON.stringify({ type: 'all', session: { id: 'all', cid: USER.cid }, max: 20, updatetime: 0, direction: 0, history: [] });
  for (let i = 0; i < 4; i++) {
    await post(broker, '/_script', { login: { status: 200, info: 'ok' },
      then: [{ op: 1, text: `cmd:4201\r\nid:H${i}\r\n\r\n${history}` }] });
  }
  process.stdout.write(`${[secure, plain, broker, sid, qrSid, qrCode, CAPTCHA_ID].join(' ')}\n`);
}

process.stdin.on('end', end);
process.stdin.resume();
setTimeout(end, lifetime * 1000).unref();
main().catch((e) => {
  process.stderr.write(`signin_run: ${e.message}\n`);
  end();
});
