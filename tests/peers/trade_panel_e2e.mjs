// The Trade panel tools, workspace.create and the `layout` topic's snapshot over a running
// `serve` on the fake R|Protocol server: new workspaces numbered past the names taken and
// without a chart while no instrument resolves; the snapshot a subscriber gets first and
// its refusals; trade.get_panel's defaults and a stored ticket; trade.set_panel queueing
// desk requests (never the `trade` part) with its refusals and the account check against
// the broker's accounts; an outside client's trade.set_panel waiting for the user with
// the restatement in its approval. Summaries as the audit writer stored them.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { eventually, openSession, sqlite, startFakeRithmic, startServe, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-trade-panel-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-trade-panel-e2e-config-'));
const db = join(dataDir, 'corvane.db');
const children = [];

const refused = (answer, code, message) => {
  assert.equal(answer.ok, false, JSON.stringify(answer));
  assert.deepEqual(answer.error, { code, message, details: null, retryable: false });
};
const ok = (answer) => {
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer;
};

try {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  const { port } = await fake.ready;
  const serve = startServe(runtimeBin, ['--data-dir', dataDir], { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file' });
  children.push(serve.child);
  const ready = await serve.ready;
  const window = await openSession(ready, 'trade-panel-e2e');
  const invoke = async (name, input) => (await window.call('tools.invoke', { name, input })).result;
  const summary = (call) =>
    eventually(async () => sqlite(db, `SELECT summary FROM tool_calls WHERE call_id = '${call.callId}'`), `the summary of ${call.callId}`);

  // ---- new workspaces before any login: no instrument resolves, so no chart ----
  ok(await invoke('workspace.create', { name: 'Workspace 1', show: false }));
  ok(await invoke('workspace.create', { name: 'Workspace 3', show: false }));
  const created = ok(await invoke('workspace.create', { show: false }));
  assert.equal(created.output.name, 'Workspace 4');
  assert.match(created.output.layoutId, /^ws-[0-9a-z]+$/);
  assert.equal(await summary(created), `Workspace 4 · ${created.output.layoutId}`);
  const fresh = ok(await invoke('layout.get', { layoutId: created.output.layoutId }));
  assert.deepEqual(fresh.output.charts, {});
  refused(await invoke('trade.get_panel', { layoutId: created.output.layoutId }), 'not_found', 'the layout has no chart tiles');

  // ---- the default charts placed once the login names the front months ----
  ok(await invoke('connections.add_rithmic', {
    system: 'Rithmic Test', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  }));
  await eventually(async () => (await invoke('chart.get_state', { tileId: 'chart-2' })).ok, 'the default charts placed');
  let layout = ok(await invoke('layout.get', {})).output;
  const chart1 = layout.charts['chart-1'];

  // ---- the snapshot of `layout`: the active layout, then the refusals ----
  const sub = await window.call('subscribe', { topic: 'layout' });
  assert.ok(sub.result, JSON.stringify(sub));
  const snapshot = await eventually(async () => {
    await invoke('settings.get', { keys: ['ui.area'] });
    return window.events.find((e) => e.subscriptionId === sub.result.subscriptionId && e.data.reason === 'snapshot');
  }, 'the layout snapshot');
  assert.equal(snapshot.topic, 'layout');
  assert.equal(snapshot.data.layoutId, 'default');
  assert.equal(snapshot.data.revision, layout.revision);
  assert.deepEqual(snapshot.data.origin, { kind: 'user' });
  assert.equal(snapshot.data.tileId, null);
  assert.deepEqual(Object.keys(snapshot.data.layout.charts).sort(), ['chart-1', 'chart-2']);
  const unknown = await window.call('subscribe', { topic: 'layout', params: { layoutId: 'ws-none' } });
  assert.deepEqual([unknown.error?.code, unknown.error?.message], [-32004, 'layout ws-none not found'], JSON.stringify(unknown));
  const numbered = await window.call('subscribe', { topic: 'layout', params: 7 });
  assert.equal(numbered.error?.code, -32602, JSON.stringify(numbered));

  // ---- trade.get_panel: defaults without a trade setup, then a stored ticket ----
  const defaults = ok(await invoke('trade.get_panel', {}));
  assert.deepEqual(defaults.output, {
    layoutId: 'default', tileId: 'chart-1', instrument: chart1.instrument,
    ticket: { accountId: null, qty: 1, sizing: 'qty', risk: 250, stopLimitTicks: 2, execute: 'chart', bracketOpen: true, rulesOpen: false, own: false },
    brackets: [],
  });
  assert.equal(await summary(defaults), 'chart-1 · 1 contracts');
  const trade = { v: 2, tickets: { 'chart-1': { qty: 3.9, stopLimitTicks: 150 }, '*': { sizing: 'risk' } }, oco: { A1: { NQ: { on: true } } } };
  ok(await invoke('layout.save', { trade }));
  const own = ok(await invoke('trade.get_panel', { tileId: 'chart-1' }));
  assert.deepEqual([own.output.ticket.qty, own.output.ticket.stopLimitTicks, own.output.ticket.own], [3, 99, true]);
  assert.deepEqual(own.output.brackets, [{ accountId: 'A1', root: 'NQ', oco: { on: true } }]);
  const shared = ok(await invoke('trade.get_panel', { tileId: 'chart-2' }));
  assert.deepEqual([shared.output.ticket.sizing, shared.output.ticket.own], ['risk', false]);
  assert.equal(await summary(shared), 'chart-2 · $250 at risk');

  // ---- trade.set_panel: refusals first, nothing queued ----
  const accounts = ok(await invoke('portfolio.get_accounts', {})).output.accounts;
  assert.ok(accounts.length > 0, 'the login lists accounts');
  const account = accounts[0].account;
  const before = ok(await invoke('layout.get', {})).output;
  const checks = [
    [{ qty: 0 }, 'invalid_input', 'qty must be 1–1000, not 0'],
    [{ qty: 1001 }, 'invalid_input', 'qty must be 1–1000, not 1001'],
    [{ risk: 10000000.5 }, 'invalid_input', 'risk is the money at the stop, above 0'],
    [{ oco: { breakeven: { offset: -101 } } }, 'invalid_input', 'breakeven.offset must be -100–100, not -101'],
    [{ tileId: 'chart-1', layoutId: 'default' }, 'invalid_input',
      'give the fields to change: accountId, qty, sizing, risk, stopLimitTicks, execute, bracketOpen, rulesOpen or oco'],
    [{ oco: {} }, 'invalid_input',
      'give the fields to change: accountId, qty, sizing, risk, stopLimitTicks, execute, bracketOpen, rulesOpen or oco'],
    [{ accountId: 'nobody-9', layoutId: 'nowhere' }, 'not_found', 'no account nobody-9 (portfolio.get_accounts lists them)'],
    [{ qty: 2, layoutId: 'nowhere' }, 'not_found', 'layout nowhere not found'],
  ];
  for (const [input, code, message] of checks) refused(await invoke('trade.set_panel', input), code, message);
  assert.equal(ok(await invoke('layout.get', {})).output.revision, before.revision);

  // ---- two calls queue op-(r+1) and op-(r+2); `trade` stays as the user saved it ----
  const r = before.revision;
  const first = ok(await invoke('trade.set_panel', { accountId: ` ${account.id} `, risk: 10000000 }));
  const second = ok(await invoke('trade.set_panel', { tileId: 'chart-2', oco: { stop: { unit: 'points' } } }));
  assert.deepEqual(first.output, {
    layoutId: 'default', revision: r + 1,
    request: { id: `op-${r + 1}`, op: 'trade', tileId: 'chart-1', kind: 'chart', preset: null, settings: { accountId: account.id, risk: 10000000 }, place: null },
  });
  assert.equal(second.output.request.id, `op-${r + 2}`);
  assert.deepEqual(second.output.request.settings, { oco: { stop: { unit: 'points' } } });
  assert.equal(await summary(first), 'Trade panel of chart-1 · default');
  assert.equal(await summary(second), 'Trade panel of chart-2 · default');
  layout = ok(await invoke('layout.get', {})).output;
  assert.deepEqual(layout.trade, trade);
  assert.deepEqual(layout.dock.corvane.ops.map((op) => op.id), [`op-${r + 1}`, `op-${r + 2}`]);
  const reasons = await eventually(async () => {
    await invoke('settings.get', { keys: ['ui.area'] });
    const seen = window.events.filter((e) => e.topic === 'layout' && e.data.reason === 'trade.set_panel');
    return seen.length === 2 && seen;
  }, 'two trade.set_panel events');
  assert.deepEqual(reasons.map((e) => e.data.revision), [r + 1, r + 2]);

  // ---- an outside client's call waits for the user, showing the restatement ----
  const added = ok(await invoke('mcp.add_client', { kind: 'other', name: 'trade-panel-e2e' }));
  const client = new Client({ name: 'trade-panel-e2e', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } },
  }));
  try {
    const answer = await client.callTool({
      name: 'trade_set_panel',
      arguments: { accountId: account.id, qty: 1, sizing: 'risk', risk: 300, execute: 'micro' },
    });
    assert.equal(answer.isError, false, JSON.stringify(answer));
    assert.match(answer.content[0].text, /approves or rejects it in Corvane/);
    const approvals = await window.call('subscribe', { topic: 'approvals' });
    assert.ok(approvals.result, JSON.stringify(approvals));
    const pending = await eventually(async () => {
      await invoke('settings.get', { keys: ['ui.area'] });
      const got = window.events.find((e) => e.subscriptionId === approvals.result.subscriptionId);
      return got?.data.pending?.find((p) => p.tool === 'trade.set_panel');
    }, 'the approval of trade.set_panel');
    assert.deepEqual(pending.preview, {
      chart: 'chart-1', instrument: chart1.instrument,
      restatement: `Trade panel of ${chart1.title} (${chart1.instrument}): account ${account.displayName}, 1 contract, size by risk, $300 at risk, trade the micro`,
    });
    assert.equal(ok(await invoke('layout.get', {})).output.revision, r + 2, 'nothing queued before the approval');
    const resolved = await window.call('approvals.resolve', { approvalId: pending.id, decision: 'approve', previewHash: pending.previewHash });
    assert.ok(resolved.result, JSON.stringify(resolved));
    await eventually(async () => {
      const ops = ok(await invoke('layout.get', {})).output.dock.corvane.ops;
      return ops.length === 3 && ops[2].settings.execute === 'micro';
    }, 'the approved request queued');
  } finally {
    await client.close();
  }
  console.log('trade panel e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
