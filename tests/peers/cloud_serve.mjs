// A `corvane-runtime serve` (no Rithmic) for the Corvane Cloud e2e tests: secrets in the
// file store under `configHome`, the cloud at `cloudUrl` (none: no CORVANE_CLOUD_URL), and
// a follower of the topic `account`.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, invoker, openSession, startServe, stopServe } from './serve.mjs';

export const ACCOUNT_KEYS = ['phase', 'user', 'verifiedAt', 'checking', 'offline', 'signingIn', 'problem'];

export const keptFileIn = (configHome) => join(configHome, 'corvane', 'secrets', 'account.session.secret');
export const runtimeLogIn = (dataDir) => readFileSync(join(dataDir, 'logs', 'runtime.log'), 'utf8');

export async function startCloudServe({ runtimeBin, dataDir, configHome, children, cloudUrl }) {
  const env = { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file' };
  if (cloudUrl) env.CORVANE_CLOUD_URL = cloudUrl;
  else delete process.env.CORVANE_CLOUD_URL;
  const serve = startServe(runtimeBin, ['--data-dir', dataDir, '--no-rithmic'], env);
  children.push(serve.child);
  const ready = await serve.ready;
  const window = await openSession(ready, 'cloud-e2e');
  const invoke = invoker(window);
  const status = async (input = {}) => {
    const r = await invoke('account.status', input);
    assert.equal(r.ok, true, JSON.stringify(r));
    // Every key, always (a tool's output comes with its keys in byte order).
    assert.deepEqual(Object.keys(r.output), [...ACCOUNT_KEYS].sort());
    return r.output;
  };
  const stop = async () => {
    window.close();
    await stopServe(serve.child);
  };
  return { serve, ready, window, invoke, status, stop };
}

// Follows `account`: every state in order, the snapshot first.
export async function followAccount(ready) {
  const watcher = await openSession(ready, 'cloud-e2e-watcher');
  const sub = await watcher.call('subscribe', { topic: 'account' });
  assert.ok(sub.result, JSON.stringify(sub));
  const states = [];
  const raw = [];
  (async () => {
    for (;;) {
      const msg = await watcher.next();
      if (msg.method !== 'event') continue;
      states.push(msg.params.data);
      raw.push(msg.params.rawData);
    }
  })();
  const until = (test, what) => eventually(() => states.find(test), what);
  return { states, raw, until, close: () => watcher.close() };
}
