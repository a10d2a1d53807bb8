// The `log_trade` part of restart_state_e2e.mjs: a trade logged by hand whose entry falls
// inside another trade of the same account and contract is answered with the trade it
// joined, as it now stands (one trade of 2, four fills, the P&L of both), with a word in
// the call's audit line; a refused log_trade changes no journal row, a refusal because no
// trade would hold the fills included.
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, invoker, openSession, sqlite, startFakeRithmic, startServeOnFake } from './serve.mjs';

export async function run({ runtimeBin, fakeBin, newDir, track }) {
  const fake = startFakeRithmic(fakeBin);
  track(fake.child);
  const fakePort = (await fake.ready).port;
  const dataDir = newDir('data');
  const serve = startServeOnFake(runtimeBin, fakePort, { dataDir, configHome: newDir('config') });
  track(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'restart-state-log-trade');
  const invoke = invoker(user);
  const db = join(dataDir, 'corvane.db');
  // The journal's rows, every table of it, as SQL text.
  const journalRows = () => sqlite(db, '.dump journal%');
  // The recorder keeps the connections' accounts (the paper broker's and the Rithmic
  // login's) first; only then does the journal stand still.
  await eventually(() => sqlite(db, `SELECT origin FROM journal_accounts WHERE account_id = 'paper-main'`) === 'broker',
    'paper-main kept as a connection account');
  await eventually(() => Number(sqlite(db, `SELECT count(*) FROM journal_accounts WHERE account_id LIKE 'rithmic-%'`)) > 0,
    'the Rithmic account kept as a connection account');
  await eventually(async () => {
    const rows = journalRows();
    await new Promise((resolve) => setTimeout(resolve, 1000));
    return journalRows() === rows;
  }, 'the journal to stand still');

  const first = {
    account: 'Swing', symbol: 'NQZ5', side: 'buy', qty: 1, entryPrice: 21000, entryTime: '2026-03-02T14:30:00Z',
    exitPrice: 21010, exitTime: '2026-03-02T14:45:00Z', fees: 4.5,
  };
  // In at 14:35 and out at 14:50, both 2 points above the first: inside it.
  const inside = { ...first, entryPrice: 21002, entryTime: '2026-03-02T14:35:00Z', exitPrice: 21012,
    exitTime: '2026-03-02T14:50:00Z' };

  // ---- Refusals write nothing ----
  const before = journalRows();
  const refusals = [
    [{ setupId: 'setup-x' }, 'invalid_input', 'no setup setup-x'],
    [{ exitTime: '2026-03-02T14:00:00Z' }, 'invalid_input', 'the exit is before the entry'],
    [{ account: 'paper-main' }, 'invalid_input',
      "a connection's account gets its trades from the connection; log into an account of its own"],
    // 10^15 contracts at 10^15: past what a trade's sums hold, so no trade would hold them.
    [{ account: 'Huge', qty: 1e15, entryPrice: 1e15, exitPrice: 1e15 }, 'conflict',
      'the trade joined another one open on that account and contract'],
  ];
  for (const [edit, code, message] of refusals) {
    const r = await invoke('journal.log_trade', { ...first, ...edit });
    assert.equal(r.ok, false, JSON.stringify(r));
    assert.deepEqual([r.error.code, r.error.message], [code, message], JSON.stringify(edit));
  }
  assert.equal(journalRows(), before, 'a refused journal.log_trade changed the journal');

  // ---- An entry inside another trade joins it ----
  const opened = await invoke('journal.log_trade', first);
  assert.equal(opened.ok, true, JSON.stringify(opened));
  assert.equal(opened.output.netPnl, 195.5);
  const joined = await invoke('journal.log_trade', inside);
  assert.equal(joined.ok, true, JSON.stringify(joined));
  const trade = joined.output;
  assert.equal(trade.id, opened.output.id, 'the answer is the trade it joined');
  assert.deepEqual([trade.qty, trade.executions, trade.status], [2, 4, 'closed']);
  // Both round trips' P&L: 2 × (10 points × 20 less 4.5 of fees).
  assert.deepEqual([trade.grossPnl, trade.fees, trade.netPnl], [400, 9, 391]);
  const account = trade.accountId;
  assert.equal(sqlite(db, `SELECT count(*) FROM journal_fills WHERE account_id = '${account}'`), '4');
  const listed = await invoke('journal.list_trades', { filter: { accounts: [account] } });
  assert.equal(listed.ok, true, JSON.stringify(listed));
  assert.deepEqual(listed.output.trades.map((t) => [t.id, t.qty, t.netPnl]), [[trade.id, 2, 391]]);
  // The call's line says it joined another trade.
  const summary = await eventually(
    () => sqlite(db, `SELECT summary FROM tool_calls WHERE call_id = '${joined.callId}'`), 'the audit row');
  assert.equal(summary, `the trade joined another one on that account and contract: ${trade.id}, now 4 executions`);
  user.close();
}
