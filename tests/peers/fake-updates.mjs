#!/usr/bin/env node
// A stand-in update server on 127.0.0.1 (a free port) for the desktop updater's tests.
// It serves the files of the folder named on its command line, read afresh on every
// request (a test rewrites the manifest between checks), and prints {"port":N} on its
// first line once it listens. The query string shapes the answer:
//   status=404        answer that status (with its usual reason) and a short body
//   length=none       no Content-Length: the body goes chunked
//   chunk=16384       write the body in pieces of this many bytes
//   delay=20          wait this many milliseconds before each piece
//   redirect=URL      answer 302 to URL instead
//   hold=NAME         after the first piece, wait until the file NAME is in the folder
// It stops when its stdin closes.
import { createServer, STATUS_CODES } from 'node:http';
import { access, readFile } from 'node:fs/promises';
import { join, normalize } from 'node:path';

const root = process.argv[2];
if (!root) {
  process.stderr.write('usage: fake-updates.mjs FOLDER\n');
  process.exit(2);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function answer(req, res) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const q = url.searchParams;
  if (q.has('redirect')) {
    res.writeHead(302, { location: q.get('redirect'), 'content-length': 0 });
    res.end();
    return;
  }
  if (q.has('status')) {
    const status = Number(q.get('status'));
    const body = `${status} ${STATUS_CODES[status] ?? ''}\n`;
    res.writeHead(status, { 'content-type': 'text/plain', 'content-length': Buffer.byteLength(body) });
    res.end(body);
    return;
  }
  const path = normalize(decodeURIComponent(url.pathname));
  let data;
  try {
    if (path.split('/').includes('..')) throw new Error('outside');
    data = await readFile(join(root, path));
  } catch {
    res.writeHead(404, { 'content-type': 'text/plain', 'content-length': 10 });
    res.end('not found\n');
    return;
  }
  const headers = { 'content-type': 'application/octet-stream' };
  if (q.get('length') !== 'none') headers['content-length'] = data.length;
  res.writeHead(200, headers);
  const piece = Math.max(1, Number(q.get('chunk') ?? data.length) || data.length);
  const delay = Number(q.get('delay') ?? 0);
  for (let at = 0; at < data.length; at += piece) {
    if (delay > 0) await sleep(delay);
    if (res.destroyed) return;
    // Wait for the socket to drain, so pieces leave one by one.
    if (!res.write(data.subarray(at, at + piece))) await new Promise((resolve) => res.once('drain', resolve));
    if (at === 0 && q.has('hold')) {
      const gate = join(root, normalize(q.get('hold')));
      for (;;) {
        if (res.destroyed) return;
        if (await access(gate).then(() => true, () => false)) break;
        await sleep(10);
      }
    }
  }
  res.end();
}

const server = createServer((req, res) => {
  answer(req, res).catch(() => res.destroy());
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${JSON.stringify({ port: server.address().port })}\n`);
});
process.stdin.on('end', () => server.close(() => process.exit(0)));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();
