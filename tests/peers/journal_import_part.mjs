// The `imports` part of journal_e2e.mjs: a ProjectX trades export previewed, imported into an
// account of its own and imported again over the WebSocket of a running serve (fake
// R|Protocol login, the paper broker); the refusals writing nothing; and the undo of an
// import, an imported trade in the Trash included. "No notice" is shown by revision
// continuity: each notice must carry the next revision.
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite } from './serve.mjs';

const header = 'Id,ContractName,EnteredAt,ExitedAt,EntryPrice,ExitPrice,Fees,PnL,Size,Type';
const good1 = '1,NQZ5,2025-11-03T15:00:00Z,2025-11-03T15:05:00Z,18000.00,18006.25,2.50,125.00,1,Long';
const good2 = '2,NQZ5,2025-11-03T16:00:00Z,2025-11-03T16:05:00Z,18010.00,18000.00,2.00,200.00,1,Short';
const flat = (type) => `3,NQZ5,2025-11-03T17:00:00Z,2025-11-03T17:05:00Z,18000,18001,,,1,${type}`;
const zero = (size) => `4,NQZ5,2025-11-03T18:00:00Z,2025-11-03T18:05:00Z,18000,18001,,,${size},Long`;
const csv = (...rows) => [header, ...rows].join('\n') + '\n';

export async function importPart({ start, preparedDir }) {
  const dir = await preparedDir('imports');
  const db = join(dir, 'corvane.db');
  const count = (table) => Number(sqlite(db, `SELECT count(*) FROM ${table}`));
  const digest = () => sqlite(db, 'SELECT (SELECT count(*) FROM journal_fills) || \'/\' || ' +
    '(SELECT count(*) FROM journal_imports) || \'/\' || (SELECT count(*) FROM journal_accounts) || \'/\' || ' +
    '(SELECT count(*) FROM journal_instruments)');

  const session = await start(dir);
  const { invoke, ready } = session;
  // The recorder writes the Rithmic account's rows once its login's sweep has read it (a
  // few seconds after the start); the refusals below compare the tables around each call,
  // so they begin after that sweep, which marks the account live as its last write.
  await eventually(() => sqlite(db,
    `SELECT account_id FROM journal_activity_accounts WHERE account_id <> 'paper-main' AND live_since IS NOT NULL`),
  'the sweep of the Rithmic account');
  const watcher = await openSession(ready, 'journal-e2e-imports-watcher');
  assert.ok((await watcher.call('subscribe', { topic: 'journal.changes' })).result);
  assert.equal((await watcher.next()).params.rawData, '{"revision":0,"reason":"snapshot","tradeIds":[]}');
  let revision = 0;
  const change = async () => {
    const c = JSON.parse((await watcher.next()).params.rawData);
    assert.equal(c.revision, ++revision, JSON.stringify(c));
    return c;
  };
  const ok = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name}: ${JSON.stringify(r)}`);
    return r.output;
  };
  const refused = async (input, code, message) => {
    const before = digest();
    const r = await invoke('journal.import_csv', input);
    assert.equal(r.ok, false, JSON.stringify(r));
    assert.deepEqual([r.error.code, r.error.message], [code, message], JSON.stringify(input));
    assert.equal(digest(), before, `nothing written for ${JSON.stringify(input).slice(0, 80)}`);
  };
  const listedIds = async () => (await ok('journal.list_trades', {})).trades.map((t) => t.id).sort();
  await eventually(() => sqlite(db, `SELECT origin FROM journal_accounts WHERE account_id = 'paper-main'`) === 'broker',
    'paper-main kept as a connection account');

  // ---- The preview keeps nothing ----
  const file = csv(good1, good2, flat('Flat'), zero(0));
  const preview = await ok('journal.preview_import', { csv: file });
  assert.equal(Object.keys(preview).length, 14, JSON.stringify(preview));
  assert.deepEqual([preview.platform, preview.format, preview.rows, preview.importId],
    ['projectx', 'ProjectX trades', 4, null]);
  assert.deepEqual(preview.errors, [
    { line: 4, field: 'Type', message: 'Type must be Long or Short' },
    { line: 5, field: 'Size', message: 'Size must be a positive number' },
  ]);
  assert.equal(count('journal_fills'), 0);
  assert.equal(count('journal_imports'), 0);

  // ---- The import, into a new account ----
  const account = 'import-' + createHash('sha256').update('projectx import').digest('hex').slice(0, 16);
  const imported = await ok('journal.import_csv', { csv: file, filename: 'trades.csv' });
  assert.deepEqual([imported.newFills, imported.trades, imported.accountId], [4, 2, account]);
  assert.match(imported.importId, /^imp-[0-9a-f]{32}$/);
  assert.equal((await change()).reason, 'import');  // the first notice: nothing came before it
  assert.equal(sqlite(db, `SELECT name || '/' || origin FROM journal_accounts WHERE account_id = '${account}'`),
    'ProjectX import/import');
  const trades = (await ok('journal.list_trades', {})).trades;
  assert.equal(trades.length, 2);
  assert.ok(trades.every((t) => t.origin === 'import'), JSON.stringify(trades.map((t) => t.origin)));
  const firstIds = trades.map((t) => t.id).sort();

  // Again: nothing new, nothing stored or published.
  const before = digest();
  const again = await ok('journal.import_csv', { csv: file });
  assert.deepEqual([again.newFills, again.duplicates, again.importId], [0, 4, null]);
  assert.equal(digest(), before);

  // The two rows mended: exactly their four fills, the first trades keep their ids.
  const mended = await ok('journal.import_csv', { csv: csv(good1, good2, flat('Long'), zero(1)) });
  assert.deepEqual([mended.newFills, mended.duplicates], [4, 4]);
  assert.equal((await change()).reason, 'import');
  assert.equal(count('journal_fills'), 8);
  const allIds = await listedIds();
  assert.equal(allIds.length, 4);
  for (const id of firstIds) assert.ok(allIds.includes(id), id);

  // The platform's P&L beside the net one.
  const one = await ok('journal.preview_import', {
    csv: 'Id,ContractName,EnteredAt,ExitedAt,EntryPrice,ExitPrice,Fees,Commissions,PnL,Size,Type\n' +
      '9,NQZ5,2025-11-04T15:00:00Z,2025-11-04T15:05:00Z,18000.00,18006.25,2.00,0.50,125.00,1,Long\n',
  });
  assert.deepEqual([one.preview[0].reportedPnl, one.preview[0].netPnl], [125, 122.5]);

  // ---- Refused with nothing written ----
  const good = csv(good1);
  await refused({ csv: 'a,b\n1,2\n' }, 'invalid_input',
    "this file's columns match no export the journal reads (ProjectX, TopstepX, NinjaTrader, Tradovate, R | Trader)");
  await refused({ csv: csv() }, 'invalid_input', 'the file has no rows');
  await refused({ csv: '' }, 'invalid_input', 'the file has no rows');
  await refused({ csv: good, timezone: 'Eastern' }, 'invalid_input', 'unknown time zone Eastern');
  await refused({ csv: good, platform: 'topstepx' }, 'invalid_input',
    "this is not a TopstepX export: its columns are ProjectX's");
  await refused({ csv: good, account: { id: 'paper-main' } }, 'invalid_input',
    "a connection's account gets its trades from the connection; import into an account of its own");
  await refused({ csv: good, account: { id: 'nope' } }, 'not_found', 'no account nope');
  const apex = await ok('journal.preview_import', {
    csv: 'orderId,B/S,Contract,Status,Fill Time\n1,Buy,NQZ5,Filled,11/03/2025 10:00\n', platform: 'apex',
  });
  assert.equal(apex.platform, 'tradovate');

  // ---- Undoing the first import ----
  const trashed = firstIds[0];
  await ok('journal.delete_trade', { id: trashed });
  assert.deepEqual(await change(), { revision, reason: 'trash', tradeIds: [trashed] });
  assert.ok((await ok('journal.list_trash', {})).trades.some((t) => t.trade.id === trashed));
  const undone = await ok('journal.delete_import', { id: imported.importId });
  assert.equal(undone.changed, 4);
  assert.deepEqual(await change(), { revision, reason: 'import', tradeIds: [] });
  const left = await listedIds();
  assert.equal(left.length, 2);
  for (const id of firstIds) assert.ok(!left.includes(id), id);
  assert.ok(!(await ok('journal.list_trash', {})).trades.some((t) => t.trade.id === trashed));
  const catalog = await ok('journal.get_catalog', {});
  assert.deepEqual(catalog.imports.map((i) => i.id), [mended.importId]);
  const twice = await ok('journal.delete_import', { id: imported.importId });
  assert.equal(twice.changed, 0);
  assert.deepEqual(await change(), { revision, reason: 'import', tradeIds: [] });
  assert.equal(count('journal_fills'), 4);

  // ---- The three tools in the catalogue ----
  const tools = (await session.user.call('tools.list', {})).result.filter((x) => x.category === 'journal');
  const rows = {
    'journal.preview_import': ['Preview an import', 'read', 'journal_preview_import'],
    'journal.import_csv': ['Import trades', 'modify', 'journal_import_csv'],
    'journal.delete_import': ['Undo an import', 'modify', 'journal_delete_import'],
  };
  for (const [name, [title, risk, mcpName]] of Object.entries(rows)) {
    const spec = tools.find((x) => x.name === name);
    assert.ok(spec, `${name} is listed`);
    assert.deepEqual([spec.title, spec.risk, spec.idempotent, spec.mcpName], [title, risk, risk === 'read', mcpName]);
  }
}
