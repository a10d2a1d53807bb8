// The trader's review of journal trades on a running `serve` (fake R|Protocol login, no
// scripted feed), over the window's WebSocket: tags, trade edits one by one and in bulk,
// drawings, setups and compliance, saved filters, settings and the catalog. Every success
// is followed by its `journal.changes` event (revisions one apart); after every refusal
// the journal tables dump the same and the next event is the next success's.
// Run by journal_e2e.mjs as its `review` part.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import { eventually, openSession, sqlite } from './serve.mjs';

export async function reviewPart({ start, stop, preparedDir, seedFills, tradeId }) {
  const dir = await preparedDir('review');
  const db = join(dir, 'corvane.db');
  const t0 = 1797433200000000000n;  // Wed 2026-12-16 15:00 UTC
  const min = 60000000000n;
  // Three NQ round trips: +415.8, -84.2 and +15.8 net.
  seedFills(db, [
    { id: 'a-buy', side: 'buy', qty: 2, price: 18000, ts: t0, fee: 2.1, seq: 1 },
    { id: 'a-sell', side: 'sell', qty: 2, price: 18010.5, ts: t0 + 5n * min, fee: 2.1, seq: 2 },
    { id: 'b-buy', side: 'buy', qty: 1, price: 18000, ts: t0 + 10n * min, fee: 2.1, seq: 3 },
    { id: 'b-sell', side: 'sell', qty: 1, price: 17996, ts: t0 + 15n * min, fee: 2.1, seq: 4 },
    { id: 'c-buy', side: 'buy', qty: 1, price: 18000, ts: t0 + 20n * min, fee: 2.1, seq: 5 },
    { id: 'c-sell', side: 'sell', qty: 1, price: 18001, ts: t0 + 25n * min, fee: 2.1, seq: 6 },
  ]);
  // The paper account as the recorder kept it, with a platform text as an import gives one.
  sqlite(db, `UPDATE journal_accounts SET platform = 'rithmic' WHERE account_id = 'paper-main'`);
  const accountName = sqlite(db, `SELECT name FROM journal_accounts WHERE account_id = 'paper-main'`);
  assert.ok(accountName, 'paper-main is kept');
  const [a, b, c] = ['a-buy', 'b-buy', 'c-buy'].map((f) => tradeId('paper-main', 'NQZ6.CME', f));
  const session = await start(dir);
  const { ready, user, invoke } = session;
  // The recorder writes the Rithmic account's rows once its login's sweep has read it (a
  // few seconds after the start); the dumps below compare the tables around refusals, so
  // they begin after that sweep, which marks the account live as its last write.
  const rithmicAccount = await eventually(async () => sqlite(db,
    `SELECT account_id FROM journal_activity_accounts WHERE account_id <> 'paper-main' AND live_since IS NOT NULL`),
  'the sweep of the Rithmic account');
  const watcher = await openSession(ready, 'journal-e2e-review-watcher');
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
  // Each edit of one trade is announced for it.
  const edited = async (name, input, ids) => ok(name, input, 'edit', ids);
  // The journal tables' dump (over 1 MB with the drawings), as its digest.
  const dump = () => createHash('sha256').update(execFileSync('sqlite3', ['-cmd', '.timeout 10000', db, '.dump journal_%'],
    { maxBuffer: 64 * 1024 * 1024 })).digest('hex');
  const refused = async (name, input, code, message) => {
    const before = dump();
    const r = await invoke(name, input);
    assert.equal(r.ok, false, `${name} ${JSON.stringify(input).slice(0, 200)} passed`);
    assert.equal(r.error.code, code, JSON.stringify(r.error));
    if (message !== undefined) assert.equal(r.error.message, message);
    assert.equal(dump(), before, `${name} changed the journal tables`);
  };
  const trade = async (id) => {
    const list = await ok('journal.list_trades', {}, null);
    return list.trades.find((t) => t.id === id);
  };
  const detail = async (id) => ok('journal.get_trade', { id }, null);

  // ---- Tags ----
  const chased = await ok('journal.save_tag', { name: 'Chased', group: 'Mistake' });
  assert.match(chased.id, /^tag-[0-9a-f]{32}$/);
  assert.deepEqual(chased, { id: chased.id, name: 'Chased', color: '#7f9fbf', group: 'Mistake', uses: 0, net: 0 });
  const late = await ok('journal.save_tag', { name: 'Late', group: 'Mistake' });
  assert.equal(late.color, '#a597cf');
  const early = await ok('journal.save_tag', { name: 'Early' });
  assert.equal(early.color, '#9bab78');
  await refused('journal.save_tag', { name: 'é'.repeat(51) }, 'invalid_input', 'a tag name is 1 to 50 characters');
  const wide = await ok('journal.save_tag', { name: 'é'.repeat(50) });
  assert.equal(wide.name.length, 50);
  await refused('journal.save_tag', { name: 'late', group: ' mistake' }, 'conflict', 'a tag late exists');

  // ---- One trade's edits ----
  let t = await edited('journal.update_trade', { id: a, notes: 'Chased the open', rating: 3, tagIds: [chased.id] }, [a]);
  assert.equal(t.hasNotes, true);
  assert.equal(t.rating, 3);
  assert.deepEqual(t.tags, [{ id: chased.id, name: 'Chased', color: '#7f9fbf', group: 'Mistake' }]);
  await refused('journal.update_trade', { id: a, rating: 0 }, 'invalid_input', 'a rating is 1 to 5');
  await refused('journal.update_trade', { id: a, setupId: 'setup-x' }, 'invalid_input', 'no setup setup-x');
  await refused('journal.update_trade', { id: 'tnothing', notes: 'x' }, 'not_found', 'no trade tnothing');
  await refused('journal.update_trade', { id: a, Notes: 'x' }, 'invalid_input');
  t = await edited('journal.update_trade', { id: a, rating: null, reviewed: true }, [a]);
  assert.equal(t.rating, null);
  assert.equal(t.reviewed, true);
  t = await edited('journal.update_trade', { id: a, notes: null, reviewed: null }, [a]);
  assert.equal(t.hasNotes, false);
  assert.equal(t.reviewed, true);
  assert.equal(t.tags.length, 1);
  t = await edited('journal.update_trade', { id: a, tagIds: [] }, [a]);
  assert.deepEqual(t.tags, []);

  // ---- Bulk edits ----
  await edited('journal.update_trade', { id: b, rating: 2 }, [b]);
  let changed = await edited('journal.bulk_update', { ids: [b, 'tnothing'], rating: 0 }, [b]);
  assert.deepEqual(changed, { changed: 1 });
  assert.equal((await trade(b)).rating, null);
  await refused('journal.bulk_update', { ids: ['tnothing', b, c], rating: 6 }, 'invalid_input', 'a rating is 1 to 5');
  await refused('journal.bulk_update', { ids: [b, c], setupId: 'setup-x' }, 'invalid_input', 'no setup setup-x');
  // Early on all three trades, one edit event each.
  const r = await invoke('journal.bulk_update', { ids: [a, b, c], addTags: [early.id] });
  assert.deepEqual(r.output, { changed: 3 });
  for (const id of [a, b, c]) {
    revision += 1;
    assert.equal((await watcher.next()).params.rawData, JSON.stringify({ revision, reason: 'edit', tradeIds: [id] }));
  }
  assert.deepEqual(await ok('journal.delete_tag', { id: early.id }), { changed: 3 });
  assert.deepEqual((await trade(c)).tags, []);
  await refused('journal.delete_tag', { id: early.id }, 'not_found', `no tag ${early.id}`);

  // ---- Drawings ----
  // [{"text":"…"},…] of exactly `bytes` bytes in 20 drawings, each text within the
  // 64 KiB every text of an input is held to.
  const drawing = (bytes) => {
    const count = 20;
    const letters = bytes - 2 - (count - 1) - 11 * count;
    return Array.from({ length: count }, (_, i) =>
      ({ text: 'x'.repeat(Math.floor(letters / count) + (i < letters % count ? 1 : 0)) }));
  };
  assert.equal(JSON.stringify(drawing(1048576)).length, 1048576);
  assert.deepEqual(await ok('journal.save_trade_drawings', { tradeId: a, drawings: drawing(1048576) }, 'drawings', [a]),
    { changed: 1 });
  await refused('journal.save_trade_drawings', { tradeId: a, drawings: drawing(1048577) }, 'invalid_input',
    "a trade's drawings are 1 MB at most");
  await refused('journal.save_trade_drawings', { tradeId: 'tnothing', drawings: [] }, 'not_found', 'no trade tnothing');
  await ok('journal.save_trade_drawings', { tradeId: a, drawings: [{ z: 1, a: { y: 2, b: [3] } }] }, 'drawings', [a]);
  const drawn = (await detail(a)).drawings;
  assert.deepEqual(drawn, [{ a: { b: [3], y: 2 }, z: 1 }]);
  assert.deepEqual(Object.keys(drawn[0]), ['a', 'z']);
  assert.deepEqual(Object.keys(drawn[0].a), ['b', 'y']);
  await ok('journal.save_trade_drawings', { tradeId: a, drawings: [] }, 'drawings', [a]);
  assert.deepEqual((await detail(a)).drawings, []);
  assert.equal(sqlite(db, 'SELECT count(*) FROM journal_trade_drawings'), '0');

  // ---- Setups and compliance ----
  const pullback = await ok('journal.save_setup', {
    name: 'Pullback', studyId: 'study-1',
    rules: [{ text: '  Wait for the pullback \n' }, { text: 'Size', category: 'Risk' }],
  });
  assert.match(pullback.id, /^setup-[0-9a-f]{32}$/);
  assert.equal(pullback.color, '#7f9fbf');
  assert.deepEqual(pullback.rules.map((x) => [x.text, x.category]), [['Wait for the pullback', 'entry'], ['Size', 'entry']]);
  for (const rule of pullback.rules) assert.match(rule.id, /^rule-[0-9a-f]{32}$/);
  assert.deepEqual(pullback.adherence, []);
  const [wait] = pullback.rules;
  await edited('journal.update_trade', { id: b, setupId: pullback.id, notes: 'kept', tagIds: [late.id],
    rules: [{ ruleId: wait.id, followed: true }] }, [b]);
  const again = await ok('journal.save_setup', { id: pullback.id,
    rules: [{ id: wait.id, text: wait.text, category: 'entry' }, { text: 'Exit at the target', category: 'exit' }] });
  assert.equal(again.name, 'Pullback');
  assert.equal(again.studyId, 'study-1');
  assert.equal(again.stats.n, 1);
  assert.deepEqual((await detail(b)).rules.map((x) => [x.ruleId, x.checked]),
    [[wait.id, true], [again.rules[1].id, false]]);
  assert.equal((await ok('journal.save_setup', { id: pullback.id, studyId: null })).studyId, null);
  await refused('journal.save_setup', {}, 'invalid_input', 'a setup needs a name');
  await refused('journal.save_setup', { id: 'x', name: 'X' }, 'not_found', 'no setup x');
  await refused('journal.update_trade', { id: b, rules: [{ ruleId: wait.id }] }, 'invalid_input');

  const three = await ok('journal.save_setup', { name: 'Three', rules: [{ text: 'One' }, { text: 'Two' }, { text: 'Three', category: 'risk' }] });
  assert.equal(three.color, '#a597cf');
  await edited('journal.update_trade', { id: c, setupId: three.id, rules: [{ ruleId: three.rules[0].id, followed: true }] }, [c]);
  const own = await ok('journal.get_compliance', { filter: { setups: [three.id] } }, null);
  assert.equal(own.overall, 0.3333);
  assert.equal(own.tradesWithSetups, 1);
  assert.deepEqual(own.byCategory, { entry: 0.5, exit: null, risk: 0, management: null });
  assert.deepEqual(own.missed.map((m) => [m.ruleName, m.setupName, m.count]), [['Three', 'Three', 1], ['Two', 'Three', 1]]);
  const none = await ok('journal.get_compliance', { filter: { accounts: ['nobody'] } }, null);
  assert.deepEqual(none, { overall: null, tradesWithSetups: 0,
    byCategory: { entry: null, exit: null, risk: null, management: null }, missed: [] });

  // An empty setup clears it in bulk.
  await edited('journal.bulk_update', { ids: [a], setupId: pullback.id }, [a]);
  assert.equal((await trade(a)).setupId, pullback.id);
  assert.deepEqual(await edited('journal.bulk_update', { ids: [a], setupId: '' }, [a]), { changed: 1 });
  assert.equal((await trade(a)).setupId, null);
  assert.deepEqual(await ok('journal.delete_setup', { id: pullback.id }), { changed: 1 });
  const kept = await trade(b);
  assert.equal(kept.setupId, null);
  assert.equal(kept.hasNotes, true);
  assert.deepEqual(kept.tags.map((x) => x.id), [late.id]);
  await refused('journal.delete_setup', { id: pullback.id }, 'not_found', `no setup ${pullback.id}`);

  // ---- Saved filters ----
  const first = await ok('journal.save_filter', { name: 'Losers', filter: { outcome: 'loss' }, isDefault: true });
  assert.match(first.id, /^filter-[0-9a-f]{32}$/);
  const second = await ok('journal.save_filter', { name: '  Winners ', filter: { outcome: 'win' }, isDefault: true });
  assert.equal(second.name, 'Winners');
  let catalog = await ok('journal.get_catalog', {}, null);
  assert.deepEqual(catalog.filters.map((f) => [f.id, f.isDefault]), [[first.id, false], [second.id, true]]);
  assert.equal((await ok('journal.save_filter', { id: second.id, name: 'Winners', filter: {} })).isDefault, true);
  catalog = await ok('journal.get_catalog', {}, null);
  assert.deepEqual(catalog.filters.map((f) => [f.id, f.isDefault]), [[first.id, false], [second.id, true]]);
  await refused('journal.save_filter', { name: ' ', filter: {} }, 'invalid_input', 'a filter needs a name');
  assert.deepEqual(await ok('journal.delete_filter', { id: 'filter-none' }), { changed: 0 });

  // ---- Settings ----
  const zoneMessage = (zone) => `session London: ${zone} is not an IANA time zone (Europe/London, America/New_York, Asia/Tokyo)`;
  const london = (zone) => ({ sessions: [{ name: 'London', start: '08:00', end: '14:30', timezone: zone }] });
  await refused('journal.set_settings', { breakevenThreshold: -0.01 }, 'invalid_input', 'the breakeven band is 0 or more');
  await refused('journal.set_settings', { breakevenThreshold: 1000000.01 }, 'invalid_input', 'the breakeven band is 0 or more');
  await refused('journal.set_settings', london('Europe/Londres'), 'invalid_input', zoneMessage('Europe/Londres'));
  await refused('journal.set_settings', london('europe/london'), 'invalid_input', zoneMessage('europe/london'));
  await refused('journal.set_settings', { sessions: [{ name: 'Late', start: '24:00', end: '01:00', timezone: 'UTC' }] },
    'invalid_input', 'a session has a name and HH:MM start and end');
  // The trades open at 00:00-00:20 in Tokyo: inside 23:00-01:00 there.
  assert.equal((await ok('journal.set_settings', { breakevenThreshold: 20 })).breakevenThreshold, 20);
  assert.equal((await trade(c)).outcome, 'breakeven');
  const settings = await ok('journal.set_settings',
    { sessions: [{ name: 'Late', start: '23:00', end: '01:00', timezone: 'Asia/Tokyo' }] });
  assert.equal(settings.breakevenThreshold, 20);
  assert.equal(sqlite(db, `SELECT json_extract(value, '$.sessions[0].name') FROM journal_settings WHERE key = 'settings'`), 'Late');
  const inLate = await ok('journal.list_trades', { filter: { sessions: ['LATE'] } }, null);
  assert.equal(inLate.total, 3);
  assert.deepEqual(await ok('journal.set_settings', {}), settings);
  // The display zone: a new one is announced, the same one again is not.
  await ok('settings.set', { key: 'display.timeZone', value: 'Asia/Tokyo' });
  await ok('settings.set', { key: 'display.timeZone', value: 'Asia/Tokyo' }, null);
  const tokyoHours = await ok('journal.list_trades', { filter: { hours: [0] } }, null);
  assert.equal(tokyoHours.total, 3);

  // ---- The catalog ----
  catalog = await ok('journal.get_catalog', {}, null);
  // The window's JSON writes keys sorted.
  assert.deepEqual(Object.keys(catalog), ['accounts', 'activity', 'checklist', 'filters', 'imports', 'platforms',
    'revision', 'settings', 'setups', 'symbols', 'tags', 'trades', 'trash']);
  // The Rithmic login's account, kept by the recorder, has no trades.
  assert.deepEqual(catalog.accounts,
    [{ id: 'paper-main', name: accountName, origin: 'broker', platform: 'rithmic', trades: 3 },
      { id: rithmicAccount, name: 'ACC-1', origin: 'broker', platform: null, trades: 0 }]);
  assert.deepEqual(catalog.symbols, ['NQ']);
  assert.deepEqual(catalog.platforms.map((p) => p.id), ['rithmic', 'tradovate', 'projectx', 'topstepx', 'ninjatrader', 'apex']);
  assert.equal(catalog.platforms[0].name, 'R | Trader');
  const lateRow = catalog.tags.find((x) => x.id === late.id);
  assert.deepEqual([lateRow.uses, lateRow.net], [1, -84.2]);
  assert.deepEqual(catalog.setups.map((s) => s.name), ['Three']);
  assert.deepEqual(catalog.setups[0].adherence.map((x) => [x.followed, x.trades]), [[1, 1], [0, 1], [0, 1]]);
  assert.equal(catalog.trades, 3);
  assert.equal(catalog.trash, 0);
  assert.equal(catalog.revision, revision);
  assert.deepEqual(await ok('journal.get_catalog', [], null), catalog);
  await refused('journal.get_catalog', { x: 1 }, 'invalid_input');
  await refused('journal.get_catalog', [1], 'invalid_input');
  await ok('journal.delete_filter', { id: first.id });
  assert.equal((await ok('journal.get_catalog', {}, null)).revision, revision);

  // ---- The twelve tools ----
  const tools = (await user.call('tools.list', {})).result.filter((x) => x.category === 'journal');
  const review = {
    'journal.get_catalog': ['Journal catalog', 'read'], 'journal.get_compliance': ['Setup rule compliance', 'read'],
    'journal.update_trade': ['Edit a journal trade', 'modify'], 'journal.bulk_update': ['Edit journal trades', 'modify'],
    'journal.save_tag': ['Save a journal tag', 'modify'], 'journal.delete_tag': ['Delete a journal tag', 'modify'],
    'journal.save_setup': ['Save a setup', 'modify'], 'journal.delete_setup': ['Delete a setup', 'modify'],
    'journal.save_trade_drawings': ["Save a trade's drawings", 'modify'],
    'journal.save_filter': ['Save a journal filter', 'modify'], 'journal.delete_filter': ['Delete a saved filter', 'modify'],
    'journal.set_settings': ['Journal settings', 'modify'],
  };
  for (const [name, [title, risk]] of Object.entries(review)) {
    const spec = tools.find((x) => x.name === name);
    assert.ok(spec, `${name} is listed`);
    assert.deepEqual([spec.title, spec.risk, spec.idempotent], [title, risk, risk === 'read'], name);
  }
  assert.ok(tools.find((x) => x.name === 'journal.delete_setup').description
    .startsWith('Deletes a setup; its trades keep everything else.'));
  await stop(session);
}
