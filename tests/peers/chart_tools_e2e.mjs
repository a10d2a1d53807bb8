// The drawing, annotation, viewport and drawing-history tools on a real `corvane-runtime
// serve` with the fake R|Protocol server: the window calls over its WebSocket, an outside
// client over MCP. Drawings and their limit, owners and ids; drawing sources and
// chart.get_state; a pulled drawing changed on its home chart and the lock rule; removal
// rights; annotations; desk requests numbered by revision and kept across a restart;
// chart.set_viewport's refusals, its queued settings and its wait for the window's report.
// Usage: node chart_tools_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite, startFakeRithmic, startServe, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-chart-tools-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-chart-tools-e2e-config-'));
const db = join(dataDir, 'corvane.db');
const children = [];

function serveOnce() {
  const serve = startServe(runtimeBin, ['--data-dir', dataDir], { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file' });
  children.push(serve.child);
  return serve;
}

async function stop(serve) {
  serve.child.kill('SIGTERM');
  await new Promise((resolve) => serve.child.once('exit', resolve));
}

// An outside MCP client whose changes the user approves in the window (`approvals`
// subscribed): calls answer {ok, output} or {ok: false, code, message}.
async function outsideClient(ready, window, invoke) {
  const added = await invoke('mcp.add_client', { kind: 'other', name: 'chart tools e2e' });
  assert.equal(added.ok, true, JSON.stringify(added));
  assert.ok((await window.call('subscribe', { topic: 'approvals' })).result);
  let id = 0;
  return async (name, args) => {
    const res = await fetch(`http://127.0.0.1:${ready.port}/mcp`, {
      method: 'POST',
      headers: {
        'content-type': 'application/json',
        accept: 'application/json, text/event-stream',
        authorization: `Bearer ${added.output.token}`,
      },
      body: JSON.stringify({ jsonrpc: '2.0', id: ++id, method: 'tools/call', params: { name: name.replace('.', '_'), arguments: args } }),
    });
    assert.equal(res.status, 200);
    const { result, error } = await res.json();
    if (!result) return { ok: false, code: 'rpc', message: error.message };
    const text = result.content[0].text;
    const pending = text.match(/\(approval ([^)]+)\)/);
    if (!pending) {
      if (!result.isError) return { ok: true, output: result.structuredContent };
      const [code, ...rest] = text.split(': ');
      return { ok: false, code, message: rest.join(': ') };
    }
    const approval = await eventually(async () => {
      await invoke('settings.get', {}); // lets the session take in the events meanwhile
      return window.events.map((e) => e.data?.approval).find((a) => a?.id === pending[1]);
    }, `approval ${pending[1]}`);
    assert.deepEqual(approval.origin, { kind: 'external', clientId: added.output.client.id });
    const resolved = await window.call('approvals.resolve', { approvalId: approval.id, decision: 'approve', previewHash: approval.previewHash });
    const answer = resolved.result;
    assert.ok(answer, JSON.stringify(resolved));
    const call = answer.result;
    assert.ok(call, JSON.stringify(answer));
    if (call.ok) return { ok: true, output: call.output };
    return { ok: false, code: call.error.code, message: call.error.message };
  };
}

const refused = (answer, code, message) => {
  assert.equal(answer.ok, false, JSON.stringify(answer));
  assert.deepEqual(answer.error, { code, message, details: null, retryable: false });
};

try {
  const fake = startFakeRithmic(fakeBin, 0);
  children.push(fake.child);
  const { port } = await fake.ready;

  let serve = serveOnce();
  let ready = await serve.ready;
  const window = await openSession(ready, 'chart-tools-e2e');
  assert.ok((await window.call('subscribe', { topic: 'layout' })).result);
  const invoke = async (name, input) => (await window.call('tools.invoke', { name, input })).result;
  const added = await invoke('connections.add_rithmic', {
    system: 'Rithmic Test',
    gateway: `ws://127.0.0.1:${port}`,
    user: 'trader',
    password: 'fake-password-1',
  });
  assert.equal(added.ok, true, JSON.stringify(added));
  const layoutEvents = () => window.events.filter((e) => e.topic === 'layout' && e.data.reason !== 'snapshot').map((e) => e.data);
  await eventually(async () => {
    await invoke('settings.get', {});
    return layoutEvents().length >= 2;
  }, 'the default charts placed');
  const state = async (input = {}) => {
    const r = await invoke('chart.get_state', input);
    assert.equal(r.ok, true, JSON.stringify(r));
    return r.output;
  };
  const revision = async () => (await state()).revision;
  const outside = await outsideClient(ready, window, invoke);

  // ---- chart-3, a second NQ chart beside chart-1 (NQ) and chart-2 (ES) ----
  const start = await state();
  const nq = start.chart.instrument;
  const es = (await state({ tileId: 'chart-2' })).chart.instrument;
  assert.notEqual(nq, es);
  const hline = (tileId, price, extra = {}) => ({ tileId, kind: 'horizontal_line', points: [{ price }], ...extra });

  // ---- chart.add_drawing ----
  const before = await revision();
  refused(await invoke('chart.add_drawing', { kind: 'horizontal_line', points: [{ price: 1 }, { price: 2 }] }),
    'invalid_input', 'horizontal_line takes 1 anchor(s), got 2');
  assert.equal(await revision(), before);
  const mine = await invoke('chart.add_drawing', hline(undefined, 21000));
  assert.equal(mine.ok, true, JSON.stringify(mine));
  assert.equal(mine.output.tileId, 'chart-1');
  assert.equal(mine.output.drawing.namespace, 'user');
  assert.equal(mine.output.revision, before + 1);
  const theirs = await outside('chart.add_drawing', hline('chart-1', 21010));
  assert.equal(theirs.ok, true, JSON.stringify(theirs));
  assert.equal(theirs.output.drawing.namespace, 'agent');
  assert.equal(theirs.output.drawing.sessionId ?? null, null);
  assert.ok(mine.output.drawing.id < theirs.output.drawing.id, 'ids sort in placing order');

  // 999 on the chart take one more; the next is refused with the revision unchanged. One
  // of them is on ES, which chart-1 does not show: the limit counts it all the same.
  const esDrawing = { ...mine.output.drawing, id: 'dr_' + 'e'.repeat(32), instrument: es };
  const many = [esDrawing];
  for (let i = 1; i < 999; i++) many.push({ ...mine.output.drawing, id: 'dr_' + i.toString(16).padStart(32, '0') });
  const chart1 = (await state()).chart;
  const chart2 = (await state({ tileId: 'chart-2' })).chart;
  let saved = await invoke('layout.save', {
    charts: { 'chart-1': { ...chart1, drawings: many }, 'chart-2': chart2, 'chart-3': { ...chart1, tileId: 'chart-3', drawings: [] } },
  });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  assert.equal((await invoke('chart.add_drawing', hline('chart-1', 1))).ok, true);
  const full = await revision();
  refused(await invoke('chart.add_drawing', hline('chart-1', 2)), 'invalid_input', 'a chart keeps at most 1000 drawings');
  assert.equal(await revision(), full);
  saved = await invoke('layout.save', { charts: { 'chart-1': { ...chart1, drawings: [esDrawing] }, 'chart-2': chart2, 'chart-3': { ...chart1, tileId: 'chart-3', drawings: [] } } });
  assert.equal(saved.ok, true, JSON.stringify(saved));

  // ---- drawing sources and chart.get_state ----
  const sources = await invoke('chart.set_drawing_sources', { from: ['chart-2', 'chart-2', 'chart-3'] });
  assert.equal(sources.ok, true, JSON.stringify(sources));
  assert.deepEqual(sources.output.chart.drawingsFrom, ['chart-2', 'chart-3']);
  refused(await invoke('chart.set_drawing_sources', { from: ['chart-9'] }), 'not_found', 'no chart tile chart-9');
  refused(await invoke('chart.set_drawing_sources', { tileId: 'chart-1', from: ['chart-1'] }), 'invalid_input',
    'chart-1 always shows its own drawings: list only other charts');
  const onEs = await invoke('chart.add_drawing', hline('chart-2', 6000));
  const onNq = await invoke('chart.add_drawing', hline('chart-3', 21020));
  assert.equal(onEs.ok && onNq.ok, true);
  const shown = await state();
  assert.deepEqual(shown.chart.drawings.map((d) => d.id), [esDrawing.id], 'own drawings of every instrument');
  assert.deepEqual(shown.pulled.map((p) => [p.tileId, p.drawing.id]), [['chart-3', onNq.output.drawing.id]]);

  // ---- chart.update_drawing: a pulled drawing changes on its home chart; the lock ----
  const recoloured = await invoke('chart.update_drawing', { drawingId: onNq.output.drawing.id, style: { color: 'up' } });
  assert.equal(recoloured.ok, true, JSON.stringify(recoloured));
  assert.equal(recoloured.output.tileId, 'chart-3');
  assert.equal((await state({ tileId: 'chart-3' })).chart.drawings[0].style.color, 'up');
  const locked = await invoke('chart.add_drawing', {
    kind: 'trend_line', locked: true, points: [{ t: 1, price: 1 }, { t: 2, price: 2 }],
  });
  const lockedId = locked.output.drawing.id;
  const moved = [{ t: 3, price: 3 }, { t: 4, price: 4 }];
  refused(await invoke('chart.update_drawing', { drawingId: lockedId, points: moved }), 'invalid_input',
    `drawing ${lockedId} is locked: unlock it to move it (locked: false)`);
  const unlocked = await invoke('chart.update_drawing', { drawingId: lockedId, points: moved, locked: false });
  assert.equal(unlocked.ok, true, JSON.stringify(unlocked));
  assert.equal(unlocked.output.drawing.locked, false);
  const noText = await revision();
  refused(await invoke('chart.update_drawing', { drawingId: lockedId, text: 'a note' }), 'invalid_input',
    'trend_line takes no text: its words go on the line as label.text');
  assert.equal(await revision(), noText);

  // ---- chart.remove_drawing ----
  refused(await invoke('chart.remove_drawing', {}), 'invalid_input', 'give either drawingId or all: true');
  refused(await invoke('chart.remove_drawing', { drawingId: lockedId, includeUser: true }), 'invalid_input',
    'includeUser goes with all: true');
  assert.equal((await invoke('chart.remove_drawing', { drawingId: lockedId })).ok, true);
  for (const price of [1, 2]) assert.equal((await invoke('chart.add_drawing', hline('chart-1', price))).ok, true);
  assert.equal((await outside('chart.add_drawing', hline('chart-1', 3))).ok, true);
  let removed = await outside('chart.remove_drawing', { all: true });
  assert.equal(removed.output.removed, 1, JSON.stringify(removed));
  assert.equal((await outside('chart.add_drawing', hline('chart-1', 4))).ok, true);
  removed = await outside('chart.remove_drawing', { all: true, includeUser: true });
  assert.equal(removed.output.removed, 3, JSON.stringify(removed));
  assert.deepEqual((await state()).chart.drawings.map((d) => d.id), [esDrawing.id], 'other instruments stay');

  // ---- annotations ----
  refused(await invoke('chart.annotate', { kind: 'box', points: [{ t: 1, price: 1 }] }), 'invalid_input',
    'box annotations take 2 point(s), got 1');
  const marked = await invoke('chart.annotate', { kind: 'hline', points: [{ price: 21000 }] });
  assert.equal(marked.ok, true, JSON.stringify(marked));
  const [annotation] = marked.output.chart.annotations;
  assert.match(annotation.id, /^ann_[0-9a-f]{32}$/);
  assert.equal(annotation.namespace, 'user');
  const denied = await outside('chart.clear_annotations', { namespace: 'user' });
  assert.deepEqual(denied, { ok: false, code: 'permission_denied', message: 'agents can only clear agent annotations' });
  const empty = await revision();
  const cleared = await outside('chart.clear_annotations', {});
  assert.deepEqual(cleared.output, { removed: 0, revision: empty + 1 });

  // ---- desk requests: chart.undo_drawing ----
  const at = await revision();
  const first = await invoke('chart.undo_drawing', {});
  const second = await invoke('chart.undo_drawing', {});
  assert.equal(first.ok && second.ok, true, JSON.stringify([first, second]));
  assert.deepEqual(first.output, {
    layoutId: 'default',
    revision: at + 1,
    request: { id: `op-${at + 1}`, op: 'drawings', tileId: 'chart-1', kind: 'chart', preset: null, settings: { action: 'undo' }, place: null },
  });
  assert.equal(second.output.request.id, `op-${at + 2}`);
  const eventAt = (r) => eventually(async () => layoutEvents().find((e) => e.revision === r), `the event of revision ${r}`);
  const lastChange = await eventAt(at);
  for (const r of [at + 1, at + 2]) {
    const e = await eventAt(r);
    assert.equal(e.reason, 'chart.undo_drawing');
    assert.equal(e.tileId, null);
    assert.equal(e.layout.unsaved ?? false, lastChange.layout.unsaved ?? false, 'a request leaves unsaved as it was');
  }

  // ---- chart.set_viewport ----
  for (const [input, message] of [
    [{ lastBars: 0 }, 'lastBars must be 1–5000'],
    [{ from: 1, lastBars: 5 }, 'place the time axis one way: from/to, lastBars or fitAll'],
    [{ priceMin: 1 }, 'give priceMin and priceMax together'],
  ])
    refused(await invoke('chart.set_viewport', input), 'invalid_input', message);
  const reset = await invoke('chart.set_viewport', { lastBars: 150, autoScale: true });
  assert.equal(reset.ok, true, JSON.stringify(reset));
  assert.deepEqual(reset.output.request.settings, { lastBars: 150, autoScale: true });
  assert.equal('shown' in reset.output, false, 'a chart that never reported answers at once');
  // Once the chart reports, a request waits for the report that names it.
  const viewport = { from: 1, to: 2, bars: 80, reportedAt: 3, follows: true, profiles: [] };
  const report = await invoke('chart.report_viewport', { tileId: 'chart-1', viewport });
  assert.equal(report.ok, true, JSON.stringify(report));
  assert.deepEqual(report.output, { stored: true });
  const agentReport = await outside('chart.report_viewport', { tileId: 'chart-1', viewport });
  assert.equal(agentReport.ok, false);
  const count = layoutEvents().length;
  // A second window asks while this one watches the layout and answers as the chart.
  const asker = await openSession(ready, 'chart-tools-e2e-asker');
  const asking = asker.call('tools.invoke', { name: 'chart.set_viewport', input: { fitAll: true } });
  const queued = await eventually(async () => {
    await invoke('settings.get', {});
    return layoutEvents().slice(count).find((e) => e.reason === 'chart.set_viewport');
  }, 'the queued request');
  const requestId = queued.layout.dock.corvane.ops.at(-1).id;
  assert.equal(requestId, `op-${queued.revision}`);
  const answering = await invoke('chart.report_viewport', { tileId: 'chart-1', viewport: { ...viewport, answers: requestId, short: 'the history stops short' } });
  assert.equal(answering.ok, true, JSON.stringify(answering));
  const waited = (await asking).result;
  assert.equal(waited.ok, true, JSON.stringify(waited));
  assert.equal(waited.output.shown.answers, requestId);
  assert.equal(waited.output.shown.short, 'the history stops short');
  assert.equal(waited.output.revision, queued.revision);
  asker.close();
  window.close();
  await stop(serve);

  // ---- a restart keeps the queued requests ----
  const ops = JSON.parse(sqlite(db, "SELECT json_extract(body, '$.dock.corvane.ops') FROM layouts WHERE layout_id = 'default'"));
  assert.deepEqual(ops.slice(0, 2).map((o) => o.id), [`op-${at + 1}`, `op-${at + 2}`]);
  serve = serveOnce();
  ready = await serve.ready;
  const again = await openSession(ready, 'chart-tools-e2e-again');
  const undo = (await again.call('tools.invoke', { name: 'chart.undo_drawing', input: {} })).result;
  assert.equal(undo.ok, true, JSON.stringify(undo));
  const kept = JSON.parse(sqlite(db, "SELECT json_extract(body, '$.dock.corvane.ops') FROM layouts WHERE layout_id = 'default'"));
  assert.equal(kept.length, ops.length + 1);
  assert.equal(kept.at(-1).id, undo.output.request.id);

  // ---- the desk's tile and view tools, on a dock with panels stored by the desk ----
  const desk = async (name, input) => (await again.call('tools.invoke', { name, input })).result;
  // The call's one line, as the audit writer stores it.
  const summary = (call) =>
    eventually(async () => sqlite(db, `SELECT summary FROM tool_calls WHERE call_id = '${call.callId}'`), `the summary of ${call.callId}`);
  assert.ok((await again.call('subscribe', { topic: 'layout' })).result);
  const panels = { 'chart-1': { contentComponent: 'chart' }, 'trade-1': { contentComponent: 'trade' } };
  assert.equal((await desk('layout.save', { dock: { grid: {}, panels } })).ok, true);
  const deskRevision = async () => (await desk('chart.get_state', {})).output.revision;
  refused(await desk('workspace.close_tile', { kind: 'dom' }), 'not_found', 'no DOM is open in default');
  refused(await desk('workspace.close_tile', { tileId: 'chart-1', kind: 'chart' }), 'invalid_input',
    'name the tile by tileId or by kind, one of them');
  const closing = await desk('workspace.close_tile', { tileId: ' chart-1 ' });
  assert.equal(closing.ok, true, JSON.stringify(closing));
  const closeRevision = closing.output.revision;
  assert.deepEqual(closing.output.request, {
    id: `op-${closeRevision}`, op: 'close', tileId: 'chart-1', kind: 'chart', preset: null, settings: null, place: null,
  });
  assert.equal(await summary(closing), 'close chart-1 · default');
  const closeEvents = await eventually(async () => {
    await desk('settings.get', { keys: ['ui.area'] });
    const seen = again.events.filter((e) => e.topic === 'layout' && e.data.reason === 'workspace.close_tile');
    return seen.length ? seen : null;
  }, 'the close event');
  assert.equal(closeEvents.length, 1);
  assert.equal(closeEvents[0].data.tileId, null);
  assert.equal(closeEvents[0].data.revision, closeRevision);
  assert.equal(sqlite(db, "SELECT revision FROM layouts WHERE layout_id = 'default'"), String(closeRevision));

  const shownMarkets = await desk('workspace.focus_tile', { kind: 'markets' });
  assert.equal(shownMarkets.ok, true, JSON.stringify(shownMarkets));
  assert.equal(shownMarkets.output.request.id, 'area-markets');
  assert.equal(shownMarkets.output.revision, closeRevision);
  assert.equal(await summary(shownMarkets), 'the Markets area');
  const area = await desk('settings.get', { keys: ['ui.area'] });
  assert.equal(area.output.settings['ui.area'].value, 'markets');

  for (const input of [{}, { layoutId: 'default' }])
    refused(await desk('workspace.set_view', input), 'invalid_input', 'give left, right, bottom, shareInterval or focus');
  assert.equal(await deskRevision(), closeRevision);
  const view = await desk('workspace.set_view', { left: true, bottom: false });
  assert.equal(view.ok, true, JSON.stringify(view));
  assert.equal(await summary(view), 'view {"bottom":false,"left":true} · default');
  assert.equal(view.output.request.id, `op-${closeRevision + 1}`);

  // A dock the desk never gave panels: any tile id is queued, with no kind.
  assert.equal((await desk('layout.save', { dock: { grid: {} } })).ok, true);
  const anyTile = await desk('workspace.focus_tile', { tileId: 'sparkline-3' });
  assert.equal(anyTile.ok, true, JSON.stringify(anyTile));
  assert.equal(anyTile.output.request.kind, null);
  assert.equal(await summary(anyTile), 'show sparkline-3 · default');
  const history = [];
  for (const name of ['chart.undo_drawing', 'chart.undo_drawing', 'chart.redo_drawing']) history.push(await desk(name, {}));
  const base = history[0].output.revision;
  assert.deepEqual(history.map((h) => h.output.request.id), [`op-${base}`, `op-${base + 1}`, `op-${base + 2}`]);
  assert.equal(await summary(history[2]), 'redo a drawing edit on chart-1 · default');
  again.close();
  console.log('chart tools e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
