// Chart templates on a running `corvane-runtime serve` with the fake R|Protocol server, as the
// window calls them over its WebSocket: the default Standard template, ids made from names,
// a replace under the same name, the 100-template limit, edits (rename, default) and deletes;
// indicator presets saved, replaced, renamed, deleted and made the default, with their limits.
// Usage: node chart_templates_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite, startFakeRithmic, startServe, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-chart-templates-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-chart-templates-e2e-config-'));
const children = [];

const EMA_CROSS = `export const indicator = {
  title: 'EMA cross', placement: 'pane',
  inputs: { fast: { type: 'int', default: 9, min: 1, max: 500 }, slow: { type: 'int', default: 21, min: 1, max: 500 } },
  plots: [{ name: 'diff' }],
};
export function compute(bars, inputs) {
  const f = ta.ema(bars.close, inputs.fast), s = ta.ema(bars.close, inputs.slow);
  return { diff: f.map((v, i) => v - s[i]) };
}
`;

async function summaryOf(callId) {
  const read = () => sqlite(join(dataDir, 'corvane.db'), `SELECT coalesce(summary, '') FROM tool_calls WHERE call_id = '${callId}'`);
  let stored = '';
  await eventually(() => (stored = read()) !== '', `the summary of ${callId}`);
  return stored;
}

try {
  const fake = startFakeRithmic(fakeBin, 0);
  children.push(fake.child);
  const { port } = await fake.ready;
  const serve = startServe(runtimeBin, ['--data-dir', dataDir], { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file' });
  children.push(serve.child);
  const ready = await serve.ready;
  const window = await openSession(ready, 'chart-templates-e2e');
  const invoke = async (name, input) => (await window.call('tools.invoke', { name, input })).result;
  const ok = async (name, input) => {
    const out = await invoke(name, input);
    assert.equal(out.ok, true, `${name} ${JSON.stringify(input)}: ${JSON.stringify(out)}`);
    return out;
  };
  const refused = async (name, input, code, message) => {
    const out = await invoke(name, input);
    assert.equal(out.ok, false, JSON.stringify(out));
    assert.deepEqual(out.error, { code, message, details: null, retryable: false });
  };

  // Nothing stored: the Standard template, no default.
  const listed = await ok('chart.list_templates', {});
  assert.deepEqual(listed.output.templates.map((t) => [t.id, t.name, t.layers.map((l) => l.kind)]), [['standard', 'Standard', ['volume', 'vwap']]]);
  assert.equal(listed.output.defaultId, undefined);
  assert.equal(await summaryOf(listed.callId), '1 templates · no default');

  assert.ok((await window.call('subscribe', { topic: 'layout' })).result);
  await ok('connections.add_rithmic', { system: 'Rithmic Test', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1' });
  await eventually(async () => {
    await invoke('settings.get', { keys: ['ui.area'] });
    return window.events.filter((e) => e.topic === 'layout' && e.data.reason !== 'snapshot').length >= 2;
  }, 'the default charts placed');

  // Ids from names; the same name in other letters replaces.
  const ids = [];
  for (const name of ['Scalp', 'Scalp!', '!!!']) ids.push((await ok('chart.save_template', { name })).output.template.id);
  assert.deepEqual(ids, ['scalp', 'scalp-2', 'template']);
  const again = await ok('chart.save_template', { name: ' scalp ', default: true });
  assert.equal(again.output.replaced, true);
  assert.equal(again.output.template.id, 'scalp');
  assert.equal(again.output.template.name, 'scalp');
  assert.equal(again.output.defaultId, 'scalp');

  // Applying: the built-in twice gives the same layers; a stored template whose layer does not
  // check leaves the chart as it was.
  for (let i = 0; i < 2; i++) {
    const flow = await ok('chart.apply_template', { template: ' order flow ' });
    assert.deepEqual(flow.output.chart.layers.map((l) => l.id), ['footprint-1', 'volume_profile-1', 'big_trades-1', 'delta-1']);
    assert.equal(window.events.filter((e) => e.topic === 'layout' && e.data.reason !== 'snapshot').length > 0, true);
  }
  const stored = (await ok('chart.list_templates', {})).output;
  stored.templates.push({ id: 'x', name: 'X', layers: [{ kind: 'ema', params: { inputs: { length: 0 } } }] });
  await ok('settings.set', { key: 'chart.templates', value: stored });
  const before = (await ok('chart.get_state', {})).output.revision;
  const bad = await invoke('chart.apply_template', { template: 'X' });
  assert.equal(bad.ok, false);
  assert.equal(bad.error.code, 'invalid_input');
  assert.match(bad.error.message, /^template X: ema params: inputs\.length must be/);
  assert.equal((await ok('chart.get_state', {})).output.revision, before, 'the chart is untouched');
  await ok('chart.delete_template', { template: 'x' });

  // Layers placed with chart.add_layer: saving keeps the ema and the custom layer, not levels.
  // A custom layer is read against its indicator's declaration: an unknown indicator or
  // version is refused with the indicators service's text.
  const customId = (await ok('indicators.create_custom', { code: EMA_CROSS })).output.custom.id;
  await ok('chart.add_layer', { kind: 'ema' });
  const customLayer = (await ok('chart.add_layer', { kind: 'custom', params: { indicator: customId } })).output.chart.layers.at(-1);
  assert.deepEqual(customLayer.params.inputs, { fast: 9, slow: 21 });
  await refused('chart.add_layer', { kind: 'custom', params: { indicator: 'ci_abc' } }, 'invalid_input',
    'custom params: no custom indicator ci_abc; indicators.list lists them');
  await refused('chart.add_layer', { kind: 'custom', params: { indicator: customId, version: 9 } }, 'invalid_input',
    `custom params: ${customId} has no version 9`);
  // A preset from the custom layer keeps its indicator.
  const fromLayer = await ok('chart.save_indicator_preset', { name: 'Layer', layerId: customLayer.id });
  assert.deepEqual([fromLayer.output.preset.indicator, fromLayer.output.preset.params.inputs], [customId, { fast: 9, slow: 21 }]);
  await ok('chart.delete_indicator_preset', { preset: 'Layer' });
  await ok('chart.add_layer', { kind: 'levels', params: { vendor: 'Acme', package: 'Classic' } });
  const mixed = await ok('chart.save_template', { name: 'Mixed' });
  const savedKinds = mixed.output.template.layers.map((l) => l.kind);
  assert.ok(savedKinds.includes('ema') && savedKinds.includes('custom'), JSON.stringify(savedKinds));
  assert.ok(!savedKinds.includes('levels'), JSON.stringify(savedKinds));
  await ok('chart.delete_template', { template: 'Mixed' });

  // A template's indicators replace the chart's as one block at the first one's place.
  for (const layer of (await ok('chart.get_state', {})).output.chart.layers)
    await ok('chart.remove_layer', { layerId: layer.id });
  for (const kind of ['levels', 'ema', 'rsi', 'levels'])
    await ok('chart.add_layer', { kind, ...(kind === 'levels' ? { params: { vendor: 'Acme', package: 'Classic' } } : {}) });
  const twoDoc = (await ok('chart.list_templates', {})).output;
  twoDoc.templates.push({ id: 'vm', name: 'VM', layers: [{ kind: 'vwap' }, { kind: 'macd' }] });
  await ok('settings.set', { key: 'chart.templates', value: twoDoc });
  const vm = await ok('chart.apply_template', { template: 'VM' });
  assert.deepEqual(vm.output.chart.layers.map((l) => [l.kind, l.id]),
    [['levels', 'levels-1'], ['vwap', 'vwap-1'], ['macd', 'macd-1'], ['levels', 'levels-2']]);
  await ok('chart.delete_template', { template: 'vm' });

  // Edits and deletes.
  await refused('chart.edit_template', { template: 'scalp' }, 'invalid_input', 'nothing to change: give name and/or default');
  await refused('chart.edit_template', { template: 'scalp', name: 'SCALP!' }, 'conflict', 'another template is named SCALP!');
  const renamed = await ok('chart.edit_template', { template: 'scalp', name: 'Scalp' });
  assert.equal(await summaryOf(renamed.callId), '4 templates · default Scalp');
  const deleted = await ok('chart.delete_template', { template: 'Scalp' });
  assert.equal(deleted.output.defaultId, undefined);
  assert.deepEqual(deleted.output.templates.map((t) => t.id), ['standard', 'scalp-2', 'template']);
  await refused('chart.delete_template', { template: 'Order flow' }, 'not_found', 'no template Order flow; chart.list_templates lists them');
  await refused('chart.edit_template', { template: 'order-flow', default: true }, 'not_found', 'no template order-flow; chart.list_templates lists them');

  // At 100 only a new name is refused.
  const doc = (await ok('chart.list_templates', {})).output;
  for (let i = doc.templates.length; i < 100; i++) doc.templates.push({ id: `t${i}`, name: `T${i}`, layers: [] });
  await ok('settings.set', { key: 'chart.templates', value: doc });
  await refused('chart.save_template', { name: 'One more' }, 'invalid_input', 'at most 100 templates: delete one first');
  assert.equal((await ok('chart.save_template', { name: 't50' })).output.replaced, true);

  // ---- Indicator presets ----
  const slow = await ok('chart.save_indicator_preset', { name: 'fast', indicator: 'ema', params: { inputs: { length: 9 } } });
  assert.equal(slow.output.preset.id, 'fast');
  assert.equal(slow.output.preset.params.inputs.length, 9);
  assert.equal(slow.output.preset.params.height, undefined, 'a preset keeps no pane height');
  const fast = await ok('chart.save_indicator_preset', { name: 'Fast', indicator: 'ema', params: { inputs: { length: 12 } } });
  assert.deepEqual([fast.output.replaced, fast.output.preset.id, fast.output.preset.name], [true, 'fast', 'Fast']);
  const rsi = await ok('chart.save_indicator_preset', { name: 'Fast', indicator: 'rsi' });
  assert.deepEqual([rsi.output.replaced, rsi.output.preset.id], [false, 'fast-2']);
  await refused('chart.edit_indicator_preset', { preset: 'FAST', name: 'Quick' }, 'not_found',
    'presets of several indicators are named FAST: give the indicator');
  const quick = await ok('chart.edit_indicator_preset', { preset: 'fast', indicator: 'rsi', name: 'Quick' });
  assert.deepEqual(quick.output.presets.map((p) => [p.id, p.name]), [['fast', 'Fast'], ['fast-2', 'Quick']]);
  await refused('chart.set_indicator_default', { indicator: 'ema', preset: 'fast', clear: true }, 'invalid_input',
    'give one of layer_id, preset, params or clear');
  await refused('chart.set_indicator_default', { clear: true }, 'invalid_input', "give the indicator (a kind, or a custom indicator's id)");
  const defaulted = await ok('chart.set_indicator_default', { indicator: 'ema', preset: 'Fast' });
  assert.equal(defaulted.output.defaults.ema.inputs.length, 12);
  await refused('chart.save_indicator_preset', { name: 'X', indicator: 'levels' }, 'invalid_input', 'levels takes no presets');
  // A custom indicator's preset is completed from its declaration; an unknown one is refused.
  const custom = await ok('chart.save_indicator_preset', { name: 'X', indicator: customId, params: { inputs: { fast: 5 } } });
  assert.deepEqual(custom.output.preset.params.inputs, { fast: 5, slow: 21 });
  const tooFast = await invoke('chart.save_indicator_preset', { name: 'X', indicator: customId, params: { inputs: { fast: 0 } } });
  assert.equal(tooFast.error.code, 'invalid_input', JSON.stringify(tooFast));
  assert.ok(tooFast.error.message.startsWith(`${customId} params: `), tooFast.error.message);
  await refused('chart.save_indicator_preset', { name: 'X', indicator: 'ci_abc' }, 'not_found',
    'no custom indicator ci_abc; indicators.list lists them');
  // Applying a preset to a layer: inputs and style replaced whole, height and visibility kept.
  const osc = (await ok('chart.list_templates', {})).output;
  osc.templates = osc.templates.slice(0, 5);  // room below the 100
  osc.templates.push({ id: 'osc', name: 'Osc', layers: [
    { kind: 'rsi', params: { inputs: { length: 5 }, height: 0.3 }, visible: false }, { kind: 'sma' }] });
  await ok('settings.set', { key: 'chart.templates', value: osc });
  const put = await ok('chart.apply_template', { template: 'Osc' });
  const rsiLayer = put.output.chart.layers.find((l) => l.kind === 'rsi');
  assert.equal(rsiLayer.params.inputs.length, 5);
  const factoryLength = (await ok('chart.save_indicator_preset', { name: 'Probe', indicator: 'rsi' })).output.preset.params.inputs.length;
  const reset = await ok('chart.apply_indicator_preset', { layerId: rsiLayer.id, preset: ' Factory ' });
  const after = reset.output.chart.layers.find((l) => l.id === rsiLayer.id);
  assert.equal(after.params.inputs.length, factoryLength);
  assert.equal(after.params.height, 0.3);
  assert.equal(after.visible, false);
  await ok('chart.set_indicator_default', { indicator: 'rsi', params: { inputs: { length: 7 } } });
  const fromDefault = await ok('chart.apply_indicator_preset', { layerId: rsiLayer.id, preset: 'default' });
  assert.equal(fromDefault.output.chart.layers.find((l) => l.id === rsiLayer.id).params.inputs.length, 7);
  // A new rsi layer starts from that default, the given params merged over it.
  const added = (await ok('chart.add_layer', { kind: 'rsi' })).output.chart.layers.at(-1);
  assert.equal(added.params.inputs.length, 7);
  const given = (await ok('chart.add_layer', { kind: 'rsi', params: { style: {} } })).output.chart.layers.at(-1);
  assert.equal(given.params.inputs.length, 7);
  const overridden = (await ok('chart.add_layer', { kind: 'rsi', params: { inputs: { length: 9 } } })).output.chart.layers.at(-1);
  assert.equal(overridden.params.inputs.length, 9);
  const smaLayer = put.output.chart.layers.find((l) => l.kind === 'sma');
  await refused('chart.apply_indicator_preset', { layerId: smaLayer.id, preset: 'Fast' }, 'not_found',
    'sma has no preset Fast; chart.list_indicator_presets lists them');
  await refused('chart.set_indicator_default', { indicator: 'ema', preset: 'fast', params: {} }, 'invalid_input',
    'give one of layer_id, preset, params or clear');

  const deleted2 = await ok('chart.delete_indicator_preset', { preset: 'fast' });
  assert.equal(deleted2.output.defaults.ema.inputs.length, 12, 'the default is apart from presets');
  const many = { presets: Array.from({ length: 200 }, (_, i) => ({ id: `p${i}`, name: `P${i}`, indicator: 'ema', params: {} })) };
  await ok('settings.set', { key: 'chart.indicatorPresets', value: many });
  await refused('chart.save_indicator_preset', { name: 'New', indicator: 'ema' }, 'invalid_input', 'at most 200 presets: delete one first');
  assert.equal((await ok('chart.save_indicator_preset', { name: 'p7', indicator: 'ema' })).output.replaced, true);

  console.log('chart templates e2e ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
