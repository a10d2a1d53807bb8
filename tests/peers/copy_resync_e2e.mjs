// Resync and group flatten on a real `corvane-runtime serve` with two more paper accounts
// (CORVANE_PAPER_ACCOUNTS) and the fake R|Protocol server for prices: a follower flattened
// by hand reads out of sync, `copy.resync` refuses the leader and an outsider, answers a
// follower in sync "in sync already", puts the drifted follower back at its size with the
// leader's stop and target as its bracket, and the group reads in sync again; then
// `copy.flatten` flattens the leader and both followers (leader first), and again gives
// "flat already" for each with the group note still published.
// Usage: node copy_resync_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { addRithmicLogin, eventually, openSession, sqlite, startFakeRithmic, startServe, stopChildren, frontMonth } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-copy-resync-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-copy-resync-e2e-config-'));
const children = [];
// Gold: its contract stays current past the e2e week, whatever the machine's date.
let GC; // GC's front month, as the runtime names it once it is up

const summaryOf = (callId) =>
  eventually(() => sqlite(join(dataDir, 'corvane.db'), `SELECT summary FROM tool_calls WHERE call_id = '${callId}'`),
             'the call in the audit table');

try {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const serve = startServe(runtimeBin, ['--data-dir', dataDir], {
    XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file', CORVANE_PAPER_ACCOUNTS: 'paper-2=Paper 2,paper-3=Paper 3',
  });
  children.push(serve.child);
  const ready = await serve.ready;
  const s = await openSession(ready, 'copy-resync-e2e');
  const held = (name) => name.startsWith('orders.') || name === 'copy.resync' || name === 'copy.flatten';
  const invoke = async (name, input) =>
    (await s.call('tools.invoke', { name, input, ...(held(name) ? { surface: { holdConfirmed: true } } : {}) })).result;
  const ok = async (name, input) => {
    const out = await invoke(name, input);
    assert.equal(out.ok ?? out.status === 'ok', true, `${name}: ${JSON.stringify(out)}`);
    return out;
  };
  const events = async (topic) => {
    await s.call('tools.list', {}); // keeps the socket's frames flowing in
    return s.events.filter((e) => e.topic === topic).map((e) => e.data);
  };
  await addRithmicLogin(invoke, {
    system: 'Rithmic 01', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  });
  GC = await frontMonth(s.call, 'GC');
  await ok('copy.create', {
    leaderId: 'paper-main', enabled: true,
    followers: [{ accountId: 'paper-2', multiplier: 1 }, { accountId: 'paper-3', fixedQty: 2 }],
  });
  const group = (await ok('copy.list', {})).output.groups[0];
  assert.ok((await s.call('subscribe', { topic: 'copy.notes' })).result);
  await eventually(async () => (await invoke('market.get_quote', { instrument: GC })).ok, 'a quote from the fake');

  // ---- the leader buys 2 with a stop and a target; paper-3 is flattened by hand ----
  const bought = await ok('orders.submit', {
    accountId: 'paper-main', instrument: GC, side: 'buy', qty: 2, orderType: 'market',
    bracket: { stopTicks: 40, targetTicks: 40 },
  });
  assert.deepEqual(bought.output.copies.results.map((r) => r.outcome), ['copied', 'copied'], JSON.stringify(bought.output.copies));
  await ok('orders.flatten', { accountId: 'paper-3' });
  const drifted = await eventually(async () => {
    const f = (await ok('copy.status', { groupId: 'cg1' })).output.groups[0].followers[1];
    return f.state === 'out_of_sync' ? f : null;
  }, 'paper-3 out of sync');
  assert.equal(drifted.why, `holds no ${GC.split('.')[0]}, should hold Long 2`);

  // ---- refusals and verdicts ----
  const leaderNamed = await invoke('copy.resync', { groupId: 'cg1', accountId: 'paper-main' });
  assert.equal(leaderNamed.error?.code, 'rejected', JSON.stringify(leaderNamed));
  assert.equal(leaderNamed.error.message, `Paper leads ${group.name}; resync puts followers at their size.`);
  const outsider = await invoke('copy.resync', { groupId: 'cg1', accountId: 'ACC-1' });
  assert.equal(outsider.error?.message, `ACC-1 is not in ${group.name}.`, JSON.stringify(outsider));
  const unknown = await invoke('copy.flatten', { groupId: ' cg9 ' });
  assert.equal(unknown.error?.message, 'no copy group cg9', JSON.stringify(unknown));
  const inSync = await ok('copy.resync', { groupId: 'cg1', accountId: ' paper-2 ' });
  assert.deepEqual(inSync.output.report.results.map((r) => [r.accountId, r.outcome, r.text]),
    [['paper-2', 'nothing', 'in sync already']]);

  // ---- the group resync puts paper-3 back at its size, with the leader's bracket ----
  const resynced = await ok('copy.resync', { groupId: 'cg1' });
  assert.deepEqual(resynced.output.report.results.map((r) => [r.accountId, r.outcome, r.text]),
    [['paper-3', 'copied', `Buy 2 ${GC.split('.')[0]} market · filled · bracket`]]);
  assert.equal(await summaryOf(resynced.callId), `Resync ${group.name}: copied to 1 of 1`);
  await eventually(async () => (await ok('copy.status', { groupId: 'cg1' })).output.groups[0].followers
    .every((f) => f.state === 'in_sync'), 'the group in sync again');
  const legs = (await ok('portfolio.get_orders', { accountId: 'paper-3' })).output.orders
    .filter((o) => o.status === 'working').map((o) => o.role).sort();
  assert.deepEqual(legs, ['stop_loss', 'take_profit']);

  // ---- group flatten: leader first, every account by itself ----
  const flat = await ok('copy.flatten', { groupId: 'cg1' });
  const results = flat.output.report.results;
  assert.deepEqual(results.map((r) => r.accountId), ['paper-main', 'paper-2', 'paper-3']);
  for (const r of results) {
    assert.equal(r.outcome, 'copied', JSON.stringify(r));
    assert.match(r.text, /^flat · closed 1 · cancelled \d+$/);
  }
  const again = await ok('copy.flatten', { groupId: 'cg1' });
  assert.deepEqual(again.output.report.results.map((r) => r.text), ['flat already', 'flat already', 'flat already']);
  assert.equal(await summaryOf(again.callId), `Flatten ${group.name}: copied to 3 of 3`);
  const notes = await eventually(async () => {
    const n = (await events('copy.notes')).filter((x) => x.title === `Flatten ${group.name}: copied to 3 of 3`);
    return n.length >= 2 ? n : null;
  }, 'a note for each group flatten');
  assert.equal(notes[1].tone, 'info');
  const one = await ok('copy.flatten', { groupId: 'cg1', accountId: 'paper-2' });
  assert.equal(await summaryOf(one.callId), `Flatten ${group.name}: copied to 1 of 1`);
  const copyCalls = sqlite(join(dataDir, 'corvane.db'),
    "SELECT COUNT(*) FROM tool_calls WHERE tool = 'orders.copy' AND input LIKE '%copy.flatten%'");
  assert.ok(Number(await copyCalls) >= 5, 'each follower flatten is an orders.copy call');

  console.log('copy resync e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
