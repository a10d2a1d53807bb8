// The one-time rebuild of earlier paper orders on a running `serve` (paper broker, no
// scripted bars): a limit order placed and moved through the order tools, its journal
// activity then wiped as if it had been placed before any recording; the next start
// rebuilds its events from the paper broker's stored order and the audit (sources
// "audit" and "stored"), marks the account backfilled and stores the marker; the start
// after that rebuilds nothing.
// Run by journal_e2e.mjs as its `backfill` part.
import assert from 'node:assert/strict';
import { appendFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, openSession, sqlite, startServe } from './serve.mjs';

export async function backfillPart({ runtimeBin, newDir, children }) {
  const dir = newDir('backfill');
  const feed = join(dir, 'feed.jsonl');
  writeFileSync(feed, '');
  const db = join(dir, 'corvane.db');
  const run = async (name) => {
    const serve = startServe(runtimeBin, ['--data-dir', dir, '--no-rithmic'], { CORVANE_PAPER_FEED: feed });
    children.push(serve.child);
    const ready = await serve.ready;
    const user = await openSession(ready, name);
    const invoke = async (tool, input) => (await user.call('tools.invoke', { name: tool, input, surface: { armed: true } })).result;
    const stop = async () => {
      serve.child.kill('SIGTERM');
      await new Promise((resolve) => serve.child.once('exit', resolve));
    };
    return { invoke, stop };
  };

  const first = await run('journal-e2e-backfill');
  appendFileSync(feed, JSON.stringify({ type: 'quote', instrument: 'MNQZ6.CME', bid: 20000, ask: 20000.25, bidSize: 5, askSize: 5 }) + '\n');
  await new Promise((r) => setTimeout(r, 300));
  const placed = await first.invoke('orders.submit',
    { accountId: 'paper-main', instrument: 'MNQZ6.CME', side: 'buy', qty: 1, orderType: 'limit', limitPrice: '19990' });
  assert.equal(placed?.ok, true, JSON.stringify(placed));
  const orderId = await eventually(async () => sqlite(db, `SELECT order_id FROM orders WHERE status = 'working'`), 'the stored order');
  const moved = await first.invoke('orders.modify', { accountId: 'paper-main', orderId, limitPrice: '19991' });
  assert.equal(moved?.ok, true, JSON.stringify(moved));
  await eventually(async () => sqlite(db, `SELECT 1 FROM orders WHERE order_id = '${orderId}' AND json_extract(body, '$.request.limitPrice') = 19991`),
    'the stored move');
  await first.stop();

  // As if the order had been placed before the journal recorded anything.
  sqlite(db, `DELETE FROM journal_order_events; DELETE FROM journal_orders; DELETE FROM journal_activity_accounts; ` +
    `DELETE FROM journal_settings WHERE key = 'activity_backfill'`);

  const second = await run('journal-e2e-backfill-again');
  const rows = sqlite(db, `SELECT kind || ':' || json_extract(body, '$.source') || ':' || ifnull(json_extract(body, '$.callId'), '-') ` +
    `FROM journal_order_events WHERE order_id = '${orderId}' ORDER BY ts, seq`);
  const kinds = rows.split('\n').map((r) => r.split(':').slice(0, 2).join(':'));
  assert.deepEqual(kinds, ['placed:audit', 'limit_moved:audit'], rows);
  assert.ok(rows.split('\n').every((r) => !r.endsWith(':-')), rows);  // each names its call
  assert.equal(sqlite(db, `SELECT value FROM journal_settings WHERE key = 'activity_backfill'`), '1');
  const log = await eventually(async () => {
    const r = await second.invoke('journal.get_activity', {});
    return r?.ok && r.output.accounts.find((a) => a.accountId === 'paper-main' && a.backfilledAt) ? r : null;
  }, 'the account marked backfilled');
  const rebuilt = log.output.rows.filter((r) => r.event.orderId === orderId);
  assert.deepEqual(rebuilt.map((r) => [r.event.kind, r.actor.kind, r.actor.via]),
    [['placed', 'trader', 'orders.submit'], ['limit_moved', 'trader', 'orders.modify']], JSON.stringify(rebuilt));
  const count = sqlite(db, 'SELECT count(*) FROM journal_order_events');
  await second.stop();

  // The marker holds: a later start rebuilds nothing, even with the events wiped again.
  sqlite(db, `DELETE FROM journal_order_events WHERE order_id = '${orderId}'; DELETE FROM journal_orders WHERE order_id = '${orderId}'`);
  const third = await run('journal-e2e-backfill-third');
  await new Promise((r) => setTimeout(r, 1500));  // the recorder's first sweep has run
  assert.equal(sqlite(db, `SELECT count(*) FROM journal_order_events WHERE order_id = '${orderId}' AND ` +
    `json_extract(body, '$.source') IN ('stored', 'audit')`), '0', count);
  await third.stop();
}
