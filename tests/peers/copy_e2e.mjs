// Copy groups on a real `corvane-runtime serve` with two more paper accounts
// (CORVANE_PAPER_ACCOUNTS) and the fake R|Protocol server as a Rithmic 01 login with two
// accounts (order entry on for ACC-1 only): creating, changing and switching groups over
// the window's WebSocket, the `copy.groups` and `copy.notes` topics, the groups back after
// a restart, and over MCP the user-only tools refused while copy_disable runs.
// Usage: node copy_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { addRithmicLogin, eventually, openSession, sqlite, startFakeRithmic, startServe, stopChildren, frontMonth } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-copy-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-copy-e2e-config-'));
const children = [];
let NQ; // NQ's front month, as the runtime names it once it is up
const paperAccounts = 'paper-2=Paper 2,paper-3=Paper 3';

function serveWith(env = { CORVANE_PAPER_ACCOUNTS: paperAccounts }) {
  const serve = startServe(runtimeBin, ['--data-dir', dataDir], {
    XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file', CORVANE_PAPER_ACCOUNTS: '', ...env,
  });
  children.push(serve.child);
  return serve;
}

async function session(ready) {
  const s = await openSession(ready, 'copy-e2e');
  // Orders go as the user's confirmed hold sends them, not as drafts for approval.
  const surface = (name) => (name.startsWith('orders.') ? { surface: { holdConfirmed: true } } : {});
  const invoke = async (name, input) => (await s.call('tools.invoke', { name, input, ...surface(name) })).result;
  // Events of one topic so far; a short call keeps the socket's frames flowing in.
  const events = async (topic) => {
    await s.call('tools.list', {});
    return s.events.filter((e) => e.topic === topic).map((e) => e.data);
  };
  return { s, invoke, events };
}

const summaryOf = (callId) =>
  eventually(() => sqlite(join(dataDir, 'corvane.db'), `SELECT summary FROM tool_calls WHERE call_id = '${callId}'`),
             'the call in the audit table');

try {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  let serve = serveWith();
  let ready = await serve.ready;
  let { s, invoke, events } = await session(ready);
  const { connectionId } = await addRithmicLogin(invoke, {
    system: 'Rithmic 01', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  });
  NQ = await frontMonth(s.call, 'NQ');
  const fakeAccounts = await eventually(async () => {
    const listed = (await invoke('portfolio.get_accounts', {})).output.accounts.map((a) => a.account);
    const mine = listed.filter((a) => a.id.startsWith(connectionId));
    return mine.length === 2 ? mine : null;
  }, 'both fake accounts');
  // A Rithmic account shows its Rithmic account id as its name.
  const acc1 = fakeAccounts.find((a) => a.displayName === 'ACC-1');
  const acc2 = fakeAccounts.find((a) => a.displayName === 'ACC-2');
  assert.ok(acc1 && acc2, JSON.stringify(fakeAccounts));
  const on = await invoke('connections.set_order_entry', { connectionId, accountId: acc1.id, enabled: true });
  assert.equal(on.ok, true, JSON.stringify(on));

  // ---- create, and the groups topic ----
  const groups = await s.call('subscribe', { topic: 'copy.groups' });
  assert.ok(groups.result, JSON.stringify(groups));
  const notes = await s.call('subscribe', { topic: 'copy.notes' });
  assert.ok(notes.result, JSON.stringify(notes));
  assert.deepEqual(await eventually(async () => (await events('copy.groups'))[0], 'the groups snapshot'), []);

  const created = await invoke('copy.create', { leaderId: 'paper-main' });
  assert.equal(created.ok, true, JSON.stringify(created));
  const g = created.output.group;
  assert.equal(g.id, 'cg1');
  assert.equal(g.name, 'Copy Paper');
  assert.equal(g.leader, 'Paper');
  assert.equal(g.enabled, false);
  assert.deepEqual(g.followers, []);
  assert.deepEqual(created.output.said, []);
  assert.equal(await summaryOf(created.callId), 'Created Copy Paper');
  const listAfterCreate = await eventually(async () => (await events('copy.groups'))[1], 'the list after create');
  assert.equal(listAfterCreate.length, 1);
  assert.equal(listAfterCreate[0].id, 'cg1');

  // ---- followers: order entry off refused, then the sizing words ----
  const wanted = [
    { accountId: 'paper-2', multiplier: 0.5 },
    { accountId: 'paper-3', fixedQty: 2 },
  ];
  const refused = await invoke('copy.update', { groupId: 'cg1', followers: [...wanted, { accountId: acc2.id }] });
  assert.equal(refused.ok, false, JSON.stringify(refused));
  assert.equal(refused.error.code, 'rejected');
  assert.equal(refused.error.message,
               'ACC-2 cannot follow: order entry is off for this account; turn it on in Accounts.');
  const updated = await invoke('copy.update', { groupId: 'cg1', followers: [...wanted, { accountId: acc1.id }] });
  assert.equal(updated.ok, true, JSON.stringify(updated));
  assert.deepEqual(updated.output.group.followers.map((f) => f.sizing), ['0.5\u00d7', 'fixed 2', '1\u00d7']);
  assert.deepEqual(updated.output.group.followers.map((f) => f.cannotFollow), [null, null, null]);
  assert.equal(await summaryOf(updated.callId), 'Changed Copy Paper');
  const listAfterUpdate = await eventually(async () => (await events('copy.groups'))[2], 'the list after update');
  assert.equal(listAfterUpdate[0].followers.length, 3);
  assert.deepEqual(listAfterUpdate[0].followers[0], { accountId: 'paper-2', multiplier: 0.5 });

  // ---- on, while the leader holds a position ----
  await eventually(async () => (await invoke('market.get_quote', { instrument: NQ })).ok, 'a quote from the fake');
  const bought = await invoke('orders.submit', { accountId: 'paper-main', instrument: NQ, side: 'buy', qty: 2, orderType: 'market' });
  assert.equal(bought.status, 'ok', JSON.stringify(bought));
  await eventually(async () => {
    const p = (await invoke('portfolio.get_positions', { accountId: 'paper-main' })).output.positions;
    return p.length === 1 && Number(p[0].qty) === 2;
  }, 'the leader long 2');
  const enabled = await invoke('copy.enable', { groupId: 'cg1' });
  assert.equal(enabled.ok, true, JSON.stringify(enabled));
  assert.equal(enabled.output.group.enabled, true);
  assert.deepEqual(enabled.output.said,
                   [`Paper already holds Long 2 ${NQ.split('.')[0]}: copying starts with its next order; resync puts the followers at their size.`]);
  assert.equal(await summaryOf(enabled.callId), 'Copy Paper on');
  const note = await eventually(async () => (await events('copy.notes'))[0], 'the copy note');
  assert.equal(note.title, 'Copy Paper is on');
  assert.equal(note.tone, 'info');
  assert.equal(note.groupId, 'cg1');
  assert.equal(note.detail, enabled.output.said[0]);

  // A second group of the same leader turns the first off, first thing said.
  const second = await invoke('copy.create', { leaderId: 'paper-main', name: '  Second  ', followers: [{ accountId: 'paper-2' }], enabled: true });
  assert.equal(second.ok, true, JSON.stringify(second));
  assert.equal(second.output.group.id, 'cg2');
  assert.equal(second.output.group.name, 'Second');
  assert.equal(second.output.said[0], 'Turned Copy Paper off: one group copies a leader at a time.');
  const listed = await invoke('copy.list', {});
  assert.deepEqual(listed.output.groups.map((x) => [x.id, x.enabled]), [['cg1', false], ['cg2', true]]);
  const deleted = await invoke('copy.delete', { groupId: 'cg2' });
  assert.equal(deleted.ok, true, JSON.stringify(deleted));
  assert.deepEqual(deleted.output, { groupId: 'cg2', name: 'Second', said: [] });
  const missing = await invoke('copy.enable', { groupId: 'cg9' });
  assert.equal(missing.error.code, 'not_found');
  assert.equal(missing.error.message, 'no copy group cg9');
  assert.equal((await invoke('copy.enable', { groupId: 'cg1' })).ok, true);

  // ---- over MCP: the user's tools are refused and unlisted; copy_disable runs ----
  const added = await invoke('mcp.add_client', { kind: 'other', name: 'copy-e2e' });
  assert.equal(added.ok, true, JSON.stringify(added));
  const client = new Client({ name: 'copy-e2e', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } },
  }));
  try {
    const names = (await client.listTools()).tools.map((t) => t.name);
    assert.ok(names.includes('copy_list') && names.includes('copy_disable'), names.join(' '));
    for (const hidden of ['copy_create', 'copy_update', 'copy_enable', 'copy_delete'])
      assert.ok(!names.includes(hidden), hidden);
    let createRefused;
    try {
      createRefused = await client.callTool({ name: 'copy_create', arguments: { leaderId: 'paper-2' } });
    } catch (e) {
      createRefused = { isError: true, thrown: String(e) };
    }
    assert.equal(createRefused.isError, true, JSON.stringify(createRefused));
    // Offered to the client: it waits for the user's approval, as its changes do, and runs once approved.
    const approvals = await s.call('subscribe', { topic: 'approvals' });
    assert.ok(approvals.result, JSON.stringify(approvals));
    const off = await client.callTool({ name: 'copy_disable', arguments: { groupId: 'cg1' } });
    assert.ok(!off.isError, JSON.stringify(off));
    const pending = await eventually(async () => {
      await s.call('tools.list', {});
      const seen = s.events.filter((e) => e.subscriptionId === approvals.result.subscriptionId);
      const last = seen[seen.length - 1];
      return (last?.data.pending ?? (last?.data.approval ? [last.data.approval] : [])).find((a) => a.tool === 'copy.disable');
    }, 'the copy_disable approval');
    const resolved = await s.call('approvals.resolve', { approvalId: pending.id, decision: 'approve', previewHash: pending.previewHash });
    assert.ok(resolved.result, JSON.stringify(resolved));
  } finally {
    await client.close();
  }
  await eventually(async () => {
    const afterMcp = await invoke('copy.list', {});
    return afterMcp.output.groups.length === 1 && afterMcp.output.groups[0].enabled === false;
  }, 'cg1 off by the approved copy_disable');

  // ---- a restart: the group is back; without the extra paper accounts they are not connected ----
  s.close();
  serve.child.kill('SIGTERM');
  await new Promise((r) => serve.child.once('exit', r));
  serve = serveWith({});
  ready = await serve.ready;
  ({ s, invoke, events } = await session(ready));
  const back = await invoke('copy.list', { accountId: 'paper-3' });
  assert.equal(back.ok, true, JSON.stringify(back));
  assert.equal(back.output.groups.length, 1);
  assert.equal(back.output.groups[0].id, 'cg1');
  assert.deepEqual(back.output.groups[0].followers.map((f) => [f.account, f.cannotFollow]).slice(0, 2),
                   [['paper-2', 'not connected'], ['paper-3', 'not connected']]);
  assert.equal(await summaryOf(back.callId), '1 copy groups, 0 on');
  console.log('copy e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
