#!/usr/bin/env node
// Serves a built front end on 127.0.0.1 the way the desktop host does: a file as it is, a page
// drawn at build time (its folder's index.html) for its path, every other path the page the app
// draws itself (index.csr.html). Usage: static-server.mjs <folder>; prints {"port": N}.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';

const root = process.argv[2];
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

const server = createServer(async (req, res) => {
  // A normalised absolute path cannot climb above the served folder.
  const path = normalize(decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname));
  for (const candidate of [path, `${path}.html`, join(path, 'index.html'), '/index.csr.html']) {
    const file = join(root, candidate);
    const body = await readFile(file).catch(() => null);
    if (body) {
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
      return;
    }
  }
  res.writeHead(404).end();
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`${JSON.stringify({ port: server.address().port })}\n`));
process.on('SIGTERM', () => server.close(() => process.exit(0)));
