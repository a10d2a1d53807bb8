// A real `corvane-runtime serve` against a fake Rithmic that misbehaves as a peer: over
// TLS (trusted, wrong host, untrusted certificate), with frames no real Rithmic sends
// (a table of them), and with a depth-by-order update that never arrives. Usage:
// node rithmic_peer_e2e.mjs <corvane-runtime> <fake-rithmic> tls|hostile|depth-gap
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import {
  addRithmicLogin, eventually, fakeControl, fakeFront, openSession, startFakeRithmic, startServe, stopChildren,
} from './serve.mjs';
import { makeTestCertificates } from './test_certificates.mjs';

const [runtimeBin, fakeBin, part] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-peer-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-peer-e2e-config-'));
const certDir = mkdtempSync(join(tmpdir(), 'corvane-peer-e2e-certs-'));
const children = [];
let NQ; // NQ's front month on the fake's clock
const login = { system: 'Rithmic 01', user: 'trader', password: 'fake-password-1' };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function fake(args = []) {
  const started = startFakeRithmic(fakeBin, 0, args);
  children.push(started.child);
  const ready = await started.ready;
  const control = (cmd) => fakeControl(ready.port, cmd);
  NQ = await fakeFront(ready.port, 'NQ');
  return { ...ready, control };
}

async function serve(env = {}) {
  const started = startServe(runtimeBin, ['--data-dir', dataDir], {
    XDG_CONFIG_HOME: configHome,
    CORVANE_SECRET_STORE: 'file',
    ...env,
  });
  children.push(started.child);
  const session = await openSession(await started.ready, 'rithmic-peer-e2e');
  const invoke = async (name, input) => {
    const surface = name.startsWith('orders.') ? { surface: { holdConfirmed: true } } : {};
    const answer = await session.call('tools.invoke', { name, input, ...surface });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  // Events so far; a short call keeps the socket's frames flowing in.
  const events = async (topic) => {
    await session.call('tools.list', {});
    return session.events.filter((e) => e.topic === topic).map((e) => e.data);
  };
  return { session, invoke, events };
}

// A login on `gateway` with its one account's order entry on; its account id.
async function addLogin(invoke, gateway) {
  const { connectionId, account } = await addRithmicLogin(invoke, { ...login, gateway });
  const on = await invoke('connections.set_order_entry', { connectionId, accountId: account, enabled: true });
  assert.equal(on.ok, true, JSON.stringify(on));
  return account;
}

// The runtime's log file so far; it is written behind the program's work, so a line
// logged a moment ago may not be in it yet.
const logLines = () => {
  const file = join(dataDir, 'logs', 'runtime.log');
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n') : [];
};

// Logins over wss:// with the certificate and the host name verified: the test's CA is
// the one trust anchor serve has; a name the certificate does not carry and a
// certificate of nobody's are refused, and say so.
async function tls() {
  const certs = makeTestCertificates(certDir);
  const good = await fake(certs.trusted);
  const rogue = await fake(certs.rogue);
  const other = await fake(certs.other);
  assert.ok(good.tlsPort && rogue.tlsPort && other.tlsPort, JSON.stringify({ good, rogue, other }));
  const { invoke } = await serve({ SSL_CERT_FILE: certs.ca, SSL_CERT_DIR: certDir });

  const tested = await invoke('connections.test_rithmic', { ...login, gateway: `wss://localhost:${good.tlsPort}` });
  assert.equal(tested.ok, true, JSON.stringify(tested));
  assert.equal(tested.output.ok, true, JSON.stringify(tested.output));

  for (const [gateway, why] of [
    [`wss://localhost:${other.tlsPort}`, /TLS: the gateway's certificate is for another name \(hostname mismatch\)/],
    [`wss://127.0.0.1:${good.tlsPort}`, /TLS: the gateway's certificate is for another name \(IP address mismatch\)/],
    [`wss://localhost:${rogue.tlsPort}`, /TLS: the gateway's certificate is not trusted \((self-signed certificate|unable to get local issuer certificate)\)/],
  ]) {
    const refused = await invoke('connections.test_rithmic', { ...login, gateway });
    assert.equal(refused.ok, true, JSON.stringify(refused));
    assert.equal(refused.output.ok, false, `${gateway}: ${JSON.stringify(refused.output)}`);
    assert.match(refused.output.message, why, `${gateway}: ${refused.output.message}`);
  }

  // A saved login over TLS comes up and lists its account.
  await addLogin(invoke, `wss://localhost:${good.tlsPort}`);
  const logins = (await good.control({ cmd: 'requests' })).requests.filter((r) => r.template === 10).length;
  assert.ok(logins >= 2, `${logins} logins over TLS`);
  for (const refused of [rogue, other])
    assert.equal((await refused.control({ cmd: 'requests' })).requests.length, 0, 'nothing reached a refused gateway');
}

// Frames no real Rithmic sends, each twice: nothing of them reaches a position, a quote
// or a print, serve keeps serving, and each kind is logged once.
const tickerFaults = [
  // [fake kind, logged kind]
  ['truncated', 'unreadable frame'],
  ['huge_length', 'unreadable frame'],
  ['wrong_template', 'unknown template'],
  ['nan_price', 'price not finite'],
  ['huge_size', 'size out of range'],
  ['zero_size', 'size out of range'],
  ['negative_quote_size', 'size out of range'],
  ['negative_book_size', 'negative book size'],
];
const orderFaults = [
  ['huge_fill', 'size out of range'],
  ['overfill', 'overfill'],
  ['nan_fill_price', 'price not finite'],
  ['report_overfill', 'overfill'],
  ['huge_position', 'size out of range'],
];

async function hostile() {
  const peer = await fake();
  const { session, invoke, events } = await serve();
  const account = await addLogin(invoke, `ws://127.0.0.1:${peer.port}`);
  for (const [topic, params] of [
    ['market.quotes', { instruments: [NQ] }],
    ['market.trades', { instruments: [NQ] }],
    ['market.depth', { instrument: NQ, levels: 10 }],
  ])
    assert.ok((await session.call('subscribe', { topic, params })).result, topic);
  // A filled 1-lot: a position of 1.
  const placed = await invoke('orders.submit', {
    accountId: account, instrument: NQ, side: 'buy', qty: 1, orderType: 'limit', limitPrice: 20990, clientOrderId: 'h1',
  });
  assert.equal(placed.ok, true, JSON.stringify(placed));
  const basket = (await peer.control({ cmd: 'orders' })).orders.find((o) => o.tag === 'h1').basket;
  await peer.control({ cmd: 'fill', basket });
  const positions = async () => (await invoke('portfolio.get_positions', { accountId: account })).output;
  await eventually(async () => (await positions()).positions?.some((p) => Number(p.qty) === 1), 'the position of 1');
  await peer.control({ cmd: 'emit', steps: 5 });
  await eventually(async () => (await events('market.trades')).length > 0 && (await events('market.quotes')).length > 0,
    'quotes and trades');
  await sleep(300);
  // What a quote says of the market (not its times).
  const quote = async () => {
    const answer = (await invoke('market.get_quote', { instrument: NQ })).output;
    const q = answer.quote ?? answer;
    return [q.bid, q.bidSize, q.ask, q.askSize, q.last, q.lastSize, q.session];
  };
  const before = { quote: await quote(), positions: await positions(), trades: (await events('market.trades')).length };

  for (const [kind] of tickerFaults)
    for (let i = 0; i < 2; i++) await peer.control({ cmd: 'hostile', kind, symbol: NQ.split('.')[0], exchange: 'CME' });
  for (const [kind] of orderFaults)
    for (let i = 0; i < 2; i++) await peer.control({ cmd: 'hostile_orders', kind, basket });
  // Serve is still serving; the frames it took in are behind this answer.
  await sleep(500);
  assert.ok((await session.call('tools.list', {})).result.length > 0);
  assert.deepEqual(await positions(), before.positions);
  assert.deepEqual(await quote(), before.quote);
  assert.equal((await events('market.trades')).length, before.trades, 'no print of an untrue trade');

  // One line per kind and stream.
  const drops = logLines().filter((l) => l.includes('rithmic value dropped'));
  for (const [, logged] of tickerFaults) {
    const lines = drops.filter((l) => l.includes('stream=ticker') && l.includes(`kind=${logged} `));
    assert.equal(lines.length, 1, `${logged}:\n${drops.join('\n')}`);
  }
  for (const [, logged] of orderFaults) {
    const lines = drops.filter((l) => l.includes('stream=order plant') && l.includes(`kind=${logged} `));
    assert.equal(lines.length, 1, `${logged}:\n${drops.join('\n')}`);
  }
  // The stream goes on.
  await peer.control({ cmd: 'emit', steps: 3 });
  await eventually(async () => (await events('market.trades')).length > before.trades, 'trades after the faults');
}

// A depth-by-order update that never arrives: the book is asked again (the snapshot the
// subscription asked for first) and ends as the fake's own book.
async function depthGap() {
  const peer = await fake();
  const { session, invoke } = await serve();
  await addLogin(invoke, `ws://127.0.0.1:${peer.port}`);
  assert.ok((await session.call('subscribe', { topic: 'market.depth', params: { instrument: NQ, levels: 10 } })).result);
  const snapshots = async () => (await peer.control({ cmd: 'requests' })).requests.filter((r) => r.template === 115).length;
  await eventually(async () => (await snapshots()) === 1, 'the first depth snapshot');
  const same = async () => {
    const theirs = (await peer.control({ cmd: 'book', symbol: NQ.split('.')[0], exchange: 'CME' })).book;
    const ours = (await invoke('market.get_depth', { instrument: NQ, levels: 10 })).output;
    if (!ours?.bids) return false;
    const levels = (side) => side.slice(0, 10).map(([p, s]) => [Number(p), Number(s)]);
    return JSON.stringify(levels(ours.bids)) === JSON.stringify(levels(theirs.bids)) &&
      JSON.stringify(levels(ours.asks)) === JSON.stringify(levels(theirs.asks));
  };
  await peer.control({ cmd: 'emit', steps: 10 });
  await eventually(same, 'the book as the fake has it');

  await peer.control({ cmd: 'depth_gap', symbol: NQ.split('.')[0], exchange: 'CME' });
  await peer.control({ cmd: 'emit', steps: 5 });
  await eventually(async () => (await snapshots()) === 2, 'a second depth snapshot after the gap');
  await eventually(same, 'the book as the fake has it after the gap');
  const resynced = await eventually(async () => {
    const lines = logLines().filter((l) => l.includes('rithmic book resynced'));
    return lines.length ? lines : null;
  }, 'the resync in the log');
  assert.equal(resynced.length, 1, resynced.join('\n'));
  assert.match(resynced[0], /error=the depth update after \d+ never came \(next \d+\)/);
}

try {
  if (part === 'tls') await tls();
  else if (part === 'hostile') await hostile();
  else if (part === 'depth-gap') await depthGap();
  else throw new Error(`unknown part ${part}`);
  console.log(`rithmic peer e2e ${part}: ok`);
} finally {
  await stopChildren(children);
  for (const dir of [dataDir, configHome, certDir]) rmSync(dir, { recursive: true, force: true });
}
