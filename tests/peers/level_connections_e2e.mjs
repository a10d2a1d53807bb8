// Level-source connections through a running serve's WebSocket, with the development
// secrets file, the fake R|Protocol server and the local level vendor: a source added
// from a header-auth spec with its secret, listed as a connection and a source, its
// levels asked, followed on intel.levels and watched by an alert; the secret in the
// secrets file only; the source back after a restart; the refusals; the saved secret
// listed and tested; removal. Usage:
// node level_connections_e2e.mjs <corvane-runtime> <fake-rithmic> <fake-levels>
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import {
  eventually, openSession, sqlite, startFakeLevels, startFakeRithmic, startServeOnFake, stopChildren, stopServe,
} from './serve.mjs';

const [runtimeBin, fakeBin, fakeLevelsBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-level-connections-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-level-connections-e2e-config-'));
const children = [];
const secret = 'sk-live-e2e-0123456789';

const spec = (baseUrl, patch = {}) => ({
  version: 1,
  id: 'acme-levels',
  name: 'Acme levels',
  vendor: 'Acme',
  baseUrl,
  auth: { in: 'header', name: 'Authorization', prefix: 'Bearer ' },
  instruments: [{ root: 'NQ', ticker: 'NDX' }],
  requests: [{
    id: 'classic', package: 'Classic', path: '/{ticker}/classic', asOf: { path: 'timestamp' },
    fields: [{ field: 'zero_gamma' }, { field: 'call_wall' }],
  }],
  schedule: { everySeconds: 5 },
  ...patch,
});
// The vendor's answer carries its own time: an answer asked again unchanged is no news.
const answer = (zeroGamma, timestamp) => [{ json: { timestamp, zero_gamma: zeroGamma, call_wall: 21500 } }];

// Every file under `dir`, read as text, joined.
const allText = (dir) => readdirSync(dir, { recursive: true, withFileTypes: true })
  .filter((e) => e.isFile()).map((e) => readFileSync(join(e.parentPath ?? e.path, e.name), 'latin1')).join('\n');

try {
  const levelsChild = startFakeLevels(fakeLevelsBin);
  children.push(levelsChild.child);
  const vendor = await levelsChild.ready;
  const origin = `http://127.0.0.1:${vendor.port}/v1`;
  await vendor.script('/v1/NDX/classic', answer(21000, 1772636400));
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const fakePort = (await fake.ready).port;
  const start = async () => {
    const serve = startServeOnFake(runtimeBin, fakePort, { dataDir, configHome });
    children.push(serve.child);
    const ready = await serve.ready;
    const session = await openSession(ready, 'level-connections-e2e');
    const invoke = async (name, input) => {
      const r = await session.call('tools.invoke', { name, input });
      assert.ok(r.result, JSON.stringify(r));
      return r.result;
    };
    return { serve, ready, session, invoke };
  };
  const ok = async (invoke, name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name}: ${JSON.stringify(r)}`);
    return r.output;
  };
  const refused = async (invoke, name, input, code, message) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, false, `${name} ${JSON.stringify(input)} was accepted`);
    assert.equal(r.error.code, code, JSON.stringify(r.error));
    assert.equal(r.error.message, message);
  };

  let run = await start();
  let { invoke } = run;

  // Refusals that keep nothing.
  for (const given of [undefined, '   ']) {
    await refused(invoke, 'connections.add_level_source', { spec: spec(origin), secret: given }, 'invalid_input',
                  'the spec sends a secret: give it one');
  }

  const added = await ok(invoke, 'connections.add_level_source', { spec: spec(origin), secret });
  assert.equal(added.storedIn, 'dev_file');
  assert.equal(added.connection.kind, 'intelligence');
  assert.ok(allText(configHome).includes(secret), 'the secret is in the secrets file');
  const listed = (await ok(invoke, 'connections.list', {})).connections.find((c) => c.id === 'acme-levels');
  assert.ok(listed, 'the source is a connection');
  for (const key of ['market', 'broker', 'accountOrderEntry', 'credential', 'enabled']) assert.equal(listed[key], null, key);
  const source = (await ok(invoke, 'intel.list_sources', {})).sources.find((s) => s.providerId === 'acme-levels');
  assert.equal(source.sendsSecret, true);

  // Its levels, asked with the secret (the login from the credentials file resolves NQ).
  const levels = await eventually(async () => {
    const r = await invoke('intel.get_levels', { instrument: 'NQ' });
    return r.ok && r.output.levels.length === 2 && r.output;
  }, 'the levels of NQ');
  const zeroGamma = levels.levels.find((l) => l.key === 'acme-levels.classic.zero_gamma');
  assert.ok(zeroGamma && typeof zeroGamma.price === 'number', JSON.stringify(levels));
  const auth = (await vendor.requests()).flatMap((r) => r.headers).filter(([n]) => n === 'Authorization');
  assert.ok(auth.length > 0 && auth.every(([, v]) => v === `Bearer ${secret}`), JSON.stringify(auth));

  // A follower of intel.levels for NQ: the snapshot, then one event per changed answer.
  const watcher = await openSession(run.ready, 'level-connections-watcher');
  const sub = await watcher.call('subscribe', { topic: 'intel.levels', params: { instrument: 'NQ' } });
  assert.ok(sub.result, JSON.stringify(sub));
  const snapshot = await watcher.next();
  assert.equal(snapshot.params.data.provider, 'acme-levels');
  // The next event within `ms`, or null; an event that comes after the wait is kept for
  // the next call.
  let pending = null;
  const within = async (ms) => {
    pending ??= watcher.next();
    const got = await Promise.race([pending, new Promise((r) => setTimeout(() => r(null), ms))]);
    if (got) pending = null;
    return got;
  };
  assert.equal(await within(7000), null, 'no event while the answer stays');
  await vendor.script('/v1/NDX/classic', answer(21100, 1772636460));
  const moved = await within(20000);
  assert.ok(moved, 'an event after the answer changed');
  const movedZero = moved.params.data.levels.find((l) => l.key === 'acme-levels.classic.zero_gamma');
  assert.notEqual(movedZero.price, zeroGamma.price);
  assert.equal(await within(7000), null, 'one event for one change');
  watcher.close();

  // An alert on the level shows its price in its live view.
  const alert = await ok(invoke, 'alerts.create', {
    instrument: 'NQ',
    steps: [{ op: 'crosses_above', target: { kind: 'level', key: 'acme-levels.classic.zero_gamma' } }],
  });
  await eventually(async () => {
    const got = await ok(invoke, 'alerts.list', {});
    const a = got.alerts.find((x) => x.id === alert.id);
    return a && a.live && a.live.price === movedZero.price;
  }, 'the level price in the alert live view');

  // Re-adding without a secret keeps the saved one; a secret for an open spec keeps none.
  assert.equal((await ok(invoke, 'connections.add_level_source', { spec: spec(origin) })).storedIn, 'dev_file');
  const open = await ok(invoke, 'connections.add_level_source',
                        { spec: spec(origin, { id: 'open-levels', name: 'Open levels', auth: undefined }), secret });
  assert.equal(open.storedIn, null);

  // The saved secret, listed after the Rithmic logins and tested.
  const creds = (await ok(invoke, 'connections.list_credentials', {})).credentials;
  const ours = creds.findIndex((c) => c.connectionId === 'acme-levels');
  assert.ok(ours >= 0 && creds.slice(0, ours).every((c) => c.kind === 'rithmic'), JSON.stringify(creds));
  assert.equal(creds.filter((c) => c.kind === 'level_source').length, 1, 'an open API keeps no secret');
  const tested = await ok(invoke, 'connections.test_credential', { id: 'acme-levels' });
  assert.deepEqual(tested, { ok: true, message: 'Acme levels answered with its saved secret: 2 levels.' });

  // A restart connects it again.
  await stopServe(run.serve.child);
  run = await start();
  invoke = run.invoke;
  await eventually(async () => {
    const r = await invoke('intel.get_levels', { instrument: 'NQ' });
    return r.ok && r.output.levels.length === 2;
  }, 'the levels of NQ after the restart');
  assert.match(readFileSync(join(dataDir, 'logs', 'runtime.log'), 'utf8'), /level source connected source=acme-levels/);

  // The dry run twice changes nothing.
  const before = sqlite(join(dataDir, 'corvane.db'), "SELECT value FROM settings WHERE key = 'connections.levelSources'");
  for (let i = 0; i < 2; i++) await ok(invoke, 'connections.test_level_source', { spec: spec(origin) });
  assert.equal(sqlite(join(dataDir, 'corvane.db'), "SELECT value FROM settings WHERE key = 'connections.levelSources'"),
               before);

  // Removal takes provider, secret and record.
  assert.deepEqual(await ok(invoke, 'connections.remove', { id: 'acme-levels' }), { removed: true });
  assert.ok(!(await ok(invoke, 'intel.list_sources', {})).sources.some((s) => s.providerId === 'acme-levels'));
  assert.ok(!sqlite(join(dataDir, 'corvane.db'),
                    "SELECT value FROM settings WHERE key = 'connections.levelSources'").includes('acme-levels'));
  await stopServe(run.serve.child);
  assert.match(readFileSync(join(dataDir, 'logs', 'runtime.log'), 'utf8'), /level source removed source=acme-levels/);

  // The secret never reached the database, the log or a call record, and left the secrets
  // file with its source.
  assert.ok(!allText(dataDir).includes(secret), 'the secret is in the data directory');
  assert.ok(!allText(configHome).includes(secret), 'the removed source left its secret behind');
  assert.ok(!sqlite(join(dataDir, 'corvane.db'), 'SELECT input || coalesce(summary, \'\') FROM tool_calls').includes(secret));
  console.log('level connections e2e passed');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
