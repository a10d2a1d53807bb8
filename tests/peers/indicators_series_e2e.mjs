// Live indicator series on `indicators.series` as a chart follows them on a running
// `corvane-runtime serve` (fake R|Protocol server as its Rithmic login, no scripted feed):
// the first event of a moving average, the updates as the fake's market moves (only the new
// bars, each revision above the last, the average of the last three closes), a second
// window sharing the series without a second history read, silence once both leave, a
// delta series with its order-flow members and the live footprint's delta, a session series started inside its session
// (computed from the session's open), the refusals, a custom series that follows its
// indicator's new version and its deletion, and a custom series that never ends computing
// while other series and tools go on.
// Usage: node indicators_series_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { eventually, fakeControl, startFakeRithmic, startServeOnFake, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-series-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-series-e2e-config-'));
const children = [];

const MESSAGE_KEYS = ['indicator', 'version', 'instrument', 'tf', 'rev', 'replaces', 'time', 'columns', 'objects',
  'aggressorSource', 'loaded', 'filling', 'error', 'provider', 'computeMs'];
const SMA = { indicator: 'sma', inputs: { length: 3 }, instrument: 'NQ', tf: '1m' };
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
const ENDLESS = `export const indicator = { title: 'Endless', plots: [{ name: 'v' }] };
export function compute(bars) {
  let n = 0;
  for (;;) { n++; }
}
`;

// A window's session whose events are all kept, apart from the answers to its calls.
async function openWindow(ready, name) {
  const ws = new WebSocket(`ws://127.0.0.1:${ready.port}/ws`);
  const events = [];
  const pending = new Map();
  ws.on('message', (data) => {
    const text = data.toString();
    const msg = JSON.parse(text);
    if (msg.method === 'event') {
      const at = text.indexOf('"data":');
      events.push({ ...msg.params, raw: text.slice(at + 7, -2) });
    } else if (pending.has(msg.id)) {
      pending.get(msg.id)(msg);
      pending.delete(msg.id);
    }
  });
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  let id = 0;
  const call = (method, params) =>
    new Promise((resolve) => {
      pending.set(++id, resolve);
      ws.send(JSON.stringify({ jsonrpc: '2.0', id, method, params }));
    });
  const hello = await call('session.hello', { client: { name }, token: ready.token });
  assert.ok(hello.result, JSON.stringify(hello));
  const series = () => events.filter((e) => e.topic === 'indicators.series').map((e) => JSON.parse(e.raw));
  return { call, events, series, close: () => ws.close() };
}

const floats = (b64) => {
  const bytes = Buffer.from(b64, 'base64');
  const copy = new Uint8Array(bytes.length);
  copy.set(bytes);
  return Array.from(new Float64Array(copy.buffer));
};
const column = (msg, key) => {
  const c = msg.columns.find((x) => x.key === key);
  return c && c.values !== null ? floats(c.values) : null;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Waits until `count()` stops growing for `quietMs`.
async function settle(count, quietMs = 1500) {
  let last = -1;
  for (let i = 0; i < 200; i++) {
    const n = count();
    if (n === last) return n;
    last = n;
    await sleep(quietMs);
  }
  throw new Error('events never settled');
}

try {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  const fakePort = (await fake.ready).port;
  const serve = startServeOnFake(runtimeBin, fakePort, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const a = await openWindow(ready, 'series-e2e-a');
  const invoke = async (name, input) => {
    const answer = await a.call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    assert.equal(answer.result.ok, true, `${name}: ${JSON.stringify(answer.result)}`);
    return answer.result.output;
  };
  const barReads = async () =>
    (await fakeControl(fakePort, { cmd: 'requests' })).requests.filter((r) => r.template === 202).length;
  await eventually(async () => {
    const answer = await a.call('tools.invoke', { name: 'market.get_candles', input: { instrument: 'NQ', tf: '1m', limit: 1 } });
    return answer.result && answer.result.ok && answer.result.output.bars.length === 1;
  }, 'a minute bar from the fake');

  // The first event: the whole series as it stands.
  const subA = await a.call('subscribe', { topic: 'indicators.series', params: SMA });
  assert.ok(subA.result, JSON.stringify(subA));
  const snapA = await eventually(async () => a.series()[0], 'the first series event');
  assert.deepEqual(Object.keys(snapA), MESSAGE_KEYS);
  assert.deepEqual(snapA.replaces, { kind: 'all' });
  assert.equal(snapA.indicator, 'sma');
  assert.equal(snapA.version, null);
  assert.equal(snapA.tf, '1m');
  assert.equal(snapA.error, null);
  assert.equal(snapA.filling, false);
  assert.equal(typeof snapA.time, 'string');
  assert.deepEqual(snapA.columns.map((c) => c.key), ['ma']);
  assert.equal(typeof snapA.provider, 'string');
  assert.ok(snapA.provider.length > 0);
  const snapTimes = floats(snapA.time);
  assert.ok(snapTimes.length >= 3 && snapTimes.length <= 1500, `${snapTimes.length} bars`);

  // A second window with equal parameters shares the frame: no second history read.
  const reads = await barReads();
  const b = await openWindow(ready, 'series-e2e-b');
  const subB = await b.call('subscribe', { topic: 'indicators.series', params: { ...SMA } });
  assert.ok(subB.result, JSON.stringify(subB));
  const snapB = await eventually(async () => b.series()[0], 'the second window\'s first event');
  assert.deepEqual(snapB.replaces, { kind: 'all' });
  assert.equal(await barReads(), reads, 'the second subscriber read no history');

  // The market moves: span events of the new bars, each revision above the last.
  await settle(() => a.series().length);
  const before = { a: a.series().length, b: b.series().length };
  await fakeControl(fakePort, { cmd: 'emit', steps: 120 });
  await eventually(async () => a.series().length > before.a, 'a series update');
  await settle(() => a.series().length + b.series().length);
  const spansA = a.series().slice(before.a);
  const spansB = b.series().slice(before.b);
  assert.ok(spansA.length > 0);
  let rev = snapA.rev;
  for (const m of spansA) {
    assert.equal(m.replaces.kind, 'span', JSON.stringify(m.replaces));
    assert.ok(m.rev > rev, `rev ${m.rev} after ${rev}`);
    rev = m.rev;
    const t = floats(m.time);
    assert.ok(t[0] >= snapTimes[snapTimes.length - 1], 'a span covers only the new bars');
  }
  assert.deepEqual(spansB.map((m) => m.time), spansA.map((m) => m.time), 'both windows get the same updates');
  assert.deepEqual(spansB.map((m) => m.columns), spansA.map((m) => m.columns));

  // The newest value is the mean of the last three closes.
  const last = spansA[spansA.length - 1];
  const lastTimes = floats(last.time);
  const lastMa = column(last, 'ma');
  const candles = await invoke('market.get_candles', { instrument: 'NQ', tf: '1m', limit: 5 });
  const closes = new Map(candles.bars.map((r) => [Math.round(r[0] / 1e6), r[4]]));
  const newest = lastTimes[lastTimes.length - 1];
  const sorted = [...closes.keys()].sort((x, y) => x - y);
  const at = sorted.indexOf(newest);
  assert.ok(at >= 2, `the newest bar ${newest} among the candles ${sorted}`);
  const mean = (closes.get(sorted[at]) + closes.get(sorted[at - 1]) + closes.get(sorted[at - 2])) / 3;
  assert.ok(Math.abs(lastMa[lastMa.length - 1] - mean) < 1e-9 * Math.max(1, Math.abs(mean)),
    `ma ${lastMa[lastMa.length - 1]} against ${mean}`);

  // Both leave: nothing follows.
  await a.call('unsubscribe', { subscriptionId: subA.result.subscriptionId });
  await b.call('unsubscribe', { subscriptionId: subB.result.subscriptionId });
  const left = { a: a.series().length, b: b.series().length };
  await fakeControl(fakePort, { cmd: 'emit', steps: 30 });
  await sleep(2000);
  assert.equal(a.series().length, left.a, 'no event after unsubscribing');
  assert.equal(b.series().length, left.b, 'no event after unsubscribing');

  // A delta series carries its order-flow members.
  const d = await openWindow(ready, 'series-e2e-delta');
  const subD = await d.call('subscribe', { topic: 'indicators.series', params: { indicator: 'delta', instrument: 'NQ', tf: '1m' } });
  assert.ok(subD.result, JSON.stringify(subD));
  const delta = await eventually(async () => d.series()[0], 'the delta series');
  assert.deepEqual(Object.keys(delta.loaded ?? {}), ['sessions', 'held', 'refused'], JSON.stringify(delta.loaded));
  assert.notEqual(delta.aggressorSource, null);
  for (const key of ['delta', 'volume', 'open', 'high', 'low', 'cvd', 'candle'])
    assert.ok(delta.columns.some((c) => c.key === key), `column ${key} in ${delta.columns.map((c) => c.key)}`);
  // The newest bar's delta is the live footprint's.
  const fpSub = await d.call('subscribe', { topic: 'market.footprint', params: { instrument: 'NQ', tf: '1m' } });
  assert.ok(fpSub.result, JSON.stringify(fpSub));
  const deltaMark = d.series().length;
  await fakeControl(fakePort, { cmd: 'emit', steps: 60 });
  await eventually(async () => d.series().length > deltaMark, 'a delta update');
  await settle(() => d.events.length);
  const footprints = d.events.filter((e) => e.topic === 'market.footprint').map((e) => JSON.parse(e.raw));
  assert.ok(footprints.length > 0, 'footprint events');
  const fp = footprints[footprints.length - 1];
  const fpMs = Math.round(fp.bar.t / 1e6);
  // The last series event that holds that bar (order flow of older bars may come later).
  const holding = d.series().filter((m) => floats(m.time).includes(fpMs));
  assert.ok(holding.length > 0, `a delta event holding the footprint's bar ${fpMs}`);
  const lastDelta = holding[holding.length - 1];
  const deltaTimes = floats(lastDelta.time);
  assert.equal(deltaTimes[deltaTimes.length - 1], fpMs, 'the footprint\'s bar is the newest');
  assert.equal(column(lastDelta, 'delta')[deltaTimes.indexOf(fpMs)], Number(fp.bar.delta), JSON.stringify(fp.bar));
  await d.call('unsubscribe', { subscriptionId: fpSub.result.subscriptionId });
  await d.call('unsubscribe', { subscriptionId: subD.result.subscriptionId });

  // A series whose values restart each session, started inside the session, is computed
  // from the session's open: the opening range measured at the evening open is already
  // there at `from`, as indicators.compute gives it. (3m bars: a frame no series above has
  // read back.)
  const OPENING = { indicator: 'opening_range', inputs: { open: 'session', minutes: 15, ib: 60 }, instrument: 'NQ', tf: '3m' };
  const recent = await invoke('market.get_candles', { instrument: 'NQ', tf: '3m', limit: 40 });
  const from = recent.bars[10][0];
  const o = await openWindow(ready, 'series-e2e-opening');
  const subO = await o.call('subscribe', { topic: 'indicators.series', params: { ...OPENING, from } });
  assert.ok(subO.result, JSON.stringify(subO));
  const opening = await eventually(async () => o.series()[0], 'the opening-range series');
  const openingTimes = floats(opening.time);
  assert.equal(openingTimes[0], Math.round(from / 1e6), 'the series starts at from');
  const computed = await invoke('indicators.compute', { ...OPENING, from, to: recent.bars[14][0] });
  const orHigh = column(opening, 'orHigh');
  assert.ok(orHigh, `the series has opening-range values: ${JSON.stringify(opening.columns)}`);
  const plot = computed.plots.find((p) => p.key === 'orHigh');
  assert.ok(plot, JSON.stringify(computed.plots.map((p) => p.key)));
  for (let i = 0; i < 5; i++) {
    assert.equal(Math.round(computed.time[i] / 1e6), openingTimes[i]);
    assert.notEqual(plot.values[i], null, `compute has the opening range at ${computed.time[i]}`);
    assert.equal(orHigh[i], plot.values[i], `orHigh at ${openingTimes[i]}`);
  }
  await o.call('unsubscribe', { subscriptionId: subO.result.subscriptionId });

  // Refusals.
  const refused = async (params, code, check) => {
    const r = await a.call('subscribe', params === undefined ? { topic: 'indicators.series' } : { topic: 'indicators.series', params });
    assert.ok(r.error, `${JSON.stringify(params)} was accepted`);
    assert.equal(r.error.code, code, JSON.stringify(r.error));
    check(r.error.message);
  };
  await refused(undefined, -32602, (m) => assert.equal(m, 'invalid params: missing field `indicator`'));
  await refused({ ...SMA, limit: 5 }, -32602, (m) => {
    assert.match(m, /^invalid params: unknown field `limit`/);
    for (const k of ['indicator', 'version', 'inputs', 'instrument', 'tf', 'session', 'from', 'printBars'])
      assert.ok(m.includes(`\`${k}\``), m);
  });
  await refused('x', -32602, (m) => assert.match(m, /^invalid params: /));
  await refused({ ...SMA, tf: '7x' }, -32602, (m) => assert.match(m, /^invalid params: unknown timeframe "?7x"?; /));
  await refused({ ...SMA, indicator: 'ci_x' }, -32602,
    (m) => assert.equal(m, 'no custom indicator ci_x; indicators.list lists them'));
  await refused({ ...SMA, instrument: 'XYZ' }, -32602, (m) => assert.match(m, /XYZ/));

  // A custom series follows its indicator's new version, then its deletion.
  const created = await invoke('indicators.create_custom', { code: EMA_CROSS });
  const id = created.custom.id;
  const c = await openWindow(ready, 'series-e2e-custom');
  const subC = await c.call('subscribe', { topic: 'indicators.series', params: { indicator: id, instrument: 'NQ', tf: '1m' } });
  assert.ok(subC.result, JSON.stringify(subC));
  const custom = await eventually(async () => c.series()[0], 'the custom series');
  assert.equal(custom.version, 1);
  assert.deepEqual(custom.columns.map((x) => x.key), ['diff']);
  await invoke('indicators.update_custom', { id, code: EMA_CROSS.replace('EMA cross', 'EMA cross 2'), baseVersion: 1 });
  const v2 = await eventually(async () => c.series().find((m) => m.version === 2), 'the new version\'s record');
  assert.deepEqual(v2.replaces, { kind: 'all' });
  assert.deepEqual(v2.columns.map((x) => x.key), ['diff']);
  await invoke('indicators.delete_custom', { id });
  const gone = await eventually(async () => c.series().find((m) => m.error !== null), 'the deleted indicator\'s error');
  assert.deepEqual(gone.error, { message: `no custom indicator ${id}; indicators.list lists them`, line: null });
  assert.deepEqual(gone.columns, []);
  await c.call('unsubscribe', { subscriptionId: subC.result.subscriptionId });

  // A custom series that never ends computing carries the time-out with its line, while
  // a series on ES keeps updating and the tools answer.
  const endless = (await invoke('indicators.create_custom', { code: ENDLESS })).custom.id;
  const e = await openWindow(ready, 'series-e2e-endless');
  const es = await openWindow(ready, 'series-e2e-es');
  const subEs = await es.call('subscribe', { topic: 'indicators.series', params: { ...SMA, instrument: 'ES' } });
  assert.ok(subEs.result, JSON.stringify(subEs));
  const subE = e.call('subscribe', { topic: 'indicators.series', params: { indicator: endless, instrument: 'NQ', tf: '1m' } });
  const esBefore = await eventually(async () => es.series().length, 'the ES series');
  await fakeControl(fakePort, { cmd: 'emit', steps: 20 });
  await eventually(async () => es.series().length > esBefore, 'an ES update while the endless series computes');
  assert.ok((await invoke('indicators.list', {})).builtins.length > 0);
  assert.ok((await subE).result, 'the endless series started');
  const timedOut = await eventually(async () => e.series().find((m) => m.error !== null), 'the time-out');
  assert.match(timedOut.error.message, /ran longer than/);
  assert.equal(typeof timedOut.error.line, 'number');

  for (const w of [a, b, c, d, e, es, o]) w.close();
  console.log('indicators series e2e passed');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
