// Drives a real `corvane-runtime serve` through its two front doors with real clients:
// the `ws` WebSocket client speaks the window's JSON-RPC on /ws; the official MCP SDK
// client connects over streamable HTTP to /mcp and, through `corvane-runtime mcp-stdio`,
// over stdio. Usage: node front_doors_e2e.mjs <corvane-runtime> [ws|mcp|stdio ...]
import { spawn, execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [runtimeBin, ...parts] = process.argv.slice(2);
const wanted = parts.length ? parts : ['ws', 'mcp', 'stdio'];
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-e2e-'));

function startServe() {
  const child = spawn(runtimeBin, ['serve', '--data-dir', dataDir, '--port', '0'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const ready = new Promise((resolve, reject) => {
    lines.on('line', (line) => {
      const msg = JSON.parse(line);
      if (msg.event === 'ready') resolve(msg);
    });
    child.on('exit', (code) => reject(new Error(`serve exited with ${code} before it was ready`)));
  });
  return { child, ready };
}

// A WebSocket whose frames are read in order.
function openSocket(url) {
  const ws = new WebSocket(url);
  const queue = [];
  const waiters = [];
  let closed = null;
  ws.on('message', (data) => {
    const msg = JSON.parse(data.toString());
    if (waiters.length) waiters.shift().resolve(msg);
    else queue.push(msg);
  });
  ws.on('close', (code) => {
    closed = { code };
    while (waiters.length) waiters.shift().resolve({ closed });
  });
  return {
    ws,
    opened: new Promise((resolve, reject) => {
      ws.once('open', resolve);
      ws.once('error', reject);
    }),
    send: (obj) => ws.send(typeof obj === 'string' ? obj : JSON.stringify(obj)),
    next: () =>
      queue.length ? Promise.resolve(queue.shift()) : closed ? Promise.resolve({ closed }) : new Promise((resolve) => waiters.push({ resolve })),
  };
}

async function wsExchange(ready) {
  const url = `ws://127.0.0.1:${ready.port}/ws`;

  const refused = openSocket(url);
  await refused.opened;
  refused.send({ jsonrpc: '2.0', id: 1, method: 'session.hello', params: { token: 'tss_wrong' } });
  const refusal = await refused.next();
  assert.equal(refusal.error.code, -32001);
  assert.equal(refusal.error.message, "this connection's session.hello needs the runtime's token");
  assert.deepEqual(refusal.error.data, { credential: 'invalid' });
  assert.ok((await refused.next()).closed, 'a refused hello closes the socket');

  const c = openSocket(url);
  await c.opened;
  c.send({ jsonrpc: '2.0', id: 1, method: 'session.hello', params: { client: { name: 'e2e' }, token: ready.token } });
  const hello = await c.next();
  assert.deepEqual(Object.keys(hello.result).slice(0, 7), [
    'serverVersion', 'protocolVersion', 'connectionId', 'environment', 'serverTime', 'defaultLayoutId', 'capabilities',
  ]);
  const caps = hello.result.capabilities;

  c.send({ jsonrpc: '2.0', id: 2, method: 'tools.list' });
  const list = await c.next();
  assert.equal(list.id, 2);
  assert.equal(list.result.length, caps.toolCount);

  c.send({ jsonrpc: '2.0', id: 3, method: 'tools.invoke', params: { name: 'settings.get', input: {} } });
  const invoked = await c.next();
  assert.equal(invoked.id, 3);
  assert.equal(invoked.result.ok, true, JSON.stringify(invoked));

  c.send('[]');
  assert.deepEqual((await c.next()).error, { code: -32600, message: 'empty batch' });
  c.send({ jsonrpc: '2.0', id: 4, method: 'x' });
  assert.deepEqual((await c.next()).error, { code: -32601, message: 'method not found: x' });
  c.send({ jsonrpc: '2.0', id: 5, method: 'subscribe', params: { topic: 'nope' } });
  assert.deepEqual((await c.next()).error, { code: -32003, message: 'unknown topic nope' });

  c.send({ jsonrpc: '2.0', id: 6, method: 'subscribe', params: { topic: 'settings' } });
  const sub = await c.next();
  assert.equal(sub.id, 6, JSON.stringify(sub));
  assert.equal(sub.result.topic, 'settings');
  const subId = sub.result.subscriptionId;
  c.send({
    jsonrpc: '2.0', id: 7, method: 'tools.invoke',
    params: { name: 'settings.set', input: { key: 'display.timeZone', value: 'America/Chicago' } },
  });
  let answered = false;
  const seqs = [];
  while (!answered || !seqs.some((s) => s > 0)) {
    const msg = await c.next();
    assert.ok(!msg.closed, 'the socket stayed open');
    if (msg.id === 7) {
      assert.equal(msg.result.ok, true, JSON.stringify(msg));
      answered = true;
    } else if (msg.method === 'event') {
      assert.equal(msg.params.subscriptionId, subId);
      seqs.push(msg.params.seq);
    }
  }
  // Snapshot events are numbered 0, later ones 1, 2, ...
  const live = seqs.filter((s) => s > 0);
  assert.equal(live[0], 1, JSON.stringify(seqs));
  c.ws.close();
}

async function withMcpClient(transport, check) {
  const client = new Client({ name: 'corvane-e2e', version: '1.0.0' });
  await client.connect(transport);
  try {
    assert.deepEqual(client.getServerVersion(), { name: 'corvane', title: 'Corvane', version: '0.1.0' });
    const { tools } = await client.listTools();
    const names = tools.map((t) => t.name);
    assert.ok(names.includes('settings_get'), names.join(' '));
    assert.ok(names.every((n) => !n.includes('.')));
    const result = await client.callTool({ name: 'settings_get', arguments: {} });
    assert.equal(result.isError, false);
    assert.equal(typeof result.structuredContent, 'object');
    await check?.(client);
  } finally {
    await client.close();
  }
}

function seedClient() {
  const token = 'mcp_' + randomBytes(24).toString('hex');
  const hash = createHash('sha256').update(token).digest('hex');
  execFileSync('sqlite3', [
    join(dataDir, 'corvane.db'),
    `INSERT INTO mcp_clients (client_id, name, kind, token_hash, policy, created_at) VALUES ('e2e-${hash.slice(0, 8)}', 'e2e', 'custom', '${hash}', 'supervised', 0)`,
  ]);
  return token;
}

async function mcpOverHttp(ready, token) {
  const url = new URL(`http://127.0.0.1:${ready.port}/mcp`);
  await withMcpClient(
    new StreamableHTTPClientTransport(url, { requestInit: { headers: { Authorization: `Bearer ${token}` } } }),
  );
  // Without the token, and with a lower-case scheme: 401 with a Bearer challenge.
  for (const auth of [undefined, `bearer ${token}`]) {
    const res = await fetch(url, {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...(auth ? { authorization: auth } : {}) },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' }),
    });
    assert.equal(res.status, 401);
    assert.equal(res.headers.get('www-authenticate'), 'Bearer');
  }
  assert.equal((await fetch(url)).status, 405);
}

async function mcpOverStdio(token) {
  const transport = new StdioClientTransport({
    command: runtimeBin,
    args: ['mcp-stdio', '--data-dir', dataDir],
    env: { ...process.env, CORVANE_MCP_TOKEN: token },
    stderr: 'inherit',
  });
  await withMcpClient(transport);
}

const serve = startServe();
let failed = false;
try {
  const ready = await serve.ready;
  const token = seedClient();
  if (wanted.includes('ws')) await wsExchange(ready);
  if (wanted.includes('mcp')) await mcpOverHttp(ready, token);
  if (wanted.includes('stdio')) await mcpOverStdio(token);
  console.error(`front doors e2e: ${wanted.join(', ')} passed`);
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  serve.child.stdin.end();  // closing stdin stops the runtime
  await new Promise((resolve) => serve.child.once('exit', resolve));
  rmSync(dataDir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
