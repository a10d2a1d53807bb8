// The one-line summaries that the chart, chart-template, drawing-template and preset tools
// leave in the call history, on a real `corvane-runtime serve` with the fake R|Protocol
// server, as the window calls them over its WebSocket: each read back from the stored
// call row. Also the window's viewport report (its exact answer and its missing tile),
// and an input that is no object, refused before any handler runs.
// Usage: node chart_summaries_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { addRithmicLogin, eventually, openSession, sqlite, startFakeRithmic, startServe, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-chart-summaries-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-chart-summaries-e2e-config-'));
const db = join(dataDir, 'corvane.db');
const children = [];

// The stored line, its blanks kept (the shell's output is trimmed, so it comes quoted).
async function summaryOf(callId) {
  const read = () => sqlite(db, `SELECT '[' || summary || ']' FROM tool_calls WHERE call_id = '${callId}'`);
  let stored = '';
  await eventually(() => (stored = read()) !== '', `the summary of ${callId}`);
  return stored.slice(1, -1);
}

try {
  const fake = startFakeRithmic(fakeBin, 0);
  children.push(fake.child);
  const { port } = await fake.ready;
  const serve = startServe(runtimeBin, ['--data-dir', dataDir], { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file' });
  children.push(serve.child);
  const ready = await serve.ready;
  const window = await openSession(ready, 'chart-summaries-e2e');
  assert.ok((await window.call('subscribe', { topic: 'layout' })).result);
  const invoke = async (name, input) => (await window.call('tools.invoke', { name, input })).result;
  const ok = async (name, input) => {
    const out = await invoke(name, input);
    assert.equal(out.ok, true, `${name} ${JSON.stringify(input)}: ${JSON.stringify(out)}`);
    return out;
  };
  // The summary a successful call left.
  const says = async (name, input) => {
    const out = await ok(name, input);
    return { out: out.output, line: await summaryOf(out.callId) };
  };

  await addRithmicLogin(invoke, {
    system: 'Rithmic Test', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  });
  const placed = await eventually(async () => {
    const saved = (await ok('layout.save', {})).output;
    const event = await eventually(async () => {
      await invoke('settings.get', {}); // lets the session take in the events meanwhile
      return window.events.find((e) => e.topic === 'layout' && e.data.revision === saved.revision);
    }, `the layout event of revision ${saved.revision}`);
    return event.data.layout.charts['chart-2'] ? event.data.layout : null;
  }, 'the default charts placed');
  const nq = placed.charts['chart-1'];
  const instrument = nq.instrument;
  assert.match(instrument, /^NQ[FGHJKMNQUVXZ]\d\.CME/);
  // Chart 1 at one minute with no layers; chart-2 without a title.
  const charts = {
    'chart-1': { ...nq, title: 'Chart 1', timeframe: '1m', layers: [], annotations: [] },
    'chart-2': { ...placed.charts['chart-2'], title: '' },
  };
  await ok('layout.save', { charts, activeChartId: 'chart-1' });

  // ---- the chart change tools: the chart after the call ----
  assert.equal((await says('chart.add_layer', { kind: 'ema' })).line, `Chart 1 · ${instrument} 1m · 1 layers`);
  assert.equal((await says('chart.add_layer', { kind: 'sma' })).line, `Chart 1 · ${instrument} 1m · 2 layers`);
  const momentum = await says('chart.save_template', { name: 'Momentum' });
  assert.equal(momentum.line, 'saved Momentum · 2 indicators');
  const third = await says('chart.add_layer', { kind: 'rsi' });
  assert.equal(third.out.chart.layers.length, 3);
  assert.equal(third.line, `Chart 1 · ${instrument} 1m · 3 layers`);
  assert.equal((await says('chart.update_layer', { layerId: 'rsi-1', visible: false })).line,
    `Chart 1 · ${instrument} 1m · 3 layers`, 'hiding a layer keeps the count');
  assert.equal((await says('chart.get_state', {})).line, `${instrument} · 1m · Chart 1 · 3 layers`);
  assert.equal((await says('chart.set_hours', { hours: 'rth' })).line, `Chart 1 · ${instrument} 1m · 3 layers`);
  assert.equal((await says('chart.set_chart_type', { chartType: 'bars' })).line, `Chart 1 · ${instrument} 1m · 3 layers`);
  const untitled = await says('chart.set_timeframe', { tileId: 'chart-2', tf: '5m' });
  assert.equal(untitled.line, ` · ${untitled.out.chart.instrument} 5m · ${untitled.out.chart.layers.length} layers`);
  assert.equal((await says('chart.set_drawing_sources', { tileId: 'chart-2', from: ['chart-1'] })).line, untitled.line);

  // ---- annotations and removals ----
  for (const price of [21000, 21010]) await ok('chart.annotate', { kind: 'hline', points: [{ price }] });
  assert.equal((await says('chart.annotate', { kind: 'hline', points: [{ price: 21020 }] })).line, '3 annotations on Chart 1');
  assert.equal((await says('chart.clear_annotations', {})).line, 'removed 0', "the window's marks are not the agent's");

  // ---- the catalogue: counted over what the limit listed ----
  const kinds = await says('chart.list_layer_kinds', { limit: 5 });
  assert.equal(kinds.out.kinds.length, 5);
  assert.ok(kinds.out.omitted > 0, JSON.stringify(kinds.out.omitted));
  assert.equal(kinds.line, `${kinds.out.kinds.filter((k) => k.available).length} of 5 kinds available`);

  // ---- indicator presets ----
  const fast = await says('chart.save_indicator_preset', { name: 'Fast', layerId: 'ema-1' });
  assert.equal(fast.line, 'saved Fast · ema');
  assert.equal((await says('chart.save_indicator_preset', { name: 'fast', layerId: 'ema-1' })).line, 'replaced fast · ema');
  const presets = await says('chart.list_indicator_presets', {});
  assert.equal(presets.line, `1 presets · ${Object.keys(presets.out.defaults).length} defaults`);
  assert.equal((await says('chart.set_indicator_default', { preset: 'Fast' })).line, '1 presets · 1 defaults');
  assert.equal((await says('chart.apply_indicator_preset', { layerId: 'ema-1', preset: 'Fast' })).line, 'Chart 1 · 3 layers');

  assert.equal((await says('chart.remove_layer', { layerId: 'rsi-1' })).line, 'removed 1');

  // ---- chart templates ----
  const listed = await says('chart.list_templates', {});
  assert.deepEqual(listed.out.templates.map((t) => t.name), ['Standard', 'Momentum']);
  assert.equal(listed.line, '2 templates · no default');
  assert.equal((await says('chart.edit_template', { template: 'Standard', default: true })).line, '2 templates · default Standard');
  assert.equal((await says('chart.save_template', { name: 'momentum' })).line, 'replaced momentum · 2 indicators');
  assert.equal((await says('chart.delete_template', { template: 'Standard' })).line, '1 templates · no default');
  const applied = await says('chart.apply_template', { template: 'Momentum' });
  assert.equal(applied.line, `Chart 1 · ${applied.out.chart.layers.length} layers`);

  // ---- drawing templates ----
  assert.equal((await says('chart.list_drawing_templates', {})).line, '0 drawing templates');
  const blue = { name: 'Blue', kind: 'horizontal_line', style: { color: 'teal' } };
  assert.equal((await says('chart.save_drawing_template', blue)).line, 'saved Blue · horizontal line');
  assert.equal((await says('chart.save_drawing_template', blue)).line, 'replaced Blue · horizontal line');
  assert.equal((await says('chart.save_drawing_template', { ...blue, kind: 'fib_retracement' })).line, 'saved Blue · fib retracement');
  assert.equal((await says('chart.list_drawing_templates', { kind: 'horizontal_line' })).line, '1 drawing templates');
  assert.equal((await says('chart.set_default_drawing_template', { kind: 'rectangle' })).line, 'new rectangle drawings: built-in');
  assert.equal((await says('chart.set_default_drawing_template', { template: 'Blue', kind: 'horizontal_line' })).line,
    'new horizontal line drawings: Blue');
  const line = (await ok('chart.add_drawing', { kind: 'horizontal_line', points: [{ price: 21000 }] })).output.drawing;
  assert.equal((await says('chart.apply_drawing_template', { drawingId: line.id, template: 'Blue' })).line,
    `horizontal line ${line.id} on chart-1`);
  assert.equal((await says('chart.rename_drawing_template', { template: 'Blue', kind: 'fib_retracement', name: 'Gold' })).line,
    '2 drawing templates');
  assert.equal((await says('chart.delete_drawing_template', { template: 'Gold' })).line, '1 drawing templates');

  // ---- the window's viewport report: exactly its acknowledgement ----
  const viewport = { from: 1, to: 2, bars: 80, reportedAt: 3, follows: true, profiles: [] };
  const report = await ok('chart.report_viewport', { tileId: 'chart-1', viewport });
  assert.deepEqual(report.output, { stored: true });
  const untiled = await invoke('chart.report_viewport', { viewport });
  assert.deepEqual(untiled.error, { code: 'invalid_input', message: 'invalid input: missing field `tileId`', details: null, retryable: false });

  // ---- an input that is no object: refused before the handler, nothing changes ----
  const before = (await ok('chart.get_state', {})).output.revision;
  for (const name of ['chart.add_layer', 'chart.save_drawing_template', 'chart.save_template', 'chart.save_indicator_preset']) {
    const refused = await invoke(name, 5);
    assert.equal(refused.ok, false, JSON.stringify(refused));
    assert.equal(refused.error.code, 'invalid_input');
    assert.match(refused.error.message, /^invalid input: /);
  }
  assert.equal((await ok('chart.get_state', {})).output.revision, before);
  assert.equal((await says('chart.list_indicator_presets', {})).line, '1 presets · 1 defaults');

  console.log('chart summaries e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
