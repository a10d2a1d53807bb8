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
import { eventually, fakeControl, openSession, sqlite, startFakeRithmic, startServeOnFake, stopChildren } from './serve.mjs';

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
    ['indicators.compute', 'Compute an indicator', 'read'],
    ['indicators.create_custom', 'Create a custom indicator', 'modify'],
    ['indicators.delete_custom', 'Delete a custom indicator', 'modify'],
    ['indicators.get', 'Get an indicator', 'read'],
    ['indicators.list', 'List indicators', 'read'],
    ['indicators.preview', 'Try indicator code', 'read'],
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

  // ---- Compute and preview over the fake's bars ----
  const barReads = async () => (await fakeControl(fakePort, { cmd: 'requests' })).requests.filter((r) => r.template === 202);
  const sma = await ok('indicators.compute', { indicator: 'sma', instrument: 'NQ', tf: '1m', limit: 300 });
  assert.equal(sma.output.time.length, 300);
  assert.deepEqual(sma.output.plots.map((p) => p.key), ['ma']);
  assert.equal(sma.output.plots[0].values.length, 300);
  assert.ok(sma.output.computedFrom < sma.output.time[0], 'warm from the session before the first bar');
  const instrument = sma.output.instrument;
  assert.match(instrument, /^NQ/);
  assert.match(await summaryOf(sma.callId), new RegExp(`^.+ on ${instrument.replace(/[.]/g, '\\.')} 1m: 300 bars, \\d+ ms$`));
  // A repeat reads nothing older than the settled tail of the kept frame.
  const newestBar = sma.output.time.at(-1);
  const mark = (await barReads()).length;
  const repeat = await ok('indicators.compute', { indicator: 'sma', instrument: 'NQ', tf: '1m', limit: 300 });
  assert.equal(repeat.output.time.length, 300);
  for (const r of (await barReads()).slice(mark))
    assert.ok(r.start * 1e9 >= newestBar - 5 * 60e9, `a read of older bars: ${JSON.stringify(r)}`);
  // Regular hours are a frame of their own: only bars of 09:30 to 16:00 New York.
  const rth = await ok('indicators.compute', { indicator: 'sma', instrument: 'NQ', tf: '1m', limit: 300, session: 'rth' });
  const nyMinute = (t) => {
    const [h, m] = new Date(t / 1e6).toLocaleTimeString('en-GB', { timeZone: 'America/New_York', hour12: false })
      .split(':').map(Number);
    return h * 60 + m;
  };
  assert.ok(rth.output.time.length > 0);
  for (const t of rth.output.time) assert.ok(nyMinute(t) >= 570 && nyMinute(t) < 960, `an rth bar at ${nyMinute(t)}`);
  assert.ok(sma.output.time.some((t) => nyMinute(t) < 570 || nyMinute(t) >= 960), 'all hours hold other bars');

  await refused('indicators.compute', { indicator: 'footprint', instrument: 'NQ', tf: '1m' }, 'unsupported',
    'footprint is drawn on the chart from data it reads itself; read it with the market and concepts tools ' +
    '(market.get_footprint, market.get_volume_profile, market.get_big_trades, concepts.get_levels)');
  await refused('indicators.compute', { indicator: 'levels', instrument: 'NQ', tf: '1m' }, 'unsupported', 'levels is not an indicator');
  await refused('indicators.compute', { indicator: 'sma', instrument: 'XYZ', tf: '1m' }, 'not_found',
    'unknown instrument XYZ; try market.search_instruments');
  await refused('indicators.compute', { indicator: 'rsi', instrument: 'NQ', tf: '7x' }, 'invalid_input',
    'invalid input: unknown timeframe "7x"; write a count and a unit, like 15s 5m 2h 1D, from 1s to 24h or 1D to 365D');

  // The custom EMA cross computes at its latest version (2) and at version 1.
  const cross = await ok('indicators.compute', { indicator: id, instrument: 'NQ', tf: '5m', limit: 50 });
  assert.equal(cross.output.version, 2);
  assert.deepEqual(cross.output.plots.map((p) => p.key), ['diff']);
  assert.ok(cross.output.plots[0].values.some((v) => v !== null), JSON.stringify(cross.output.plots[0].values.slice(-3)));
  assert.deepEqual(cross.output.inputs, { fast: 9, slow: 21 });
  const crossV1 = await ok('indicators.compute', { indicator: id, version: 1, instrument: 'NQ', tf: '5m', limit: 50 });
  assert.equal(crossV1.output.version, 1);
  assert.equal(crossV1.output.spec.title, 'EMA cross');

  // Delta carries each bar's values once the hub holds the prints; VWAP then moves off the
  // bars' typical price.
  await eventually(async () => {
    const delta = await ok('indicators.compute', { indicator: 'delta', instrument: 'NQ', tf: '1m', limit: 30 });
    return delta.output.plots.some((p) => p.values.some((v) => v !== null)) ? delta : null;
  }, 'delta values');
  const candles = (await ok('market.get_candles', { instrument: 'NQ', tf: '1m', limit: 30 })).output;
  await eventually(async () => {
    const vwap = await ok('indicators.compute', { indicator: 'vwap', instrument: 'NQ', tf: '1m', limit: 30 });
    const line = vwap.output.plots.find((p) => p.key === 'vwap') ?? vwap.output.plots[0];
    return line.values.some((v, i) => {
      const bar = candles.bars.find((b) => b[0] === vwap.output.time[i]);
      return v !== null && bar && Math.abs(v - (bar[2] + bar[3] + bar[4]) / 3) > 1e-9;
    }) ? vwap : null;
  }, 'a vwap measured from prints');

  // Preview: the declaration and values of unsaved code, nothing kept.
  const tried = await ok('indicators.preview', { code: EMA_CROSS, instrument: 'NQ', tf: '1m', limit: 20, inputs: { fast: 3, zeta: 1 } });
  assert.equal(tried.output.indicator, '');
  assert.equal(tried.output.version, null);
  assert.equal(tried.output.time.length, 20);
  assert.deepEqual(tried.output.inputs, { fast: 3, slow: 21 });
  assert.match(await summaryOf(tried.callId), /^EMA×: 20 bars, \d+ ms$/);
  const syntax = await refused('indicators.preview', { code: 'export const indicator = { plots: [\'v\'] };\n\n\n\n\n\nlet x = ;\n', instrument: 'NQ', tf: '1m' },
    'invalid_input');
  assert.equal(syntax.error.details.line, 7, JSON.stringify(syntax.error));

  // Five previews whose compute never ends share the four script permits: each ends as a
  // time-out of the caller's code, and the listing and a quote answer meanwhile.
  const stuck = "export const indicator = { plots: ['v'] };\nexport function compute(bars) {\n  for (;;) {}\n}\n";
  const previewers = await Promise.all([1, 2, 3, 4, 5].map((n) => openSession(ready, `indicators-e2e-stuck-${n}`)));
  const running = previewers.map((c) => c.call('tools.invoke', { name: 'indicators.preview', input: { code: stuck, instrument: 'NQ', tf: '1m', limit: 10 } }));
  assert.ok((await ok('indicators.list', {})).output.builtins.length === 18);
  assert.match((await ok('market.get_quote', { instrument: 'NQ' })).output.instrument, /^NQ/);
  for (const answer of await Promise.all(running)) {
    assert.equal(answer.result.ok, false, JSON.stringify(answer));
    assert.equal(answer.result.error.code, 'invalid_input');
    assert.equal(answer.result.error.details.kind, 'timeout', JSON.stringify(answer.result.error));
    assert.ok('line' in answer.result.error.details, JSON.stringify(answer.result.error));
  }
  for (const c of previewers) c.close();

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
