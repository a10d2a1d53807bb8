// Journal statistics as a trader reaches them on a running `corvane-runtime serve` (fake
// R|Protocol server as its Rithmic login, no scripted feed): a data directory seeded with
// five closed NQ trades netting +100, -30, -40, +80, -10 in exit order, measured by
// journal.get_stats over the window's WebSocket: drawdowns, compact answers, a filter that
// keeps nothing, and the display zone the answer names.
// Usage: node journal_stats_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { openSession, sqlite, startFakeRithmic, startServeOnFake, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dirs = [];
const children = [];
const newDir = (what) => {
  const dir = mkdtempSync(join(tmpdir(), `corvane-journal-stats-e2e-${what}-`));
  dirs.push(dir);
  return dir;
};
const configHome = newDir('config');

// Fill bodies as the journal writes them (seeded_bodies_test checks the same texts).
const fillBody = ({ id, side, price, ts, seq }) =>
  `{"fill":{"id":"${id}","brokerFillId":null,"orderId":null,"accountId":"paper-main","instrument":"NQZ6.CME",` +
  `"side":"${side}","qty":1,"price":${price},"ts":${ts},"fee":{"amount":0,"currency":"USD"},` +
  `"realizedPnl":null,"source":"paper"},"seq":${seq},"origin":"broker","importId":null,"role":null,"stop":null,` +
  `"target":null,"reportedPnl":null}`;

let fakePort;
async function start(dataDir) {
  const serve = startServeOnFake(runtimeBin, fakePort, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'journal-stats-e2e');
  const call = async (name, input) => {
    const answer = await user.call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    assert.equal(answer.result.ok, true, JSON.stringify(answer.result));
    return answer.result.output;
  };
  return { serve, user, call };
}
async function stop({ serve }) {
  serve.child.kill('SIGTERM');
  await new Promise((resolve) => serve.child.once('exit', resolve));
}

async function main() {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  fakePort = (await fake.ready).port;

  const dir = newDir('data');
  await stop(await start(dir));
  const db = join(dir, 'corvane.db');
  // NQ: 20 dollars a point, no fees; one trade an hour, held five minutes.
  const t0 = 1797433200000000000n;
  let seq = 0;
  [5, -1.5, -2, 4, -0.5].forEach((points, k) => {
    const open = t0 + BigInt(k) * 3600000000000n;
    for (const [id, side, price, ts] of [[`s-buy-${k}`, 'buy', 18000, open],
      [`s-sell-${k}`, 'sell', 18000 + points, open + 300000000000n]]) {
      seq += 1;
      sqlite(db, `INSERT INTO journal_fills (fill_id, account_id, instrument, ts, seq, origin, import_id, body) ` +
        `VALUES ('${id}', 'paper-main', 'NQZ6.CME', ${ts}, ${seq}, 'broker', NULL, ` +
        `'${fillBody({ id, side, price, ts, seq })}')`);
    }
  });

  const session = await start(dir);
  const { call } = session;
  await call('settings.set', { key: 'display.timeZone', value: 'America/Chicago' });

  const full = await call('journal.get_stats', {});
  const o = full.overview;
  assert.equal(o.all.n, 5);
  assert.equal(o.all.net, 100);
  assert.equal(o.maxDrawdown, 70);
  assert.equal(o.maxDrawdownPct, 70);
  assert.equal(o.currentDrawdown, 10);
  assert.equal(o.recoveryFactor, 1.43);
  assert.equal(o.ulcerIndex, 34.3);
  assert.equal(o.timeInDrawdownPct, 60);
  assert.equal(o.drawdowns, 2);
  assert.equal(full.drawdowns.length, 2);
  assert.equal(full.drawdowns[1].depthPct, 9.09);
  assert.equal(full.drawdowns[1].recovered, null);
  assert.equal(full.equity.length, 5);
  assert.deepEqual(full.equity.map((p) => p.equity), [100, 70, 30, 110, 100]);
  assert.equal(full.timezone, 'America/Chicago');
  assert.ok(full.by.day.length > 0);

  const compact = await call('journal.get_stats', { compact: true });
  assert.deepEqual(compact.equity, []);
  assert.deepEqual(compact.by.day, []);
  assert.equal(compact.overview.greenDays, o.greenDays);
  assert.deepEqual(compact.overview.bestDay, o.bestDay);
  assert.deepEqual(compact.drawdowns, full.drawdowns);

  const none = await call('journal.get_stats', { filter: { symbols: ['ES'] } });
  const n = none.overview;
  assert.equal(n.all.n, 0);
  assert.equal(n.largestWin, 0);
  for (const key of ['winRateLow', 'winRateHigh', 'payoffRatio', 'sharpe', 'sortino', 'avgWinR', 'avgLossR',
    'avgHoldSecs', 'kellyPct', 'avgDay', 'bestDay', 'worstDay', 'avgMae', 'avgMfe', 'first', 'last',
    'maxDrawdownPct', 'recoveryFactor', 'calmar'])
    assert.equal(n[key], null, key);
  assert.equal(none.behaviour.recordedSince, null);
  assert.deepEqual(none.equity, []);

  // The catalogue entries, read-only and idempotent.
  const tools = (await session.user.call('tools.list', {})).result;
  for (const [name, title] of [['journal.get_stats', 'Journal statistics'], ['journal.get_calendar', 'Journal calendar'],
    ['journal.export_trades', 'Export journal trades']]) {
    const spec = tools.find((t) => t.name === name);
    assert.ok(spec, `${name} is listed`);
    assert.equal(spec.title, title);
    assert.equal(spec.risk, 'read');
    assert.equal(spec.idempotent, true);
  }

  // The calendar of the clock's month, a range from the middle of October, and a journaled
  // day without trades.
  const month = await call('journal.get_calendar', {});
  assert.equal(month.from.slice(8), '01');
  const mid = await call('journal.get_calendar', { from: '2026-10-15' });
  assert.equal(mid.to, '2026-10-31');
  const dec = await call('journal.get_calendar', { from: '2026-12-01' });
  assert.equal(dec.to, '2026-12-31');
  assert.equal(dec.total.n, 5);
  assert.equal(dec.days.length, 1);

  // The export: today's UTC date in the name, the list's total, the header, -10 written as is.
  const exported = await call('journal.export_trades', {});
  const today = new Date().toISOString().slice(0, 10);
  assert.equal(exported.filename, `corvane-journal-${today}.csv`);
  assert.equal(exported.trades, 5);
  const lines = exported.csv.split('\n');
  assert.equal(lines[0], 'Account,Symbol,Instrument,Direction,Status,Quantity,Entry Time,Entry Price,Exit Time,' +
    'Exit Price,Gross P&L,Fees,Net P&L,R Multiple,Minutes Held,Setup,Tags,Rating,Reviewed,Mood,Notes');
  assert.equal(lines.length, 7);
  assert.equal(lines[1].split(',')[12], '-10');
  const empty = await call('journal.export_trades', { filter: { symbols: ['ES'] } });
  assert.equal(empty.trades, 0);
  assert.equal(empty.csv, lines[0] + '\n');
  await stop(session);
}

try {
  await main();
  console.log('journal stats e2e: ok');
} finally {
  await stopChildren(children);
  for (const d of dirs) rmSync(d, { recursive: true, force: true });
}
