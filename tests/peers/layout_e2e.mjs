// The workspaces of a new user on a real `corvane-runtime serve` with the fake R|Protocol
// server as its market: a first start stores the layout `default` with its two waiting
// charts; once a Rithmic login names the NQ and ES front months, a window subscribed to
// `layout` sees both charts placed (reason layout.save, origin user) and the workspace
// stays saved; layout.save's refusals and a new workspace over the WebSocket; a restart
// builds nothing again.
// Usage: node layout_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite, startFakeRithmic, startServe, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-layout-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-layout-e2e-config-'));
const db = join(dataDir, 'corvane.db');
const children = [];

function serveOnce() {
  const serve = startServe(runtimeBin, ['--data-dir', dataDir], {
    XDG_CONFIG_HOME: configHome,
    CORVANE_SECRET_STORE: 'file',
  });
  children.push(serve.child);
  return serve;
}

async function stop(serve) {
  serve.child.kill('SIGTERM');
  await new Promise((resolve) => serve.child.once('exit', resolve));
}

const row = (query) => sqlite(db, query);

try {
  const fake = startFakeRithmic(fakeBin, 0);
  children.push(fake.child);
  const { port } = await fake.ready;

  // ---- a first start: `default` and its waiting charts, nothing to draw yet ----
  let serve = serveOnce();
  let ready = await serve.ready;
  assert.equal(row("SELECT name || '|' || revision FROM layouts WHERE layout_id = 'default'"), 'Day · NQ/ES|1');
  assert.equal(
    row("SELECT value FROM settings WHERE key = 'layout.pendingCharts'"),
    '[{"root":"NQ","tile":"chart-1"},{"root":"ES","tile":"chart-2"}]',
  );

  // ---- a login names the front months: both charts are placed ----
  const window = await openSession(ready, 'layout-e2e');
  const sub = await window.call('subscribe', { topic: 'layout' });
  assert.ok(sub.result, JSON.stringify(sub));
  const invoke = async (name, input) => (await window.call('tools.invoke', { name, input })).result;
  const added = await invoke('connections.add_rithmic', {
    system: 'Rithmic Test',
    gateway: `ws://127.0.0.1:${port}`,
    user: 'trader',
    password: 'fake-password-1',
  });
  assert.equal(added.ok, true, JSON.stringify(added));
  const layoutEvents = () => window.events.filter((e) => e.topic === 'layout' && e.data.reason !== 'snapshot');
  await eventually(async () => {
    await invoke('settings.get', {}); // lets the session take in the events meanwhile
    return layoutEvents().length >= 2;
  }, 'two layout events');
  const [first, second] = layoutEvents().map((e) => e.data);
  for (const [event, revision] of [
    [first, 2],
    [second, 3],
  ]) {
    assert.equal(event.reason, 'layout.save');
    assert.deepEqual(event.origin, { kind: 'user' });
    assert.equal(event.tileId, null);
    assert.equal(event.revision, revision);
    assert.equal('unsaved' in event.layout, false, JSON.stringify(event.layout));
  }
  const charts = second.layout.charts;
  assert.deepEqual(Object.keys(charts), ['chart-1', 'chart-2']);
  assert.equal(charts['chart-1'].title, 'Chart 1');
  assert.equal(charts['chart-2'].title, 'Chart 2');
  assert.match(charts['chart-1'].instrument, /^NQ[FGHJKMNQUVXZ]\d\.CME/);
  assert.match(charts['chart-2'].instrument, /^ES[FGHJKMNQUVXZ]\d\.CME/);
  for (const c of Object.values(charts)) assert.equal(c.timeframe, '1m');
  assert.equal(second.layout.activeChartId, 'chart-1');
  await eventually(
    async () => row("SELECT count(*) FROM settings WHERE key = 'layout.pendingCharts'") === '0',
    'the waiting charts row removed',
  );
  assert.equal(row("SELECT saved IS NULL FROM layouts WHERE layout_id = 'default'"), '1');

  // ---- layout.save over the WebSocket ----
  const stale = await invoke('layout.save', { expectedRevision: 2, name: 'Late' });
  assert.deepEqual(stale.error, {
    code: 'conflict',
    details: { revision: 3 },
    message: 'layout default is at revision 3, expected 2',
    retryable: false,
  });
  const mismatched = await invoke('layout.save', {
    charts: { 'chart-1': { ...charts['chart-2'] } },
  });
  assert.equal(mismatched.error?.code, 'invalid_input', JSON.stringify(mismatched));
  assert.equal(mismatched.error.message, 'chart key chart-1 does not match tileId chart-2');
  const created = await invoke('layout.save', { layoutId: 'research', name: 'Research' });
  assert.equal(created.ok, true, JSON.stringify(created));
  assert.deepEqual(created.output, { layoutId: 'research', revision: 1 });
  const renamed = await invoke('layout.save', { expectedRevision: 3, name: 'Day' });
  assert.deepEqual(renamed.output, { layoutId: 'default', revision: 4 });
  assert.equal(row("SELECT name || '|' || revision || '|' || (saved IS NULL) FROM layouts WHERE layout_id = 'default'"),
    'Day|4|1');
  window.close();
  await stop(serve);

  // ---- a restart builds nothing again ----
  serve = serveOnce();
  ready = await serve.ready;
  const again = await openSession(ready, 'layout-e2e-again');
  const renamedAgain = await again.call('tools.invoke', { name: 'layout.save', input: { expectedRevision: 4 } });
  assert.equal(renamedAgain.result.ok, true, JSON.stringify(renamedAgain));
  assert.equal(renamedAgain.result.output.revision, 5);
  assert.equal(row("SELECT count(*) FROM layouts"), '2');
  assert.equal(row("SELECT count(*) FROM settings WHERE key = 'layout.pendingCharts'"), '0');
  again.close();
  console.log('layout e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
