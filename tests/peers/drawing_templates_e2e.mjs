// Drawing templates on a running `corvane-runtime serve` with the fake R|Protocol server, as
// the window calls them over its WebSocket: saving from a kind and from a drawing (with what
// new drawings take), the replace, id and limit rules, applying a template or the built-in
// look to a drawing, setting and clearing a kind's new-drawings look, renames (also two at
// once) and deletes; and the drawing tools' one-line summaries.
// Usage: node drawing_templates_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite, startFakeRithmic, startServe, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-drawing-templates-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-drawing-templates-e2e-config-'));
const children = [];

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
  const window = await openSession(ready, 'drawing-templates-e2e');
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
  assert.ok((await window.call('subscribe', { topic: 'layout' })).result);
  assert.ok((await window.call('subscribe', { topic: 'settings' })).result);
  await ok('connections.add_rithmic', { system: 'Rithmic Test', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1' });
  await eventually(async () => {
    await invoke('settings.get', { keys: ['ui.area'] });
    return window.events.filter((e) => e.topic === 'layout' && e.data.reason !== 'snapshot').length >= 2;
  }, 'the default charts placed');
  const settingsEvents = (key) => window.events.filter((e) => e.topic === 'settings' && e.data.type === 'changed' && e.data.key === key);
  // Lets the session take in the events published so far.
  const settle = () => invoke('settings.get', { keys: ['ui.area'] });

  // ---- Saving from a kind ----
  const level = { name: 'Session level', kind: 'horizontal_line', style: { color: 'teal', width: 2 } };
  const first = await ok('chart.save_drawing_template', level);
  assert.equal(first.output.template.id, 'session-level');
  assert.equal(first.output.replaced, false);
  const second = await ok('chart.save_drawing_template', level);
  assert.equal(second.output.template.id, 'session-level');
  assert.equal(second.output.replaced, true);
  assert.equal((await ok('chart.list_drawing_templates', {})).output.templates.length, 1);
  const trend = await ok('chart.save_drawing_template', { ...level, kind: 'trend_line' });
  assert.equal(trend.output.template.id, 'session-level-2');
  const capitals = await ok('chart.save_drawing_template', { ...level, name: 'SESSION LEVEL', style: { color: 'up' } });
  assert.equal(capitals.output.replaced, true);
  assert.equal(capitals.output.template.id, 'session-level');
  const listed = (await ok('chart.list_drawing_templates', {})).output.templates;
  assert.deepEqual(listed.map((t) => [t.id, t.name]), [['session-level', 'SESSION LEVEL'], ['session-level-2', 'Session level']]);
  await refused('chart.save_drawing_template', { name: 'X', drawingId: 'dr_x', kind: 'ray' }, 'invalid_input',
    'give either drawingId (its look is saved) or kind with style, label and levels');
  await refused('chart.save_drawing_template', { name: 'X' }, 'invalid_input', 'give drawingId, or the kind the template styles');
  await refused('chart.save_drawing_template', { name: 'X', kind: 'trend_line', levels: [0.5] }, 'invalid_input', 'trend_line takes no levels');
  await ok('chart.rename_drawing_template', { template: 'session-level', name: 'Session level' });

  // ---- Saving from a drawing, for new drawings too ----
  await ok('settings.set', { key: 'chart.drawingTools', value: { magnet: true, toolbarFolded: true } });
  const box = await ok('chart.add_drawing', {
    kind: 'rectangle', points: [{ t: 1, price: 1 }, { t: 2, price: 2 }],
    style: { color: 'brass', width: 3, line: 'dash' }, label: { text: 'Opening box', size: 14, bold: true },
  });
  const boxId = box.output.drawing.id;
  assert.equal(await summaryOf(box.callId), `rectangle ${boxId} on ${box.output.drawing.instrument} · ${box.output.tileId}`);
  await settle();
  const toolsBefore = settingsEvents('chart.drawingTools').length;
  const templatesBefore = settingsEvents('chart.drawingTemplates').length;
  const fromBox = await ok('chart.save_drawing_template', { name: 'Box', drawingId: boxId, newDrawings: true });
  assert.equal(fromBox.output.newDrawings, true);
  assert.equal(fromBox.output.template.label.text, '');
  await settle();
  assert.equal(settingsEvents('chart.drawingTemplates').length, templatesBefore + 1);
  const toolEvents = settingsEvents('chart.drawingTools');
  assert.equal(toolEvents.length, toolsBefore + 1);
  const tools = toolEvents.at(-1).data.value;
  assert.equal(tools.magnet, true);
  assert.equal(tools.toolbarFolded, true);
  assert.deepEqual(tools.styles.rectangle.color, 'brass');
  assert.equal(tools.styles.rectangle.width, 3);
  assert.equal(tools.styles.rectangle.label.size, 14);
  assert.equal(tools.styles.rectangle.label.text, undefined, 'a look keeps no words');
  await refused('chart.save_drawing_template', { name: 'Gone', drawingId: 'dr_nope' }, 'not_found', `no drawing dr_nope on ${box.output.tileId}`);

  // ---- Applying ----
  const builtIn = await ok('chart.apply_drawing_template', { drawingId: boxId, template: ' Built-In ' });
  const d = builtIn.output.drawing;
  assert.deepEqual([d.style.color, d.style.width, d.style.line, d.style.extend], ['mist', 1, 'solid', 'none']);
  assert.equal(d.label.text, 'Opening box', 'its words stay');
  assert.deepEqual([d.label.size, d.label.bold, d.label.align], [12, false, 'left']);
  await settle();
  const applied = window.events.filter((e) => e.topic === 'layout' && e.data.reason !== 'snapshot').at(-1).data;
  assert.equal(applied.reason, 'chart.update_drawing');
  assert.equal(applied.revision, builtIn.output.revision);
  await ok('chart.save_drawing_template', { name: 'built-in', kind: 'rectangle', style: { color: 'teal' } });
  assert.equal((await ok('chart.apply_drawing_template', { drawingId: boxId, template: 'built-in' })).output.drawing.style.color, 'teal');
  await refused('chart.apply_drawing_template', { drawingId: boxId, template: 'session-level-2' }, 'not_found',
    'no drawing template session-level-2 for rectangle; chart.list_drawing_templates lists them');
  const update = await ok('chart.update_drawing', { drawingId: boxId, style: { width: 2 } });
  assert.equal(await summaryOf(update.callId), `rectangle ${boxId} on ${update.output.drawing.instrument} · ${update.output.tileId}`);
  const removed = await ok('chart.remove_drawing', { drawingId: boxId });
  assert.equal(await summaryOf(removed.callId), 'removed 1');

  // ---- Renames, defaults and deletes ----
  await ok('chart.save_drawing_template', { name: 'Session level', kind: 'ray' });
  await refused('chart.rename_drawing_template', { template: 'Session level', name: 'Y' }, 'not_found',
    '3 templates are named Session level (horizontal_line, trend_line, ray): give its kind or its id');
  await ok('chart.save_drawing_template', { name: 'Pivot', kind: 'horizontal_line' });
  await refused('chart.rename_drawing_template', { template: 'pivot', kind: 'horizontal_line', name: ' session LEVEL ' }, 'conflict',
    'another horizontal_line template is named session LEVEL');
  const cleared = await ok('chart.set_default_drawing_template', { kind: 'rectangle' });
  assert.deepEqual(cleared.output, { kind: 'rectangle', template: null });
  const set = await ok('chart.set_default_drawing_template', { template: 'pivot' });
  assert.equal(set.output.kind, 'horizontal_line');
  await ok('chart.delete_drawing_template', { template: 'pivot' });
  const kept = (await ok('settings.get', { keys: ['chart.drawingTools'] })).output.settings['chart.drawingTools'].value;
  assert.ok(kept.styles.horizontal_line, 'deleting leaves styles alone');
  assert.equal(kept.styles.rectangle, undefined);
  // Two renames at once from two windows both land.
  const other = await openSession(ready, 'drawing-templates-e2e-2');
  const [a, b] = await Promise.all([
    window.call('tools.invoke', { name: 'chart.rename_drawing_template', input: { template: 'session-level', name: 'Level A' } }),
    other.call('tools.invoke', { name: 'chart.rename_drawing_template', input: { template: 'session-level-2', name: 'Level B' } }),
  ]);
  assert.ok(a.result.ok && b.result.ok, JSON.stringify([a, b]));
  other.close();
  const names = (await ok('chart.list_drawing_templates', {})).output.templates.map((t) => t.name);
  assert.ok(names.includes('Level A') && names.includes('Level B'), JSON.stringify(names));

  // ---- The limit: with 200 only a new name is refused ----
  const doc = (await ok('settings.get', { keys: ['chart.drawingTemplates'] })).output.settings['chart.drawingTemplates'].value;
  const style = { color: 'mist', width: 1, line: 'solid' };
  for (let i = doc.templates.length; i < 200; i++) doc.templates.push({ id: `t${i}`, name: `T${i}`, kind: 'ray', style });
  await ok('settings.set', { key: 'chart.drawingTemplates', value: doc });
  await refused('chart.save_drawing_template', { name: 'New one', kind: 'ray' }, 'invalid_input', 'at most 200 drawing templates: delete one first');
  assert.equal((await ok('chart.save_drawing_template', { name: 't5', kind: 'ray' })).output.replaced, true);

  console.log('drawing templates e2e ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
