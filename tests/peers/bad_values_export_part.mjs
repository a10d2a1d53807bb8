// The `export` part of bad_values_e2e.mjs: trades whose account name, notes and tags begin
// with each character a spreadsheet takes for a formula ("=", "+", "-", "@", a tab, a
// carriage return) exported by journal.export_trades: every such text is written with an
// apostrophe in front, numbers stay numbers, the file read back (the apostrophe undone)
// gives every text unchanged, and sqlite3's CSV import of it holds no formula.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { sqlite } from './serve.mjs';

const DANGEROUS = ['=', '+', '-', '@', '\t', '\r'];
const ACCOUNT = '=HYPERLINK("http://example.invalid/","x")';

// RFC 4180 as the export writes it: quoted fields with doubled quotes; a line feed ends a
// row outside quotes; nothing is trimmed.
function parseCsv(text) {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        i++;
      } else if (c === '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c === '"') {
      quoted = true;
    } else if (c === ',') {
      row.push(field);
      field = '';
    } else if (c === '\n') {
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
    } else {
      field += c;
    }
  }
  return rows;
}
// What a reader of the export takes a guarded text for.
const unguarded = (cell) => (/^'+[=+\-@\t\r]/.test(cell) ? cell.slice(1) : cell);
const formula = (cell) => /^[=+\-@\t\r]/.test(cell) && !/^-?\d+(\.\d+)?$/.test(cell);
// A timestamp of the tools (nanoseconds, or RFC 3339) to the second, as the export writes it.
const second = (t) => new Date(typeof t === 'number' ? t / 1e6 : t).toISOString().slice(0, 19);

export async function run(ctx) {
  const fake = await ctx.fake();
  const dir = ctx.dir('data');
  const s = await ctx.serve({ dataDir: dir, configHome: ctx.dir('config'), fakePort: fake.port });
  const ok = async (name, input) => {
    const r = await s.invoke(name, input);
    assert.equal(r.ok, true, `${name}: ${JSON.stringify(r)}`);
    return r.output;
  };
  // One losing trade per character, in an account whose name is a formula.
  const rows = DANGEROUS.map((_, i) =>
    `${i + 1},NQZ5,2025-11-03T1${i}:00:00Z,2025-11-03T1${i}:05:00Z,18000.00,17993.75,2.50,-127.50,1,Long`);
  const csv = ['Id,ContractName,EnteredAt,ExitedAt,EntryPrice,ExitPrice,Fees,PnL,Size,Type', ...rows].join('\n') + '\n';
  const imported = await ok('journal.import_csv', { csv, account: { name: ACCOUNT } });
  assert.equal(imported.trades, DANGEROUS.length);
  const trades = (await ok('journal.list_trades', { filter: { accounts: [imported.accountId] }, ascending: true, sort: 'opened' }))
    .trades;
  assert.equal(trades.length, DANGEROUS.length);
  const want = new Map();
  for (const [i, c] of DANGEROUS.entries()) {
    const notes = `${c}SUM(1,2) note ${i}`;
    const tagIds = [];
    const tagNames = [];
    for (const name of [`${c}tag${i}`, `plain${i}`]) {
      const saved = await s.invoke('journal.save_tag', { name });
      // A tag name is trimmed like any name: a leading tab or return is no part of it.
      if (!saved.ok) continue;
      tagIds.push(saved.output.id);
      tagNames.push(saved.output.name);
    }
    await ok('journal.update_trade', { id: trades[i].id, notes, tagIds });
    want.set(trades[i].id, { notes, tags: tagNames.join('; ') });
  }

  const exported = await ok('journal.export_trades', { filter: { accounts: [imported.accountId] } });
  const [header, ...data] = parseCsv(exported.csv);
  assert.equal(header.length, 21);
  assert.equal(data.length, DANGEROUS.length);
  const column = (name) => header.indexOf(name);
  const byEntry = new Map(trades.map((t) => [second(t.openedAt), t]));
  let guardedTexts = 0;
  for (const row of data) {
    assert.equal(row.length, 21, JSON.stringify(row));
    for (const name of ['Account', 'Setup', 'Tags', 'Notes']) {
      const cell = row[column(name)];
      assert.ok(!formula(cell), `${name} ${JSON.stringify(cell)} would run`);
      if (cell !== unguarded(cell)) guardedTexts++;
    }
    // Read back: the texts as the trader wrote them.
    const trade = byEntry.get(row[column('Entry Time')].slice(0, 19));
    assert.ok(trade, row[column('Entry Time')]);
    assert.equal(unguarded(row[column('Account')]), ACCOUNT);
    assert.equal(unguarded(row[column('Notes')]), want.get(trade.id).notes);
    assert.equal(unguarded(row[column('Tags')]), want.get(trade.id).tags);
    // Numbers stay numbers, a loss with its minus sign.
    assert.equal(row[column('Net P&L')], String(trade.netPnl));
    assert.ok(Number(row[column('Net P&L')]) < 0);
  }
  assert.ok(guardedTexts >= DANGEROUS.length * 2, `${guardedTexts} texts guarded`);

  // sqlite3's CSV import: no cell of a text column is a formula.
  const file = join(dir, 'export.csv');
  writeFileSync(file, exported.csv);
  const db = join(dir, 'opened.db');
  sqlite(db, `.import --csv ${file} opened`);
  assert.equal(sqlite(db, 'SELECT count(*) FROM opened'), String(DANGEROUS.length));
  const starts = sqlite(db,
    "SELECT count(*) FROM opened WHERE " +
    ['Account', 'Symbol', 'Instrument', 'Setup', 'Tags', 'Notes']
      .map((c) => `substr("${c}", 1, 1) IN ('=', '+', '-', '@', char(9), char(13))`).join(' OR '));
  assert.equal(starts, '0', 'a text column begins as a formula');
  assert.equal(sqlite(db, `SELECT count(*) FROM opened WHERE "Net P&L" + 0 < 0`), String(DANGEROUS.length));
  console.log(`bad values export: ${data.length} rows, ${guardedTexts} texts guarded, read back unchanged, sqlite3 sees no formula`);
  await s.stop();
}
