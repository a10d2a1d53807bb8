// Copy sync on a real `corvane-runtime serve` with two more paper accounts
// (CORVANE_PAPER_ACCOUNTS) and the fake R|Protocol server for prices: the `copy.sync`
// topic's snapshot, an update after a group change and none while nothing changes,
// `copy.status` by a blank-padded id and for an unknown one, and a follower that drifts by
// hand: settling, then out of sync 3 s later with the same `since`; a copied leader order
// as each follower's last action and the group's recent activity.
// Usage: node copy_sync_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { addRithmicLogin, eventually, openSession, sqlite, startFakeRithmic, startServe, stopChildren, frontMonth } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-copy-sync-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-copy-sync-e2e-config-'));
const children = [];
let NQ; // NQ's front month, as the runtime names it once it is up

const summaryOf = (callId) =>
  eventually(() => sqlite(join(dataDir, 'corvane.db'), `SELECT summary FROM tool_calls WHERE call_id = '${callId}'`),
             'the call in the audit table');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

try {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const serve = startServe(runtimeBin, ['--data-dir', dataDir], {
    XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file', CORVANE_PAPER_ACCOUNTS: 'paper-2=Paper 2,paper-3=Paper 3',
  });
  children.push(serve.child);
  const ready = await serve.ready;
  const s = await openSession(ready, 'copy-sync-e2e');
  const surface = (name) => (name.startsWith('orders.') ? { surface: { holdConfirmed: true } } : {});
  const invoke = async (name, input) => (await s.call('tools.invoke', { name, input, ...surface(name) })).result;
  const ok = async (name, input) => {
    const out = await invoke(name, input);
    assert.equal(out.ok ?? out.status === 'ok', true, `${name}: ${JSON.stringify(out)}`);
    return out;
  };
  const syncEvents = async () => {
    await s.call('tools.list', {}); // keeps the socket's frames flowing in
    return s.events.filter((e) => e.topic === 'copy.sync').map((e) => e.data);
  };
  await addRithmicLogin(invoke, {
    system: 'Rithmic 01', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  });
  NQ = await frontMonth(s.call, 'NQ');

  await ok('copy.create', { leaderId: 'paper-main' });
  // ---- the snapshot: every group's status, computed then ----
  assert.ok((await s.call('subscribe', { topic: 'copy.sync' })).result);
  const snapshot = await eventually(async () => (await syncEvents())[0], 'the copy.sync snapshot');
  assert.deepEqual(snapshot.groups.map((g) => [g.groupId, g.leaderId, g.followers.length]), [['cg1', 'paper-main', 0]]);
  assert.ok(snapshot.checkedAt);

  // ---- a group change is checked at once; unchanged checks send nothing ----
  await ok('copy.update', { groupId: 'cg1', followers: [{ accountId: 'paper-2', multiplier: 0.5 }, { accountId: 'paper-3', fixedQty: 2 }] });
  const changed = await eventually(async () => (await syncEvents()).find((u) => u.groups[0]?.followers.length === 2), 'the update after the change');
  assert.deepEqual(changed.groups[0].followers.map((f) => [f.accountId, f.account, f.state, f.why, f.since, f.last]),
    [['paper-2', 'Paper 2', 'in_sync', null, null, null], ['paper-3', 'Paper 3', 'in_sync', null, null, null]]);
  assert.equal(changed.groups[0].outOfSync, 0);
  const count = (await syncEvents()).length;
  await sleep(2500);
  assert.equal((await syncEvents()).length, count, 'checks with nothing changed publish nothing');

  // ---- copy.status ----
  const one = await ok('copy.status', { groupId: ' cg1 ' });
  assert.deepEqual(one.output.groups.map((g) => g.groupId), ['cg1']);
  assert.equal(await summaryOf(one.callId), '2 followers, 0 not in sync');
  const unknown = await invoke('copy.status', { groupId: 'cg9' });
  assert.deepEqual(unknown.error, { code: 'not_found', message: 'no copy group cg9', details: null, retryable: false });

  // ---- a follower that drifts by hand: settling, then out of sync with the same since ----
  await eventually(async () => (await invoke('market.get_quote', { instrument: NQ })).ok, 'a quote from the fake');
  await ok('orders.submit', { accountId: 'paper-2', instrument: NQ, side: 'buy', qty: 1, orderType: 'market' });
  const paper2 = (u) => u.groups[0]?.followers.find((f) => f.accountId === 'paper-2');
  const settling = await eventually(async () => (await syncEvents()).map(paper2).find((f) => f?.state === 'settling'), 'paper-2 settling');
  assert.equal(settling.why, `holds Long 1 ${NQ.split('.')[0]}, the leader is flat`);
  assert.ok(settling.since);
  const drifted = await eventually(async () => (await syncEvents()).map(paper2).find((f) => f?.state === 'out_of_sync'), 'paper-2 out of sync');
  assert.equal(drifted.since, settling.since);
  assert.equal(drifted.why, settling.why);
  const late = await ok('copy.status', { groupId: 'cg1' });
  assert.equal(late.output.groups[0].outOfSync, 1);
  assert.equal(await summaryOf(late.callId), '2 followers, 1 not in sync');

  // ---- a copied leader order: each follower's last action and the group's activity ----
  await ok('copy.enable', { groupId: 'cg1' });
  await ok('orders.submit', { accountId: 'paper-main', instrument: NQ, side: 'buy', qty: 2, orderType: 'market' });
  const copied = await eventually(async () => (await syncEvents()).find((u) => u.groups[0]?.recent.length > 0), 'the copy in copy.sync');
  // paper-2 (0.5×) already holds the 1 its size asks for: nothing to copy, and no detail.
  const activity = copied.groups[0].recent[0];
  assert.deepEqual([activity.what, activity.copied, activity.of, activity.detail], [`Buy 2 ${NQ.split('.')[0]} market`, 1, 2, null]);
  const [last2, last3] = copied.groups[0].followers.map((f) => f.last);
  assert.deepEqual([last2.what, last2.outcome], [`Buy 2 ${NQ.split('.')[0]} market`, 'nothing']);
  assert.deepEqual([last3.what, last3.outcome, last3.text], [`Buy 2 ${NQ.split('.')[0]} market`, 'copied', `Buy 2 ${NQ.split('.')[0]} market · filled`]);

  console.log('copy sync e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
