// The `trash` part of journal_e2e.mjs: trades logged by hand over the WebSocket of a
// running serve (fake R|Protocol login, the paper broker, one closed paper trade in the
// data directory), every refusal of journal.log_trade writing no fill and publishing no
// notice, and the Trash: one trade and many moved, listed with their notes and tags,
// brought back with their drawings, emptied with everything added to them.
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite } from './serve.mjs';

export async function trashPart({ start, stop, preparedDir, seedFills, tradeId }) {
  const dir = await preparedDir('trash');
  const db = join(dir, 'corvane.db');
  const t0 = 1797433200000000000n;
  seedFills(db, [
    { id: 'e2e-buy', side: 'buy', qty: 1, price: 18000, ts: t0, fee: 2.1, seq: 1 },
    { id: 'e2e-sell', side: 'sell', qty: 1, price: 18010, ts: t0 + 300000000000n, fee: 2.1, seq: 2 },
  ]);
  const paperTrade = tradeId('paper-main', 'NQZ6.CME', 'e2e-buy');
  const fills = () => Number(sqlite(db, 'SELECT count(*) FROM journal_fills'));

  // Every notice counts the journal's changes: taking them in turn, each with the next
  // revision, shows that nothing was published in between.
  const follow = async (session) => {
    const watcher = await openSession(session.ready, 'journal-e2e-trash-watcher');
    assert.ok((await watcher.call('subscribe', { topic: 'journal.changes' })).result);
    assert.equal((await watcher.next()).params.rawData, '{"revision":0,"reason":"snapshot","tradeIds":[]}');
    let revision = 0;
    return async () => {
      const change = JSON.parse((await watcher.next()).params.rawData);
      assert.equal(change.revision, ++revision, JSON.stringify(change));
      return change;
    };
  };
  const ok = async (invoke, name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
    return r.output;
  };
  const refused = async (invoke, name, input, code, message) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, false, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
    assert.deepEqual([r.error.code, r.error.message], [code, message], JSON.stringify(input));
  };
  const listedIds = async (invoke) => (await ok(invoke, 'journal.list_trades', {})).trades.map((t) => t.id);

  const logged = {
    account: 'Swing', symbol: 'NQZ5', side: 'buy', qty: 1, entryPrice: 21000, entryTime: '2026-03-02T14:30:00Z',
    exitPrice: 21010, exitTime: '2026-03-02T14:45:00Z', fees: 4.5,
  };
  const swingAccount = 'manual-' + createHash('sha256').update('swing').digest('hex').slice(0, 16);

  let session = await start(dir);
  let change = await follow(session);
  let { invoke } = session;
  // The recorder keeps the paper broker's account as a connection's account.
  await eventually(() => sqlite(db, `SELECT origin FROM journal_accounts WHERE account_id = 'paper-main'`) === 'broker',
    'paper-main kept as a connection account');

  // ---- Logging by hand ----
  const first = await ok(invoke, 'journal.log_trade', { ...logged, notes: 'first notes' });
  assert.equal(first.status, 'closed');
  assert.equal(first.origin, 'manual');
  assert.equal(first.instrument, 'NQZ5.CME');
  assert.equal(first.netPnl, 195.5);
  assert.equal(first.accountId, swingAccount);
  assert.equal(first.accountName, 'Swing');
  assert.deepEqual(await change(), { revision: 1, reason: 'manual', tradeIds: [first.id] });
  assert.deepEqual(await change(), { revision: 2, reason: 'edit', tradeIds: [first.id] });  // its notes

  const second = await ok(invoke, 'journal.log_trade', {
    ...logged, account: ' swing ', entryTime: '2026-03-03T14:30:00Z', exitTime: '2026-03-03T14:50:00Z',
  });
  assert.equal(second.accountId, swingAccount);
  const secondChange = await change();  // names every trade of the account and contract
  assert.equal(secondChange.reason, 'manual');
  assert.ok(secondChange.tradeIds.includes(second.id), JSON.stringify(secondChange));

  const { exitPrice, exitTime, ...entryOnly } = logged;
  const open = await ok(invoke, 'journal.log_trade', { ...entryOnly, account: 'Open ones', entryTime: '2026-03-04T14:30:00Z' });
  assert.equal(open.status, 'open');
  assert.equal(open.fees, 0);
  assert.notEqual(open.accountId, swingAccount);
  assert.equal((await change()).reason, 'manual');
  assert.equal(fills(), 7);

  // Refusals: no fill written, no notice (the next notice below has the next revision).
  const refusals = [
    [{ entryTime: 'soon' }, 'the entry time is not a time'],
    [{ exitTime: '2026-03-02T14:00:00Z' }, 'the exit is before the entry'],
    [{ qty: 0 }, 'quantity and price must be positive'],
    [{ exitTime: undefined }, 'an exit needs both its price and its time'],
    [{ symbol: '???' }, 'cannot read ???'],
    [{ account: '  ' }, 'name the account'],
    [{ setupId: 'setup-x' }, 'no setup setup-x'],
    [{ account: 'paper-main' }, "a connection's account gets its trades from the connection; log into an account of its own"],
  ];
  for (const [edit, message] of refusals)
    await refused(invoke, 'journal.log_trade', { ...logged, ...edit }, 'invalid_input', message);
  assert.equal(fills(), 7);
  // The next notices take the next revisions: the refusals published nothing.
  assert.deepEqual(await ok(invoke, 'journal.delete_trade', { id: open.id }), { changed: 1 });
  assert.deepEqual(await change(), { revision: 5, reason: 'trash', tradeIds: [open.id] });
  assert.deepEqual(await ok(invoke, 'journal.restore_trade', { id: open.id }), { changed: 1 });
  assert.deepEqual(await change(), { revision: 6, reason: 'trash', tradeIds: [open.id] });

  // Tags, drawings, a rule tick and a file record written beside the first trade, read at start.
  await stop(session);
  sqlite(db, `INSERT INTO journal_tags (tag_id, name, grp, color, created_at) VALUES ('tag-e2e', 'Patient', '', '#112233', 0)`);
  sqlite(db, `INSERT INTO journal_trade_tags (trade_id, tag_id) VALUES ('${first.id}', 'tag-e2e')`);
  sqlite(db, `INSERT INTO journal_trade_drawings (trade_id, updated_at, body) VALUES ('${first.id}', 0, '[{"kind":"line"}]')`);
  sqlite(db, `INSERT INTO journal_rule_checks (trade_id, rule_id, checked) VALUES ('${first.id}', 'rule-1', 1)`);
  sqlite(db, `INSERT INTO journal_attachments (attachment_id, owner_kind, owner_id, sha256, filename, media_type, size, ` +
    `caption, created_at) VALUES ('file-e2e', 'trade', '${first.id}', 'ab', 'a.png', 'image/png', 1, NULL, 0)`);
  session = await start(dir);
  change = await follow(session);
  invoke = session.invoke;
  const before = (await ok(invoke, 'journal.list_trades', {})).trades.find((t) => t.id === first.id);
  assert.deepEqual(before.tags.map((t) => t.id), ['tag-e2e']);

  // ---- One trade to the Trash ----
  assert.deepEqual(await ok(invoke, 'journal.delete_trade', { id: first.id }), { changed: 1 });
  assert.deepEqual(await change(), { revision: 1, reason: 'trash', tradeIds: [first.id] });
  assert.ok(!(await listedIds(invoke)).includes(first.id));
  let trash = (await ok(invoke, 'journal.list_trash', {})).trades;
  assert.deepEqual(trash.map((t) => t.trade.id), [first.id]);
  assert.equal(trash[0].trade.hasNotes, true);
  assert.deepEqual(trash[0].trade.tags.map((t) => t.id), ['tag-e2e']);
  await refused(invoke, 'journal.delete_trade', { id: paperTrade }, 'invalid_input',
    "this trade is the connection's own record of its fills and cannot be deleted");

  // ---- Many ----
  const bulk = await ok(invoke, 'journal.bulk_delete', { ids: [second.id, paperTrade, open.id, 'tnothing'] });
  assert.deepEqual(bulk, { changed: 2, skipped: 1 });
  assert.deepEqual(await change(), { revision: 2, reason: 'trash', tradeIds: [second.id, open.id] });
  trash = (await ok(invoke, 'journal.list_trash', [])).trades;
  assert.deepEqual(trash.map((t) => t.trade.id), [open.id, second.id, first.id]);
  assert.equal(trash[0].trashedAt, trash[1].trashedAt);
  assert.ok(trash[1].trashedAt >= trash[2].trashedAt);
  assert.deepEqual(await ok(invoke, 'journal.bulk_delete', { ids: ['tnothing', second.id] }), { changed: 0, skipped: 0 });
  assert.deepEqual(await listedIds(invoke), [paperTrade]);

  // ---- Back ----
  assert.deepEqual(await ok(invoke, 'journal.restore_trade', { id: first.id }), { changed: 1 });
  assert.deepEqual(await change(), { revision: 3, reason: 'trash', tradeIds: [first.id] });
  // The same trade (its excursion may have been measured meanwhile by the recorder's sweep).
  const back = (await ok(invoke, 'journal.list_trades', {})).trades.find((t) => t.id === first.id);
  const kept = (t) => [t.accountId, t.instrument, t.openedAt, t.closedAt, t.netPnl, t.hasNotes, t.tags];
  assert.deepEqual(kept(back), kept(before));
  const detail = await ok(invoke, 'journal.get_trade', { id: first.id });
  assert.equal(detail.notes, 'first notes');
  assert.deepEqual(detail.drawings, [{ kind: 'line' }]);
  await refused(invoke, 'journal.restore_trade', { id: first.id }, 'not_found', `no trade ${first.id} in the Trash`);

  // ---- Emptying ----
  assert.deepEqual(await ok(invoke, 'journal.purge_trash', { ids: [] }), { changed: 0 });
  assert.deepEqual(await ok(invoke, 'journal.purge_trash', { ids: [first.id, 'tnothing'] }), { changed: 0 });
  assert.equal(fills(), 7);
  assert.deepEqual(await ok(invoke, 'journal.delete_trade', { id: first.id }), { changed: 1 });
  assert.equal((await change()).revision, 4);  // the two empty purges published nothing
  assert.deepEqual(await ok(invoke, 'journal.purge_trash', {}), { changed: 3 });
  assert.deepEqual(await change(), { revision: 5, reason: 'trash', tradeIds: [] });
  assert.equal(fills(), 2);
  for (const table of ['journal_trade_meta', 'journal_trade_tags', 'journal_rule_checks', 'journal_trade_drawings'])
    assert.equal(sqlite(db, `SELECT count(*) FROM ${table} WHERE trade_id = '${first.id}'`), '0', table);
  assert.equal(sqlite(db, `SELECT count(*) FROM journal_attachments WHERE owner_id = '${first.id}'`), '0');
  await refused(invoke, 'journal.restore_trade', { id: first.id }, 'not_found', `no trade ${first.id} in the Trash`);
  assert.deepEqual((await ok(invoke, 'journal.list_trash', {})).trades, []);
  assert.deepEqual(await listedIds(invoke), [paperTrade]);

  // journal.list_trash takes no field.
  await refused(invoke, 'journal.list_trash', { x: 1 }, 'invalid_input',
    'invalid input: unknown field `x`, there are no fields');
  const tools = (await session.user.call('tools.list', {})).result;
  for (const name of ['journal.log_trade', 'journal.delete_trade', 'journal.bulk_delete', 'journal.restore_trade',
    'journal.list_trash', 'journal.purge_trash'])
    assert.ok(tools.some((t) => t.name === name), name);
  await stop(session);
}
