// TLS echo peer: every byte that arrives goes back on the same connection, so a
// client must read while it writes or both sides stall.
// Usage: node tls_peer.js <cert> <key> [lifetime-seconds]
'use strict';
const fs = require('fs');
const tls = require('tls');

const [cert, key, lifetime] = process.argv.slice(2);
const server = tls.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, (socket) => {
  socket.pipe(socket);
  socket.on('error', () => {});
});
server.on('tlsClientError', () => {});
server.listen(0, '127.0.0.1', () => process.stdout.write(`${server.address().port}\n`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), (parseInt(lifetime, 10) || 120) * 1000).unref();
