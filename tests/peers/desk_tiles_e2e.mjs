// The desk's tile tools over the window's WebSocket of a running `serve` on the fake
// R|Protocol server: the tile list of a workspace no desk saved and of a saved dock,
// opening tiles (the chart limit, a DOM resolved and linked, kind refusals), tile
// settings as one table, moving, maximizing and arranging, each call's summary as the
// audit writer stored it.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite, startFakeRithmic, startServe, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-desk-tiles-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-desk-tiles-e2e-config-'));
const db = join(dataDir, 'corvane.db');
const children = [];

const refused = (answer, code, message) => {
  assert.equal(answer.ok, false, JSON.stringify(answer));
  assert.deepEqual(answer.error, { code, message, details: null, retryable: false });
};

// A saved dock: the grid's two panes, a collapsed left edge, the right edge, a floating
// pane, a loose panel and a pop-out window of a tile that has no panel.
const savedDock = {
  grid: { root: { type: 'branch', data: [
    { type: 'leaf', data: { id: 'g1', views: ['chart-1', 'chart-2'], activeView: 'chart-1' } },
  ] } },
  edgeGroups: {
    left: { collapsed: true, group: { id: 'e1', views: ['journal-1'], activeView: 'journal-1' } },
    right: { group: { id: 'e2', views: ['trade-1', 'dom-1'], activeView: 'dom-1' } },
  },
  floatingGroups: [{ data: { id: 'f1', views: ['tape-1'], activeView: 'tape-1' } }],
  panels: {
    'chart-1': { contentComponent: 'chart', title: 'NQ', params: { tileId: 'chart-1', ticket: { qty: 1 } } },
    'chart-2': { contentComponent: 'chart', title: 'ES', params: { tileId: 'chart-2' } },
    'journal-1': { contentComponent: 'journal', title: 'Journal' },
    'trade-1': { contentComponent: 'trade', title: 'Trade' },
    'dom-1': { contentComponent: 'dom', title: 'DOM', params: { rowTicks: 1 } },
    'tape-1': { contentComponent: 'tape', title: 'Time & sales' },
    'pos-1': { contentComponent: 'positions', title: 'Positions' },
  },
  corvane: { popouts: [{ panelId: 'win-1', kind: 'chart', params: { tileId: 'chart-9' } }] },
};

try {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  const { port } = await fake.ready;
  const serve = startServe(runtimeBin, ['--data-dir', dataDir], { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file' });
  children.push(serve.child);
  const ready = await serve.ready;
  const window = await openSession(ready, 'desk-tiles-e2e');
  const invoke = async (name, input) => (await window.call('tools.invoke', { name, input })).result;
  const added = await invoke('connections.add_rithmic', {
    system: 'Rithmic Test', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  });
  assert.equal(added.ok, true, JSON.stringify(added));
  const state = await eventually(async () => {
    const r = await invoke('chart.get_state', { tileId: 'chart-2' });
    return r.ok && r.output;
  }, 'the default charts placed');
  const summary = (call) =>
    eventually(async () => sqlite(db, `SELECT summary FROM tool_calls WHERE call_id = '${call.callId}'`), `the summary of ${call.callId}`);
  const ok = (answer) => {
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer;
  };

  // ---- a workspace no desk has saved lists its charts alone ----
  const charts = ok(await invoke('workspace.list_tiles', {}));
  assert.deepEqual(charts.output.tiles.map((t) => [t.tileId, t.kind, t.place, t.visible, t.group, t.params]), [
    ['chart-1', 'chart', 'centre', true, undefined, { tileId: 'chart-1' }],
    ['chart-2', 'chart', 'centre', true, undefined, { tileId: 'chart-2' }],
  ]);
  assert.deepEqual(charts.output.collapsed, []);
  assert.equal(await summary(charts), '2 tiles · default');

  // ---- a saved dock ----
  ok(await invoke('layout.save', { dock: savedDock }));
  const listed = ok(await invoke('workspace.list_tiles', { layoutId: 'default' }));
  assert.deepEqual(listed.output.tiles.map((t) => [t.tileId, t.place, t.visible]), [
    ['chart-1', 'centre', true], ['chart-2', 'centre', false], ['journal-1', 'left', false],
    ['trade-1', 'right', false], ['dom-1', 'right', true], ['tape-1', 'floating', true],
    ['pos-1', 'centre', false], ['win-1', 'popout', true],
  ]);
  assert.deepEqual(listed.output.tiles[0].params, { tileId: 'chart-1' }); // the ticket stays out
  assert.equal(listed.output.tiles[7].group, undefined);
  assert.deepEqual(listed.output.collapsed, ['left']);
  assert.equal(await summary(listed), '8 tiles · default');

  // ---- opening tiles ----
  refused(await invoke('workspace.open_tile', { kind: 'trade', instrument: 'NQ' }), 'invalid_input',
    'Trade takes no instrument: it shows what the desk shows');
  refused(await invoke('workspace.open_tile', { kind: 'tape', placement: 'tab' }), 'invalid_input',
    'time & sales takes no placement or beside: only a chart opens as a tab or a split');
  const before = (await invoke('chart.get_state', {})).output.revision;
  const dom = ok(await invoke('workspace.open_tile', { kind: 'dom', instrument: 'NQ', link: ' 3 ' }));
  const nq = (await invoke('chart.get_state', { tileId: 'chart-1' })).output.chart.instrument;
  assert.deepEqual(dom.output.request, { id: `open-${before + 1}`, kind: 'dom', params: { instrument: nq, link: '3' } });
  assert.equal(await summary(dom), `DOM on ${nq} · default`);
  const open = JSON.parse(sqlite(db, "SELECT json_extract(body, '$.dock.corvane.open') FROM layouts WHERE layout_id = 'default'"));
  assert.deepEqual(open, [dom.output.request]);

  // A workspace of 20 charts with 4 chart requests waiting is full.
  const chart = (n) => ({ ...state.chart, tileId: `chart-${n}`, drawings: [], drawingsFrom: [] });
  const many = Object.fromEntries(Array.from({ length: 20 }, (_, i) => [`chart-${i + 1}`, chart(i + 1)]));
  const waiting = Array.from({ length: 4 }, (_, i) => ({ id: `open-${i + 1}`, kind: 'chart', params: { instrument: null, link: null } }));
  ok(await invoke('layout.save', { layoutId: 'big', name: 'Big', charts: many, dock: { corvane: { open: waiting } } }));
  refused(await invoke('workspace.open_tile', { kind: 'chart', layoutId: 'big' }), 'invalid_input',
    "the workspace holds 24 charts, the most it can: close one (workspace.close_tile) or change a chart's symbol (chart.set_symbol)");

  // ---- tile settings, as one table ----
  const settings = [
    ['dom-1', { rowTicks: 3 }, 'rowTicks must be 1, 2, 4, 5 or 10, not 3'],
    ['dom-1', { rowTicks: 2.5 }, 'rowTicks must be 1, 2, 4, 5 or 10, not 2.5'],
    ['dom-1', { rowTicks: '2' }, 'rowTicks must be 1, 2, 4, 5 or 10, not "2"'],
    ['dom-1', { pullStack: 0 }, { pullStack: 0 }],
    ['tape-1', { minSize: 0 }, 'minSize must be a size above 0, not 0'],
    ['tape-1', { highlight: 'Auto' }, 'highlight must be a size above 0, not "Auto"'],
    ['dom-1', { link: 2 }, 'link must be 1, 2, 3, 4 or null, not 2'],
    ['dom-1', { link: ' 3 ' }, { link: '3' }],
    ['tape-1', { side: 'BUY' }, 'side must be one of all, buy, sell, not "BUY"'],
    ['tape-1', { speed: 1 }, 'a tape tile has no setting speed (it has minSize, highlight, side, aggregate, millis, link, instrument)'],
    ['dom-1', { rowTicks: 3, link: 5, autoCentre: 'y' }, 'autoCentre must be true or false, not "y"'],
    ['dom-1', { instrument: ' NQ ' }, { instrument: nq }],
    ['chart-1', {}, 'settings must be an object with the fields to change'],
  ];
  for (const [tileId, given, expected] of settings) {
    const r = await invoke('workspace.set_tile_settings', { tileId, settings: given });
    if (typeof expected === 'string') refused(r, 'invalid_input', expected);
    else assert.deepEqual(ok(r).output.request.settings, expected, JSON.stringify(given));
  }

  // ---- moving, maximizing, arranging ----
  refused(await invoke('workspace.move_tile', { to: 'popout', layoutId: 'nowhere' }), 'invalid_input',
    "a tile goes to its own window only from the user's own tab menu (Pop out)");
  refused(await invoke('workspace.maximize_tile', { tileId: 'win-1' }), 'invalid_input',
    'win-1 is in its own window: only a tile on the desk maximizes');
  const restore = ok(await invoke('workspace.maximize_tile', { kind: 'trade', restore: true }));
  assert.equal(await summary(restore), 'restore Trade · default');
  const moved = ok(await invoke('workspace.move_tile', { tileId: 'dom-1', to: 'left' }));
  assert.equal(await summary(moved), 'move dom-1 to left · default');
  const one = ok(await invoke('workspace.apply_preset', { preset: '1' }));
  assert.equal(one.output.request.preset, '1');
  assert.equal(one.output.request.id, `op-${one.output.revision}`);
  const number = await invoke('workspace.apply_preset', { preset: 1 });
  assert.equal(number.ok, false);
  assert.equal(number.error.code, 'invalid_input');
  const twoH = ok(await invoke('workspace.apply_preset', { preset: '2h' }));
  assert.equal(await summary(twoH), 'preset 2h · default');
  // Queued requests do not change the list until the desk saves its dock.
  const again = ok(await invoke('workspace.list_tiles', {}));
  assert.deepEqual(again.output.tiles, listed.output.tiles);

  // ---- workspaces as documents ----
  ok(await invoke('workspace.save', {}));
  const fiveMinutes = { ...state.chart, timeframe: '5m' };
  ok(await invoke('layout.save', { charts: { ...Object.fromEntries([['chart-1', (await invoke('chart.get_state', {})).output.chart]]), 'chart-2': fiveMinutes } }));
  let got = ok(await invoke('layout.get', {}));
  assert.equal(got.output.unsaved, true);
  assert.equal(got.output.charts['chart-2'].timeframe, '5m');
  const layoutEvents = () => window.events.filter((e) => e.topic === 'layout');
  assert.ok((await window.call('subscribe', { topic: 'layout' })).result);
  const seen = layoutEvents().length;
  const reverted = ok(await invoke('workspace.revert', {}));
  assert.equal(await summary(reverted), 'default back to saved');
  got = ok(await invoke('layout.get', {}));
  assert.ok(!got.output.unsaved); // written only when true
  assert.equal(got.output.charts['chart-2'].timeframe, state.chart.timeframe);
  assert.equal(got.output.revision, reverted.output.revision);
  assert.equal(await summary(got), `${got.output.name} · rev ${got.output.revision} · 2 charts`);
  const revertEvents = await eventually(async () => {
    await invoke('settings.get', {});
    const after = layoutEvents().slice(seen).filter((e) => e.data.reason === 'workspace.revert');
    return after.length > 0 && after;
  }, 'the revert event');
  assert.equal(revertEvents.length, 1);
  refused(await invoke('layout.delete', { layoutId: 'default' }), 'invalid_input',
    'layout default is the default; make another layout the default first');
  refused(await invoke('layout.delete', { layoutId: 'nowhere' }), 'not_found', 'layout nowhere not found');
  const deleted = ok(await invoke('layout.delete', { layoutId: 'big' }));
  assert.equal(await summary(deleted), 'big deleted');
  assert.equal(sqlite(db, "SELECT count(*) FROM layouts WHERE layout_id = 'big'"), '0');
  ok(await invoke('layout.save', { layoutId: 'L', name: 'Evening' }));
  const shown = ok(await invoke('ui.show_workspace', { layoutId: ' L ' }));
  assert.deepEqual(shown.output, { layoutId: 'L', previous: null });
  assert.equal(await summary(shown), 'L');
  // ---- chart link groups: chart-2 (ES) joins chart-1's group and takes its symbol ----
  const es = state.chart.instrument;
  refused(await invoke('chart.set_link', { link: '5' }), 'invalid_input', 'link must be 1, 2, 3, 4 or null, not "5"');
  ok(await invoke('chart.set_link', { tileId: 'chart-1', link: '3' }));
  const joined = ok(await invoke('chart.set_link', { tileId: 'chart-2', link: ' 3 ' }));
  assert.equal(joined.output.chart.linkGroup, '3');
  assert.equal(joined.output.chart.instrument, nq);
  assert.notEqual(es, nq);
  assert.equal(await summary(joined), `chart-2 on link 3 · ${nq}`);
  const unlinked = ok(await invoke('chart.set_link', { tileId: 'chart-2', link: null }));
  assert.equal(await summary(unlinked), 'chart-2 unlinked');
  refused(await invoke('ui.show_workspace', { layoutId: 'l' }), 'not_found', 'no workspace l (layout.list lists them)');
  assert.equal(ok(await invoke('ui.show_workspace', { layoutId: 'default' })).output.previous, 'L');
  // ---- duplicating a workspace ----
  const copy = ok(await invoke('workspace.duplicate', { layoutId: 'L', show: false }));
  const copy2 = ok(await invoke('workspace.duplicate', { layoutId: 'L', show: false }));
  assert.deepEqual([copy.output.name, copy.output.shown, copy2.output.name], ['Evening copy', false, 'Evening copy 2']);
  assert.match(copy.output.layoutId, /^ws-[0-9a-z]+$/);
  assert.notEqual(copy2.output.layoutId, copy.output.layoutId);
  assert.equal(await summary(copy), `Evening copy · ${copy.output.layoutId}`);
  refused(await invoke('workspace.duplicate', { name: '   ' }), 'invalid_input', 'a workspace needs a name');
  const named = ok(await invoke('workspace.duplicate', { layoutId: 'L', name: 'x'.repeat(80) }));
  assert.deepEqual([named.output.name, named.output.shown], ['x'.repeat(60), true]);
  assert.equal(ok(await invoke('ui.show_workspace', { layoutId: 'default' })).output.previous, named.output.layoutId);
  // ---- switching areas ----
  const area = ok(await invoke('ui.show_area', { area: 'markets', item: ' NQ ' }));
  assert.deepEqual(area.output, { area: 'markets', previous: 'desk' });
  refused(await invoke('ui.show_area', { area: 'journal', journal: { date: '2025-1-5' } }), 'invalid_input',
    'date is a day, YYYY-MM-DD, not 2025-1-5');
  const profile = await invoke('ui.show_area', { area: 'profile' });
  assert.deepEqual([profile.ok, profile.error.code, profile.error.retryable], [false, 'unavailable', true]);
  const list = ok(await invoke('layout.list', {}));
  assert.ok(list.output.layouts.some((l) => l.id === copy2.output.layoutId && l.name === 'Evening copy 2'));
  assert.equal(await summary(list), `${list.output.layouts.length} layouts`);
  window.close();
  console.log('desk tiles e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
