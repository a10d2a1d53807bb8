// Drives a real `corvane-runtime serve` through its two front doors with real clients:
// the `ws` WebSocket client speaks the window's JSON-RPC on /ws; the official MCP SDK
// client connects over streamable HTTP to /mcp and, through `corvane-runtime mcp-stdio`,
// over stdio, each with a client connected by the user's mcp.add_client; `desktop` writes
// a client into Claude Desktop's config. Usage:
// node front_doors_e2e.mjs <corvane-runtime> [ws|mcp|stdio|desktop ...]
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startServe as startServeWith } from './serve.mjs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [runtimeBin, ...parts] = process.argv.slice(2);
const wanted = parts.length ? parts : ['ws', 'mcp', 'stdio', 'desktop'];
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-e2e-'));
// Claude Desktop's config lives under XDG_CONFIG_HOME; the test gives serve its own.
const configHome = mkdtempSync(join(tmpdir(), 'corvane-e2e-config-'));

function startServe() {
  return startServeWith(runtimeBin, ['--data-dir', dataDir], { XDG_CONFIG_HOME: configHome });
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
    assert.ok(names.includes('settings_set'), names.join(' '));
    assert.ok(names.every((n) => !n.includes('.')));
    assert.ok(names.every((n) => !n.startsWith('mcp_')), 'the user-only mcp tools are never listed');
    const sentences = {
      read: 'Read-only.',
      modify: "Changes Corvane state; may require the user's approval.",
      financial: 'Financial: never executes directly. Creates a draft that the user must approve in Corvane.',
    };
    for (const t of tools) {
      const a = t.annotations;
      assert.deepEqual(Object.keys(a).sort(), ['destructiveHint', 'idempotentHint', 'openWorldHint', 'readOnlyHint', 'title']);
      const ends = a.readOnlyHint ? [sentences.read] : [sentences.modify, sentences.financial];
      assert.ok(ends.some((e) => t.description.endsWith(e)), t.description);
      assert.equal(t.inputSchema.type, 'object');
      assert.equal(t.inputSchema.$schema, undefined, `${t.name} carries no $schema`);
    }
    const result = await client.callTool({ name: 'settings_get', arguments: {} });
    assert.equal(result.isError, false);
    assert.equal(typeof result.structuredContent, 'object');
    await check?.(client);
  } finally {
    await client.close();
  }
}

// The window's side of connecting an agent: tools called over the WebSocket as the user.
async function userSession(ready) {
  const c = openSocket(`ws://127.0.0.1:${ready.port}/ws`);
  await c.opened;
  c.send({ jsonrpc: '2.0', id: 0, method: 'session.hello', params: { client: { name: 'e2e' }, token: ready.token } });
  await c.next();
  let id = 0;
  const invoke = async (name, input) => {
    c.send({ jsonrpc: '2.0', id: ++id, method: 'tools.invoke', params: { name, input } });
    for (;;) {
      const msg = await c.next();
      assert.ok(!msg.closed, 'the socket stayed open');
      if (msg.id === id) return msg.result;
    }
  };
  return { invoke, close: () => c.ws.close() };
}

async function addClient(user, input) {
  const added = await user.invoke('mcp.add_client', input);
  assert.equal(added.ok, true, JSON.stringify(added));
  const { client, token, snippets } = added.output;
  assert.match(token, /^tsk_[0-9a-f]{64}$/);
  assert.equal(snippets.length, 1);
  assert.ok(snippets[0].text.includes(token), 'the setup carries the token');
  return { client, token, snippets };
}

async function mcpOverHttp(ready, user, token, clientId) {
  const url = new URL(`http://127.0.0.1:${ready.port}/mcp`);
  const transport = () =>
    new StreamableHTTPClientTransport(url, { requestInit: { headers: { Authorization: `Bearer ${token}` } } });
  await withMcpClient(transport(), async (client) => {
    // Read only shrinks the very next list to the tools that read.
    const before = (await client.listTools()).tools.map((t) => t.name);
    const set = await user.invoke('mcp.set_client_policy', { id: clientId, policy: 'read_only' });
    assert.equal(set.ok, true, JSON.stringify(set));
    assert.equal(set.output.client.policy, 'read_only');
    const after = (await client.listTools()).tools;
    assert.ok(after.length < before.length, `${after.length} of ${before.length}`);
    assert.ok(after.every((t) => t.annotations.readOnlyHint), 'only tools that read');
    assert.ok(!after.some((t) => t.name === 'settings_set'));
    await user.invoke('mcp.set_client_policy', { id: clientId, policy: 'supervised' });
  });

  const post = (headers, body) =>
    fetch(url, {
      method: 'POST',
      headers: { 'content-type': 'application/json', accept: 'application/json, text/event-stream', ...headers },
      body: JSON.stringify(body),
    });
  const auth = { authorization: `Bearer ${token}` };
  // Without the token, and with a lower-case scheme: 401 with a Bearer challenge.
  for (const a of [undefined, `bearer ${token}`]) {
    const res = await post(a ? { authorization: a } : {}, { jsonrpc: '2.0', id: 1, method: 'ping' });
    assert.equal(res.status, 401);
    assert.equal(res.headers.get('www-authenticate'), 'Bearer');
  }
  // Every method but POST is refused, and Allow names only the method that answers.
  for (const method of ['GET', 'HEAD', 'DELETE', 'PUT', 'OPTIONS', 'PATCH']) {
    const res = await fetch(url, { method });
    assert.equal(res.status, 405, method);
    assert.equal(res.headers.get('allow'), 'POST', method);
  }
  // A batch: answered under 2025-03-26, refused as an invalid request under 2025-06-18.
  const batch = [{ jsonrpc: '2.0', id: 1, method: 'ping' }, { jsonrpc: '2.0', method: 'notifications/initialized' }];
  const old = await post({ ...auth, 'mcp-protocol-version': '2025-03-26' }, batch);
  assert.equal(old.status, 200);
  assert.deepEqual(await old.json(), [{ id: 1, jsonrpc: '2.0', result: {} }]);
  const current = await post({ ...auth, 'mcp-protocol-version': '2025-06-18' }, batch);
  assert.equal(current.status, 400);
  assert.equal((await current.json()).error.code, -32600);
  assert.equal((await post({ ...auth, 'mcp-protocol-version': '1999-01-01' }, { jsonrpc: '2.0', id: 2, method: 'ping' })).status, 400);
  const note = await post(auth, { jsonrpc: '2.0', method: 'notifications/initialized' });
  assert.equal(note.status, 202);
  assert.equal(await note.text(), '');
  const answer = await post(auth, { jsonrpc: '2.0', id: 9, result: {} });
  assert.equal(answer.status, 202);

  // A revoked client's next request is refused.
  const listed = await user.invoke('mcp.list_clients', {});
  assert.ok(listed.output.clients.some((c) => c.id === clientId));
  assert.ok(!JSON.stringify(listed).includes(token), 'a listing never shows a token');
  assert.ok(listed.output.clients.every((c) => !('token' in c)));
  const revoked = await user.invoke('mcp.revoke_client', { id: clientId });
  assert.equal(revoked.output.revoked, true);
  assert.equal((await post(auth, { jsonrpc: '2.0', id: 3, method: 'ping' })).status, 401);
  assert.equal((await user.invoke('mcp.revoke_client', { id: clientId })).output.revoked, false);
}

// Writes the client into Claude Desktop's config under the serve's XDG_CONFIG_HOME.
async function claudeDesktop(user) {
  const folder = join(configHome, 'Claude');
  const file = join(folder, 'claude_desktop_config.json');
  const other = await addClient(user, { kind: 'other', name: 'someone else' });
  const desktop = await addClient(user, { kind: 'claude-desktop' });
  assert.equal(desktop.client.name, 'Claude Desktop');

  const missing = await user.invoke('mcp.add_to_claude_desktop', { id: desktop.client.id, token: desktop.token });
  assert.equal(missing.ok, false);
  assert.match(missing.error.message, /^Claude Desktop isn’t set up on this computer \(.*Claude is missing\)/);

  mkdirSync(folder);
  const original = '{\n  "theme": "dark",\n  "mcpServers": {\n    "files": {"command": "fs"}\n  },\n  "z": 1\n}\n';
  writeFileSync(file, original);
  const wrong = await user.invoke('mcp.add_to_claude_desktop', { id: desktop.client.id, token: other.token });
  assert.equal(wrong.ok, false);
  assert.equal(wrong.error.code, 'invalid_input');
  assert.equal(wrong.error.message, `that token is not connected client ${desktop.client.id}’s`);
  assert.equal(readFileSync(file, 'utf8'), original, 'a refused call writes nothing');

  const done = await user.invoke('mcp.add_to_claude_desktop', { id: desktop.client.id, token: desktop.token });
  assert.equal(done.ok, true, JSON.stringify(done));
  assert.equal(done.output.path, file);
  const written = JSON.parse(readFileSync(file, 'utf8'));
  assert.deepEqual(Object.keys(written), ['theme', 'mcpServers', 'z']);
  assert.deepEqual(Object.keys(written.mcpServers), ['files', 'corvane']);
  assert.equal(written.mcpServers.corvane.env.CORVANE_MCP_TOKEN, desktop.token);
  assert.deepEqual(written.mcpServers.corvane.args.slice(0, 1), ['mcp-stdio']);
  assert.equal(readFileSync(done.output.backup, 'utf8'), original, 'the backup is the file as it was');
  assert.ok(readdirSync(folder).every((f) => !f.includes('tmp')));
}

async function mcpOverStdio(token) {
  // The launch line of a client's setup starts the bridge just as a client would.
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
  const user = await userSession(ready);
  try {
    if (wanted.includes('ws')) await wsExchange(ready);
    if (wanted.includes('mcp')) {
      const { client, token } = await addClient(user, { kind: 'other', name: 'ci' });
      assert.equal(client.name, 'ci');
      assert.equal(client.policy, 'supervised');
      await mcpOverHttp(ready, user, token, client.id);
    }
    if (wanted.includes('stdio')) {
      const { token } = await addClient(user, { kind: 'claude-code' });
      await mcpOverStdio(token);
    }
    if (wanted.includes('desktop')) await claudeDesktop(user);
  } finally {
    user.close();
  }
  console.error(`front doors e2e: ${wanted.join(', ')} passed`);
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  serve.child.stdin.end();  // closing stdin stops the runtime
  await new Promise((resolve) => serve.child.once('exit', resolve));
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
