// The `settings` topic as the window sees it on a running `corvane-runtime serve`: a
// subscriber gets the snapshot (tag first, values keyed in byte order), and after a
// `settings.set` from another window the `changed` event's exact text, `type` then
// `key` then `value`. Frames are compared as the text that came over the socket.
// Usage: node settings_e2e.mjs <corvane-runtime>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { openSession, startServe } from './serve.mjs';

// A window that keeps every frame as text, in order.
async function rawSession(ready) {
  const ws = new WebSocket(`ws://127.0.0.1:${ready.port}/ws`);
  const frames = [];
  const waiters = [];
  ws.on('message', (data) => {
    const text = data.toString();
    if (waiters.length) waiters.shift()(text);
    else frames.push(text);
  });
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  const next = () => (frames.length ? Promise.resolve(frames.shift()) : new Promise((r) => waiters.push(r)));
  const send = (text) => ws.send(text);
  return { next, send, close: () => ws.close() };
}

const [runtimeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-settings-e2e-'));
let serve;
try {
  serve = startServe(runtimeBin, ['--data-dir', dataDir], {
    XDG_CONFIG_HOME: join(dataDir, 'config'),
    CORVANE_SECRET_STORE: 'file',
  });
  const ready = await serve.ready;

  const watcher = await rawSession(ready);
  watcher.send(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'session.hello', params: { token: ready.token } }));
  assert.match(await watcher.next(), /^\{"jsonrpc":"2\.0","id":1,"result":\{"serverVersion":/);
  watcher.send('{"jsonrpc":"2.0","id":2,"method":"subscribe","params":{"topic":"settings"}}');
  const subscribed = await watcher.next();
  assert.equal(subscribed, '{"jsonrpc":"2.0","id":2,"result":{"subscriptionId":"sub-1","topic":"settings"}}');
  const snapshot = JSON.parse(await watcher.next());
  assert.equal(snapshot.method, 'event');
  assert.equal(snapshot.params.topic, 'settings');
  assert.deepEqual(Object.keys(snapshot.params.data), ['type', 'values']);
  assert.equal(snapshot.params.data.type, 'snapshot');
  const keys = Object.keys(snapshot.params.data.values);
  assert.deepEqual(keys, [...keys].sort((a, b) => (Buffer.from(a) < Buffer.from(b) ? -1 : 1)));
  assert.equal(snapshot.params.data.values['ui.area'], 'desk');

  const user = await openSession(ready, 'settings-e2e');
  const set = await user.call('tools.invoke', {
    name: 'settings.set',
    input: { key: 'ui.preferences', value: { panelOpen: true } },
  });
  assert.equal(set.result?.ok, true, JSON.stringify(set));
  const changed = await watcher.next();
  assert.equal(
    changed,
    `{"jsonrpc":"2.0","method":"event","params":{"topic":"settings","seq":${snapshot.params.seq + 1},` +
      '"subscriptionId":"sub-1","data":{"type":"changed","key":"ui.preferences","value":{"panelOpen":true}}}}',
  );
  // The analyst's default mode takes the four mode words exactly; the stored word reads back.
  const mode = await user.call('tools.invoke', {
    name: 'settings.set',
    input: { key: 'agent.defaultMode', value: 'full_access' },
  });
  assert.equal(mode.result?.ok, true, JSON.stringify(mode));
  const got = await user.call('tools.invoke', { name: 'settings.get', input: { keys: ['agent.defaultMode'] } });
  assert.equal(got.result?.ok, true, JSON.stringify(got));
  assert.equal(JSON.stringify(got.result.output).includes('"full_access"'), true, JSON.stringify(got));
  for (const word of ['auto-modify', 'Supervised']) {
    const refused = await user.call('tools.invoke', {
      name: 'settings.set',
      input: { key: 'agent.defaultMode', value: word },
    });
    assert.equal(refused.result?.ok, false, JSON.stringify(refused));
    assert.equal(refused.result.error.code, 'invalid_input', JSON.stringify(refused));
  }
  user.close();
  watcher.close();
  console.log('settings e2e: ok');
} finally {
  serve?.child.kill('SIGKILL');
  rmSync(dataDir, { recursive: true, force: true });
}
