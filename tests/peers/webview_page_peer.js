// Page peer for the web-view window test: serves one page on 127.0.0.1 whose
// script asks its window to close (calls OnWebviewClose) a moment after it
// has loaded, and counts the page's loads.
// Usage: node webview_page_peer.js [lifetime-seconds]
// Prints the port, ends when its standard input closes or its lifetime is over.
'use strict';
const http = require('http');

const lifetime = parseInt(process.argv[2] || '60', 10);
const page = `<!doctype html>
<html><head><meta charset="utf-8"><title>page</title></head>
<body style="margin:0;background:#ffffff">
<div id="block" style="position:absolute;left:40px;top:60px;width:300px;height:200px;background:#10a040"></div>
<script>
window.addEventListener('load', () => setTimeout(() => {
  const answer = OnWebviewClose();
  document.title = 'asked ' + typeof answer;
}, 300));
</script>
</body></html>`;

const server = http.createServer((req, res) => {
  if (req.url === '/page') {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(page);
  } else {
    res.writeHead(404);
    res.end();
  }
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), lifetime * 1000).unref();
