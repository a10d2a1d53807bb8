// The appearance tools and the settings tools' summaries as a window meets them on a
// running `corvane-runtime serve` with a fresh data directory: the theme shown, saving
// (and replacing) a saved theme, the 64-theme limit, a source that names nothing, two saves
// at once both kept, deleting the theme shown, and the chart stores' documents refused by
// their schemas through settings.set.
// Usage: node appearance_e2e.mjs <corvane-runtime>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite, startServe } from './serve.mjs';

const [runtimeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-appearance-e2e-'));
const env = { XDG_CONFIG_HOME: join(dataDir, 'config'), CORVANE_SECRET_STORE: 'file' };

// The call's one line, as the audit writer stores it.
async function summaryOf(callId) {
  const read = () => sqlite(join(dataDir, 'corvane.db'), `SELECT coalesce(summary, '') FROM tool_calls WHERE call_id = '${callId}'`);
  let stored = '';
  await eventually(() => (stored = read()) !== '', `the summary of ${callId}`);
  return stored;
}

const serve = startServe(runtimeBin, ['--data-dir', dataDir], env);
try {
  const ready = await serve.ready;
  const user = await openSession(ready, 'appearance-e2e');
  const invoke = async (name, input) => (await user.call('tools.invoke', { name, input })).result;
  const ok = async (name, input) => {
    const out = await invoke(name, input);
    assert.equal(out.ok, true, `${name} ${JSON.stringify(input)}: ${JSON.stringify(out)}`);
    return out;
  };
  const refused = async (name, input, code = 'invalid_input') => {
    const out = await invoke(name, input);
    assert.equal(out.ok, false, JSON.stringify(out));
    assert.equal(out.error.code, code, JSON.stringify(out));
    return out.error.message;
  };

  // The theme shown on a fresh data directory, and the settings tools' lines.
  const shown = await ok('appearance.get_theme', {});
  assert.equal(await summaryOf(shown.callId), 'corvane, dark, 0 own colours');
  assert.equal(shown.output.saved, null);
  const chart = await ok('appearance.get_chart_theme', {});
  assert.equal(await summaryOf(chart.callId), 'corvane theme, 0 overrides');
  const area = await ok('settings.set', { key: 'ui.area', value: 'markets' });
  assert.equal(await summaryOf(area.callId), 'ui.area = "markets"');
  const all = await ok('settings.get', {});
  assert.equal(Object.keys(all.output.settings).length, 48);
  assert.equal(await summaryOf(all.callId), '48 settings');

  // Saving shows the theme; the same name in other letters replaces it under its id.
  const saved = await ok('appearance.save_theme', { name: 'Night Desk' });
  assert.equal(await summaryOf(saved.callId), 'saved Night Desk');
  assert.match(saved.output.id, /^th_[0-9a-f]{32}$/);
  assert.equal(saved.output.replaced, false);
  const after = await ok('appearance.get_theme', {});
  assert.equal(after.output.saved.id, saved.output.id);
  assert.equal(await summaryOf(after.callId), 'Night Desk, dark, 0 own colours');
  const again = await ok('appearance.save_theme', { name: 'night desk' });
  assert.equal(again.output.replaced, true);
  assert.equal(again.output.id, saved.output.id);
  assert.equal(again.output.name, 'Night Desk');
  assert.equal(await summaryOf(again.callId), 'replaced Night Desk');

  // A source that names nothing lists what there is.
  const nope = await refused('appearance.save_theme', { name: 'X', from: 'nope' });
  assert.match(nope, /^from: no saved or built-in theme .*nope.* \(built-ins: corvane, corvane-light, solarized-dark, solarized-light, night-owl, nord, gruvbox-dark, gruvbox-light; saved: Night Desk \(th_[0-9a-f]{32}\)\)$/);

  // Four saves at once from four windows: the saved-list lock keeps every one.
  const windows = await Promise.all([1, 2, 3].map((i) => openSession(ready, `appearance-e2e-${i}`)));
  const saves = await Promise.all(
    [user, ...windows].map((w, i) =>
      w.call('tools.invoke', { name: 'appearance.save_theme', input: { name: ['Alpha', 'Beta', 'Gamma', 'Delta'][i], from: 'nord' } })),
  );
  assert.ok(saves.every((s) => s.result.ok), JSON.stringify(saves));
  for (const w of windows) w.close();
  const names = (await ok('appearance.get_theme', {})).output.savedThemes.map((t) => t.name);
  assert.deepEqual([...names].sort(), ['Alpha', 'Beta', 'Delta', 'Gamma', 'Night Desk']);

  // Up to 64 saved; a 65th new name is refused, a replace still works.
  for (let i = names.length; i < 64; i++) await ok('appearance.save_theme', { name: `Theme ${i}`, from: 'corvane' });
  assert.equal(await refused('appearance.save_theme', { name: 'One more' }), '64 themes are saved already; delete one first');
  assert.equal((await ok('appearance.save_theme', { name: 'ALPHA', from: 'nord' })).output.replaced, true);

  // Deleting the theme shown keeps its colours, unsaved.
  assert.equal(await summaryOf((await ok('appearance.delete_theme', { id: 'Theme 10' })).callId), 'deleted Theme 10');
  await ok('appearance.save_theme', { name: 'Own', theme: { surfaces: { ground: '#101418' } } });
  const ownId = (await ok('appearance.get_theme', {})).output.saved.id;
  const deleted = await ok('appearance.delete_theme', { id: ' own ' });
  assert.equal(deleted.output.id, ownId);
  assert.equal(await summaryOf(deleted.callId), 'deleted Own');
  assert.equal(deleted.output.theme.saved, null);
  const stored = (await ok('settings.get', { keys: ['appearance.theme'] })).output.settings['appearance.theme'].value;
  assert.equal(stored.saved, undefined, JSON.stringify(stored));
  assert.equal(stored.surfaces.ground, '#101418');
  assert.ok(!(await ok('appearance.get_theme', {})).output.savedThemes.some((t) => t.id === ownId));
  const renamed = await ok('appearance.rename_theme', { id: 'alpha', name: 'Alpha Two' });
  assert.equal(await summaryOf(renamed.callId), 'renamed Alpha Two');
  assert.match(await refused('appearance.rename_theme', { id: 'nord', name: 'N' }), /^no saved theme /);

  // The chart stores' documents as settings.set checks them.
  const layer = { kind: 'ema' };
  const template = (t) => ({ templates: [{ id: 'scalp', name: 'Scalp', layers: [layer], ...t }] });
  await ok('settings.set', { key: 'chart.templates', value: template({ layers: Array(32).fill(layer) }) });
  assert.match(await refused('settings.set', { key: 'chart.templates', value: template({ layers: Array(33).fill(layer) }) }), /^chart\.templates: /);
  assert.match(await refused('settings.set', { key: 'chart.templates', value: template({ layers: [{ kind: 'levels' }] }) }), /^chart\.templates: /);
  assert.match(await refused('settings.set', { key: 'chart.templates', value: template({ name: 'n'.repeat(49) }) }), /^chart\.templates: /);
  const preset = (i) => ({ id: `p${i}`, name: `P${i}`, indicator: 'ema', params: {} });
  await ok('settings.set', { key: 'chart.indicatorPresets', value: { presets: Array.from({ length: 200 }, (_, i) => preset(i)) } });
  assert.match(await refused('settings.set', { key: 'chart.indicatorPresets', value: { presets: Array.from({ length: 201 }, (_, i) => preset(i)) } }), /^chart\.indicatorPresets: /);
  // The default document of chart.templates is the complete Standard template.
  const defaults = (await ok('settings.get', { keys: ['chart.templates'] })).output.settings['chart.templates'].default;
  assert.deepEqual(defaults.templates.map((t) => [t.id, t.name, t.layers.map((l) => l.kind)]), [['standard', 'Standard', ['volume', 'vwap']]]);
  assert.ok(defaults.templates[0].layers[1].params.inputs, JSON.stringify(defaults));
  assert.equal(defaults.defaultId, undefined);

  console.log('appearance e2e ok');
} finally {
  serve.child.kill('SIGTERM');
  rmSync(dataDir, { recursive: true, force: true });
}
