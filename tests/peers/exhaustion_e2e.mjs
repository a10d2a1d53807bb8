// Hostile local clients against a running `serve` allowed 1,024 open files (so its
// connection cap is 512): each row of the table holds more connections than the cap in
// its own way, in bounded loops. After every round /healthz still answers, serve's
// resident memory stays within a bound, and a quarter of its descriptors are still free
// while the crowd is held: a process left without any fails wherever it needs one (its
// stores, its logs, a broker's socket; the sanitizers' own checks too, which then report
// sound objects as broken). At the end serve stops cleanly with no sanitizer report.
// Usage: node exhaustion_e2e.mjs <corvane-runtime>
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import net from 'node:net';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startServe } from './serve.mjs';

const [runtimeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-e2e-exhaustion-'));
// More than the cap of 512, well within the test's own allowance of open files.
const kCrowd = 600;
// More un-helloed sockets than serve has descriptors: held all at once, they would leave
// it none.
const kSocketCrowd = 1100;
// Growth of serve's resident memory over its start that the floods may cause.
const kRssGrowthBytes = 768 * 1024 * 1024;
const kOpenFiles = 1024;
// Descriptors serve keeps free however many connections are held.
const kFreeFiles = kOpenFiles / 4;

const serve = startServe(runtimeBin, ['--data-dir', dataDir], {}, { openFiles: kOpenFiles, keepStderr: true });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function openFiles() {
  return readdirSync(`/proc/${serve.child.pid}/fd`).length;
}

function rssBytes() {
  const status = readFileSync(`/proc/${serve.child.pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) * 1024;
}

// On a connection of its own, as a probe of the runtime makes it: a kept-alive one may
// be shed, as the oldest idle connection, just as it is used again.
async function healthz(port) {
  const body = await new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: '/healthz', agent: false }, (res) => {
      let text = '';
      res.on('data', (chunk) => (text += chunk));
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
  });
  assert.equal(body.status, 200);
  assert.equal(JSON.parse(body.text).status, 'ok');
}

// A raw socket, connected; `ended` resolves once the server has closed it.
async function rawSocket(port) {
  const socket = net.connect(port, '127.0.0.1');
  socket.on('error', () => {});
  socket.ended = new Promise((r) => socket.once('close', r));
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('error', reject);
  });
  return socket;
}

// Headers that promise a body which then drips in, one byte per socket per round.
async function slowBodies(ready) {
  const sockets = [];
  for (let i = 0; i < kCrowd; i++) {
    const s = await rawSocket(ready.port);
    s.write(`GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:${ready.port}\r\nContent-Length: 60000\r\n\r\nx`);
    sockets.push(s);
  }
  for (let round = 0; round < 5; round++) {
    for (const s of sockets) if (!s.destroyed) s.write('x');
    await healthz(ready.port);
    await sleep(200);
  }
  return sockets;
}

// WebSockets that never send their hello.
async function unhelloedSockets(ready) {
  const sockets = [];
  for (let i = 0; i < kSocketCrowd; i++) {
    const ws = new WebSocket(`ws://127.0.0.1:${ready.port}/ws`);
    ws.on('error', () => {});
    ws.ended = new Promise((r) => ws.once('close', r));
    await new Promise((r) => {
      ws.once('open', r);
      ws.once('close', r);
    });
    sockets.push(ws);
    if (i % 100 === 99) await healthz(ready.port);
  }
  await healthz(ready.port);
  return sockets;
}

// A proven client that sends batches and stops reading: its socket is paused, so the
// answers pile up on serve's side until their bound closes the connection.
async function nonReadingBatchClient(ready) {
  const ws = new WebSocket(`ws://127.0.0.1:${ready.port}/ws`);
  ws.on('error', () => {});
  ws.ended = new Promise((r) => ws.once('close', r));
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  const hello = new Promise((r) => ws.once('message', r));
  ws.send(JSON.stringify({ jsonrpc: '2.0', id: 0, method: 'session.hello', params: { token: ready.token } }));
  assert.match((await hello).toString(), /"result"/);
  ws._socket.pause();
  // Past either bound: 16 MiB of answers, or 1,000 of them.
  const batch = JSON.stringify(
    Array.from({ length: 3 }, (_, i) => ({ jsonrpc: '2.0', id: i + 1, method: 'tools.list', params: {} })),
  );
  for (let i = 0; i < 1100 && ws.readyState === WebSocket.OPEN; i++) {
    ws.send(batch);
    if (i % 100 === 99) {
      await healthz(ready.port);
      await sleep(50);
    }
  }
  await healthz(ready.port);
  ws._socket.resume();
  return [ws];
}

async function ended(kind, connections) {
  for (const c of connections) {
    if (c instanceof WebSocket) c.terminate();
    else c.destroy();
  }
  await Promise.all(connections.map((c) => c.ended));
  console.log(`exhaustion e2e: ${kind} ok`);
}

let failed = false;
try {
  const ready = await serve.ready;
  await healthz(ready.port);
  const baseline = rssBytes();
  const table = [
    ['slow bodies', slowBodies],
    ['un-helloed sockets', unhelloedSockets],
    ['a non-reading batch client', nonReadingBatchClient],
  ];
  for (const [kind, flood] of table) {
    const connections = await flood(ready);
    await healthz(ready.port);
    const grown = rssBytes() - baseline;
    assert.ok(grown < kRssGrowthBytes, `${kind}: serve grew by ${grown} bytes`);
    const open = openFiles();
    assert.ok(open <= kOpenFiles - kFreeFiles, `${kind}: serve holds ${open} of its ${kOpenFiles} descriptors`);
    console.log(`exhaustion e2e: ${kind}: ${open} descriptors open`);
    if (kind === 'a non-reading batch client') {
      // Closed by serve, not by the test: its answers passed their bound.
      const [ws] = connections;
      await Promise.race([ws.ended, sleep(30000)]);
      assert.equal(ws.readyState, WebSocket.CLOSED, 'the non-reading client was not closed');
    }
    await ended(kind, connections);
  }
  await healthz(ready.port);
  serve.child.stdin.end();
  const code = await new Promise((r) => serve.child.once('exit', (c) => r(c)));
  assert.equal(code, 0, 'serve did not stop cleanly');
  assert.doesNotMatch(serve.child.stderrText, /runtime error:|Sanitizer/, 'a sanitizer report');
  console.log('exhaustion e2e: ok');
} catch (e) {
  failed = true;
  throw e;
} finally {
  if (serve.child.exitCode === null && serve.child.signalCode === null) {
    serve.child.kill('SIGTERM');
    await new Promise((r) => serve.child.once('exit', r));
  }
  rmSync(dataDir, { recursive: true, force: true });
  if (failed) process.exitCode = 1;
}
