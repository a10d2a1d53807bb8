// Journal days, the daily checklist, files and search on a running `serve` (fake R|Protocol
// login, no scripted feed), over the window's WebSocket. Every save is followed by exactly
// one `journal.changes` "edit" (revisions one apart); a refusal is followed by nothing (the
// next event is the next save's).
// Run by journal_e2e.mjs as its `days` part.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openSession } from './serve.mjs';

// Every file under a folder, recursively.
const filesUnder = (dir) => readdirSync(dir, { recursive: true }).map((f) => join(dir, String(f)))
  .filter((p) => statSync(p).isFile());

export async function daysPart({ start, stop, preparedDir, seedFills, tradeId }) {
  const dir = await preparedDir('days');
  const db = join(dir, 'corvane.db');
  const fri = 1790949600000000000n;  // Fri 2026-10-02 14:00 UTC
  const tue = 1791295200000000000n;  // Tue 2026-10-06 14:00 UTC
  const min = 60000000000n;
  seedFills(db, [
    { id: 's-sell', side: 'sell', qty: 1, price: 18010, ts: fri, fee: 2.1, seq: 1 },
    { id: 's-buy', side: 'buy', qty: 1, price: 18000, ts: fri + 5n * min, fee: 2.1, seq: 2 },
    { id: 'l-buy', side: 'buy', qty: 1, price: 18000, ts: tue, fee: 2.1, seq: 3 },
    { id: 'l-sell', side: 'sell', qty: 1, price: 18002, ts: tue + 5n * min, fee: 2.1, seq: 4 },
  ]);
  const shortId = tradeId('paper-main', 'NQZ6.CME', 's-sell');
  let session = await start(dir);
  let { ready, invoke } = session;
  let watcher = await openSession(ready, 'journal-e2e-days-watcher');
  assert.ok((await watcher.call('subscribe', { topic: 'journal.changes' })).result);
  assert.equal((await watcher.next()).params.rawData, '{"revision":0,"reason":"snapshot","tradeIds":[]}');
  let revision = 0;
  const ok = async (name, input, reason = 'edit', ids = []) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name} ${JSON.stringify(input).slice(0, 200)}: ${JSON.stringify(r).slice(0, 400)}`);
    if (reason !== null) {
      const event = await watcher.next();
      revision += 1;
      assert.equal(event.params.rawData, JSON.stringify({ revision, reason, tradeIds: ids }), name);
    }
    return r.output;
  };
  const read = (name, input) => ok(name, input, null);
  const refused = async (name, input, code, message) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, false, `${name} ${JSON.stringify(input).slice(0, 200)} passed`);
    assert.equal(r.error.code, code, JSON.stringify(r.error));
    if (message !== undefined) assert.equal(r.error.message, message);
    return r.error;
  };
  const journaled = async () => (await read('journal.get_calendar', { from: '2026-10-01', to: '2026-10-31' }))
    .days.filter((d) => d.journaled).map((d) => d.date);
  const recentDates = async (input = { limit: 10 }) => (await read('journal.recent_days', input)).days.map((d) => d.date);
  const ticks = (day) => day.checklist.map((c) => `${c.id}${c.checked ? '+' : '-'}`);

  // ---- Writing a day ----
  const first = await ok('journal.save_day', { date: '2026-10-02', start: true });
  assert.equal(first.content, '');
  assert.ok(first.startedAt);
  assert.deepEqual(first.checklist, [{ id: 'pre-market', text: 'Pre-market check', checked: false }]);
  assert.deepEqual(first.trades.map((t) => t.id), [shortId]);
  const second = await ok('journal.save_day', { date: '2026-10-02', start: true });
  assert.equal(second.startedAt, first.startedAt);
  assert.notEqual(second.updatedAt, first.updatedAt);
  // Only ticks on a new day: an empty entry, not journaled.
  const ticked = await ok('journal.save_day', { date: '2026-10-05', checks: [{ ruleId: 'pre-market', checked: true }] });
  assert.equal(ticked.content, '');
  assert.equal(ticked.startedAt, null);
  assert.deepEqual(ticks(ticked), ['pre-market+']);
  assert.deepEqual(await journaled(), ['2026-10-02']);
  await refused('journal.save_day', { date: '2026-10-05', checks: [{ ruleId: 'check-nothing', checked: true }] },
    'internal');
  // Spaces only on a never-started day: out of the journaled days and the recent days.
  await ok('journal.save_day', { date: '2026-10-07', content: 'Trend day' });
  assert.deepEqual(await journaled(), ['2026-10-02', '2026-10-07']);
  assert.deepEqual(await recentDates(), ['2026-10-07']);
  await ok('journal.save_day', { date: '2026-10-07', content: '   ' });
  assert.deepEqual(await journaled(), ['2026-10-02']);
  assert.deepEqual(await recentDates(), []);
  await ok('journal.save_day', { date: '2026-10-08', content: '\n\n\n' });
  assert.deepEqual(await recentDates(), []);

  // ---- The day view ----
  const empty = await read('journal.get_day', { date: '2026-10-04' });
  assert.deepEqual([empty.content, empty.startedAt, empty.updatedAt, empty.trades, empty.attachments],
    ['', null, null, [], []]);
  assert.deepEqual(ticks(empty), ['pre-market-']);
  assert.deepEqual([empty.prev, empty.next], ['2026-10-02', '2026-10-06']);
  assert.equal((await read('journal.get_day', { date: '2026-03-01' })).stats.label, 'Sun 1 Mar');

  // ---- The checklist ----
  let list = await ok('journal.save_checklist', { items: [{ text: '  Sleep well ' }, { id: 'pre-market', text: 'Pre-market check' }, { text: ' ' }] });
  assert.equal(list.items.length, 2);
  const sleep = list.items[0].id;
  assert.match(sleep, /^check-[0-9a-f]{32}$/);
  assert.equal(list.items[0].text, 'Sleep well');
  await ok('journal.save_day', { date: '2026-10-02', checks: [{ ruleId: sleep, checked: true }, { ruleId: 'pre-market', checked: true }] });
  // Reordered, the new item dropped: the kept item keeps its tick.
  await ok('journal.save_checklist', { items: [{ id: 'pre-market', text: 'Pre-market check' }] });
  await ok('journal.save_checklist', { items: [{ id: sleep, text: 'Sleep well' }, { id: 'pre-market', text: 'Pre-market check' }] });
  assert.deepEqual(ticks(await read('journal.get_day', { date: '2026-10-02' })), [`${sleep}-`, 'pre-market+']);
  // An inactive item shows only where the day ticked it.
  await ok('journal.save_checklist', { items: [{ id: 'pre-market', text: 'Pre-market check', active: false }] });
  assert.deepEqual(ticks(await read('journal.get_day', { date: '2026-10-02' })), ['pre-market+']);
  assert.deepEqual(ticks(await read('journal.get_day', { date: '2026-10-03' })), []);

  // ---- Recent days ----
  await ok('journal.save_day', { date: '2026-10-02', content: 'A breakout day' });
  await refused('journal.recent_days', {}, 'invalid_input', 'invalid input: missing field `limit`');
  const recent = await read('journal.recent_days', { limit: 10 });
  assert.deepEqual(recent.days, [{ date: '2026-10-02', content: 'A breakout day', netPnl: 195.8, trades: 1 }]);
  await ok('journal.save_day', { date: '2026-10-06', content: 'Small long' });
  assert.equal((await read('journal.recent_days', { limit: 0 })).days.length, 1);
  assert.equal((await read('journal.recent_days', { limit: 500 })).days.length, 2);
  assert.deepEqual((await read('journal.recent_days', { limit: 10, accounts: [] })).days.map((d) => [d.date, d.trades, d.netPnl]),
    [['2026-10-06', 0, null], ['2026-10-02', 0, null]]);

  // ---- Search ----
  await ok('journal.update_trade', { id: shortId, notes: 'Breakout above the range' }, 'edit', [shortId]);
  await refused('journal.search', { query: ' b ' }, 'invalid_input', 'search for two letters or more');
  const hits = (await read('journal.search', { query: 'breakout' })).hits;
  assert.deepEqual(hits, [
    { kind: 'trade', id: shortId, title: 'NQ short · Fri 2 Oct', snippet: 'Breakout above the range', date: '2026-10-02' },
    { kind: 'day', id: '2026-10-02', title: 'Fri 2 Oct', snippet: 'A breakout day', date: '2026-10-02' },
  ]);
  assert.deepEqual((await read('journal.search', { query: ' BR ' })).hits.map((h) => h.kind), ['trade', 'day']);
  assert.equal((await read('journal.search', { query: 'breakout', limit: 0 })).hits.length, 1);
  assert.equal((await read('journal.search', { query: 'breakout', limit: 500 })).hits.length, 2);

  // ---- Files ----
  const blobFiles = () => filesUnder(join(dir, 'blobs')).filter((p) => p.endsWith('.zst'));
  const png = Buffer.alloc(10485760, 7);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(png);
  const before = (await read('journal.list_trades', {})).trades.find((t) => t.id === shortId).attachments;
  const big = await ok('journal.add_attachment',
    { tradeId: shortId, filename: 'chart.png', mediaType: 'IMAGE/PNG', dataBase64: png.toString('base64') }, 'edit', [shortId]);
  assert.deepEqual([big.size, big.mediaType], [10485760, 'image/png']);
  assert.match(big.id, /^file-[0-9a-f]{32}$/);
  assert.equal(blobFiles().length, 1);
  assert.equal((await read('journal.list_trades', {})).trades.find((t) => t.id === shortId).attachments, before + 1);
  const onDay = { date: '2026-10-02', filename: 'x.png', mediaType: 'image/png' };
  await refused('journal.add_attachment', { ...onDay, dataBase64: Buffer.alloc(10485761, 1).toString('base64') },
    'invalid_input', 'a file is 10 MB at most');
  await refused('journal.add_attachment', { ...onDay, dataBase64: '' }, 'invalid_input', 'a file is 10 MB at most');
  await refused('journal.add_attachment', { ...onDay, mediaType: 'text/plain', dataBase64: 'AAAA' }, 'invalid_input', 'images and PDFs only');
  await refused('journal.add_attachment', { ...onDay, mediaType: 'application/pdf; q=1', dataBase64: 'AAAA' }, 'invalid_input', 'images and PDFs only');
  await refused('journal.add_attachment', { ...onDay, dataBase64: '@@' }, 'invalid_input', 'the data is not base64');
  await refused('journal.add_attachment', { ...onDay, tradeId: shortId, dataBase64: 'AAAA' }, 'invalid_input', 'give a trade or a date');
  await refused('journal.add_attachment', { filename: 'x', mediaType: 'image/png', dataBase64: 'AAAA' }, 'invalid_input', 'give a trade or a date');
  await refused('journal.add_attachment', { ...onDay, date: '2026-02-30', dataBase64: 'AAAA' }, 'invalid_input', 'the date is YYYY-MM-DD');
  // A data URL in the URL-safe alphabet without padding; a name of 250 characters keeps 200.
  const small = await ok('journal.add_attachment',
    { ...onDay, filename: 'é'.repeat(250), mediaType: 'application/PDF', dataBase64: 'data:application/pdf;base64,-_8' });
  assert.deepEqual([small.size, small.mediaType, small.filename], [2, 'application/pdf', 'é'.repeat(200)]);
  const back = await read('journal.get_attachment', { id: small.id });
  assert.deepEqual(back, { info: small, dataBase64: '+/8=' });
  assert.deepEqual((await read('journal.get_day', { date: '2026-10-02' })).attachments, [small]);
  const bigBack = await read('journal.get_attachment', { id: big.id });
  assert.equal(bigBack.dataBase64, png.toString('base64'));
  // A record whose blob is gone answers internal.
  const digest = createHash('sha256').update(Buffer.from([0xfb, 0xff])).digest('hex');
  rmSync(join(dir, 'blobs', digest.slice(0, 2), digest.slice(2, 4), `${digest}.zst`));
  await refused('journal.get_attachment', { id: small.id }, 'internal');
  assert.deepEqual(await ok('journal.delete_attachment', { id: small.id }), { changed: 1 });
  await refused('journal.delete_attachment', { id: small.id }, 'not_found', `no file ${small.id}`);
  await refused('journal.get_attachment', { id: small.id }, 'not_found', `no file ${small.id}`);

  // ---- After emptying the checklist and a restart, "pre-market" is back ----
  assert.deepEqual(await ok('journal.save_checklist', { items: [] }), { items: [] });
  assert.deepEqual(ticks(await read('journal.get_day', { date: '2026-10-02' })), []);
  await stop(session);
  // "blobs" made a file: files are unavailable, retryable; removing one still works.
  rmSync(join(dir, 'blobs'), { recursive: true });
  writeFileSync(join(dir, 'blobs'), 'not a folder');
  session = await start(dir);
  ({ ready, invoke } = session);
  assert.deepEqual(ticks(await read('journal.get_day', { date: '2026-10-09' })), ['pre-market-']);
  // Days of blank lines or spaces stay out of the journaled days after loading.
  assert.deepEqual(await journaled(), ['2026-10-02', '2026-10-06']);
  const off = await refused('journal.add_attachment', { ...onDay, dataBase64: 'AAAA' }, 'unavailable', 'files need a data directory');
  assert.equal(off.retryable, true);
  assert.equal((await refused('journal.get_attachment', { id: big.id }, 'unavailable')).retryable, true);
  const gone = await invoke('journal.delete_attachment', { id: big.id });
  assert.deepEqual(gone.output, { changed: 1 }, JSON.stringify(gone));
  await stop(session);
}
