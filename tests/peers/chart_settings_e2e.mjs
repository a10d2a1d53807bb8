// The chart setting and layer tools on a real `corvane-runtime serve` whose market is the
// fake R|Protocol server: once the default layout's charts are placed, the window changes
// timeframes (print-bar sizes, interval syncing on and off), hours and chart type, moves
// a link group to another symbol, adds, edits, lists and removes layers, and an outside
// MCP client's layer, approved by the user, lands in the agent namespace without a
// session. Every change is read back from the `layout` topic.
// Usage: node chart_settings_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { addRithmicLogin, eventually, openSession, startFakeRithmic, startServe, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-chart-settings-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-chart-settings-e2e-config-'));
const children = [];

try {
  const fake = startFakeRithmic(fakeBin, 0);
  children.push(fake.child);
  const { port } = await fake.ready;
  const serve = startServe(runtimeBin, ['--data-dir', dataDir], { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file' });
  children.push(serve.child);
  const ready = await serve.ready;

  const user = await openSession(ready, 'chart-tools-e2e');
  assert.ok((await user.call('subscribe', { topic: 'layout' })).result);
  const invoke = async (name, input) => (await user.call('tools.invoke', { name, input })).result;
  const layoutEvents = () => user.events.filter((e) => e.topic === 'layout' && e.data.reason !== 'snapshot').map((e) => e.data);
  // The layout as the last event carried it, once an event of `revision` arrived.
  const layoutAt = async (revision) => {
    const event = await eventually(async () => {
      await invoke('settings.get', {}); // lets the session take in the events meanwhile
      return layoutEvents().find((e) => e.revision === revision);
    }, `the layout event of revision ${revision}`);
    return event;
  };
  const ok = (answer) => {
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.output;
  };
  const refused = (answer, code, message) => {
    assert.equal(answer.ok, false, JSON.stringify(answer));
    assert.equal(answer.error.code, code, JSON.stringify(answer));
    if (message instanceof RegExp) assert.match(answer.error.message, message);
    else assert.equal(answer.error.message, message);
  };

  // ---- the default layout's charts are placed once the login names the front months ----
  await addRithmicLogin(invoke, {
    system: 'Rithmic Test', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  });
  // An empty save shows the layout as it stands.
  const placed = await eventually(async () => {
    const saved = ok(await invoke('layout.save', {}));
    const event = await layoutAt(saved.revision);
    return event.layout.charts['chart-2'] ? event : null;
  }, 'the default charts placed');
  const nq = placed.layout.charts['chart-1'];
  const es = placed.layout.charts['chart-2'];
  assert.match(nq.instrument, /^NQ[FGHJKMNQUVXZ]\d\.CME/);
  let revision = placed.revision;

  // ---- chart.set_timeframe ----
  refused(await invoke('chart.set_timeframe', { tf: '1m', printBars: { kind: 'tick', size: 0 } }), 'invalid_input',
    "a print bar's size is 1 to 100000");
  for (const tf of ['90m', '2h', '2D']) {
    const out = ok(await invoke('chart.set_timeframe', { tileId: 'chart-1', tf }));
    assert.equal(out.chart.timeframe, tf);
    assert.equal(out.revision, ++revision);
  }

  // Interval syncing, switched on in the window's dock: A (the target, 5m), B (90m, tick bars) and
  // C (1m, range bars); 90m moves A and C, B keeps its tick bars.
  const charts = {
    'chart-1': { ...nq, timeframe: '5m', linkGroup: '1' },
    'chart-2': { ...es, timeframe: '90m', printBars: { kind: 'tick', size: 500 }, linkGroup: '1' },
    'chart-3': { ...nq, tileId: 'chart-3', timeframe: '1m', printBars: { kind: 'range', size: 10 }, linkGroup: '2' },
  };
  const dock = (sync) => ({ corvane: { syncInterval: sync } });
  assert.equal(ok(await invoke('layout.save', { dock: dock(true), charts, activeChartId: 'chart-1' })).revision, ++revision);
  // The event carries the layout in its declared form: keys in declaration order, the
  // unsaved flag only when set, the charts by tile id.
  const saved = await layoutAt(revision);
  assert.deepEqual(Object.keys(saved), ['layoutId', 'revision', 'reason', 'origin', 'tileId', 'layout']);
  assert.deepEqual(Object.keys(saved.layout),
    ['id', 'name', 'revision', 'updatedAt', 'activeChartId', 'dock', 'charts', 'trade', 'unsaved']);
  assert.deepEqual(Object.keys(saved.layout.charts), ['chart-1', 'chart-2', 'chart-3']);
  assert.deepEqual(Object.keys(saved.layout.charts['chart-2']),
    ['tileId', 'title', 'instrument', 'timeframe', 'printBars', 'layers', 'annotations', 'viewport', 'linkGroup']);
  const synced = ok(await invoke('chart.set_timeframe', { tf: '90m' }));
  assert.equal(synced.chart.tileId, 'chart-1');
  assert.equal(synced.revision, ++revision);
  const afterSync = (await layoutAt(revision)).layout.charts;
  assert.equal(afterSync['chart-1'].timeframe, '90m');
  assert.equal(afterSync['chart-3'].timeframe, '90m');
  assert.equal(afterSync['chart-3'].printBars, undefined, JSON.stringify(afterSync['chart-3']));
  assert.deepEqual(afterSync['chart-2'].printBars, { kind: 'tick', size: 500 });
  // "true" as text is no switch.
  ok(await invoke('layout.save', { dock: dock('true') }));
  ++revision;
  ok(await invoke('chart.set_timeframe', { tf: '2h' }));
  const unsynced = (await layoutAt(++revision)).layout.charts;
  assert.equal(unsynced['chart-1'].timeframe, '2h');
  assert.equal(unsynced['chart-3'].timeframe, '90m');

  // ---- chart.set_hours and chart.set_chart_type ----
  const rth = ok(await invoke('chart.set_hours', { hours: 'rth' }));
  assert.equal(rth.chart.hours, 'rth');
  assert.equal(rth.revision, ++revision);
  const eth = ok(await invoke('chart.set_hours', { hours: 'eth' }));
  assert.equal('hours' in eth.chart, false, JSON.stringify(eth.chart));
  assert.equal(eth.revision, ++revision);
  const candles = ok(await invoke('chart.set_chart_type', { chartType: 'candles' }));
  assert.equal(candles.chart.chartType, 'candles');
  assert.equal(candles.revision, ++revision);

  // ---- chart.set_symbol: group 1 moves together, group 2 stays ----
  const moved = ok(await invoke('chart.set_symbol', { tileId: 'chart-2', instrument: 'NQ' }));
  assert.equal(moved.revision, ++revision);
  assert.equal(moved.chart.tileId, 'chart-2');
  assert.equal(moved.chart.instrument, nq.instrument);
  const afterMove = (await layoutAt(revision)).layout.charts;
  assert.equal(afterMove['chart-1'].instrument, nq.instrument);
  ok(await invoke('chart.set_symbol', { tileId: 'chart-1', instrument: 'ES' }));
  const esMoved = (await layoutAt(++revision)).layout.charts;
  assert.equal(esMoved['chart-1'].instrument, es.instrument);
  assert.equal(esMoved['chart-2'].instrument, es.instrument);
  assert.equal(esMoved['chart-3'].instrument, nq.instrument);
  refused(await invoke('chart.set_symbol', { instrument: 'ZZQQ' }), 'not_found', /ZZQQ/);
  const same = ok(await invoke('chart.set_symbol', { tileId: 'chart-3', instrument: nq.instrument }));
  assert.equal(same.revision, ++revision, 'the same instrument still counts as a change');

  // ---- chart.add_layer ----
  assert.equal(ok(await invoke('chart.add_layer', { kind: 'rsi' })).chart.layers.at(-1).id, 'rsi-1');
  const rsi2 = ok(await invoke('chart.add_layer', { kind: 'rsi' }));
  assert.equal(rsi2.chart.layers.at(-1).id, 'rsi-2');
  assert.deepEqual(
    [rsi2.chart.layers.at(-1).namespace, rsi2.chart.layers.at(-1).sessionId ?? null], ['user', null]);
  revision += 2;
  refused(await invoke('chart.add_layer', { kind: 'sessions' }), 'unsupported',
    'sessions layers are not drawn yet; chart.list_layer_kinds lists the kinds that are');
  refused(await invoke('chart.add_layer', { kind: 'ema', id: 'rsi-1' }), 'conflict', 'layer id rsi-1 already exists');
  refused(await invoke('chart.add_layer', { kind: 'sma', params: { inputs: { length: 0 } } }), 'invalid_input',
    'sma params: inputs.length must be 1–500');
  // The fake's prints carry an aggressor side, which is enough for footprint kinds.
  ok(await invoke('chart.add_layer', { kind: 'delta' }));
  const sma = ok(await invoke('chart.add_layer', { kind: 'sma' }));
  revision += 2;
  assert.equal(sma.revision, revision);
  assert.equal(sma.chart.layers.at(-1).params.inputs.length, 20);

  // ---- chart.update_layer ----
  refused(await invoke('chart.update_layer', { layerId: 'sma-1' }), 'invalid_input',
    'nothing to change: give params and/or visible');
  const longer = ok(await invoke('chart.update_layer', { layerId: 'sma-1', params: { inputs: { length: 21 } } }));
  assert.equal(longer.chart.layers.at(-1).params.inputs.length, 21);
  assert.deepEqual(longer.chart.layers.at(-1).params.style, sma.chart.layers.at(-1).params.style);
  const back = ok(await invoke('chart.update_layer', { layerId: 'sma-1', params: { inputs: { length: null } } }));
  assert.equal(back.chart.layers.at(-1).params.inputs.length, 20);
  revision += 2;
  ok(await invoke('chart.add_layer', { kind: 'levels', params: { vendor: 'Acme', package: 'Classic' } }));
  ++revision;
  refused(await invoke('chart.update_layer', { layerId: 'levels-1', params: { vendor: null, group: null } }),
    'invalid_input', 'levels params: a levels layer scopes a vendor or a group');
  refused(await invoke('chart.update_layer', { layerId: 'x', visible: false }), 'not_found', 'no layer x on chart-1');

  // ---- chart.remove_layer: two layers that share an id (an older stored layout) ----
  const current = (await layoutAt(revision)).layout.charts;
  const twin = { ...rsi2.chart.layers[0], id: 'twin' };
  const withTwins = { ...current, 'chart-3': { ...current['chart-3'], layers: [twin, twin] } };
  ok(await invoke('layout.save', { charts: withTwins }));
  ++revision;
  const removed = ok(await invoke('chart.remove_layer', { tileId: 'chart-3', layerId: 'twin' }));
  assert.deepEqual(removed, { removed: 2, revision: ++revision });
  refused(await invoke('chart.remove_layer', { tileId: 'chart-3', layerId: 'twin' }), 'not_found',
    'no layer twin on chart-3');

  // ---- chart.list_layer_kinds ----
  const all = ok(await invoke('chart.list_layer_kinds', {}));
  assert.equal(all.kinds.length, 21);
  assert.equal(all.omitted ?? 0, 0);
  assert.equal('paramsSchema' in all.kinds[0], false);
  assert.ok(all.kinds.filter((k) => k.kind !== 'sessions').every((k) => k.available), JSON.stringify(all.kinds));
  const vp = ok(await invoke('chart.list_layer_kinds', { kind: 'volume-profile' }));
  assert.equal(vp.kinds.length, 1);
  assert.equal(vp.kinds[0].kind, 'volume_profile');
  assert.ok(vp.kinds[0].paramsSchema, 'a single match is listed in full');
  const one = ok(await invoke('chart.list_layer_kinds', { limit: 0 }));
  assert.deepEqual([one.kinds.length, one.omitted], [1, 20]);
  const loose = ok(await invoke('chart.list_layer_kinds', { tileId: 'nowhere' }));
  assert.equal(loose.kinds.length, 21);
  const sessions = loose.kinds.find((k) => k.kind === 'sessions');
  assert.deepEqual([sessions.available, sessions.reason], [false, 'sessions layers are not drawn yet']);
  refused(await invoke('chart.list_layer_kinds', { kind: 'zz' }), 'not_found',
    'no layer kind matches zz; chart.list_layer_kinds with no kind lists them all');

  // ---- an outside client's layer, once the user approves it ----
  const added = ok(await invoke('mcp.add_client', { kind: 'other', name: 'chart-tools-e2e' }));
  const client = new Client({ name: 'chart-tools-e2e', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${added.token}` } },
  }));
  try {
    const approvals = await user.call('subscribe', { topic: 'approvals' });
    assert.ok(approvals.result, JSON.stringify(approvals));
    // The user approves the client's next call of `tool`; answers the resolution.
    let seen = 0;
    const approveNext = async (tool) => {
      const pending = await eventually(async () => {
        await invoke('settings.get', {});
        const events = user.events.filter((e) => e.subscriptionId === approvals.result.subscriptionId);
        const requested = events.slice(seen).map((e) => e.data.approval).find((a) => a?.tool === tool && a.status === 'pending');
        return requested ?? null;
      }, `the outside client asking to run ${tool}`);
      seen = user.events.filter((e) => e.subscriptionId === approvals.result.subscriptionId).length;
      const resolved = await user.call('approvals.resolve', {
        approvalId: pending.id, decision: 'approve', previewHash: pending.previewHash,
      });
      assert.ok(resolved.result, JSON.stringify(resolved));
      return resolved.result;
    };
    const answer = await client.callTool({ name: 'chart_add_layer', arguments: { tileId: 'chart-3', kind: 'vwap' } });
    assert.equal(answer.isError, false, JSON.stringify(answer));
    await approveNext('chart.add_layer');
    const event = await layoutAt(++revision);
    assert.equal(event.reason, 'chart.add_layer');
    assert.equal(event.origin.kind, 'external', JSON.stringify(event.origin));
    const vwap = event.layout.charts['chart-3'].layers.at(-1);
    assert.equal(vwap.id, 'vwap-1');
    assert.equal(vwap.namespace, 'agent');
    assert.equal(vwap.sessionId ?? null, null, JSON.stringify(vwap));

    // A trade setup is the user's alone: an outside client's save carrying one is refused
    // at once, without asking the user; the same save without it passes once approved.
    const theirs = await client.callTool({ name: 'layout_save', arguments: { name: 'Theirs', trade: { qty: 3 } } });
    assert.equal(theirs.isError, true, JSON.stringify(theirs));
    assert.match(theirs.content[0].text, /is the user's alone: save the layout without `trade`/);
    await client.callTool({ name: 'layout_save', arguments: { name: 'Theirs' } });
    const passedSave = await approveNext('layout.save');
    assert.deepEqual(passedSave.result.output, { layoutId: 'default', revision: revision + 1 });
    const renamed = await layoutAt(++revision);
    assert.equal(renamed.layout.name, 'Theirs');
    assert.equal(renamed.layout.trade, null);
  } finally {
    await client.close();
  }
  user.close();
  console.log('chart tools e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
