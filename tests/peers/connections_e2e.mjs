// Drives the connections tools of a real `corvane-runtime serve` over the window's
// WebSocket, with the development secrets file as the secret store and the fake
// R|Protocol server as Rithmic. Usage:
// node connections_e2e.mjs <corvane-runtime> <fake-rithmic> logins|no-rithmic|market|trades|credentials-file
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { firstJsonLine, frontMonth, sqlite, startFakeRithmic, writeFakeRithmicCredentials } from './serve.mjs';

const [runtimeBin, fakeBin, part] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-conn-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-conn-e2e-config-'));
const password = 'fake-password-1';
const children = [];
let NQ; // NQ's front month, as the runtime names it once a login is up

function startFake(intervalMs = 0) {
  const fake = startFakeRithmic(fakeBin, intervalMs);
  children.push(fake.child);
  return fake.ready;
}

function startServe(extra) {
  const child = spawn(runtimeBin, ['serve', '--data-dir', dataDir, '--port', '0', ...extra], {
    stdio: ['pipe', 'pipe', 'inherit'],
    env: { ...process.env, XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file' },
  });
  children.push(child);
  return { child, ready: firstJsonLine(child, (m) => m.event === 'ready') };
}

async function stopServe(child) {
  const exited = new Promise((resolve) => child.on('exit', resolve));
  child.kill('SIGTERM');
  await exited;
}

async function session(ready) {
  const ws = new WebSocket(`ws://127.0.0.1:${ready.port}/ws`);
  const waiting = new Map();
  ws.on('message', (data) => {
    const msg = JSON.parse(data.toString());
    if (msg.id !== undefined && waiting.has(msg.id)) {
      waiting.get(msg.id)(msg);
      waiting.delete(msg.id);
    }
  });
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  let next = 1;
  const events = [];
  ws.on('message', (data) => {
    const msg = JSON.parse(data.toString());
    if (msg.method === 'event') events.push(msg.params);
  });
  const call = (method, params) =>
    new Promise((resolve) => {
      const id = next++;
      waiting.set(id, resolve);
      ws.send(JSON.stringify({ jsonrpc: '2.0', id, method, params }));
    });
  const hello = await call('session.hello', { client: { name: 'connections-e2e' }, token: ready.token });
  assert.ok(hello.result, JSON.stringify(hello));
  const invoke = async (name, input) => {
    const answer = await call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  return { ws, invoke, call, events };
}

function settingsRow(key) {
  return sqlite(join(dataDir, 'corvane.db'), `SELECT value FROM settings WHERE key = '${key}'`);
}

function filesHolding(text) {
  const found = [];
  const look = (path) => {
    if (existsSync(path) && readFileSync(path).includes(Buffer.from(text))) found.push(path);
  };
  for (const name of readdirSync(dataDir)) if (name.startsWith('corvane.db')) look(join(dataDir, name));
  look(join(dataDir, 'logs', 'runtime.log'));
  return found;
}

async function logins() {
  const fake = await startFake();
  const gateway = `ws://127.0.0.1:${fake.port}`;
  const login = { system: 'Rithmic 01', gateway, user: 'trader', password };
  const { child, ready } = startServe([]);
  const { ws, invoke, call, events } = await session(await ready);
  const calls = await call('subscribe', { topic: 'tool.calls' });
  assert.ok(calls.result, JSON.stringify(calls));

  const refused = await invoke('connections.add_rithmic', { ...login, gateway: 'http://x' });
  assert.equal(refused.ok, false);
  assert.equal(refused.error.message, "gateway must be a wss:// URL (the firm's Rithmic gateway)");
  assert.equal(refused.error.code, 'invalid_input');

  const added = await invoke('connections.add_rithmic', login);
  assert.equal(added.ok, true, JSON.stringify(added));
  const id = added.output.connection.id;
  assert.equal(added.output.storedIn, 'dev_file');
  const secretFile = join(configHome, 'corvane', 'secrets', `rithmic.${id}.secret`);
  assert.ok(existsSync(secretFile), 'the login is kept in the development secrets file');

  const loginTested = await invoke('connections.test_rithmic', { ...login, system: 'Rithmic Test' });
  assert.equal(loginTested.ok, true, JSON.stringify(loginTested));

  const tested = await invoke('connections.test_credential', { id });
  assert.equal(tested.ok, true, JSON.stringify(tested));
  assert.equal(tested.output.ok, true, JSON.stringify(tested.output));

  const listed = await invoke('connections.list', {});
  assert.ok(listed.output.connections.some((c) => c.id === id && c.enabled === true), JSON.stringify(listed));
  assert.equal(await summaryOf(listed.callId), '1 connections');
  assert.equal(await summaryOf(added.callId), `Added ${added.output.connection.displayName}`);

  const off = await invoke('connections.set_enabled', { id, enabled: false });
  assert.equal(off.ok, true, JSON.stringify(off));
  assert.equal(await summaryOf(off.callId), `${off.output.connection.displayName} off`);
  assert.equal(off.output.connection.health.status, 'disconnected');
  assert.equal(off.output.connection.health.message, 'Off.');
  const on = await invoke('connections.set_enabled', { id, enabled: true });
  assert.equal(on.ok, true, JSON.stringify(on));
  assert.equal(on.output.connection.enabled, true);

  const reconnected = await invoke('connections.reconnect', { id });
  assert.equal(reconnected.ok, true, JSON.stringify(reconnected));
  const replaced = await invoke('connections.replace_rithmic', login);
  assert.equal(replaced.ok, true, JSON.stringify(replaced));

  const removed = await invoke('connections.remove', { id });
  assert.equal(removed.ok, true, JSON.stringify(removed));
  assert.deepEqual(removed.output, { removed: true });
  assert.ok(!existsSync(secretFile), 'the secret file is gone');
  assert.equal(settingsRow('connections.configured'), '[]');
  assert.equal((await invoke('connections.list_credentials', {})).output.credentials.length, 0);

  // The login's gateway, user name and password reach no copy of the calls that carried
  // it: not the stored rows, not the tool.calls events.
  for (const callId of [added.callId, loginTested.callId, replaced.callId]) {
    const row = await rowOf(callId);
    for (const secret of [password, gateway, '"trader"']) assert.ok(!row.includes(secret), `${secret} in ${row}`);
  }
  const carried = events.filter((e) => e.topic === 'tool.calls' && /connections\.(add|test|replace)_rithmic/.test(JSON.stringify(e)));
  assert.ok(carried.length >= 6, JSON.stringify(events.map((e) => e.topic)));
  for (const e of carried)
    for (const secret of [password, gateway, '"trader"'])
      assert.ok(!JSON.stringify(e).includes(secret), `${secret} in ${JSON.stringify(e)}`);

  ws.close();
  await stopServe(child);
  assert.deepEqual(filesHolding(password), [], 'the password is nowhere in the database or the log');
  assert.deepEqual(filesHolding(gateway), [], 'the gateway is nowhere in the database or the log');
}

// What the audit writer stored of a call (an SQL expression over its row), once written.
async function storedOf(callId, expression) {
  const read = () => sqlite(join(dataDir, 'corvane.db'), `SELECT ${expression} FROM tool_calls WHERE call_id = '${callId}'`);
  let stored = '';
  await eventually(() => (stored = read()) !== '', `the row of ${callId}`);
  return stored;
}
// The call's input, summary and error.
const rowOf = (callId) => storedOf(callId, "input || ' | ' || coalesce(summary, '') || ' | ' || coalesce(error, '')");
const summaryOf = (callId) => storedOf(callId, 'summary');

// A kept-alive socket that the fake closed meanwhile fails the next fetch: ask again.
async function fakeRequests(port) {
  for (let attempt = 1; ; attempt++) {
    try {
      const answer = await fetch(`http://127.0.0.1:${port}/control`, {
        method: 'POST',
        body: JSON.stringify({ cmd: 'requests' }),
      });
      return (await answer.json()).requests;
    } catch (e) {
      if (attempt === 3) throw e;
    }
  }
}

async function eventually(test, what) {
  for (let i = 0; i < 300; i++) {
    if (test()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

// The development credentials file: the login's account side comes up on its own, loads
// every account, and the password reaches neither the log nor the database.
async function credentialsFile() {
  const fake = await startFake();
  const file = writeFakeRithmicCredentials(join(configHome, 'rithmic.env'), fake.port, password);
  const { child, ready } = startServe(['--rithmic-credentials', file]);
  await ready;
  const log = join(dataDir, 'logs', 'runtime.log');
  const logged = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
  await eventually(() => /rithmic order and PnL plants logged in provider=rithmic-test accounts=1/.test(logged()),
    'the account plants login');
  // The accounts load after that line is logged: wait for it, then check what it asked.
  const load = { order: [304, 3508, 308, 336, 320, 322, 3506], pnl: [402, 400] };
  const asked = (requests, plant, t) => requests.some((r) => r.template === t && r.plant === plant);
  let requests = [];
  for (let i = 0; i < 100 && !asked(requests, 'pnl', 400); i++) {
    if (i) await new Promise((resolve) => setTimeout(resolve, 100));
    requests = await fakeRequests(fake.port);
  }
  for (const [plant, templates] of Object.entries(load))
    for (const t of templates) assert.ok(asked(requests, plant, t), `the load asked ${t} on the ${plant} plant`);
  await stopServe(child);
  assert.deepEqual(filesHolding(password), [], 'the password is nowhere in the database or the log');
}

async function noRithmic() {
  const { child, ready } = startServe(['--no-rithmic']);
  const { ws, invoke } = await session(await ready);
  const r = await invoke('connections.add_rithmic', {
    system: 'Rithmic 01', gateway: 'wss://gw.example', user: 'trader', password,
  });
  assert.equal(r.ok, false);
  assert.equal(r.error.code, 'unavailable');
  assert.equal(r.error.retryable, true);
  assert.equal(
    r.error.message,
    'Rithmic logins are off in this Corvane (--no-rithmic): signing in here would end the market data of another ' +
      'session on the same login.',
  );
  ws.close();
  await stopServe(child);
}

// A serve with a Rithmic login on a fake server that steps every `intervalMs`.
async function serveWithRithmic(intervalMs) {
  const fake = await startFake(intervalMs);
  const gateway = `ws://127.0.0.1:${fake.port}`;
  const { child, ready } = startServe([]);
  const opened = await session(await ready);
  const added = await opened.invoke('connections.add_rithmic', {
    system: 'Rithmic 01', gateway, user: 'trader', password,
  });
  assert.equal(added.ok, true, JSON.stringify(added));
  return { fake, child, added, ...opened };
}

// A Rithmic login serves the market topics: quotes of a contract reach a WebSocket
// subscriber through the market router and the hub.
async function market() {
  const { fake, child, added, ws, invoke, call, events } = await serveWithRithmic(50);
  NQ = await frontMonth(call, 'NQ');
  const listed = await invoke('connections.list', {});
  const conn = listed.output.connections.find((c) => c.id === added.output.connection.id);
  assert.ok(conn, JSON.stringify(listed));

  const sub = await call('subscribe', { topic: 'market.quotes', params: { instruments: [NQ] } });
  assert.ok(sub.result, JSON.stringify(sub));
  const deadline = Date.now() + 20000;
  while (!events.some((e) => JSON.stringify(e).includes(NQ)) && Date.now() < deadline)
    await new Promise((r) => setTimeout(r, 100));
  assert.ok(events.some((e) => JSON.stringify(e).includes(NQ)), JSON.stringify(events.slice(0, 3)));

  // Live bars start from the forming bar's history: a bar replay on the history plant.
  // A stream opened in the first second of a minute has no history of its minute to
  // replay and rightly asks none: open it later in the minute, and early enough that a
  // loaded serve, slow to answer, still opens it before the next minute begins.
  const second = () => new Date().getUTCSeconds();
  while (second() < 1 || second() > 45) await new Promise((r) => setTimeout(r, 100));
  const barsAsked = new Date();
  const bars = await call('subscribe', { topic: 'market.bars', params: { instrument: NQ, tf: '1m' } });
  assert.ok(bars.result, JSON.stringify(bars));
  const barsOpened = new Date();
  const isBar = (e) => e.topic === 'market.bars' && e.data.instrument === NQ;
  const barsDeadline = Date.now() + 20000;
  while (!events.some(isBar) && Date.now() < barsDeadline) await new Promise((r) => setTimeout(r, 100));
  assert.ok(events.some(isBar), JSON.stringify(events.slice(-3)));
  // The bars of later prints may go out before that replay is asked: wait for it.
  const replayed = (requests) => requests.some((r) => r.template === 202 && r.plant === 'history');
  let requests = await fakeRequests(fake.port);
  const replayDeadline = Date.now() + 20000;
  while (!replayed(requests) && Date.now() < replayDeadline) {
    await new Promise((r) => setTimeout(r, 100));
    requests = await fakeRequests(fake.port);
  }
  assert.ok(
    replayed(requests),
    `bars asked at ${barsAsked.toISOString()}, open at ${barsOpened.toISOString()}: ${JSON.stringify(requests)}`,
  );

  // The connection is switched off and on again: the live streams follow it back on
  // their own, with no new subscription from the window.
  const id = added.output.connection.id;
  const off = await invoke('connections.set_enabled', { id, enabled: false });
  assert.equal(off.ok, true, JSON.stringify(off));
  const on = await invoke('connections.set_enabled', { id, enabled: true });
  assert.equal(on.ok, true, JSON.stringify(on));
  const isQuote = (e) => e.topic === 'market.quotes' && JSON.stringify(e).includes(NQ);
  const before = events.filter(isQuote).length;
  const backDeadline = Date.now() + 20000;
  while (events.filter(isQuote).length <= before + 2 && Date.now() < backDeadline)
    await new Promise((r) => setTimeout(r, 100));
  assert.ok(events.filter(isQuote).length > before + 2, 'quotes resume after the connection is back');
  ws.close();
  await stopServe(child);
}

// Live prints of a Rithmic login are recorded and saved: every print a WebSocket
// subscriber of market.trades got is on disk once serve has stopped, as
// `ticks export` writes it.
async function trades() {
  const { child, ws, call, events, invoke } = await serveWithRithmic(20);
  NQ = await frontMonth(call, 'NQ');
  const ES = await frontMonth(call, 'ES');
  // Every market on the watchlists is recorded, though nothing subscribes to it: ES
  // stands for its front month.
  const listed = await invoke('settings.set', {
    key: 'markets.watchlists', value: { lists: [{ id: 'main', name: 'Main', symbols: ['ES'] }] },
  });
  assert.equal(listed.ok, true, JSON.stringify(listed));

  // Print times are nanoseconds past 2^53: taken from the frames' text, not from parsed numbers.
  const frames = [];
  ws.on('message', (data) => {
    const text = data.toString();
    if (text.includes('"market.trades"')) frames.push(text);
  });
  const sub = await call('subscribe', { topic: 'market.trades', params: { instruments: [NQ] } });
  assert.ok(sub.result, JSON.stringify(sub));
  const seen = () => frames.flatMap((f) => [...f.matchAll(/\[(\d{16,20}),/g)].map((m) => m[1]));
  const deadline = Date.now() + 20000;
  while (seen().length < 20 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  const prints = seen();
  assert.ok(prints.length >= 20, JSON.stringify(events.slice(0, 3)));
  ws.close();
  await stopServe(child);

  // The trade dates around the prints seen (which one a print falls on is the
  // exchange calendar's business; a day either side covers it).
  const day = (ns, days) => new Date(Number(BigInt(ns) / 1000000n) + days * 86400000).toISOString().slice(0, 10);
  const first = day(prints[0], -1);
  const last = day(prints[prints.length - 1], 1);
  const out = join(dataDir, 'export');
  const line = execFileSync(runtimeBin, [
    'ticks', 'export', '--data-dir', dataDir, '--instrument', NQ.split('.')[0], '--from', first, '--to', last, '--out', out,
  ], { env: { ...process.env, XDG_CONFIG_HOME: configHome } }).toString();
  const written = JSON.parse(line);
  assert.ok(written.files.length >= 1, line);
  const saved = new Set();
  for (const f of readdirSync(out)) {
    for (const row of readFileSync(join(out, f), 'utf8').trim().split('\n').slice(1)) saved.add(row.split(',')[0]);
  }
  const missing = prints.filter((t) => !saved.has(t));
  assert.equal(missing.length, 0, `${missing.length} of ${prints.length} prints seen live are not saved: ${line}`);

  const watched = join(dataDir, 'export-watchlist');
  const esLine = execFileSync(runtimeBin, [
    'ticks', 'export', '--data-dir', dataDir, '--instrument', ES.split('.')[0], '--from', first, '--to', last, '--out', watched,
  ], { env: { ...process.env, XDG_CONFIG_HOME: configHome } }).toString();
  const esRows = readdirSync(watched).flatMap((f) => readFileSync(join(watched, f), 'utf8').trim().split('\n').slice(1));
  assert.ok(esRows.length >= 1, `the watchlist's ES was recorded: ${esLine}`);
}

// The market tools over a Rithmic connection: the instrument lists and the candles'
// limit, whose bound depends on who asks (the window or an MCP client).
async function candles() {
  const fake = await startFake(50);
  const gateway = `ws://127.0.0.1:${fake.port}`;
  const { child, ready } = startServe([]);
  const r = await ready;
  const { ws, invoke, call } = await session(r);
  const added = await invoke('connections.add_rithmic', { system: 'Rithmic 01', gateway, user: 'trader', password });
  assert.equal(added.ok, true, JSON.stringify(added));
  NQ = await frontMonth(call, 'NQ');
  const id = added.output.connection.id;

  const listed = await invoke('market.list_instruments', { limit: 3 });
  assert.equal(listed.ok, true, JSON.stringify(listed));
  const mine = listed.output.connections.find((c) => c.id === id);
  assert.ok(mine, JSON.stringify(listed.output));
  assert.equal(mine.feedsDesk, true);
  const unknown = await invoke('market.list_instruments', { connection: ' nope ' });
  assert.equal(unknown.ok, false);
  assert.equal(unknown.error.code, 'not_found');
  assert.equal(unknown.error.message, `no market-data connection nope (connected: ${id})`);

  // Three 5m bars of the contract with the answer's keys (no `contracts`); asked again,
  // the kept minutes serve all but the newest few, so the only new bar replays start near now.
  const three = { instrument: NQ, tf: '5m', limit: 3 };
  const rows = await invoke('market.get_candles', three);
  assert.equal(rows.ok, true, JSON.stringify(rows));
  assert.deepEqual(Object.keys(rows.output).sort(),
    ['bars', 'columns', 'instrument', 'lastBarOpen', 'priceDecimals', 'provider', 'tf', 'tz']);
  assert.equal(rows.output.bars.length, 3);
  assert.deepEqual(rows.output.columns, ['t', 'o', 'h', 'l', 'c', 'v', 'bv']);
  assert.equal(rows.output.provider, id);
  const replays = async () => (await fakeRequests(fake.port)).filter((q) => q.template === 202);
  const before = (await replays()).length;
  const again = await invoke('market.get_candles', three);
  assert.equal(again.ok, true, JSON.stringify(again));
  assert.equal(again.output.bars.length, 3);
  const tail = (await replays()).slice(before);
  assert.ok(tail.length >= 1, 'the tail is asked afresh');
  const nowSeconds = Date.now() / 1000;
  // The tail starts at the settled minute (two minutes before the current one): the
  // minute bars from there and the forming minute's own read.
  for (const q of tail) assert.ok(q.start > nowSeconds - 4 * 60, `only the tail is asked: ${JSON.stringify(tail)}`);

  const input = { instrument: NQ, tf: '5m', limit: 0 };
  const user = await invoke('market.get_candles', input);
  assert.equal(user.ok, false, JSON.stringify(user));
  assert.equal(user.error.message, 'limit must be 1..=50000');

  const client = await invoke('mcp.add_client', { kind: 'other', name: 'candles e2e' });
  assert.equal(client.ok, true, JSON.stringify(client));
  const mcp = new Client({ name: 'candles-e2e', version: '1.0.0' });
  await mcp.connect(
    new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${r.port}/mcp`), {
      requestInit: { headers: { Authorization: `Bearer ${client.output.token}` } },
    }),
  );
  const result = await mcp.callTool({ name: 'market_get_candles', arguments: input });
  assert.equal(result.isError, true, JSON.stringify(result));
  assert.ok(JSON.stringify(result.content).includes('limit must be 1..=5000'), JSON.stringify(result));
  await mcp.close();
  ws.close();
  await stopServe(child);
}

try {
  if (part === 'logins') await logins();
  else if (part === 'candles') await candles();
  else if (part === 'market') await market();
  else if (part === 'trades') await trades();
  else if (part === 'no-rithmic') await noRithmic();
  else if (part === 'credentials-file') await credentialsFile();
  else throw new Error(`unknown part ${part}`);
  console.log(`connections e2e ${part}: ok`);
} finally {
  for (const c of children) if (c.exitCode === null) c.kill('SIGKILL');
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
