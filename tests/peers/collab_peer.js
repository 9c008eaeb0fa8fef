// Collaboration-service peer for the wire library's HTTP tests: one HTTPS
// listener (location, login, user data, posts, avatars, the file server) and
// one plain HTTP listener (the file server too), both on 127.0.0.1. Every request is recorded.
// Control paths on the HTTPS listener:
//   POST /_script    queues a reply for the next request on either listener:
//                    { status, headers: {name: value}, body, gzip, cut, drop,
//                    trickle (bytes a second) };
//                    with "path" only for a request whose URL starts with it
//                    (taken before unkeyed replies), and with "times" for that
//                    many such requests (0: every one from then on)
//   GET  /_ports     { https, http }: the two ports
//   GET  /_requests  the recorded requests ({listener, method, url, headers, body})
//                    as a JSON array, and starts the record over
//   POST /_groups    sets the generated groups of the user-data route:
//                    { count, members, deleted: [index], base }; group i is
//                    "g<i>" of company "c1", changed at base + i, its members
//                    "m0".. changed at base + 100 + j
//   POST /_roster    sets the generated company roster of the user-data route:
//                    { users, links, depts, levels, version, total, left: [index],
//                    changes, newVersion }; see rosterEntries below
// Without a scripted reply a request of a service route below gets the
// service's answer, any other request 200 and a JSON echo of itself:
//   POST /resource/userdata answers from the generated groups and roster
//   file server (the query's "action"; on the plain listener, and at "/" on the
//     HTTPS one): "upload" keeps the body
//     under a new key and answers the file's description; "download" answers
//     the kept bytes of the body's data.key, or 404
//   on both listeners:
//   /login/QRCode?cmd=create a new code with status "0"; cmd=status the
//     asked code with status "0"; cmd=merge and cmd=auth {"status":200}
//   /cloudWebcast/getAssistantsAuthUrl {"data": an address naming the roomId}
//   /regist?cmd=register {"status":200}
//   /login/Devices?cmd=list the devices of the peer; cmd=kick removes devId
// A recorded request also carries the SHA-256 of its body (hex).
// Usage: node collab_peer.js <cert> <key> [lifetime-seconds]
// Prints "<https port> <http port>", ends when its standard input closes.
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const zlib = require('zlib');
const crypto = require('crypto');

const [cert, key, lifetime] = process.argv.slice(2);
const scripted = [];
let recorded = [];
const files = new Map(); // key -> { bytes, name, ctype }
let devices = [
  { devId: 'pc-1', devType: 'pc', timestamp: 1700000000000 },
  { devId: 'phone-1', devType: 'android', timestamp: 1700000001000 },
];
let nextId = 1;

// The scripted reply for a request: the first one keyed to its URL, else the
// first unkeyed one. A keyed reply with "times" stays for that many requests.
function takeScripted(url) {
  let at = scripted.findIndex((r) => r.path !== undefined && url.startsWith(r.path));
  if (at < 0) at = scripted.findIndex((r) => r.path === undefined);
  if (at < 0) return undefined;
  const reply = scripted[at];
  if (reply.times === 0) return reply;
  if (reply.times > 1) {
    reply.times -= 1;
    return reply;
  }
  scripted.splice(at, 1);
  return reply;
}

function json(res, status, value) {
  const text = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

function parsed(body) {
  try { return JSON.parse(body.toString('utf8')); } catch (e) { return {}; }
}

// The service's answer to a route it knows; false for any other request.
function serve(listener, req, body, res) {
  const url = new URL(req.url, 'http://peer');
  const cmd = url.searchParams.get('cmd');
  // The file server's routes: on the plain listener, and at "/" on the TLS one.
  if (listener === 'http' || url.pathname === '/') {
    const action = url.searchParams.get('action');
    if (action === 'upload') {
      const key = `key-${nextId++}`;
      const name = url.searchParams.get('filename') || '';
      const ctype = req.headers['content-type'] || '';
      files.set(key, { bytes: body, name, ctype });
      json(res, 200, { status: 200, msg: 'ok', data: {
        name, owner: url.searchParams.get('sid') || '', url: `/files/${key}`, key, ctype, stype: '',
        size: body.length, ctime: 1700000000, ttl: parseInt(url.searchParams.get('ttl'), 10) || 0 } });
      return true;
    }
    if (action === 'download') {
      const data = parsed(body).data || {};
      const file = files.get(data.key);
      if (!file) {
        json(res, 404, { status: 404, msg: 'no such file' });
        return true;
      }
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': file.bytes.length });
      res.end(file.bytes);
      return true;
    }
  }
  if (url.pathname === '/login/QRCode') {
    if (cmd === 'create') {
      json(res, 200, { QRCode: `qr-${nextId++}`, status: '0' });
      return true;
    }
    if (cmd === 'status') {
      json(res, 200, { QRCode: parsed(body).QRCode || '', status: '0' });
      return true;
    }
    if (cmd === 'merge' || cmd === 'auth') {
      json(res, 200, { status: 200 });
      return true;
    }
  }
  if (url.pathname === '/cloudWebcast/getAssistantsAuthUrl') {
    json(res, 200, { data: `https://live.peer/assistant?room=${encodeURIComponent(parsed(body).roomId || '')}` });
    return true;
  }
  if (url.pathname === '/regist' && cmd === 'register') {
    json(res, 200, { status: 200 });
    return true;
  }
  if (url.pathname === '/login/Devices' && cmd === 'list') {
    json(res, 200, { devlist: devices });
    return true;
  }
  if (url.pathname === '/login/Devices' && cmd === 'kick') {
    const devId = parsed(body).devId;
    devices = devices.filter((d) => d.devId !== devId);
    json(res, 200, { status: 200 });
    return true;
  }
  return false;
}

let groups = { count: 0, members: 0, deleted: [], base: 1000 };

function groupOf(i) {
  return {
    gid: `g${i}`, cid: 'c1', name: `Group ${i}`, topic: `topic ${i}`, type: 1, maxnum: 200,
    curnum: groups.members, auth: 0, createtime: groups.base, updatetime: groups.base + i,
    rxflag: 0, delflag: groups.deleted.includes(i) ? 1 : 0,
  };
}

// The user-data service's "get" of the user's groups, one group and its
// members: what changed after the request's "updatetime", and the time of the
// newest change as "ts" (the request's own when nothing changed).
let roster = { users: 0, links: 0, depts: 0, levels: 4, version: 'v1', left: [], changes: 0, newVersion: 'v2' };
let rosterLines = null; // the generated entries, made on first use

// Company "c1": departments "d<i>" placed breadth first under "d0" so that
// the tree has at most `levels` levels, their paths "d0/d3/d41"; users
// "u<i>" (those in `left` with status "L"); link j puts user j % users into
// department j % depts. One line per entry: customer, departments, users, links.
function rosterEntries() {
  if (rosterLines) return rosterLines;
  const lines = [];
  const entry = (obj, data) => lines.push(JSON.stringify({ obj, opt: 'add', data }));
  if (roster.users || roster.depts) entry('customer', { cid: 'c1', name: 'Company One', usernum: roster.users });
  let branch = 1;
  const fits = (b) => { let n = 0, w = 1; for (let l = 0; l < roster.levels; l++) { n += w; w *= b; } return n; };
  while (roster.depts > 1 && fits(branch) < roster.depts) branch++;
  const paths = [];
  for (let i = 0; i < roster.depts; i++) {
    const parent = i === 0 ? -1 : Math.floor((i - 1) / branch);
    paths[i] = parent < 0 ? `d${i}` : `${paths[parent]}/d${i}`;
    entry('department', { did: `d${i}`, cid: 'c1', name: `Dept ${i}`, pdid: parent < 0 ? '' : `d${parent}`,
      level: paths[i].split('/').length, sort: i, path: paths[i] });
  }
  for (let i = 0; i < roster.users; i++) {
    entry('user', { uid: `u${i}`, cid: 'c1', name: `User ${i}`, mobile: `1380000${i}`, mail: `u${i}@c1.example`,
      status: roster.left.includes(i) ? 'L' : '', updatetime: 1000 + i });
  }
  for (let j = 0; j < roster.links && roster.users && roster.depts; j++) {
    entry('department_user', { did: `d${j % roster.depts}`, uid: `u${j % roster.users}`, cid: 'c1', sort: j });
  }
  rosterLines = lines;
  return lines;
}

// Change k of an update renames user k % users.
function rosterChange(k) {
  const i = roster.users ? k % roster.users : k;
  return JSON.stringify({ obj: 'user', opt: 'mod', data: { uid: `u${i}`, cid: 'c1', name: `Renamed ${k}` } });
}

// The roster commands: a header gives the status, total and version; a
// download range answers a header line, "\r\n", then the entries of the range
// that exist (a total set above the generated count gets few); an update page
// answers its changes, one per line.
function orgcontacts(request) {
  if (request.cmd === 'download') {
    const lines = rosterEntries();
    if (request.header) return { status: 200, total: roster.total !== undefined ? roster.total : lines.length, version: roster.version };
    const from = request.rangefrom, to = request.rangeto;
    const head = JSON.stringify({ status: 200, rangefrom: from, rangeto: to });
    return `${head}\r\n${lines.slice(from, to + 1).join('\n')}`;
  }
  if (request.header) return { status: 200, total: roster.changes, version: roster.newVersion };
  const out = [];
  for (let k = request.offset; k < Math.min(request.offset + request.count, roster.changes); k++) out.push(rosterChange(k));
  return out.join('\n');
}

function userdata(url, text) {
  const obj = new URL(url, 'https://x').searchParams.get('obj');
  let request;
  try {
    request = JSON.parse(text);
  } catch (e) {
    return { status: 400, info: 'body is no JSON' };
  }
  if (obj === 'orgcontacts') return orgcontacts(request);
  if (obj === 'user') {
    const index = /^u(\d+)$/.exec(request.uid || '');
    if (!index || Number(index[1]) >= roster.users || request.cid !== 'c1') return { status: 404, info: 'no such user' };
    return { status: 200, user: [{ uid: request.uid, cid: 'c1', name: `User ${index[1]}`, mobile: `1380000${index[1]}` }] };
  }
  const since = request.updatetime || 0;
  const index = /^g(\d+)$/.exec(request.gid || '');
  const known = index && Number(index[1]) < groups.count && request.cid === 'c1';
  if (obj === 'user_fixedgroups') {
    const list = [];
    for (let i = 0; i < groups.count; i++) {
      const g = groupOf(i);
      if (g.updatetime > since) list.push({ gid: g.gid, gcid: g.cid, uid: request.uid, cid: request.cid, flag: 0, type: 0, fixedgroups: g });
    }
    const ts = list.length ? Math.max(...list.map((e) => e.fixedgroups.updatetime)) : since;
    return { status: 200, ts, user_fixedgroups: list };
  }
  if (obj === 'fixedgroups') {
    if (!known) return { status: 403, info: 'not a member' };
    return { status: 200, fixedgroups: [groupOf(Number(index[1]))] };
  }
  if (obj === 'fixedgroups_user') {
    if (!known) return { status: 403, info: 'not a member' };
    const list = [];
    for (let j = 0; j < groups.members; j++) {
      const updatetime = groups.base + 100 + j;
      if (updatetime > since) {
        list.push({ gid: request.gid, cid: 'c1', uid: `m${j}`, ucid: 'c1', name: `Member ${j}`, type: j === 0 ? 2 : 0, status: 0, sort: j, updatetime });
      }
    }
    const ts = list.length ? list[list.length - 1].updatetime : since;
    return { status: 200, ts, fixedgroups_user: list };
  }
  return { status: 400, info: `unknown obj ${obj}` };
}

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
      if (listener === 'https' && req.url === '/_groups') {
        groups = Object.assign({ count: 0, members: 0, deleted: [], base: 1000 }, JSON.parse(body.toString('utf8')));
        res.writeHead(204);
        res.end();
        return;
      }
      if (listener === 'https' && req.url === '/_roster') {
        roster = Object.assign({ users: 0, links: 0, depts: 0, levels: 4, version: 'v1', left: [], changes: 0, newVersion: 'v2' },
          JSON.parse(body.toString('utf8')));
        rosterLines = null;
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
        body: body.toString('latin1'), sha256: crypto.createHash('sha256').update(body).digest('hex'),
      });
      const reply = takeScripted(req.url);
      if (!reply && req.method === 'POST' && req.url.startsWith('/resource/userdata?')) {
        const answer = userdata(req.url, body.toString('utf8'));
        res.writeHead(200, { 'Content-Type': 'text/plain' });
        res.end(typeof answer === 'string' ? answer : JSON.stringify(answer));
        return;
      }
      if (!reply && serve(listener, req, body, res))
        return;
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
      if (reply.trickle) {
        // One byte at a time, `trickle` bytes a second, until done or the client gives up.
        headers['Content-Length'] = String(payload.length);
        res.writeHead(reply.status || 200, headers);
        let at = 0;
        const timer = setInterval(() => {
          if (at >= payload.length || req.socket.destroyed) {
            clearInterval(timer);
            if (!req.socket.destroyed) res.end();
            return;
          }
          res.write(payload.subarray(at, at + 1));
          at += 1;
        }, 1000 / reply.trickle);
        req.socket.on('close', () => clearInterval(timer));
        return;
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
