// A `corvane-runtime serve` (no Rithmic) for the Corvane Cloud e2e tests: secrets in the
// file store under `configHome`, the cloud at `cloudUrl` (none: no CORVANE_CLOUD_URL), and
// a follower of the topic `account`.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  eventually, invoker, openSession, startFakeRithmic, startServe, startServeOnFake, stopServe, windowSession,
} from './serve.mjs';

export const ACCOUNT_KEYS = ['phase', 'user', 'verifiedAt', 'checking', 'offline', 'signingIn', 'problem'];

export const keptFileIn = (configHome) => join(configHome, 'corvane', 'secrets', 'account.session.secret');

// A kept session the fake `cloud` knows, where a serve with `configHome` reads it; the
// fake's session ({refresh_token, access_token, user}).
export function seedKeptSession(cloud, configHome) {
  const session = cloud.session();
  mkdirSync(join(configHome, 'corvane', 'secrets'), { recursive: true, mode: 0o700 });
  writeFileSync(
    keptFileIn(configHome),
    `{"refresh_token":${JSON.stringify(session.refresh_token)},"user":${JSON.stringify(session.user)},` +
      `"verified_at":${(BigInt(Date.now()) - 3600000n) * 1000000n}}`,
    { mode: 0o600 },
  );
  return session;
}

export const untilSignedIn = (invoke) =>
  eventually(async () => (await invoke('account.status', {})).output.phase === 'signed_in', 'signed in');

// A window's run of serve with HOME at `home` and secrets in the file store under
// `configHome`, on the cloud at `cloudUrl` (none: no CORVANE_CLOUD_URL) and, `withRithmic`,
// on a fake R|Protocol server of its own; every child pushed on `children`.
export async function startWindowRun({ runtimeBin, fakeBin, home, dataDir, configHome, cloudUrl, withRithmic,
  children, clientName }) {
  const env = { HOME: home, XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file' };
  if (cloudUrl) env.CORVANE_CLOUD_URL = cloudUrl;
  else delete process.env.CORVANE_CLOUD_URL;
  let serve;
  if (withRithmic) {
    const fake = startFakeRithmic(fakeBin);
    children.push(fake.child);
    serve = startServeOnFake(runtimeBin, (await fake.ready).port, { dataDir, configHome, env });
  } else {
    serve = startServe(runtimeBin, ['--data-dir', dataDir, '--no-rithmic'], env);
  }
  children.push(serve.child);
  const ready = await serve.ready;
  const window = await windowSession(ready, clientName);
  return { serve, ready, ...window, stop: async () => { window.session.close(); await stopServe(serve.child); } };
}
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
