// A trader's day on a real `corvane-runtime serve` with the fake R|Protocol server as its
// only market (no paper feed file), as a new user drives it over the window's WebSocket:
// a Rithmic login added with connections.add_rithmic feeds the desk; paper-main trades NQ
// on its prices (market, limit, bracket, marks, flatten by every spelling, reverse, a
// breakeven rule) and comes back whole after kill -9; on the Rithmic Test login orders
// wait for routing to be switched on, then a bracket goes to the fake and fills; a second
// login's account places its bracket and marks its position from the first login's prices.
// The fake's price is held where the test puts it, so that every fill price is known.
// Usage: node trader_day_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { addRithmicLogin, eventually, fakeControl, openSession, startFakeRithmic, startServe as startServeWith, contractMonth } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-trader-day-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-trader-day-e2e-config-'));
const children = [];
let FRONT; // NQ's front month, as the login names it
const PAPER = 'paper-main';

function startServe() {
  const env = { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file' };
  delete process.env.CORVANE_PAPER_FEED;
  const serve = startServeWith(runtimeBin, ['--data-dir', dataDir], env);
  children.push(serve.child);
  return serve;
}

async function connect(ready) {
  const session = await openSession(ready, 'trader-day-e2e');
  // As the armed trade panel (paper) and the confirmed hold (live) send orders.
  const surface = { armed: true, holdConfirmed: true };
  const invoke = async (name, input) => {
    const answer = await session.call('tools.invoke', { name, input, surface });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  return { session, invoke };
}

const num = (v) => (v === null || v === undefined ? v : Number(v));

// The order rate guard lets 6 new entries of an account through in any second: a trader
// this quick waits out the window before the next one (exits are never counted).
const entries = [];
async function paced(invoke, name, input) {
  while (entries.length >= 6 && Date.now() - entries[entries.length - 6] < 1100) {
    await new Promise((r) => setTimeout(r, 1100 - (Date.now() - entries[entries.length - 6])));
  }
  entries.push(Date.now());
  return invoke(name, input);
}

try {
  const fake = startFakeRithmic(fakeBin, 20);
  children.push(fake.child);
  const { port } = await fake.ready;
  const control = (cmd) => fakeControl(port, cmd);
  const login = (system) =>
    addRithmicLogin(invoke, { system, gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1' });

  let serve = startServe();
  let { invoke } = await connect(await serve.ready);

  // ---- a login feeds the desk ----
  const { connectionId: testLogin, account: testAccount } = await login('Rithmic Test');
  FRONT = await eventually(async () => {
    const q = await invoke('market.get_quote', { instrument: 'NQ' });
    return q.ok && q.output.instrument;
  }, 'a quote of NQ from the fake');
  const listed = (await control({ cmd: 'contracts' })).contracts;
  assert.equal(`${listed.find((c) => c.root === 'NQ' && c.front).symbol}.CME-RITHMIC`, FRONT, "the fake's front month");

  // The fake trades the front month at `price` from now on (bid a tick below, ask a tick
  // above); answers once the desk's quote shows it. The quote must be stamped after the
  // hold went in: the fake's prices walk a tick at a time from that very price, so a
  // quote from before the hold can show it too, with a walked one still on its way.
  const holdAt = async (price) => {
    const held = await control({ cmd: 'hold_price', symbol: FRONT.split('.')[0], exchange: 'CME', price });
    const heldMs = Math.floor(held.at / 1e6);  // both times in ns; compared in whole ms
    await eventually(async () => {
      const q = await invoke('market.get_quote', { instrument: FRONT });
      return q.ok && Math.floor(num(q.output.ts) / 1e6) > heldMs && num(q.output.ask) === price + 0.25 && num(q.output.last) === price;
    }, `the fake's quote at ${price}`);
  };
  const order = (side, qty, orderType, extra = {}) => ({ accountId: PAPER, instrument: 'NQ', side, qty, orderType, ...extra });
  const positions = async (account = PAPER) => (await invoke('portfolio.get_positions', { accountId: account })).output.positions;
  const orders = async (account = PAPER) => (await invoke('portfolio.get_orders', { accountId: account })).output.orders;
  const entry = (input) => paced(invoke, 'orders.submit', input);
  const orderNow = async (id, account = PAPER) => (await orders(account)).find((o) => o.id === id);
  const paperQty = async () => (await positions()).reduce((n, p) => n + num(p.qty), 0);

  // ---- paper on the connected market ----
  await holdAt(21000);
  // An expired month (the last one the fake lists) is no contract for a new order.
  const gone = listed.find((c) => c.root === 'NQ');
  const goneOn = gone.expiration.replace(/^(\d{4})(\d\d)(\d\d)$/, '$1-$2-$3');
  assert.ok(new Date(goneOn) < new Date(), JSON.stringify(gone));
  const expired = await invoke('orders.preview', { ...order('buy', 1, 'market'), instrument: gone.symbol });
  assert.equal(expired.ok, false, JSON.stringify(expired));
  assert.ok(expired.error.message.endsWith(`${gone.symbol} expired on ${goneOn}: it takes no new orders. Nothing sent.`),
    expired.error.message);

  // A market buy of the root fills at the fake's ask.
  const bought = await entry(order('buy', 1, 'market'));
  assert.equal(bought.ok, true, JSON.stringify(bought));
  assert.equal(bought.output.order.request.instrument, FRONT);
  const filled = await eventually(async () => {
    const o = await orderNow(bought.output.order.id);
    return o?.status === 'filled' && o;
  }, 'the market buy filled');
  assert.equal(num(filled.avgFillPrice), 21000.25);

  // A limit below the market works, then fills at its price once the prints trade
  // through it (the print at 20990 is better than the fill at 20995).
  const limit = await entry(order('buy', 1, 'limit', { limitPrice: 20995 }));
  assert.equal(limit.ok, true, JSON.stringify(limit));
  assert.equal(limit.output.order.status, 'working', JSON.stringify(limit.output));
  await holdAt(20990);
  const limitFilled = await eventually(async () => {
    const o = await orderNow(limit.output.order.id);
    return o?.status === 'filled' && o;
  }, 'the limit filled on the prints');
  assert.equal(num(limitFilled.avgFillPrice), 20995);
  // Back to one lot: the paper account's margin holds two NQ at most.
  const lighter = await invoke('orders.submit', order('sell', 1, 'market'));
  assert.equal(lighter.ok, true, JSON.stringify(lighter));
  await eventually(async () => (await paperQty()) === 1, 'one lot left');

  // A bracket: the entry fills, stop and target rest; the target fills on the prints and
  // cancels the stop.
  const bracketed = await entry(order('buy', 1, 'market', { bracket: { stopTicks: 20, targetTicks: 20 } }));
  assert.equal(bracketed.ok, true, JSON.stringify(bracketed));
  const [stopId, targetId] = bracketed.output.bracket.map((o) => o.id);
  await eventually(async () => {
    const [s, t] = [await orderNow(stopId), await orderNow(targetId)];
    return s?.status === 'working' && t?.status === 'working';
  }, 'the stop and target resting');
  assert.equal(num((await orderNow(targetId)).request.limitPrice), 20995.25);
  await holdAt(21000);
  await eventually(async () => (await orderNow(targetId))?.status === 'filled', 'the target filled');
  await eventually(async () => (await orderNow(stopId))?.status === 'cancelled', 'the stop cancelled');

  // One contract, one position, marked and valued at the fake's quotes.
  const held = await positions();
  assert.equal(held.length, 1, JSON.stringify(held));
  assert.equal(held[0].instrument, FRONT);
  assert.equal(num(held[0].qty), 1);
  await holdAt(21010);
  const marked = await eventually(async () => {
    const [p] = await positions();
    return p && num(p.mark) >= 21009.75 && num(p.mark) <= 21010.25 && p;
  }, 'the mark at the new quote');
  const expected = (num(marked.mark) - num(marked.avgPrice)) * 20;
  assert.ok(Math.abs(num(marked.unrealizedPnl.amount) - expected) < 0.01, JSON.stringify(marked));

  // Flatten by any spelling closes the one position.
  for (const spelling of [`${FRONT.split('.')[0]}.CME`, FRONT.split('.')[0], FRONT]) {
    if ((await paperQty()) === 0) {
      const again = await entry(order('buy', 1, 'market'));
      assert.equal(again.ok, true, JSON.stringify(again));
      await eventually(async () => (await paperQty()) === 1, 'a position to flatten');
    }
    const flat = await invoke('orders.flatten', { accountId: PAPER, instrument: spelling });
    assert.equal(flat.ok, true, `${spelling}: ${JSON.stringify(flat)}`);
    assert.equal((await positions()).length, 0, `${spelling} left a position`);
  }

  // Reverse: long one, then short one.
  const toReverse = await entry(order('buy', 1, 'market'));
  assert.equal(toReverse.ok, true, JSON.stringify(toReverse));
  await eventually(async () => (await paperQty()) === 1, 'the long to reverse');
  const reversed = await paced(invoke, 'orders.reverse', { accountId: PAPER, instrument: 'NQ' });
  assert.equal(reversed.ok, true, JSON.stringify(reversed));
  await eventually(async () => (await paperQty()) === -1, 'the position reversed');
  const closed = await invoke('orders.flatten', { accountId: PAPER, instrument: 'NQ' });
  assert.equal(closed.ok, true, JSON.stringify(closed));

  // A breakeven rule moves the paper stop once the prints are 8 ticks in profit.
  const ruled = await entry(order('buy', 1, 'market', {
    bracket: { stopTicks: 40, targetTicks: 80, breakeven: { triggerTicks: 8, offsetTicks: 1 } },
  }));
  assert.equal(ruled.ok, true, JSON.stringify(ruled));
  const ruledEntry = await eventually(async () => {
    const o = await orderNow(ruled.output.order.id);
    return o?.status === 'filled' && o;
  }, 'the ruled entry filled');
  const ruledStop = ruled.output.bracket.find((o) => o.role === 'stop_loss').id;
  const ruledTarget = ruled.output.bracket.find((o) => o.role === 'take_profit').id;
  await holdAt(num(ruledEntry.avgFillPrice) + 3);
  await eventually(async () => {
    const s = await orderNow(ruledStop);
    return s?.status === 'working' && num(s.request.stopPrice) === num(ruledEntry.avgFillPrice) + 0.25;
  }, 'the stop moved to breakeven');

  // ---- kill -9 and restart: the account, its orders and its position are back ----
  const before = { positions: await positions(), orders: (await orders()).filter((o) => o.status === 'working') };
  serve.child.kill('SIGKILL');
  await new Promise((resolve) => serve.child.once('exit', resolve));
  serve = startServe();
  ({ invoke } = await connect(await serve.ready));
  const accounts = (await invoke('portfolio.get_accounts', {})).output.accounts.map((a) => a.account.id);
  assert.ok(accounts.includes(PAPER), JSON.stringify(accounts));
  assert.deepEqual((await positions()).map((p) => [p.instrument, num(p.qty), num(p.avgPrice)]),
    before.positions.map((p) => [p.instrument, num(p.qty), num(p.avgPrice)]));
  assert.deepEqual((await orders()).filter((o) => o.status === 'working').map((o) => o.id).sort(),
    before.orders.map((o) => o.id).sort());
  // ... and keep filling on the fake's prints once the login is back.
  await eventually(async () => (await invoke('market.get_quote', { instrument: FRONT })).ok, 'the login back');
  await holdAt(num(ruledEntry.avgFillPrice) + 21);
  await eventually(async () => (await orderNow(ruledTarget))?.status === 'filled', 'the target filled after the restart');
  await eventually(async () => (await paperQty()) === 0, 'flat after the target');

  // ---- the Rithmic Test login: routing is the user's switch ----
  await eventually(async () => {
    const listed = await invoke('portfolio.get_accounts', {});
    return listed.ok && listed.output.accounts.some((a) => a.account.id === testAccount);
  }, 'the Rithmic Test account back');
  const contract = await invoke('orders.contract_for', { accountId: testAccount, instrument: 'NQ' });
  assert.equal(contract.ok, true, JSON.stringify(contract));
  assert.equal(contract.output.refused, null, JSON.stringify(contract.output));
  assert.equal(contract.output.instrument.id, FRONT);
  assert.deepEqual(contract.output.wanted, { exchange: 'CME', root: 'NQ', expiry: contractMonth(FRONT) });
  const live = (account, extra = {}) => ({
    accountId: account, instrument: contract.output.instrument.id, side: 'buy', qty: 1, orderType: 'market',
    bracket: { stopTicks: 8, targetTicks: 16 }, ...extra,
  });
  const off = await invoke('orders.submit', live(testAccount));
  assert.equal(off.ok, false, JSON.stringify(off));
  assert.equal(off.error.details?.code, 'routing_disabled', JSON.stringify(off.error));
  const on = await invoke('connections.set_order_entry', { connectionId: testLogin, accountId: testAccount, enabled: true });
  assert.equal(on.ok, true, JSON.stringify(on));
  assert.equal(on.output.enabled, true);
  const sent = await invoke('orders.submit', live(testAccount, { clientOrderId: 'day-test-1' }));
  assert.equal(sent.ok, true, JSON.stringify(sent));
  assert.equal(sent.output.bracket.length, 2, JSON.stringify(sent.output));
  await eventually(async () => (await orderNow(sent.output.order.id, testAccount))?.status === 'filled',
    'the bracket entry filled on the fake');
  const fakeOrders = (await control({ cmd: 'orders' })).orders;
  assert.ok(fakeOrders.some((o) => o.filled === 1), JSON.stringify(fakeOrders));

  // ---- a second login, added for orders: priced from the first login's feed ----
  const { connectionId: secondLogin, account: secondAccount } = await login('Rithmic Paper Trading');
  const routed = await invoke('connections.set_order_entry', { connectionId: secondLogin, accountId: secondAccount, enabled: true });
  assert.equal(routed.ok, true, JSON.stringify(routed));
  const secondSent = await invoke('orders.submit', live(secondAccount, { clientOrderId: 'day-second-1' }));
  assert.equal(secondSent.ok, true, JSON.stringify(secondSent));
  assert.equal(secondSent.output.bracket.length, 2, JSON.stringify(secondSent.output));
  const secondMarked = await eventually(async () => {
    const [p] = await positions(secondAccount);
    return p && p.mark !== null && p;
  }, "the second login's position marked");
  assert.equal(secondMarked.instrument, FRONT);
  // The routing switch is remembered across a restart, as the per-account switches are.
  serve.child.kill('SIGKILL');
  await new Promise((resolve) => serve.child.once('exit', resolve));
  serve = startServe();
  ({ invoke } = await connect(await serve.ready));
  const remembered = await eventually(async () => {
    const p = await invoke('orders.preview', live(testAccount));
    return p.ok && p.output;
  }, 'the Rithmic Test account back');
  assert.ok(!remembered.checks.some((c) => c.code === 'routing_disabled'), JSON.stringify(remembered.checks));

  // Routing off again: the switch answers it, and orders wait again.
  const offAgain = await invoke('connections.set_order_entry', { connectionId: testLogin, accountId: testAccount, enabled: false });
  assert.equal(offAgain.output.enabled, false, JSON.stringify(offAgain));
  const refusedAgain = await invoke('orders.submit', live(testAccount, { clientOrderId: 'day-test-2' }));
  assert.equal(refusedAgain.error?.details?.code, 'routing_disabled', JSON.stringify(refusedAgain));
  console.log('trader day ok');
} finally {
  for (const c of children) c.kill('SIGKILL');
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
