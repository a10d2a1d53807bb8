// Quotes at an exchange's rate through a real `corvane-runtime serve`: the fake R|Protocol
// server sends RATE quotes a second (100,000 unless given) for 5 s to serve's Rithmic
// login (the development credentials file), and one window subscribed to them counts
// what it is sent. Every quote must arrive, in order, with no lag notice (a skipped
// event number); serve must keep answering /healthz meanwhile. Counts only, no times.
// Usage: node quote_rate_e2e.mjs <corvane-runtime> <fake-rithmic> [RATE]
import { mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { eventually, fakeControl, fakeFront, startFakeRithmic, startServeOnFake, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin, rateArg] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-quote-rate-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-quote-rate-e2e-config-'));
const children = [];
let NQ; // NQ's front month on the fake's clock
const RATE = Number(rateArg ?? 100_000);
const COUNT = RATE * 5;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function healthz(port) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: '/healthz', agent: false }, (res) => {
      let text = '';
      res.on('data', (chunk) => (text += chunk));
      res.on('end', () => resolve({ status: res.statusCode, body: JSON.parse(text) }));
    });
    req.on('error', reject);
  });
}

// A window that says hello, subscribes to the quotes of `instrument` and tallies the
// quote events: how many, the numbers skipped (lag notices), and whether each quote's time is
// at or after the one before (the fake stamps them in the order it sends them).
async function quoteWindow(ready, instrument) {
  const ws = new WebSocket(`ws://127.0.0.1:${ready.port}/ws`);
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  const answers = new Map();
  const tally = { events: 0, gaps: 0, lastSeq: 0, lastTs: 0, outOfOrder: 0, snapshots: 0 };
  ws.on('message', (data) => {
    const msg = JSON.parse(data.toString());
    if (msg.id !== undefined) {
      answers.get(msg.id)?.(msg);
      return;
    }
    if (msg.method !== 'event' || msg.params.topic !== 'market.quotes') return;
    const { seq, data: quote } = msg.params;
    if (seq === 0) {
      tally.snapshots++;
      return;
    }
    assert.ok(seq > tally.lastSeq, `event ${seq} after ${tally.lastSeq}`);
    // Each lag notice skips one number, whatever that lag dropped.
    tally.gaps += seq - tally.lastSeq - 1;
    tally.lastSeq = seq;
    if (quote.ts < tally.lastTs) tally.outOfOrder++;
    tally.lastTs = quote.ts;
    tally.events++;
  });
  let id = 0;
  const call = (method, params) =>
    new Promise((resolve) => {
      answers.set(++id, resolve);
      ws.send(JSON.stringify({ jsonrpc: '2.0', id, method, params }));
    });
  const hello = await call('session.hello', { client: { name: 'quote-rate-e2e' }, token: ready.token });
  assert.ok(hello.result, JSON.stringify(hello));
  // Refused while the login is still connecting.
  await eventually(async () => {
    const sub = await call('subscribe', { topic: 'market.quotes', params: { instruments: [instrument] } });
    return sub.result;
  }, 'a quote subscription');
  return { tally, close: () => ws.close() };
}

try {
  const fake = startFakeRithmic(fakeBin, 0);
  children.push(fake.child);
  const fakePort = (await fake.ready).port;
  NQ = await fakeFront(fakePort, 'NQ');
  const serve = startServeOnFake(runtimeBin, fakePort, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const window = await quoteWindow(ready, NQ);
  const { tally } = window;
  const quotes = (count, rate) => fakeControl(fakePort, { cmd: 'quotes', symbol: NQ.split('.')[0], exchange: 'CME', count, rate });

  // The login comes up and the ticker plant subscribes: single quotes until one arrives.
  await eventually(async () => {
    await quotes(1, 0);
    return tally.events > 0;
  }, 'a first quote through serve');
  await sleep(500);
  const before = { ...tally };

  await quotes(COUNT, RATE);
  // /healthz answers while the quotes flow.
  let probes = 0;
  const started = Date.now();
  while (Date.now() - started < 5_000) {
    const probe = await healthz(ready.port);
    assert.equal(probe.status, 200, JSON.stringify(probe.body));
    probes++;
    await sleep(250);
  }
  assert.ok(probes >= 10, `${probes} health probes answered`);

  // Every quote: the count settles once the last has come. How long serve takes to pass
  // them all on depends on the machine's load, so the wait lasts while quotes still come
  // and ends once none has come for 5 s.
  let seen = tally.events;
  let quietSince = Date.now();
  while (tally.events - before.events < COUNT) {
    if (tally.events !== seen) {
      seen = tally.events;
      quietSince = Date.now();
    } else if (Date.now() - quietSince > 5_000) {
      break;
    }
    await sleep(100);
  }
  const received = tally.events - before.events;
  const gaps = tally.gaps - before.gaps;
  console.log(`quote-rate: ${received} of ${COUNT} quotes, ${gaps} lag notices`);
  assert.equal(gaps, 0, `${gaps} lag notices: quotes were lost on the way`);
  assert.equal(received, COUNT, 'every quote arrives');
  assert.equal(tally.outOfOrder, 0, 'quotes arrive in the order they were sent');
  window.close();
  console.log('quote-rate e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
