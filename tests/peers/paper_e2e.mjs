// Paper trading through a real `corvane-runtime serve`, as the window drives it over the
// WebSocket, with the market fed from a script file (CORVANE_PAPER_FEED): a limit order is
// placed, listed and cancelled; a market order fills at the ask; the database holds the
// account; and after a SIGKILL right after a fill was answered, a restart brings back
// orders, positions, fills and the balance digit for digit.
// Usage: node paper_e2e.mjs <corvane-runtime>
import { appendFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite, startServe as startServeWith } from './serve.mjs';

const [runtimeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-paper-e2e-'));
const feed = join(dataDir, 'feed.jsonl');
writeFileSync(feed, '');
const db = join(dataDir, 'corvane.db');

function startServe() {
  return startServeWith(runtimeBin, ['--data-dir', dataDir, '--no-rithmic'], { CORVANE_PAPER_FEED: feed });
}

async function connect(ready) {
  const session = await openSession(ready, 'paper-e2e');
  const invoke = async (name, input) => {
    // As the armed trade panel asks: a paper order then goes at once.
    const answer = await session.call('tools.invoke', { name, input, surface: { armed: true } });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  return { hello: session.hello, invoke, close: session.close };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A quote line, then time for the follower of the file to hand it over.
async function quote(bid, ask) {
  appendFileSync(feed, JSON.stringify({ type: 'quote', instrument: 'MNQZ6.CME', bid, ask, bidSize: 5, askSize: 5 }) + '\n');
  await sleep(300);
}
const sql = (query) => sqlite(db, query);
const stored = () => ({
  accounts: sql("select body from broker_accounts where connection = 'paper' order by account_id"),
  orders: sql("select body from orders where connection = 'paper' order by order_id"),
  positions: sql("select body from positions where connection = 'paper' order by account_id, instrument"),
  fills: sql("select body from fills where connection = 'paper' order by fill_id"),
});
const order = (side, qty, orderType, extra = {}) => ({
  accountId: 'paper-main', instrument: 'MNQZ6.CME', side, qty, orderType, ...extra,
});

let serve = startServe();
try {
  let ready = await serve.ready;
  let user = await connect(ready);
  assert.equal(user.hello.environment, 'paper');

  // A limit order below the market: previewed (nothing sent), placed, listed, cancelled.
  await quote(20000, 20000.25);
  const preview = await user.invoke('orders.preview', order('buy', 1, 'limit', { limitPrice: 19990 }));
  assert.equal(preview.ok, true, JSON.stringify(preview));
  assert.equal(preview.output.request.side, 'buy', JSON.stringify(preview));
  assert.ok(Array.isArray(preview.output.checks), JSON.stringify(preview));
  assert.equal((await user.invoke('portfolio.get_orders', { accountId: 'paper-main' })).output.orders.length, 0);
  const placed = await user.invoke('orders.submit', order('buy', 1, 'limit', { limitPrice: 19990 }));
  assert.equal(placed.ok, true, JSON.stringify(placed));
  assert.ok(placed.output, JSON.stringify(placed));
  assert.equal(placed.output.order.status, 'working');
  const id = placed.output.order.id;
  assert.match(id, /^ord_[0-9a-f]{32}$/);
  // The call's one line, as the activity feed shows it (the audit writer stores it).
  assert.equal(await eventually(() => sql(`select summary from tool_calls where call_id = '${placed.callId}'`), 'the call\'s row'),
               'BUY 1 MNQZ6 LMT · Working');
  const offTick = await user.invoke('orders.submit', order('buy', 1, 'limit', { limitPrice: '20000.10' }));
  assert.equal(offTick.ok, false, JSON.stringify(offTick));
  assert.match(offTick.error.message, /is not a multiple of tick 0\.25$/);
  const listed = await user.invoke('portfolio.get_orders', { accountId: 'paper-main' });
  assert.ok(listed.output.orders.some((o) => o.id === id && o.status === 'working'), JSON.stringify(listed));
  const unchanged = await user.invoke('orders.modify', { accountId: 'paper-main', orderId: id });
  assert.equal(unchanged.ok, false, JSON.stringify(unchanged));
  assert.match(unchanged.error.message, /nothing to change: give qty, limitPrice or stopPrice$/);
  const cancelled = await user.invoke('orders.cancel', { accountId: 'paper-main', orderId: id });
  assert.equal(cancelled.output.order.status, 'cancelled', JSON.stringify(cancelled));

  // A market order fills at the feed's ask.
  const bought = await user.invoke('orders.submit', order('buy', 1, 'market'));
  assert.equal(bought.output.order.status, 'filled', JSON.stringify(bought));
  assert.equal(bought.output.order.avgFillPrice, 20000.25);

  const account = sql("select body from broker_accounts where connection = 'paper'");
  assert.match(account, /"displayName":"Paper"/);
  assert.match(account, /"startingBalance":\{"amount":100000,/);

  // Two more at another ask: the average has more digits than a double holds. SIGKILL
  // right after the fill was answered.
  await quote(20000.25, 20000.5);
  const more = await user.invoke('orders.submit', order('buy', 2, 'market'));
  assert.equal(more.output.order.status, 'filled', JSON.stringify(more));
  const before = stored();
  serve.child.kill('SIGKILL');
  await new Promise((r) => serve.child.once('exit', r));
  assert.match(before.positions, /"avgPrice":20000\.41666666666666666666667,/);

  serve = startServe();
  ready = await serve.ready;
  user = await connect(ready);
  await sleep(300);
  const after = stored();
  assert.equal(after.orders, before.orders);
  assert.equal(after.fills, before.fills);
  assert.equal(after.positions, before.positions);
  assert.equal(after.accounts, before.accounts);
  const positions = await user.invoke('portfolio.get_positions', { accountId: 'paper-main' });
  assert.equal(positions.output.positions[0].qty, 3);
  const fills = await user.invoke('portfolio.get_fills', { accountId: 'paper-main' });
  assert.equal(fills.output.fills.length, 2);

  // Reverse the long 3 at market: a reduce-only sell of 3, then a sell of 3.
  const none = await user.invoke('orders.reverse', { accountId: 'paper-main', instrument: 'NQZ6.CME' });
  assert.match(none.error.message, /No NQZ6 position to reverse\. Nothing sent\.$/);
  await quote(20000.25, 20000.5);
  const reversed = await user.invoke('orders.reverse', { accountId: 'paper-main', instrument: 'MNQZ6.CME' });
  assert.equal(reversed.ok, true, JSON.stringify(reversed));
  assert.match(reversed.output.summary, /^Reversed long 3 MNQZ6 to short 3/);
  assert.equal(reversed.output.closing.request.reduceOnly, true);
  assert.equal(reversed.output.entry.request.side, 'sell');
  const flat = await user.invoke('orders.flatten', { accountId: 'paper-main' });
  assert.equal(flat.output.flat, true, JSON.stringify(flat));
  user.close();
  console.log('paper e2e: ok');
} finally {
  if (serve.child.exitCode === null && serve.child.signalCode === null) {
    serve.child.kill('SIGTERM');
    await new Promise((r) => serve.child.once('exit', r));
  }
  rmSync(dataDir, { recursive: true, force: true });
}
