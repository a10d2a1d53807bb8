// The `prices` part of bad_values_e2e.mjs: on the paper account and on a Rithmic account
// of the fake (order entry on), a limit, stop or bracket price not above zero or off the
// tick is one failed check of orders.preview and a refusal of orders.submit,
// orders.create_draft and orders.modify, before anything is weighed or sent: no order, no
// draft, no request at the fake's order plant, the working order left as it was.
import assert from 'node:assert/strict';
import { addRithmicLogin, eventually } from './serve.mjs';

const NQ = 'NQZ6.CME-RITHMIC';
// Templates of the order plant's new, modify and bracket orders.
const ORDER_SENDS = [312, 314, 330];

const bad = [
  [{ side: 'sell', limitPrice: -100 }, 'SELL 1 NQZ6 LMT -100 DAY', 'limit price must be above zero, got -100'],
  [{ limitPrice: -5 }, 'BUY 1 NQZ6 LMT -5 DAY', 'limit price must be above zero, got -5'],
  [{ limitPrice: 0 }, 'BUY 1 NQZ6 LMT 0 DAY', 'limit price must be above zero, got 0'],
  [{ limitPrice: 20000.1 }, 'BUY 1 NQZ6 LMT 20000.1 DAY', 'price 20000.1 is not a multiple of tick 0.25'],
  [{ orderType: 'stop', limitPrice: null, stopPrice: -5 }, 'BUY 1 NQZ6 STP -5 DAY', 'stop price must be above zero, got -5'],
  [{ orderType: 'stop_limit', stopPrice: 0 }, 'BUY 1 NQZ6 STP LMT 0 20000 DAY', 'stop price must be above zero, got 0'],
  [{ bracket: { stopLoss: 0, takeProfit: null } }, 'BUY 1 NQZ6 LMT 20000 DAY', 'stop loss price must be above zero, got 0'],
  [{ bracket: { stopLoss: 19990, takeProfit: 20010.3 } }, 'BUY 1 NQZ6 LMT 20000 DAY',
    'price 20010.3 is not a multiple of tick 0.25'],
];

export async function run(ctx) {
  const fake = await ctx.fake();
  const s = await ctx.serve({ dataDir: ctx.dir('data'), configHome: ctx.dir('config') });
  // Orders to a live account go as the user's confirmed hold sends them.
  const surface = (name) => (name.startsWith('orders.') ? { surface: { holdConfirmed: true } } : {});
  const invoke = (name, input) => s.invoke(name, input, surface(name));
  const { connectionId, account } = await addRithmicLogin(invoke, {
    system: 'Rithmic 01', gateway: `ws://127.0.0.1:${fake.port}`, user: 'trader', password: 'fake-password-1',
  });
  assert.equal((await invoke('connections.set_order_entry', { connectionId, accountId: account, enabled: true })).ok, true);
  await eventually(async () => (await invoke('market.get_quote', { instrument: NQ })).ok, 'a quote from the fake');
  const approvals = await s.user.call('subscribe', { topic: 'approvals' });
  assert.ok(approvals.result, JSON.stringify(approvals));
  const sends = async () =>
    (await fake.control({ cmd: 'requests' })).requests.filter((r) => ORDER_SENDS.includes(r.template)).length;
  const ordersOf = async (accountId) => (await invoke('portfolio.get_orders', { accountId })).output.orders;

  for (const accountId of ['paper-main', account]) {
    const order = (extra) => ({ accountId, instrument: NQ, side: 'buy', qty: 1, orderType: 'limit', limitPrice: 20000, ...extra });
    for (const [extra, restatement, why] of bad) {
      const what = `${accountId} ${JSON.stringify(extra)}`;
      const shown = await invoke('orders.preview', order(extra));
      assert.equal(shown.ok, true, `${what}: ${JSON.stringify(shown)}`);
      assert.deepEqual(shown.output.checks, [{ code: 'invalid_price', severity: 'block', message: `${why}. Nothing sent.` }], what);
      assert.equal(shown.output.restatement, restatement, what);
      assert.equal(shown.output.estPrice, null, `${what}: nothing was weighed`);
      for (const tool of ['orders.submit', 'orders.create_draft']) {
        const r = await invoke(tool, order(extra));
        assert.equal(r.ok, false, `${tool} ${what}: ${JSON.stringify(r)}`);
        assert.notEqual(r.status, 'pending_approval', `${tool} ${what}`);
        assert.equal(r.error.code, 'invalid_input', `${tool} ${what}`);
        assert.ok(r.error.message.endsWith(`${restatement}: ${why}`), `${tool} ${what}: ${r.error.message}`);
      }
    }
    assert.deepEqual(await ordersOf(accountId), [], `${accountId}: no order`);
    // The sell at -100 did not fill at the market: still flat.
    assert.deepEqual((await invoke('portfolio.get_positions', { accountId })).output.positions, [], accountId);

    // A working order keeps its price when moved to one no market can mean.
    const placed = await invoke('orders.submit', order({}));
    assert.equal(placed.ok, true, JSON.stringify(placed));
    const id = placed.output.order.id;
    const sentBefore = await sends();
    for (const [change, why] of [
      [{ limitPrice: -5 }, 'BUY 1 NQZ6 LMT -5 DAY: limit price must be above zero, got -5'],
      [{ limitPrice: 0 }, 'BUY 1 NQZ6 LMT 0 DAY: limit price must be above zero, got 0'],
      [{ limitPrice: 19999.9 }, 'BUY 1 NQZ6 LMT 19999.9 DAY: price 19999.9 is not a multiple of tick 0.25'],
    ]) {
      const moved = await invoke('orders.modify', { accountId, orderId: id, ...change });
      assert.equal(moved.ok, false, `${accountId} ${JSON.stringify(change)}: ${JSON.stringify(moved)}`);
      assert.equal(moved.error.code, 'invalid_input');
      assert.ok(moved.error.message.endsWith(why), moved.error.message);
    }
    const [kept] = await ordersOf(accountId);
    assert.equal(kept.id, id);
    assert.equal(Number(kept.request.limitPrice), 20000);
    assert.equal(await sends(), sentBefore, `${accountId}: no change sent`);
    assert.equal((await invoke('orders.cancel', { accountId, orderId: id })).ok, true);
  }
  // Nothing but the two good orders (the Rithmic one and its cancel) reached the fake.
  assert.equal((await fake.control({ cmd: 'requests' })).requests.filter((r) => r.template === 312).length, 1);
  await s.user.call('tools.list', {});
  const asked = s.user.events.filter((e) => e.topic === 'approvals' && e.data?.type === 'requested');
  assert.deepEqual(asked, [], 'no draft waits for approval');
  console.log(`bad values prices: ${bad.length} prices x 3 tools + 3 moves refused on 2 accounts; ` +
    `${(await fake.control({ cmd: 'requests' })).requests.filter((r) => ORDER_SENDS.includes(r.template)).length} order sends (the good order)`);
  await s.stop();
}
