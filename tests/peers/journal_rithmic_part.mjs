// The journal recorder on a Rithmic account of the fake R|Protocol server, on a running
// `serve`: a market entry filled on the fake is kept with its role; an exit filled while
// `serve` is stopped is kept after the restart by the sweep that the account's login
// brings forward (not the minute's sweep); the closed trade's MAE/MFE are measured from
// the fake's 1-minute bars wholly inside its span (none for a trade of seconds, which is
// marked missing); a paper trade that no connection has bars for is marked once and not
// asked again.
// Run by journal_e2e.mjs as its `rithmic` part.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import { addRithmicLogin, eventually, fakeControl, openSession, sqlite, startFakeRithmic, startServe } from './serve.mjs';

const tradeId = (account, instrument, fill) =>
  't' + createHash('sha256').update(`${account}|${instrument}|${fill}`).digest('hex').slice(0, 16);

// A closed paper trade of earlier that day on Euro FX, which no connection of this
// serve has prices for, written as the journal keeps broker fills.
const paperInstrument = '6EZ6.CME';
const paperFills = [
  { id: 'p-6e-1', side: 'buy', price: 1.1, ts: 1797426000000000000, seq: 1 },  // 13:00 UTC
  { id: 'p-6e-2', side: 'sell', price: 1.101, ts: 1797426300000000000, seq: 2 },
];
function seedPaperTrade(db) {
  for (const f of paperFills) {
    const body = `{"fill":{"id":"${f.id}","brokerFillId":null,"orderId":null,"accountId":"paper-main",` +
      `"instrument":"${paperInstrument}","side":"${f.side}","qty":1,"price":${f.price},"ts":${f.ts},` +
      `"fee":{"amount":0,"currency":"USD"},"realizedPnl":null,"source":"paper"},"seq":${f.seq},"origin":"broker",` +
      `"importId":null,"role":null,"stop":null,"target":null,"reportedPnl":null}`;
    sqlite(db, `INSERT INTO journal_fills (fill_id, account_id, instrument, ts, seq, origin, import_id, body) ` +
      `VALUES ('${f.id}', 'paper-main', '${paperInstrument}', ${f.ts}, ${f.seq}, 'broker', NULL, '${body}')`);
  }
  // Every write of a trade's MAE/MFE record, counted.
  sqlite(db, `CREATE TABLE e2e_meta_writes (trade_id TEXT);
    CREATE TRIGGER e2e_meta_inserted AFTER INSERT ON journal_trade_meta BEGIN INSERT INTO e2e_meta_writes VALUES (NEW.trade_id); END;
    CREATE TRIGGER e2e_meta_updated AFTER UPDATE ON journal_trade_meta BEGIN INSERT INTO e2e_meta_writes VALUES (NEW.trade_id); END;`);
}

export async function rithmicPart({ runtimeBin, fakeBin, newDir, children }) {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  const { port } = await fake.ready;
  const control = (cmd) => fakeControl(port, cmd);
  const dir = newDir('rithmic');
  const configHome = newDir('rithmic-config');
  const db = join(dir, 'corvane.db');
  const run = async (name) => {
    const serve = startServe(runtimeBin, ['--data-dir', dir], { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file' });
    children.push(serve.child);
    const ready = await serve.ready;
    const user = await openSession(ready, name);
    const surface = (tool) => (tool.startsWith('orders.') ? { surface: { holdConfirmed: true } } : {});
    const invoke = async (tool, input) => (await user.call('tools.invoke', { name: tool, input, ...surface(tool) })).result;
    const stop = async () => {
      serve.child.kill('SIGTERM');
      await new Promise((resolve) => serve.child.once('exit', resolve));
    };
    return { invoke, stop };
  };
  const basketOf = async (tag) => (await control({ cmd: 'orders' })).orders.find((o) => o.tag === tag).basket;

  const first = await run('journal-e2e-rithmic');
  const { connectionId, account } = await addRithmicLogin(first.invoke, {
    system: 'Rithmic 01', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  });
  const on = await first.invoke('connections.set_order_entry', { connectionId, accountId: account, enabled: true });
  assert.equal(on.ok, true, JSON.stringify(on));
  const instrument = 'NQZ6.CME-RITHMIC';
  const entry = await first.invoke('orders.submit',
    { accountId: account, instrument, side: 'buy', qty: 1, orderType: 'market', clientOrderId: 'j-entry' });
  assert.equal(entry.ok, true, JSON.stringify(entry));
  // A market order fills on the fake at once.
  const kept = await eventually(async () => sqlite(db,
    `SELECT fill_id, json_extract(body, '$.role') FROM journal_fills WHERE account_id = '${account}'`), 'the entry kept');
  assert.equal(kept.split('\n').length, 1, kept);
  assert.equal(kept.split('|')[1], 'entry', kept);

  // The exit works on the fake and fills while serve is stopped.
  const exit = await first.invoke('orders.submit',
    { accountId: account, instrument, side: 'sell', qty: 1, orderType: 'limit', limitPrice: 30000, clientOrderId: 'j-exit' });
  assert.equal(exit.ok, true, JSON.stringify(exit));
  const exitBasket = await eventually(async () => basketOf('j-exit'), 'the exit on the fake');
  await first.stop();
  await control({ cmd: 'fill', basket: exitBasket, price: 21000 });

  seedPaperTrade(db);
  const paperTrade = tradeId('paper-main', paperInstrument, paperFills[0].id);

  const second = await run('journal-e2e-rithmic-again');
  // The first sweep runs at the start, before the account has logged in, and cannot read
  // its fills; the login's sweep keeps the exit at once (a bound well under the minute
  // between sweeps).
  const rows = await eventually(async () => {
    const r = sqlite(db, `SELECT json_extract(body, '$.fill.side') FROM journal_fills WHERE account_id = '${account}' ORDER BY ts`);
    return r.split('\n').length === 2 ? r : null;
  }, 'the exit kept by the sweep after the login');
  assert.equal(rows, 'buy\nsell');

  // The recorder measures the closed trade from what printed while it was open: nothing
  // recorded NQ, so no prints of its span were saved and only the fake's 1-minute bars
  // wholly inside it count. A trade of a few seconds has none and is marked missing; a
  // slower run whose trade holds a whole minute measures that minute's bar.
  const trades = (await second.invoke('journal.list_trades', { filter: { accounts: [account] } })).output.trades;
  assert.equal(trades.length, 1, JSON.stringify(trades));
  const trade = trades[0];
  assert.equal(trade.status, 'closed');
  const measured = await eventually(async () => {
    const r = sqlite(db, `SELECT json_extract(body, '$.excursionMissing'), json_extract(body, '$.excursion.bars'), ` +
      `json_extract(body, '$.excursion.basis'), json_extract(body, '$.excursion.mae'), ` +
      `json_extract(body, '$.excursion.mfe') FROM journal_trade_meta WHERE trade_id = '${trade.id}'`);
    return r ? r.split('|') : null;
  }, 'the excursion of the Rithmic trade');
  const [missing, bars, basis, mae, mfe] = measured;
  const wholeMinutes = Math.floor(trade.closedAt / 60e9) - Math.ceil(trade.openedAt / 60e9);
  const openedMinute = Math.floor(trade.openedAt / 60e9) * 60;
  const replays = (await control({ cmd: 'requests' })).requests.filter((r) => r.template === 202);
  assert.ok(replays.some((r) => r.start === openedMinute && r.finish * 1e9 >= trade.closedAt), JSON.stringify(replays));
  const detail = (await second.invoke('journal.get_trade', { id: trade.id })).output;
  if (wholeMinutes >= 1) {
    assert.deepEqual([missing, basis], ['0', 'bars'], JSON.stringify(measured));
    assert.ok(Number(bars) >= 1 && Number(mae) <= 0 && Number(mfe) >= 0, JSON.stringify(measured));
    assert.deepEqual([detail.trade.mae, detail.trade.mfe, detail.excursionNote], [Number(mae), Number(mfe), null]);
  } else {
    assert.equal(missing, '1', JSON.stringify(measured));
    assert.deepEqual([detail.trade.mae, detail.trade.mfe], [null, null], JSON.stringify(detail.trade));
    assert.equal(detail.excursionNote, 'No saved prints of its time and no 1-minute bar wholly inside it from the ' +
      'connections now open, so MAE and MFE are not measured.');
  }
  // An entry fill's role shows as none in the detail ("entry" is what every opening fill is).
  assert.deepEqual(detail.executions.map((e) => [e.kind, e.role]), [['entry', null], ['exit', null]]);

  // The paper trade was marked by the restart's first sweep (no connection has its bars)
  // and was not asked again by the login's sweep, which came after it.
  const paper = sqlite(db, `SELECT json_extract(body, '$.excursionMissing'), json_extract(body, '$.excursion') ` +
    `FROM journal_trade_meta WHERE trade_id = '${paperTrade}'`);
  assert.equal(paper, '1|', paper);
  assert.equal(sqlite(db, `SELECT count(*) FROM e2e_meta_writes WHERE trade_id = '${paperTrade}'`), '1');
  const listed = (await second.invoke('journal.list_trades', { filter: { accounts: ['paper-main'] } })).output.trades;
  assert.deepEqual(listed.map((t) => [t.id, t.mae ?? null]), [[paperTrade, null]]);

  await second.stop();
}
