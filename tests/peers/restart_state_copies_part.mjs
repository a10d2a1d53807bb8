// Copies across a kill -9: a copy group led by paper-main with paper-2 following at 2×,
// a leader limit order copied, kill -9, restart: the leader's cancel reaches the
// follower's copy. Then a copy left working whose leader order ended while the runtime
// was down (the leader's order row marked cancelled meanwhile, as an order cancelled at
// the broker shows at the next start): copy.status shows the follower out of sync, and
// copy.resync cancels the copy.
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { addRithmicLogin, endChild, eventually, sqlite, startFakeRithmic, startServe, windowSession } from './serve.mjs';

const NQ = 'NQZ6.CME-RITHMIC';

export async function run(t) {
  const fake = startFakeRithmic(t.fakeBin, 50);
  t.children.push(fake.child);
  const { port } = await fake.ready;
  const dataDir = t.newDir('data');
  const configHome = t.newDir('config');
  const db = join(dataDir, 'corvane.db');
  const start = async () => {
    const serve = startServe(t.runtimeBin, ['--data-dir', dataDir], {
      XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file', CORVANE_PAPER_ACCOUNTS: 'paper-2=Paper 2',
    });
    t.children.push(serve.child);
    const ready = await serve.ready;
    return { serve, ...(await windowSession(ready, 'restart-copies')) };
  };
  const ok = async (on, name, input) => {
    const r = await on.invoke(name, input);
    assert.equal(r.ok, true, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
    return r.output;
  };
  const orderOf = async (on, accountId, id) =>
    (await ok(on, 'portfolio.get_orders', { accountId })).orders.find((o) => o.id === id);

  let run1 = await start();
  await addRithmicLogin(run1.invoke, {
    system: 'Rithmic 01', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  });
  const last = (await eventually(async () => {
    const q = await run1.invoke('market.get_quote', { instrument: NQ });
    return q.ok && typeof q.output.last === 'number' && q;
  }, 'a quote of NQ')).output.last;
  await ok(run1, 'copy.create', { leaderId: 'paper-main' });
  await ok(run1, 'copy.update', { groupId: 'cg1', followers: [{ accountId: 'paper-2', multiplier: 2 }] });
  await ok(run1, 'copy.enable', { groupId: 'cg1' });
  const limit = { accountId: 'paper-main', instrument: NQ, side: 'buy', qty: 1, orderType: 'limit',
                  limitPrice: Math.round(last) - 100 };
  const copied = async (on) => {
    const placed = await ok(on, 'orders.submit', limit);
    assert.equal(placed.order.status, 'working', JSON.stringify(placed));
    const [result] = placed.copies.results;
    assert.deepEqual([result.accountId, result.outcome], ['paper-2', 'copied'], JSON.stringify(placed.copies));
    assert.equal(result.orders.length, 1, JSON.stringify(result));
    return { leader: placed.order.id, copy: result.orders[0] };
  };
  const first = await copied(run1);
  assert.equal(Number((await orderOf(run1, 'paper-2', first.copy)).request.qty), 2);
  assert.equal((await endChild(run1.serve.child, 'SIGKILL')).signal, 'SIGKILL');

  // After the restart the leader's cancel reaches its copy.
  const run2 = await start();
  assert.equal((await orderOf(run2, 'paper-2', first.copy)).status, 'working');
  const cancelled = await ok(run2, 'orders.cancel', { accountId: 'paper-main', orderId: first.leader });
  const [result] = cancelled.copies.results;
  assert.equal(result.outcome, 'copied', JSON.stringify(cancelled.copies));
  assert.match(result.text, /^cancelled Buy 2 NQZ6 limit /, JSON.stringify(cancelled.copies));
  assert.deepEqual(result.orders, [first.copy]);
  await eventually(async () => (await orderOf(run2, 'paper-2', first.copy)).status === 'cancelled', 'the copy cancelled');

  // A copy left working with no leader order.
  const second = await copied(run2);
  assert.equal((await endChild(run2.serve.child, 'SIGKILL')).signal, 'SIGKILL');
  sqlite(db, `UPDATE orders SET status = 'cancelled', open = 0, ` +
             `body = replace(body, '"status":"working"', '"status":"cancelled"') WHERE order_id = '${second.leader}'`);
  const run3 = await start();
  assert.equal((await orderOf(run3, 'paper-main', second.leader)).status, 'cancelled');
  const follower = async () => (await ok(run3, 'copy.status', { groupId: 'cg1' })).groups[0].followers[0];
  const out = await eventually(async () => {
    const f = await follower();
    return f.state === 'out_of_sync' && f;
  }, 'the follower out of sync');
  assert.match(out.why, /^works Buy 2 NQZ6 limit .+ with no leader order$/, out.why);
  const resynced = await ok(run3, 'copy.resync', { groupId: 'cg1' });
  const [put] = resynced.report.results;
  assert.equal(put.outcome, 'copied', JSON.stringify(resynced.report));
  assert.match(put.text, /^cancelled Buy 2 NQZ6 limit /, JSON.stringify(resynced.report));
  assert.equal((await orderOf(run3, 'paper-2', second.copy)).status, 'cancelled');
  await eventually(async () => (await follower()).state === 'in_sync', 'the follower in sync again');
}
