// Position protection through a real `corvane-runtime serve` with a paper feed: a
// partial exit takes the newest entry's stop and target (one protection note), two
// brackets merge into one sized to the position, breakeven moves the stop, the
// trading-lock read answers; with the bracket grown, an add goes out without its legs and
// the position's one stop and target follow it and a partial exit; a paper stop with a
// breakeven rule is moved once, by the paper broker alone.
// Usage: node protection_e2e.mjs <corvane-runtime>
import { appendFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { openSession, startServe } from './serve.mjs';

const [runtimeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-protection-e2e-'));
const feed = join(dataDir, 'feed.jsonl');
writeFileSync(feed, '');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function print(price) {
  appendFileSync(feed, JSON.stringify({ type: 'print', instrument: 'MNQZ6.CME', price, size: 1 }) + '\n');
  await sleep(300);
}
async function quote(bid, ask) {
  appendFileSync(feed, JSON.stringify({ type: 'quote', instrument: 'MNQZ6.CME', bid, ask, bidSize: 5, askSize: 5, last: bid }) + '\n');
  await sleep(300);
}
const order = (side, qty, extra = {}) => ({
  accountId: 'paper-main', instrument: 'MNQZ6.CME', side, qty, orderType: 'market', ...extra,
});
const bracket = { bracket: { stopTicks: 40, targetTicks: 80 } };

const serve = startServe(runtimeBin, ['--data-dir', dataDir, '--no-rithmic'], { CORVANE_PAPER_FEED: feed });
try {
  const ready = await serve.ready;
  const session = await openSession(ready, 'protection-e2e');
  const { call } = session;
  const invoke = async (name, input) => {
    const answer = await call('tools.invoke', { name, input, surface: { armed: true } });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  // The protection notes seen so far (events of the topic `protection`).
  const notes = () => session.events.filter((e) => e.subscriptionId === sub.result.subscriptionId && e.data?.callId);
  const legs = async () => {
    const orders = (await invoke('portfolio.get_orders', { accountId: 'paper-main' })).output.orders;
    const live = orders.filter((o) => ['working', 'held'].includes(o.status) && o.request?.reduceOnly !== false);
    return {
      stops: live.filter((o) => o.role === 'stop_loss').map((o) => Number(o.request.qty)).sort(),
      targets: live.filter((o) => o.role === 'take_profit').map((o) => Number(o.request.qty)).sort(),
      all: live,
    };
  };
  const waitFor = async (what, check) => {
    for (let i = 0; i < 50; ++i) {
      const got = await check();
      if (got) return got;
      await sleep(100);
    }
    assert.fail(`timed out waiting for ${what}`);
  };
  const sub = await call('subscribe', { topic: 'protection', params: { accountId: 'paper-main' } });
  assert.ok(sub.result, JSON.stringify(sub));

  const lock = await invoke('risk.get_lock', { accountId: 'paper-main' });
  assert.equal(lock.ok, true, JSON.stringify(lock));
  assert.equal(lock.output.lock, null);
  assert.equal(lock.output.options.length, 12);
  assert.equal(lock.output.exchangeZone, 'America/New_York');

  // Two entries with their own brackets, then a partial exit: the newest bracket goes.
  await quote(20000, 20000.25);
  for (const n of [1, 2]) {
    const bought = await invoke('orders.submit', order('buy', 1, bracket));
    assert.equal(bought.output.order.status, 'filled', `${n}: ${JSON.stringify(bought)}`);
  }
  await waitFor('two brackets', async () => (await legs()).stops.length === 2);
  const sold = await invoke('orders.submit', order('sell', 1));
  assert.equal(sold.output.order.status, 'filled', JSON.stringify(sold));
  await waitFor('the newest bracket cancelled', async () => {
    const l = await legs();
    return l.stops.length === 1 && l.targets.length === 1;
  });
  await waitFor('a protection note', async () => {
    await invoke('portfolio.get_positions', { accountId: 'paper-main' });
    return notes().length > 0;
  });
  assert.match(JSON.stringify(notes()[0]), /Cancelled the newest entry's stop and target/);

  // A second bracket, then one bracket for the whole position.
  const again = await invoke('orders.submit', order('buy', 1, bracket));
  assert.equal(again.output.order.status, 'filled', JSON.stringify(again));
  await waitFor('two brackets again', async () => (await legs()).stops.length === 2);
  const merged = await invoke('orders.merge_brackets', { accountId: 'paper-main', instrument: 'MNQZ6.CME' });
  assert.equal(merged.ok, true, JSON.stringify(merged));
  assert.equal(merged.output.summary, 'Merged 2 brackets into one for 2');
  assert.deepEqual((await legs()).stops, [2]);
  const nothing = await invoke('orders.merge_brackets', { accountId: 'paper-main', instrument: 'MNQZ6.CME' });
  assert.equal(nothing.ok, false);
  assert.match(nothing.error.message, /Nothing to merge: the position has one stop and one target at most\.$/);

  // Price moves past the entry: breakeven moves the stop there.
  await quote(20010, 20010.25);
  const be = await invoke('orders.breakeven', { accountId: 'paper-main', instrument: 'MNQZ6.CME', offsetTicks: 1 });
  assert.equal(be.ok, true, JSON.stringify(be));
  assert.match(be.output.summary, /^Moved the stop to breakeven, 20,000\.50 \(the entry \+ 1 tick\)$/);
  const stop = (await legs()).all.find((o) => o.role === 'stop_loss');
  assert.equal(Number(stop.request.stopPrice), 20000.5);

  // Grown: an add joins the position's one bracket, which grows to the position and
  // shrinks with a partial exit.
  const grow = await invoke('settings.set', { key: 'trade.positionBracket', value: 'grow' });
  assert.equal(grow.ok, true, JSON.stringify(grow));
  const add = await invoke('orders.submit', order('buy', 1, bracket));
  assert.equal(add.output.order.status, 'filled', JSON.stringify(add));
  assert.deepEqual(add.output.bracket, [], JSON.stringify(add.output));
  assert.equal(add.output.order.request.bracket, null, JSON.stringify(add.output.order));
  const onlyLegs = (n) => async () => {
    const l = await legs();
    return JSON.stringify([l.stops, l.targets]) === JSON.stringify([[n], [n]]);
  };
  await waitFor('the stop and target grown to 3', onlyLegs(3));
  const partial = await invoke('orders.submit', order('sell', 1));
  assert.equal(partial.output.order.status, 'filled', JSON.stringify(partial));
  await waitFor('the stop and target shrunk to 2', onlyLegs(2));
  await waitFor('the grown note', async () => notes().some((n) => /Grew the stop and the target to 3/.test(n.data.text)));

  // A paper stop with a breakeven rule: the paper broker moves it itself and the
  // protection leaves it to the paper broker (no second move, no failure note).
  const flat = await invoke('orders.flatten', { accountId: 'paper-main', instrument: 'MNQZ6.CME' });
  assert.equal(flat.ok, true, JSON.stringify(flat));
  await waitFor('no legs left', async () => (await legs()).all.length === 0);
  await quote(20100, 20100.25);
  const ruled = await invoke('orders.submit', order('buy', 1, {
    bracket: { stopTicks: 40, targetTicks: 400, breakeven: { triggerTicks: 8, offsetTicks: 2 } },
  }));
  assert.equal(ruled.output.order.status, 'filled', JSON.stringify(ruled));
  const entry = Number(ruled.output.order.avgFillPrice);
  await print(entry + 3);
  await waitFor('the stop at breakeven', async () => {
    const s = (await legs()).all.find((o) => o.role === 'stop_loss');
    return s && Number(s.request.stopPrice) === entry + 0.5;
  });
  await print(entry + 4);
  await sleep(500);
  const after = (await legs()).all.filter((o) => o.role === 'stop_loss');
  assert.equal(after.length, 1);
  assert.equal(Number(after[0].request.stopPrice), entry + 0.5);
  assert.ok(!notes().some((n) => n.data.tone === 'err'), JSON.stringify(notes()));

  session.close();
  console.log('protection e2e: ok');
} finally {
  if (serve.child.exitCode === null && serve.child.signalCode === null) {
    serve.child.kill('SIGTERM');
    await new Promise((r) => serve.child.once('exit', r));
  }
  rmSync(dataDir, { recursive: true, force: true });
}
