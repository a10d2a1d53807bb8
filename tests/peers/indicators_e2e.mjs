// The indicators tools and the custom-indicator catalogue as a trader reaches them on a
// running `corvane-runtime serve` (fake R|Protocol server as its Rithmic login, no scripted
// feed), over the window's WebSocket: the tool list, the built-ins, one built-in and an
// unknown id, a custom indicator's life (create, the catalogue event, update, a stale base
// version refused, an older version, delete twice), the readers' refusals, and a restart
// over a data directory holding two good and two unreadable saved indicators.
// Usage: node indicators_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite, startFakeRithmic, startServeOnFake, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-indicators-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-indicators-e2e-config-'));
const db = join(dataDir, 'corvane.db');
const children = [];

const EMA_CROSS = `export const indicator = {
  title: 'EMA cross', short: 'EMA×', placement: 'pane',
  inputs: { fast: { type: 'int', default: 9, min: 1, max: 500 }, slow: { type: 'int', default: 21, min: 1, max: 500 } },
  plots: [{ name: 'diff' }],
};
export function compute(bars, inputs) {
  const f = ta.ema(bars.close, inputs.fast), s = ta.ema(bars.close, inputs.slow);
  return { diff: f.map((v, i) => v - s[i]) };
}
`;
const CUSTOM_KEYS = ['id', 'version', 'latest', 'spec', 'description', 'createdAt', 'updatedAt', 'createdBy'];

// The one-line summary the call log keeps of a call.
async function summaryOf(callId) {
  const read = () => sqlite(db, `SELECT summary FROM tool_calls WHERE call_id = '${callId}'`);
  return eventually(async () => read() || null, `the summary of ${callId}`);
}

let fakePort;
async function start(options = {}) {
  const serve = startServeOnFake(runtimeBin, fakePort, { dataDir, configHome, options });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'indicators-e2e');
  const invoke = async (name, input) => {
    const answer = await user.call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  const ok = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
    return r;
  };
  const refused = async (name, input, code, message) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, false, `${name} ${JSON.stringify(input)} was accepted`);
    assert.equal(r.error.code, code, JSON.stringify(r.error));
    if (message !== undefined) assert.equal(r.error.message, message);
    return r;
  };
  return { serve, ready, user, invoke, ok, refused };
}

async function stop(serve) {
  serve.child.kill('SIGTERM');
  await new Promise((resolve) => serve.child.once('exit', resolve));
  children.splice(children.indexOf(serve.child), 1);
}

try {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  fakePort = (await fake.ready).port;
  let { serve, ready, user, invoke, ok, refused } = await start();

  // The tools (listed in name order), with their titles and risks.
  const listed = (await user.call('tools.list', { includeHidden: true })).result.filter((t) =>
    t.name.startsWith('indicators.'));
  assert.deepEqual(listed.map((t) => [t.name, t.title, t.risk]), [
    ['indicators.create_custom', 'Create a custom indicator', 'modify'],
    ['indicators.delete_custom', 'Delete a custom indicator', 'modify'],
    ['indicators.get', 'Get an indicator', 'read'],
    ['indicators.list', 'List indicators', 'read'],
    ['indicators.reach', 'Reach indicator values back', 'read'],
    ['indicators.update_custom', 'Change a custom indicator', 'modify'],
  ]);

  // The built-ins, no custom ones yet, and the sandbox.
  const list = await ok('indicators.list', {});
  assert.equal(list.output.builtins.length, 18);
  assert.deepEqual(list.output.builtins.slice(0, 5).map((b) => b.kind), ['volume', 'vwap', 'sma', 'ema', 'rsi']);
  assert.deepEqual(list.output.custom, []);
  assert.equal(list.output.sandbox.available, true);
  assert.equal(list.output.sandbox.walls.length, 3);
  assert.equal(await summaryOf(list.callId), '18 built-in, 0 custom');

  const rsi = await ok('indicators.get', { id: 'rsi', version: 3 });
  assert.equal(rsi.output.builtin.kind, 'rsi');
  assert.deepEqual(rsi.output.versions, []);
  await refused('indicators.get', { id: 'custom' }, 'not_found', 'no custom indicator custom; indicators.list lists them');

  // A window following the catalogue gets the current list first.
  const watcher = await openSession(ready, 'indicators-e2e-watcher');
  const sub = await watcher.call('subscribe', { topic: 'indicators.catalog' });
  assert.ok(sub.result, JSON.stringify(sub));
  assert.equal((await watcher.next()).params.rawData, '{"custom":[]}');

  // Create: version 1, and the catalogue subscriber hears of it.
  const created = await ok('indicators.create_custom', { code: EMA_CROSS, note: 'first' });
  const id = created.output.custom.id;
  assert.match(id, /^ci_[0-9a-f]{32}$/);
  assert.equal(created.output.custom.version, 1);
  assert.equal(created.output.custom.createdBy, 'user');
  assert.deepEqual(created.output.versions.map((v) => [v.version, v.note]), [[1, 'first']]);
  const stored = (column) =>
    sqlite(db, `SELECT quote(${column}) FROM custom_indicator_versions WHERE indicator_id = '${id}' AND version = 1`);
  const storedManifest = stored('manifest');
  const storedCode = stored('code');
  const event = await watcher.next();
  assert.equal(event.params.topic, 'indicators.catalog', JSON.stringify(event.params));
  const catalog = JSON.parse(event.params.rawData);
  assert.deepEqual(catalog.custom.map((c) => c.id), [id]);
  assert.deepEqual(Object.keys(catalog.custom[0]), CUSTOM_KEYS);

  // Update on version 1 gives version 2; the same base again is refused.
  const updated = await ok('indicators.update_custom', { id, code: EMA_CROSS.replace('EMA cross', 'EMA cross 2'), baseVersion: 1 });
  assert.equal(updated.output.custom.version, 2);
  assert.equal(updated.output.custom.spec.title, 'EMA cross 2');
  await refused('indicators.update_custom', { id, code: EMA_CROSS, baseVersion: 1 }, 'conflict',
    `${id} was saved as version 2 since version 1; get it again and reapply the change`);
  const first = await ok('indicators.get', { id, version: 1 });
  assert.equal(first.output.custom.version, 1);
  assert.equal(first.output.custom.latest, 2);
  assert.equal(first.output.custom.spec.title, 'EMA cross');
  assert.deepEqual(first.output.versions.map((v) => v.version), [2, 1]);
  await refused('indicators.get', { id, version: 9 }, 'not_found', `${id} has no version 9`);
  await refused('indicators.update_custom', { id: 'ci_nope', code: 'broken(' }, 'not_found',
    'no custom indicator ci_nope; indicators.list lists them');

  // A declaration that fails is the caller's input, with the line.
  const bad = await refused('indicators.create_custom', { code: 'export const indicator = { plots: [\'v\'] };\nthrow new Error("x");' },
    'invalid_input');
  assert.ok(bad.error.details, JSON.stringify(bad.error));

  // The readers refuse keys they do not declare, before any handler runs.
  for (const [name, input] of [['indicators.list', { b: 1, a: 2 }], ['indicators.get', { zeta: 1, id: 5 }],
    ['indicators.update_custom', { id, code: EMA_CROSS, base_version: 1 }]]) {
    const r = await refused(name, input, 'invalid_input');
    assert.match(r.error.message, /^invalid input: /, JSON.stringify(r.error));
    assert.equal(r.error.retryable, false);
    assert.equal(r.error.details ?? null, null);
  }

  // Five creates whose declaration never ends share the four script permits: each ends as
  // a time-out of the caller's code, and the listing and a quote answer meanwhile.
  await eventually(async () => {
    const r = await invoke('market.get_quote', { instrument: 'NQ' });
    return r.ok ? r : null;
  }, 'a quote of NQ');
  const endless = "export const indicator = { plots: ['v'] };\nfor (;;) {}\n";
  const callers = await Promise.all([1, 2, 3, 4, 5].map((n) => openSession(ready, `indicators-e2e-endless-${n}`)));
  const pending = callers.map((c) => c.call('tools.invoke', { name: 'indicators.create_custom', input: { code: endless } }));
  assert.equal((await ok('indicators.list', {})).output.custom.length, 1);
  assert.match((await ok('market.get_quote', { instrument: 'NQ' })).output.instrument, /^NQ/);
  for (const answer of await Promise.all(pending)) {
    assert.equal(answer.result.ok, false, JSON.stringify(answer));
    assert.equal(answer.result.error.code, 'invalid_input');
    assert.equal(answer.result.error.details.kind, 'timeout', JSON.stringify(answer.result.error));
  }
  for (const c of callers) c.close();

  // Delete answers true once, then false.
  assert.equal((await ok('indicators.delete_custom', { id })).output.deleted, true);
  assert.equal((await ok('indicators.delete_custom', { id })).output.deleted, false);
  await refused('indicators.get', { id }, 'not_found', `no custom indicator ${id}; indicators.list lists them`);
  watcher.close();
  user.close();
  await stop(serve);

  // Seeded rows: ci_b and ci_a at one instant, and two whose declarations do not read.
  // (The first indicator's stored code and declaration, quoted by SQLite, serve the good rows.)
  const seed = (rid, man) => `INSERT INTO custom_indicators VALUES ('${rid}', 'Seeded', 1, 1797000000000000000, 1797000000000000000, 'agent');
    INSERT INTO custom_indicator_versions VALUES ('${rid}', 1, ${storedCode}, ${man}, NULL, 1797000000000000000, 'agent');`;
  sqlite(db, [seed('ci_b', storedManifest), seed('ci_a', storedManifest), seed('ci_empty', "'{}'"), seed('ci_three', "'3'")]
    .join('\n'));

  ({ serve, ready, user, invoke, ok, refused } = await start({ keepStderr: true }));
  const again = await openSession(ready, 'indicators-e2e-watcher-2');
  for (const params of [null, {}, { a: 1 }, []]) {
    const s = await again.call('subscribe', params === null ? { topic: 'indicators.catalog' } : { topic: 'indicators.catalog', params });
    assert.ok(s.result, `${JSON.stringify(params)}: ${JSON.stringify(s)}`);
    const snapshot = JSON.parse((await again.next()).params.rawData);
    assert.deepEqual(snapshot.custom.map((c) => c.id), ['ci_a', 'ci_b']);
    assert.deepEqual(Object.keys(snapshot.custom[0]), CUSTOM_KEYS);
    assert.equal(snapshot.custom[0].spec.kind, 'custom');
    assert.equal(snapshot.custom[0].spec.group, 'custom');
    assert.equal(snapshot.custom[0].spec.height, 0.2);
    await again.call('unsubscribe', { subscriptionId: s.result.subscriptionId });
  }
  const wrong = await again.call('subscribe', { topic: 'indicators.catalog', params: [1] });
  assert.equal(wrong.error.code, -32602, JSON.stringify(wrong));
  assert.equal(wrong.error.message, 'invalid params: invalid length 1, expected fewer elements in array');
  for (const rid of ['ci_empty', 'ci_three'])
    assert.match(serve.child.stderrText, new RegExp(`skipping an unreadable custom indicator; id=${rid} error=`));
  assert.equal(await summaryOf((await ok('indicators.list', {})).callId), '18 built-in, 2 custom');
  console.log('indicators e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
