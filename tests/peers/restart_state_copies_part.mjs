// Copies across a kill -9: a copy group led by paper-main with paper-2 following at 2×,
// a leader limit order copied, kill -9, restart: the leader's cancel reaches the
// follower's copy. Then a copy left working whose leader order ended while the runtime
// was down (the leader's order row marked cancelled meanwhile, as an order cancelled at
// the broker shows at the next start): copy.status shows the follower out of sync, and
// copy.resync cancels the copy.
import { join } from 'node:path';
import assert from 'node:assert/strict';
import {
  addFakeLoginWithQuote, endChild, eventually, okOutput, restartableServe, sqlite, startFakeRithmic,
} from './serve.mjs';


export async function run(t) {
  const fake = startFakeRithmic(t.fakeBin, 50);
  t.track(fake.child);
  const { port } = await fake.ready;
  const dataDir = t.newDir('data');
  const db = join(dataDir, 'corvane.db');
  const { start } = restartableServe(t.runtimeBin, {
    dataDir, configHome: t.newDir('config'), env: { CORVANE_PAPER_ACCOUNTS: 'paper-2=Paper 2' }, track: t.track,
    clientName: 'restart-copies',
  });
  const ok = (on, name, input) => okOutput(on.invoke, name, input);
  const orderOf = async (on, accountId, id) =>
    (await ok(on, 'portfolio.get_orders', { accountId })).orders.find((o) => o.id === id);

  const run1 = await start();
  // The front month as the clock has it (NQZ6 in the test week).
  const { instrument: NQ, last } = await addFakeLoginWithQuote(run1.invoke, port, 'NQ');
  const symbol = NQ.split('.')[0];
  const cancelledWords = new RegExp(`^cancelled Buy 2 ${symbol} limit `);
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
  assert.match(result.text, cancelledWords, JSON.stringify(cancelled.copies));
  assert.deepEqual(result.orders, [first.copy]);
  await eventually(async () => (await orderOf(run2, 'paper-2', first.copy)).status === 'cancelled', 'the copy cancelled');

  // A copy left working with no leader order. A new order needs the market side, which
  // the restarted runtime may still be logging in to.
  await eventually(async () => {
    const q = await run2.invoke('market.get_quote', { instrument: NQ });
    return q.ok && typeof q.output.last === 'number';
  }, 'a quote after the restart');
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
  assert.match(out.why, new RegExp(`^works Buy 2 ${symbol} limit .+ with no leader order$`), out.why);
  const resynced = await ok(run3, 'copy.resync', { groupId: 'cg1' });
  const [put] = resynced.report.results;
  assert.equal(put.outcome, 'copied', JSON.stringify(resynced.report));
  assert.match(put.text, cancelledWords, JSON.stringify(resynced.report));
  assert.equal((await orderOf(run3, 'paper-2', second.copy)).status, 'cancelled');
  await eventually(async () => (await follower()).state === 'in_sync', 'the follower in sync again');
}
