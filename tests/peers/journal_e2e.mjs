// The journal as a trader reaches it on a running `corvane-runtime serve` (fake R|Protocol
// server as its Rithmic login, no scripted feed): trades rebuilt from the fills a data
// directory holds, listed over the window's WebSocket and over MCP with their measures,
// pages and refusals; the `journal.changes` topic; a reversing fill split for good at
// start with the ids kept across a restart; and a data directory whose "blobs" is a file.
// The `recorder` part runs a paper `serve --no-rithmic` fed from a script file: a bracketed
// market order's fill kept with its role and planned levels, its change notice and the
// order events of the entry and its legs, the trade's linked activity, a stop moved by the
// trader and filled.
// The `trash` part (journal_trash_part.mjs): trades logged by hand and the Trash.
// The `review` part (journal_review_part.mjs): tags, trade edits, drawings, setups,
// compliance, saved filters, settings and the catalog over the WebSocket.
// The `days` part (journal_days_part.mjs): days, the daily checklist, files and search.
// The `rithmic` part (journal_rithmic_part.mjs): the recorder on a fake Rithmic account.
// The `excursion` part (journal_excursion_part.mjs): MAE and MFE from the saved prints.
// The `imports` part (journal_import_part.mjs): imports from other platforms and their undo.
// The `import_kill` part (journal_import_kill_part.mjs): SIGKILL during a large import.
// Usage: node journal_e2e.mjs <corvane-runtime> <fake-rithmic> [list|recorder|rithmic|excursion|trash|review|days|imports|import_kill|backfill]
import { createHash } from 'node:crypto';
import { appendFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite, startFakeRithmic, startServe, startServeOnFake, stopChildren } from './serve.mjs';
import { trashPart } from './journal_trash_part.mjs';
import { reviewPart } from './journal_review_part.mjs';
import { daysPart } from './journal_days_part.mjs';
import { backfillPart } from './journal_backfill_part.mjs';
import { rithmicPart } from './journal_rithmic_part.mjs';
import { excursionPart } from './journal_excursion_part.mjs';
import { importPart } from './journal_import_part.mjs';
import { importKillPart } from './journal_import_kill_part.mjs';

const [runtimeBin, fakeBin, part = 'list'] = process.argv.slice(2);
const dirs = [];
const children = [];
const newDir = (what) => {
  const dir = mkdtempSync(join(tmpdir(), `corvane-journal-e2e-${what}-`));
  dirs.push(dir);
  return dir;
};
const configHome = newDir('config');
const tradeId = (account, instrument, fill) =>
  't' + createHash('sha256').update(`${account}|${instrument}|${fill}`).digest('hex').slice(0, 16);

// Fill bodies as the journal writes them (seeded_bodies_test checks the same texts).
const fillBody = ({ id, side, qty, price, ts, fee, seq }) =>
  `{"fill":{"id":"${id}","brokerFillId":null,"orderId":null,"accountId":"paper-main","instrument":"NQZ6.CME",` +
  `"side":"${side}","qty":${qty},"price":${price},"ts":${ts},"fee":{"amount":${fee},"currency":"USD"},` +
  `"realizedPnl":null,"source":"paper"},"seq":${seq},"origin":"broker","importId":null,"role":null,"stop":null,` +
  `"target":null,"reportedPnl":null}`;
const seedFills = (db, fills) => {
  for (const f of fills)
    sqlite(db, `INSERT INTO journal_fills (fill_id, account_id, instrument, ts, seq, origin, import_id, body) ` +
      `VALUES ('${f.id}', 'paper-main', 'NQZ6.CME', ${f.ts}, ${f.seq}, 'broker', NULL, '${fillBody(f)}')`);
};

let fakePort;
async function start(dataDir, options = {}) {
  const serve = startServeOnFake(runtimeBin, fakePort, { dataDir, configHome, options });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'journal-e2e');
  const invoke = async (name, input) => {
    const answer = await user.call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  return { serve, ready, user, invoke };
}
async function stop({ serve }) {
  serve.child.kill('SIGTERM');
  await new Promise((resolve) => serve.child.once('exit', resolve));
}
// A data directory that serve has made its database in.
async function preparedDir(what) {
  const dir = newDir(what);
  await stop(await start(dir));
  return dir;
}
const listed = async (invoke, input) => {
  const r = await invoke('journal.list_trades', input);
  assert.equal(r.ok, true, JSON.stringify(r));
  return r.output;
};

async function recorderPart() {
  const dir = newDir('recorder');
  const feed = join(dir, 'feed.jsonl');
  writeFileSync(feed, '');
  const db = join(dir, 'corvane.db');
  const serve = startServe(runtimeBin, ['--data-dir', dir, '--no-rithmic'], { CORVANE_PAPER_FEED: feed });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'journal-e2e-recorder');
  const watcher = await openSession(ready, 'journal-e2e-recorder-watcher');
  assert.ok((await watcher.call('subscribe', { topic: 'journal.changes' })).result);
  assert.equal((await watcher.next()).params.rawData, '{"revision":0,"reason":"snapshot","tradeIds":[]}');
  appendFileSync(feed, JSON.stringify({ type: 'quote', instrument: 'MNQZ6.CME', bid: 20000, ask: 20000.25, bidSize: 5, askSize: 5 }) + '\n');
  await new Promise((r) => setTimeout(r, 300));
  const answer = await user.call('tools.invoke', {
    name: 'orders.submit',
    input: { accountId: 'paper-main', instrument: 'MNQZ6.CME', side: 'buy', qty: 2, orderType: 'market',
      bracket: { stopTicks: 8, targetTicks: 16 } },
    surface: { armed: true },
  });
  assert.equal(answer.result?.ok, true, JSON.stringify(answer));

  const row = await eventually(async () => sqlite(db,
    `SELECT fill_id, origin, json_extract(body, '$.role'), printf('%.2f', json_extract(body, '$.stop')), ` +
    `printf('%.2f', json_extract(body, '$.target')) FROM journal_fills`), 'the kept fill');
  const [fillId, origin, role, stop, target] = row.split('|');
  assert.equal(row.split('\n').length, 1, row);
  assert.deepEqual([origin, role, stop, target], ['broker', 'entry', '19998.25', '20004.25']);
  const id = tradeId('paper-main', 'MNQZ6.CME', fillId);
  const change = await watcher.next();
  assert.equal(change.params.rawData, `{"revision":1,"reason":"fills","tradeIds":["${id}"]}`);
  // The entry's and its legs' changes came before the fill: linked to the trade the fill
  // made, they are announced by the recorder's next notice.
  const linked = JSON.parse((await watcher.next()).params.rawData);
  assert.deepEqual([linked.revision, linked.reason, linked.tradeIds], [2, 'activity', [id]], JSON.stringify(linked));

  const kinds = await eventually(async () => {
    const rows = sqlite(db, `SELECT json_extract(body, '$.role') || ':' || kind FROM journal_order_events ORDER BY ts, seq`);
    return rows.includes('entry:filled') && rows.includes('stop_loss:placed') && rows.includes('take_profit:placed')
      ? rows : null;
  }, 'the order events');
  assert.ok(kinds.includes('entry:placed'), kinds);
  await eventually(async () => sqlite(db, `SELECT live_since FROM journal_activity_accounts WHERE account_id = 'paper-main'`),
    'paper-main recorded live');
  const listed = await user.call('tools.invoke', { name: 'journal.list_trades', input: {} });
  assert.equal(listed.result.output.trades[0].id, id);
  assert.equal(listed.result.output.trades[0].status, 'open');

  // The trade's detail and the order activity with who made each change.
  const detail = (await user.call('tools.invoke', { name: 'journal.get_trade', input: { id } })).result;
  assert.equal(detail.ok, true, JSON.stringify(detail));
  assert.equal(detail.output.pointValue, 2);
  assert.equal(detail.output.tickSize, 0.25);
  assert.equal(detail.output.executions[0].role, null);
  assert.deepEqual(detail.output.drawings, []);
  const unknown = (await user.call('tools.invoke', { name: 'journal.get_trade', input: { id: 'tdeadbeefdeadbeef' } })).result;
  assert.deepEqual([unknown.ok, unknown.error.code, unknown.error.message], [false, 'not_found', 'no trade tdeadbeefdeadbeef']);
  const activity = await eventually(async () => {
    const r = (await user.call('tools.invoke', { name: 'journal.get_activity', input: {} })).result;
    assert.equal(r.ok, true, JSON.stringify(r));
    return r.output.rows.length >= 4 ? r.output : null;
  }, 'the order activity');
  const placed = activity.rows.find((r) => r.event.role === 'entry' && r.event.kind === 'placed');
  assert.equal(placed.actor.kind, 'trader', JSON.stringify(placed));
  assert.equal(placed.actor.via, 'orders.submit');
  assert.ok(placed.actor.callId, JSON.stringify(placed.actor));
  const filledRow = activity.rows.find((r) => r.event.role === 'entry' && r.event.kind === 'filled');
  assert.equal(filledRow.actor.kind, 'market');
  const leg = activity.rows.find((r) => r.event.role === 'stop_loss' && r.event.kind === 'placed');
  assert.equal(leg.actor.kind, 'trader', JSON.stringify(leg));
  assert.ok(activity.accounts.some((a) => a.accountId === 'paper-main' && a.liveSince), JSON.stringify(activity.accounts));
  const one = (await user.call('tools.invoke', { name: 'journal.get_activity', input: { limit: 0 } })).result;
  assert.equal(one.output.rows.length, 1);
  for (const instrument of ['mnq', 'MNQZ6', 'mnqz6.cme'])
    assert.equal((await user.call('tools.invoke', { name: 'journal.get_activity', input: { instrument } })).result.output.total,
      activity.total, instrument);
  assert.equal((await user.call('tools.invoke', { name: 'journal.get_activity', input: { instrument: 'MNQZ' } })).result.output.total, 0);

  // The trade's orders are linked to it: rows with the trade and the leg.
  const own = (await user.call('tools.invoke', { name: 'journal.get_activity', input: { tradeId: id } })).result;
  assert.equal(own.ok, true, JSON.stringify(own));
  assert.ok(own.output.rows.length >= 4, JSON.stringify(own.output.rows));
  for (const r of own.output.rows) assert.equal(r.tradeId, id, JSON.stringify(r));
  assert.deepEqual([...new Set(own.output.rows.map((r) => r.leg))].sort(), ['entry', 'stop', 'target']);
  const noActivity = (await user.call('tools.invoke', { name: 'journal.get_activity', input: { tradeId: 'tdeadbeefdeadbeef' } })).result;
  assert.deepEqual([noActivity.ok, noActivity.error.code, noActivity.error.message],
    [false, 'not_found', 'no activity for trade tdeadbeefdeadbeef']);

  // The stop moved up 1.00 by the trader, then filled by a quote through it.
  const stopId = leg.event.orderId;
  const moved = await user.call('tools.invoke', {
    name: 'orders.modify', input: { accountId: 'paper-main', orderId: stopId, stopPrice: '19999.25' }, surface: { armed: true },
  });
  assert.equal(moved.result?.ok, true, JSON.stringify(moved));
  const move = await eventually(async () => {
    const r = (await user.call('tools.invoke', { name: 'journal.get_activity', input: { tradeId: id } })).result;
    return r.output.rows.find((row) => row.event.kind === 'stop_moved');
  }, 'the stop move');
  assert.deepEqual([move.actor.kind, move.actor.via, move.direction, move.ticks, move.leg],
    ['trader', 'orders.modify', 'tightened', 4, 'stop'], JSON.stringify(move));
  // The move changed the trade's activity: an "activity" notice names it.
  for (;;) {
    const notice = JSON.parse((await watcher.next()).params.rawData);
    if (notice.reason === 'activity' && notice.tradeIds.includes(id)) break;
  }
  appendFileSync(feed, JSON.stringify({ type: 'quote', instrument: 'MNQZ6.CME', bid: 19998.75, ask: 19999, bidSize: 5, askSize: 5, last: 19999, lastSize: 1 }) + '\n' +
    JSON.stringify({ type: 'print', instrument: 'MNQZ6.CME', price: 19999, size: 1 }) + '\n');
  const roles = await eventually(async () => {
    const r = sqlite(db, `SELECT json_extract(body, '$.role') FROM journal_fills ORDER BY ts, seq`);
    return r.split('\n').length === 2 ? r : null;
  }, 'the stop fill');
  assert.equal(roles, 'entry\nstop_loss');
  await eventually(async () => {
    const r = (await user.call('tools.invoke', { name: 'journal.list_trades', input: {} })).result;
    return r.output.trades.find((t) => t.id === id && t.status === 'closed');
  }, 'the closed trade');

  // Without 1-minute bars for its time the trade is marked, and says why; its activity
  // measured from orders recorded live from before it opened.
  const closed = await eventually(async () => {
    const r = (await user.call('tools.invoke', { name: 'journal.get_trade', input: { id } })).result;
    return r.output.activity?.summary?.endedBy === 'stop' ? r : null;
  }, 'the measured activity');
  assert.deepEqual(closed.output.executions.map((e) => e.role), [null, 'stop_loss']);
  assert.equal(closed.output.excursionNote,
    'No saved prints of its time and no 1-minute bar wholly inside it from the connections now open, so MAE and MFE are not measured.');
  const summary = closed.output.activity.summary;
  assert.equal(summary.coverage, 'complete', JSON.stringify(summary));
  assert.deepEqual([summary.initialStop, summary.stopMoves, summary.tightened], [19998.25, 1, 1], JSON.stringify(summary));
  assert.ok(closed.output.activity.rows.every((r) => r.tradeId === id), JSON.stringify(closed.output.activity.rows));
  assert.equal(sqlite(db, `SELECT json_extract(body, '$.excursionMissing') FROM journal_trade_meta WHERE trade_id = '${id}'`), '1');

  // Killed outright, then started again: the first sweep keeps the same rows, byte for byte.
  const rowsBefore = sqlite(db, 'SELECT fill_id, body FROM journal_fills ORDER BY fill_id');
  const liveBefore = sqlite(db, `SELECT live_since FROM journal_activity_accounts WHERE account_id = 'paper-main'`);
  assert.equal(rowsBefore.split('\n').length, 2, rowsBefore);
  serve.child.kill('SIGKILL');
  await new Promise((resolve) => serve.child.once('exit', resolve));
  const again = startServe(runtimeBin, ['--data-dir', dir, '--no-rithmic'], { CORVANE_PAPER_FEED: feed });
  children.push(again.child);
  const readyAgain = await again.ready;
  const userAgain = await openSession(readyAgain, 'journal-e2e-recorder-again');
  await eventually(async () => {
    const r = (await userAgain.call('tools.invoke', { name: 'journal.get_activity', input: {} })).result;
    return r.ok && r.output.accounts.some((a) => a.accountId === 'paper-main' && a.liveSince);
  }, 'the journal after the restart');
  await new Promise((r) => setTimeout(r, 1500));  // the first sweep runs at once at start
  assert.equal(sqlite(db, 'SELECT fill_id, body FROM journal_fills ORDER BY fill_id'), rowsBefore);
  assert.equal(sqlite(db, `SELECT live_since FROM journal_activity_accounts WHERE account_id = 'paper-main'`), liveBefore);
}

try {
  if (part === 'recorder') {
    await recorderPart();
    console.log('journal e2e recorder: ok');
  } else if (part === 'rithmic') {
    await rithmicPart({ runtimeBin, fakeBin, newDir, children });
    console.log('journal e2e rithmic: ok');
  } else if (part === 'excursion') {
    await excursionPart({ runtimeBin, fakeBin, newDir, children });
    console.log('journal e2e excursion: ok');
  } else if (part === 'backfill') {
    await backfillPart({ runtimeBin, newDir, children });
    console.log('journal e2e backfill: ok');
  } else if (part === 'trash') {
    const fake = startFakeRithmic(fakeBin);
    children.push(fake.child);
    fakePort = (await fake.ready).port;
    await trashPart({ start, stop, preparedDir, seedFills, tradeId });
    console.log('journal e2e trash: ok');
  } else if (part === 'review') {
    const fake = startFakeRithmic(fakeBin);
    children.push(fake.child);
    fakePort = (await fake.ready).port;
    await reviewPart({ start, stop, preparedDir, seedFills, tradeId });
    console.log('journal e2e review: ok');
  } else if (part === 'days') {
    const fake = startFakeRithmic(fakeBin);
    children.push(fake.child);
    fakePort = (await fake.ready).port;
    await daysPart({ start, stop, preparedDir, seedFills, tradeId });
    console.log('journal e2e days: ok');
  } else if (part === 'imports') {
    const fake = startFakeRithmic(fakeBin);
    children.push(fake.child);
    fakePort = (await fake.ready).port;
    await importPart({ start, preparedDir });
    console.log('journal e2e imports: ok');
  } else if (part === 'import_kill') {
    const fake = startFakeRithmic(fakeBin);
    children.push(fake.child);
    fakePort = (await fake.ready).port;
    await importKillPart({ start, preparedDir, seedFills });
    console.log('journal e2e import_kill: ok');
  } else {
    await listPart();
    console.log('journal e2e: ok');
  }
} finally {
  await stopChildren(children);
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
}

async function listPart() {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  fakePort = (await fake.ready).port;

  // ---- One NQ round trip with a planned stop ----
  {
    const dir = await preparedDir('list');
    const db = join(dir, 'corvane.db');
    const t0 = 1797433200000000000n;
    seedFills(db, [
      { id: 'e2e-buy', side: 'buy', qty: 2, price: 18000, ts: t0, fee: 2.1, seq: 1 },
      { id: 'e2e-sell', side: 'sell', qty: 2, price: 18010.5, ts: t0 + 300000000000n, fee: 2.1, seq: 2 },
    ]);
    const id = tradeId('paper-main', 'NQZ6.CME', 'e2e-buy');
    sqlite(db, `INSERT INTO journal_trade_meta (trade_id, updated_at, body) VALUES ('${id}', 0, ` +
      `'{"notes":"","setupId":null,"rating":null,"reviewed":false,"emotion":null,"exitReason":null,` +
      `"stopPrice":17990.0,"targetPrice":null,"excursion":null,"excursionMissing":false}')`);
    const session = await start(dir);
    const { ready, user, invoke } = session;

    // A window following the journal gets the revision first.
    const watcher = await openSession(ready, 'journal-e2e-watcher');
    assert.ok((await watcher.call('subscribe', { topic: 'journal.changes' })).result);
    assert.equal((await watcher.next()).params.rawData, '{"revision":0,"reason":"snapshot","tradeIds":[]}');

    const all = await listed(invoke, {});
    assert.equal(all.total, 1);
    const [trade] = all.trades;
    assert.match(trade.id, /^t[0-9a-f]{16}$/);
    assert.equal(trade.id, id);
    assert.equal(trade.netPnl, 415.8);
    assert.equal(trade.points, 10.5);
    assert.equal(trade.ticks, 42);
    assert.equal(trade.risk, 400);
    assert.equal(trade.rMultiple, 1.04);
    assert.equal(trade.outcome, 'win');
    assert.equal(trade.symbol, 'NQ');
    const keys = Object.keys(trade);
    assert.equal(keys[0], 'accountId');
    assert.equal(keys.at(-1), 'tradeDate');
    assert.deepEqual(keys, [...keys].sort());
    assert.equal(all.summary.key, 'filter');
    assert.equal(all.summary.label, 'These trades');
    assert.equal(all.summary.n, 1);

    assert.equal((await listed(invoke, { limit: 0 })).trades.length, 1);
    assert.ok((await listed(invoke, { limit: 5000 })).trades.length <= 2000);
    const past = await listed(invoke, { offset: 5 });
    assert.deepEqual(past.trades, []);
    assert.equal(past.total, 1);
    assert.equal(past.summary.n, 1);

    const text = await invoke('journal.list_trades', 'x');
    assert.equal(text.ok, false);
    assert.equal(text.error.code, 'invalid_input');
    assert.equal(text.error.message, 'invalid input: invalid type: string "x", expected struct ListTradesInput');
    const unknown = await invoke('journal.list_trades', { filter: { symbol: ['NQ'] } });
    assert.equal(unknown.ok, false);
    assert.equal(unknown.error.code, 'invalid_input');
    assert.ok(unknown.error.message.startsWith('invalid input: unknown field `symbol`, expected one of '),
      unknown.error.message);
    assert.equal(unknown.error.message.match(/`[A-Za-z]+`/g).length, 25);  // the field and the 24 keys

    // The catalogue entry.
    const tools = (await user.call('tools.list', {})).result;
    const spec = tools.find((t) => t.name === 'journal.list_trades');
    assert.ok(spec, 'journal.list_trades is listed');
    assert.equal(spec.category, 'journal');
    assert.equal(spec.risk, 'read');
    assert.equal(spec.idempotent, true);
    assert.equal(spec.title, 'Journal trades');
    assert.equal(spec.mcpName, 'journal_list_trades');
    assert.equal(spec.uiHints.activityLabel ?? null, null);

    // An outside MCP client reads the same.
    const client = await invoke('mcp.add_client', { kind: 'other', name: 'journal e2e' });
    assert.equal(client.ok, true, JSON.stringify(client));
    const res = await fetch(`http://127.0.0.1:${ready.port}/mcp`, {
      method: 'POST',
      headers: {
        'content-type': 'application/json',
        accept: 'application/json, text/event-stream',
        authorization: `Bearer ${client.output.token}`,
      },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'journal_list_trades', arguments: {} } }),
    });
    assert.equal(res.status, 200);
    const { result } = await res.json();
    assert.ok(result && !result.isError, JSON.stringify(result));
    assert.deepEqual(result.structuredContent, all);
    await stop(session);
  }

  // ---- A reversing fill, split at start, ids kept across a restart ----
  {
    const dir = await preparedDir('reversal');
    const db = join(dir, 'corvane.db');
    const t0 = 1797433200000000000n;
    seedFills(db, [
      { id: 'r-buy', side: 'buy', qty: 2, price: 18000, ts: t0, fee: 0, seq: 1 },
      { id: 'r-sell', side: 'sell', qty: 5, price: 18004, ts: t0 + 60000000000n, fee: 5, seq: 2 },
    ]);
    let session = await start(dir);
    const rows = sqlite(db, `SELECT fill_id, printf('%.2f', json_extract(body, '$.fill.qty')), ` +
      `printf('%.2f', json_extract(body, '$.fill.fee.amount')) FROM journal_fills WHERE fill_id LIKE 'r-sell%' ` +
      `ORDER BY fill_id`);
    assert.equal(rows, 'r-sell|2.00|2.00\nr-sell~open|3.00|3.00');
    const first = await listed(session.invoke, {});
    assert.deepEqual(first.trades.map((t) => [t.side, t.status]), [['sell', 'open'], ['buy', 'closed']]);
    assert.equal(first.trades[0].id, tradeId('paper-main', 'NQZ6.CME', 'r-sell~open'));
    await stop(session);
    session = await start(dir);
    const again = await listed(session.invoke, {});
    assert.deepEqual(again.trades.map((t) => t.id), first.trades.map((t) => t.id));
    assert.equal(sqlite(db, `SELECT count(*) FROM journal_fills`), '3');
    await stop(session);
  }

  // ---- "blobs" is a file: the journal starts without attachments ----
  {
    const dir = newDir('blobs');
    const blobs = join(dir, 'blobs');
    writeFileSync(blobs, 'not a folder');
    const session = await start(dir, { keepStderr: true });
    const warned = session.serve.child.stderrText;
    assert.ok(warned.includes('journal: attachments are off; their folder could not be opened'), warned);
    assert.ok(warned.includes(blobs), warned);
    const watcher = await openSession(session.ready, 'journal-e2e-blobs');
    assert.ok((await watcher.call('subscribe', { topic: 'journal.changes' })).result);
    assert.equal((await watcher.next()).params.rawData, '{"revision":0,"reason":"snapshot","tradeIds":[]}');
    assert.equal((await listed(session.invoke, {})).total, 0);
    await stop(session);
  }
}
