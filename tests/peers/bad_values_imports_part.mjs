// The `imports` part of bad_values_e2e.mjs: each export's numbers read as its exporter
// writes them (a European file's decimal commas, Tradovate's accounting losses), a number
// that reads two ways refused with its row and cell, and the rows no trade can have (10^20
// contracts, half a contract, a price of 1e15, a price of 0, more than the trader's
// largest order) refused one by one while the other rows import.
import assert from 'node:assert/strict';

const ninja = (...rows) => ['Instrument,Action,Quantity,Price,Time,ID,E/X,Commission', ...rows].join('\n') + '\n';
const european = ninja(
  'NQ 12-25,Buy,1,"21012,25",11/3/2025 10:00:00 AM,eu1,Entry,"2,10"',
  'NQ 12-25,Sell,1,"21013,50",11/3/2025 10:05:00 AM,eu2,Exit,"2,10"',
);
const silent = ninja(
  'NQ 12-25,Buy,1,21012,11/4/2025 10:00:00 AM,s1,Entry,"1,234"',
  'NQ 12-25,Sell,1,21013,11/4/2025 10:05:00 AM,s2,Exit,1',
);
const positions = (...rows) =>
  ['Position ID,Pair ID,Product,Paired Qty,Buy Price,Sell Price,P/L,Bought Timestamp,Sold Timestamp', ...rows].join('\n') +
  '\n';
const pair = (id, qty, buy, sell, pnl, hour) =>
  `p${id},pair${id},NQZ5,${qty},${buy},${sell},${pnl},11/05/2025 ${hour}:00:00,11/05/2025 ${hour}:05:00`;
const tradovate = positions(
  pair(1, 1, '18000.25', '17999.75', '$(10.00)', 10),
  pair(2, 1, '18000.25', '17999.75', '-$10.00', 11),
  pair(3, '100000000000000000000', '18000.25', '18001', '$20.00', 12),
  pair(4, 1, '1e15', '18001', '$5.00', 13),
  pair(5, '1.5', '18000.25', '18001', '$15.00', 14),
  pair(6, 1, '18000.25', '0', '$15.00', 15),
  pair(7, 2, '18000.25', '18000.75', '$20.00', 16),
);

export async function run(ctx) {
  const fake = await ctx.fake();
  const s = await ctx.serve({ dataDir: ctx.dir('data'), configHome: ctx.dir('config'), fakePort: fake.port });
  const ok = async (name, input) => {
    const r = await s.invoke(name, input);
    assert.equal(r.ok, true, `${name}: ${JSON.stringify(r)}`);
    return r.output;
  };
  const preview = (csv, name) => ok('journal.preview_import', { csv, account: { name } });

  // A European NinjaTrader export: 21012,25 is 21012.25, never 2,101,225.
  const eu = await preview(european, 'European');
  assert.deepEqual([eu.fills, eu.trades, eu.errors], [2, 1, []], JSON.stringify(eu));
  assert.equal(eu.preview[0].entryPrice, 21012.25);
  assert.equal(eu.preview[0].exitPrice, 21013.5);
  assert.equal(eu.preview[0].netPnl, 20.8);  // 1.25 points of NQ less 4.20 of fees

  // A file with no decimal mark cannot say what 1,234 is: that row is refused, not guessed.
  const unsure = await preview(silent, 'Unsure');
  assert.deepEqual(unsure.errors, [{ line: 2, field: 'Commission',
    message: '"1,234" reads as 1234 or as 1.234, and the file\'s other numbers do not show which' }]);
  assert.equal(unsure.fills, 1);

  // Tradovate's accounting losses, and the rows no trade can have, refused one by one.
  const expectedErrors = [
    { line: 4, field: 'Paired Qty', message: 'must be at most 10000 contracts (the most one order may hold)' },
    { line: 5, field: 'Buy Price', message: 'must be at most 250000000 for NQ' },
    { line: 6, field: 'Paired Qty', message: 'must be a whole number of contracts' },
    { line: 7, field: 'Sell Price', message: 'must be above zero' },
  ];
  const looked = await preview(tradovate, 'Tradovate bounds');
  assert.deepEqual(looked.errors, expectedErrors, JSON.stringify(looked.errors));
  assert.deepEqual([looked.rows, looked.skipped, looked.fills, looked.trades], [7, 4, 6, 3]);
  assert.deepEqual(looked.preview.map((t) => t.reportedPnl), [-10, -10, 20]);
  assert.equal(looked.warnings.at(-1), '4 rows could not be read and were left out.');
  const imported = await ok('journal.import_csv', { csv: tradovate, account: { name: 'Tradovate bounds' } });
  assert.deepEqual([imported.newFills, imported.trades], [6, 3]);
  assert.ok(imported.importId);
  const kept = (await ok('journal.list_trades', { filter: { accounts: [imported.accountId] } })).trades;
  assert.deepEqual(kept.map((t) => t.qty).sort(), [1, 1, 2]);
  assert.ok(kept.every((t) => Math.abs(t.netPnl) < 100), JSON.stringify(kept.map((t) => t.netPnl)));

  // The trader's largest order is the bound once a limit sets one.
  await ok('settings.set', { key: 'risk.limits', value: { every: { maxOrderQty: 1 } } });
  const limited = await preview(tradovate, 'Tradovate limited');
  assert.deepEqual(limited.errors[0], { line: 4, field: 'Paired Qty', message: 'must be at most 1 contracts (the most one order may hold)' });
  assert.deepEqual(limited.errors.at(-1), { line: 8, field: 'Paired Qty', message: 'must be at most 1 contracts (the most one order may hold)' });
  assert.equal(limited.trades, 2);
  await ok('settings.set', { key: 'risk.limits', value: {} });
  assert.equal((await preview(tradovate, 'Tradovate limited')).trades, 3);
  console.log(`bad values imports: european net ${eu.preview[0].netPnl}, ${looked.errors.length} rows refused of ${looked.rows}, ` +
    `${imported.trades} trades kept`);
  await s.stop();
}
