#!/usr/bin/env node
// Prints what the first screen costs to load: the scripts and style sheets that the sign-in
// screen's page (drawn at build time, login/index.html) names, module preloads included, plus
// the page itself, raw and compressed. Usage: initial-bundle-size.mjs <browser build folder>
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const folder = process.argv[2];
const page = join('login', 'index.html');
const html = readFileSync(join(folder, page));
const referenced = [...html.toString().matchAll(/(?:src|href)="([^"]+\.(?:js|css))"/g)].map((match) => match[1]);
const files = [...new Set(referenced)].map((name) => readFileSync(join(folder, name)));
const parts = [html, ...files];

const sum = (sizeOf) => parts.reduce((total, part) => total + sizeOf(part), 0);
const raw = sum((part) => part.length);
const gzip = sum((part) => gzipSync(part, { level: 9 }).length);
const brotli = sum((part) => brotliCompressSync(part, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length);
const kB = (bytes) => `${(bytes / 1000).toFixed(1)} kB`;

console.log(`initial bundle (${page} + ${files.length} files): raw ${kB(raw)}, gzip ${kB(gzip)}, brotli ${kB(brotli)}`);
