// The `import_kill` part of journal_e2e.mjs: a ProjectX file of 10,000 closed trades imported
// while serve is killed with SIGKILL at a random moment, ten times. After each kill the store
// must hold the import whole (its journal_imports row counting exactly its fills) or not at
// all, with the earlier import and the paper fills intact; a last import leaves each of the
// file's 20,000 fills exactly once. (The file is sized so that its import stays well inside
// the tool's 30 s time-out in a sanitized build on a busy machine.)
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { sqlite } from './serve.mjs';

const header = 'Id,ContractName,EnteredAt,ExitedAt,EntryPrice,ExitPrice,Fees,PnL,Size,Type';
const iso = (seconds) => new Date(Date.UTC(2025, 10, 3) + seconds * 1000).toISOString();

export async function importKillPart({ start, preparedDir, seedFills }) {
  const dir = await preparedDir('import-kill');
  const db = join(dir, 'corvane.db');
  const t0 = 1797433200000000000n;
  seedFills(db, [
    { id: 'e2e-buy', side: 'buy', qty: 1, price: 18000, ts: t0, fee: 2.1, seq: 1 },
    { id: 'e2e-sell', side: 'sell', qty: 1, price: 18010, ts: t0 + 300000000000n, fee: 2.1, seq: 2 },
  ]);
  const paperRows = () => sqlite(db, "SELECT fill_id, body FROM journal_fills WHERE origin = 'broker' ORDER BY fill_id");
  const paperBefore = paperRows();

  const rows = [header];
  for (let i = 0; i < 10000; ++i)
    rows.push(`${i + 1},NQZ5,${iso(i * 60)},${iso(i * 60 + 30)},18000.00,18001.25,2.00,,1,${i % 2 ? 'Short' : 'Long'}`);
  const big = rows.join('\n') + '\n';
  const bigAccount = { name: 'Kill test' };

  let session = await start(dir);
  const earlier = await session.invoke('journal.import_csv', {
    csv: `${header}\n1,ESZ5,2025-11-03T15:00:00Z,2025-11-03T15:05:00Z,6000,6001,2.00,,1,Long\n`,
    account: { name: 'Earlier' },
  });
  assert.equal(earlier.ok, true, JSON.stringify(earlier));
  const earlierId = earlier.output.importId;

  const agree = (round) => {
    const mismatched = sqlite(db,
      "SELECT i.import_id || ':' || json_extract(i.body, '$.fills') || '/' || " +
      '(SELECT count(*) FROM journal_fills f WHERE f.import_id = i.import_id) FROM journal_imports i ' +
      "WHERE json_extract(i.body, '$.fills') <> (SELECT count(*) FROM journal_fills f WHERE f.import_id = i.import_id)");
    assert.equal(mismatched, '', `round ${round}: an import row and its fills disagree`);
    const orphans = sqlite(db, 'SELECT count(*) FROM journal_fills WHERE import_id IS NOT NULL AND import_id NOT IN ' +
      '(SELECT import_id FROM journal_imports)');
    assert.equal(orphans, '0', `round ${round}: fills of no import`);
    assert.equal(sqlite(db, `SELECT count(*) FROM journal_fills WHERE import_id = '${earlierId}'`), '2', `round ${round}`);
    assert.equal(paperRows(), paperBefore, `round ${round}: the paper fills`);
  };

  for (let round = 1; round <= 10; ++round) {
    session.invoke('journal.import_csv', { csv: big, account: bigAccount }).catch(() => {});
    const delay = Math.floor(Math.random() * 4000);  // an import takes some 3.5 s here
    await new Promise((r) => setTimeout(r, delay));
    session.serve.child.kill('SIGKILL');
    await new Promise((resolve) => session.serve.child.once('exit', resolve));
    agree(round);
    console.log(`round ${round}: killed after ${delay} ms; imports kept ${sqlite(db, 'SELECT count(*) FROM journal_imports')}`);
    session = await start(dir);
  }

  const began = Date.now();
  const last = await session.invoke('journal.import_csv', { csv: big, account: bigAccount });
  console.log(`last import: ${Date.now() - began} ms, ${last.ok && last.output.newFills} new fills`);
  assert.equal(last.ok, true, JSON.stringify(last).slice(0, 300));
  assert.equal(last.output.fills, 20000);
  agree('last');
  const account = last.output.accountId;
  assert.equal(sqlite(db, `SELECT count(*) || '/' || count(DISTINCT fill_id) FROM journal_fills WHERE account_id = '${account}'`),
    '20000/20000');
  session.serve.child.kill('SIGTERM');
  await new Promise((resolve) => session.serve.child.once('exit', resolve));
}
