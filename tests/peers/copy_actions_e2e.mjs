// A leader's actions copied on a real `corvane-runtime serve` with two more paper accounts
// (CORVANE_PAPER_ACCOUNTS) and the fake R|Protocol server (two accounts, order entry on
// for ACC-1):
// - actions: a working limit entry copied, then moved (each follower's copy moved to the
//   new price), cancelled (each copy cancelled), a cancel all of nothing ("cancelled 0"),
//   and a flatten after a market buy (each follower closed, "flat · closed 1 · cancelled
//   0"), each with its report under `copies` and its `orders.copy` calls; a trading lock
//   on the leader cancels its working entry and the entry's copies.
// - reconnect: ACC-1's copy is answered and the order plant drops at once; once it is
//   back ACC-1 holds its size from exactly one order, its result copied or unknown.
// - restart: a leader submit with clientOrderId "e2e-k1", the runtime killed (SIGKILL)
//   right after its answer and started again; the same submit answers the standing order
//   without `copies`, and every follower still has one order.
// Usage: node copy_actions_e2e.mjs <corvane-runtime> <fake-rithmic> actions|reconnect|restart
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, fakeControl, sqlite, startFakeRithmic, stopChildren } from './serve.mjs';
import { copyPeer, ES } from './copy_peer.mjs';

const [runtimeBin, fakeBin, part] = process.argv.slice(2);
const { dataDir, configHome, children, serveWith, session, setUp } = copyPeer({ runtimeBin, name: 'copy-actions-e2e' });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const netQty = async (w, accountId) => {
  const p = (await w.ok('portfolio.get_positions', { accountId })).output.positions;
  return p.reduce((n, x) => n + Number(x.qty), 0);
};
const ordersOf = async (w, accountId) => (await w.ok('portfolio.get_orders', { accountId })).output.orders;
const copyCalls = (copyOf) => {
  const rows = sqlite(join(dataDir, 'corvane.db'), "SELECT input FROM tool_calls WHERE tool = 'orders.copy' ORDER BY rowid");
  return (rows ? rows.split('\n') : []).map((r) => JSON.parse(r)).filter((c) => c.copyOf === copyOf);
};
// The audit writer stores calls in the background, after their answers: the `n` calls
// copying `copyOf`, once they are all stored.
const storedCopyCalls = (copyOf, n) =>
  eventually(() => (copyCalls(copyOf).length >= n ? copyCalls(copyOf) : null), `${n} ${copyOf} copies recorded`);
const outcomes = (out) => out.output.copies.results.map((r) => [r.accountId, r.outcome, r.text]);

async function actions() {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const w = await setUp(port);
  await w.ok('copy.create', {
    leaderId: 'paper-main', enabled: true,
    followers: [{ accountId: 'paper-2', multiplier: 0.5 }, { accountId: 'paper-3', fixedQty: 2 }],
  });

  // ---- a working limit entry, copied at each follower's size ----
  const last = Number((await w.ok('market.get_quote', { instrument: ES })).output.last);
  const limitPrice = Math.round(last * 0.8);
  const entry = await w.ok('orders.submit', {
    accountId: 'paper-main', instrument: ES, side: 'buy', qty: 2, orderType: 'limit', limitPrice,
  });
  assert.deepEqual(entry.output.copies.results.map((r) => r.outcome), ['copied', 'copied'], JSON.stringify(entry.output));
  const copyIds = entry.output.copies.results.map((r) => r.orders[0]);

  // ---- moved: every copy to the leader's new price, its quantity kept ----
  const moved = await w.ok('orders.modify', { accountId: 'paper-main', orderId: entry.output.order.id, limitPrice: limitPrice + 1 });
  const m = outcomes(moved);
  assert.deepEqual(m.map(([a, o]) => [a, o]), [['paper-2', 'copied'], ['paper-3', 'copied']], JSON.stringify(m));
  assert.match(m[0][2], new RegExp(`^moved Buy 1 ${ES.split('.')[0]} limit `));
  assert.match(m[1][2], new RegExp(`^moved Buy 2 ${ES.split('.')[0]} limit `));
  for (const [i, account] of ['paper-2', 'paper-3'].entries()) {
    const copy = (await ordersOf(w, account)).find((o) => o.id === copyIds[i]);
    assert.equal(Number(copy.request.limitPrice), limitPrice + 1, JSON.stringify(copy));
  }
  assert.equal((await storedCopyCalls('orders.modify', 2)).length, 2);

  // ---- cancelled: every copy goes too ----
  const cancelled = await w.ok('orders.cancel', { accountId: 'paper-main', orderId: entry.output.order.id });
  const c = outcomes(cancelled);
  assert.deepEqual(c.map(([, o]) => o), ['copied', 'copied'], JSON.stringify(c));
  assert.match(c[0][2], new RegExp(`^cancelled Buy 1 ${ES.split('.')[0]} limit `));
  for (const [i, account] of ['paper-2', 'paper-3'].entries()) {
    const copy = (await ordersOf(w, account)).find((o) => o.id === copyIds[i]);
    assert.equal(copy.status, 'cancelled', JSON.stringify(copy));
  }
  assert.equal((await storedCopyCalls('orders.cancel', 2)).length, 2);

  // ---- cancel all with nothing working ----
  const none = await w.ok('orders.cancel_all', { accountId: 'paper-main' });
  assert.deepEqual(outcomes(none).map(([, o, t]) => [o, t]), [['copied', 'cancelled 0'], ['copied', 'cancelled 0']]);

  // ---- a market buy, then the leader flattens: each follower is closed ----
  await w.ok('orders.submit', { accountId: 'paper-main', instrument: ES, side: 'buy', qty: 2, orderType: 'market' });
  await eventually(async () => (await netQty(w, 'paper-2')) === 1 && (await netQty(w, 'paper-3')) === 2, 'followers long');
  const flat = await w.ok('orders.flatten', { accountId: 'paper-main', instrument: ES });
  assert.deepEqual(outcomes(flat).map(([, o, t]) => [o, t]),
                   [['copied', 'flat · closed 1 · cancelled 0'], ['copied', 'flat · closed 1 · cancelled 0']],
                   JSON.stringify(flat.output.copies));
  await eventually(async () => (await netQty(w, 'paper-2')) === 0 && (await netQty(w, 'paper-3')) === 0, 'followers flat');
  const flattens = await storedCopyCalls('orders.flatten', 2);
  assert.equal(flattens.length, 2);
  for (const f of flattens) {
    assert.equal(f.leaderAccountId, 'paper-main');
    assert.equal(f.groupId, 'cg1');
  }

  // ---- a trading lock on the leader cancels its working entry, and the entry's copies ----
  const resting = await w.ok('orders.submit', {
    accountId: 'paper-main', instrument: ES, side: 'buy', qty: 2, orderType: 'limit', limitPrice,
  });
  const restingCopies = resting.output.copies.results.map((r) => r.orders[0]);
  const locked = await w.ok('risk.lock_account', { accountId: 'paper-main', span: { kind: 'minutes', minutes: 60 } });
  assert.deepEqual(locked.output.cancelled, [resting.output.order.id], JSON.stringify(locked.output));
  for (const [i, account] of ['paper-2', 'paper-3'].entries()) {
    const copy = (await ordersOf(w, account)).find((o) => o.id === restingCopies[i]);
    assert.equal(copy.status, 'cancelled', `${account}: ${JSON.stringify(copy)}`);
  }
}

async function reconnect() {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const control = (cmd) => fakeControl(port, cmd);
  const w = await setUp(port);
  await w.ok('copy.create', { leaderId: 'paper-main', enabled: true, followers: [{ accountId: w.acc1, multiplier: 1 }] });

  // ACC-1's copy is answered, and the order plant drops at once.
  await control({ cmd: 'order_faults', close_plant: 'after_answer' });
  const bought = await w.ok('orders.submit', { accountId: 'paper-main', instrument: ES, side: 'buy', qty: 1, orderType: 'market' });
  await control({ cmd: 'order_faults' });
  const [result] = bought.output.copies.results;
  assert.ok(['copied', 'unknown'].includes(result.outcome), JSON.stringify(result));

  // Back after the reconnect: ACC-1 at its size from exactly one order.
  await eventually(async () => (await netQty(w, w.acc1)) === 1, 'ACC-1 long 1');
  const sent = (await control({ cmd: 'orders' })).orders.filter((o) => o.account === 'ACC-1');
  assert.equal(sent.length, 1, JSON.stringify(sent));
  await sleep(500);
  assert.equal((await control({ cmd: 'orders' })).orders.filter((o) => o.account === 'ACC-1').length, 1);
  assert.equal(await netQty(w, w.acc1), 1);
}

async function restart() {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const control = (cmd) => fakeControl(port, cmd);
  let w = await setUp(port);
  const followers = ['paper-2', 'paper-3', w.acc1];
  await w.ok('copy.create', { leaderId: 'paper-main', enabled: true, followers: followers.map((accountId) => ({ accountId, multiplier: 1 })) });
  const buy = { accountId: 'paper-main', instrument: ES, side: 'buy', qty: 1, orderType: 'market', clientOrderId: 'e2e-k1' };
  const first = await w.ok('orders.submit', buy);
  assert.deepEqual(first.output.copies.results.map((r) => r.outcome), ['copied', 'copied', 'copied'], JSON.stringify(first.output.copies));
  children[children.length - 1].kill('SIGKILL');
  await sleep(200);

  const ready = await serveWith().ready;
  w = { ready, ...(await session(ready, 'copy-actions-e2e-2')), acc1: w.acc1 };
  await eventually(async () => (await w.invoke('portfolio.get_orders', { accountId: w.acc1 })).ok, 'ACC-1 back');
  const again = await w.ok('orders.submit', buy);
  assert.equal(again.output.order.id, first.output.order.id);
  assert.equal(again.output.copies ?? null, null, JSON.stringify(again.output));
  for (const account of ['paper-2', 'paper-3']) assert.equal((await ordersOf(w, account)).length, 1, account);
  assert.equal((await control({ cmd: 'orders' })).orders.filter((o) => o.account === 'ACC-1').length, 1);
}

try {
  if (part === 'actions') await actions();
  else if (part === 'reconnect') await reconnect();
  else if (part === 'restart') await restart();
  else throw new Error(`unknown part ${part}`);
  console.log(`copy actions e2e ${part}: ok`);
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
