// A market replay through a running serve on the fake R|Protocol server: today's
// session is recorded and its start read back through tick replays and saved; the
// saved day is then listed, opened at speed 10 and played to a WebSocket subscriber
// of market.trades, read as candles, refused depth and orders, steered (pause, a
// speed out of range, a jump to a new id) and closed.
// Usage: node replay_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventuallyProgressing, openSession, sqlite, startFakeRithmic, startServeOnFake, stopChildren, eventually, frontMonth } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-replay-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-replay-e2e-config-'));
const children = [];
// NQ's front month as the runtime names it, its replay's id, and its code typed in lower case.
let NQ;
let REPLAY;
let typed;
const DAY = '2026-12-16';
const SEC = 1_000_000_000n;
// The test week's clock: Wednesday 2026-12-16 15:00 UTC; the regular open 09:30 New York.
const NOW = 1797433200n;
const OPEN = (NOW - 16n * 3600n) * SEC; // 18:00 New York the evening before
const CASH_OPEN = (NOW - 1800n) * SEC;
const ticksDb = join(dataDir, 'ticks', 'ticks.db');
// An instant in UTC nanoseconds as RFC 3339 with all nine digits.
const rfc = (ns) =>
  `${new Date(Number(ns / SEC) * 1000).toISOString().slice(0, 19)}.${String(ns % SEC).padStart(9, '0')}Z`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The events of `session` that arrive within `ms`, as they come.
async function eventsFor(session, ms) {
  const out = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const msg = await Promise.race([session.next(), sleep(end - Date.now()).then(() => null)]);
    if (!msg) break;
    if (msg.method === 'event') out.push(msg.params);
  }
  return out;
}
const rowsOf = (events) => events.filter((e) => e.topic === 'market.trades').flatMap((e) => e.data.trades);

try {
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const fakeReady = await fake.ready;
  const serve = startServeOnFake(runtimeBin, fakeReady.port, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const s = await openSession(ready, 'replay-e2e');
  NQ = await frontMonth(s.call, 'NQ');
  REPLAY = NQ.replace('.', '-R1.');
  typed = NQ.split('.')[0].toLowerCase();
  const call = async (name, input) => (await s.call('tools.invoke', { name, input })).result;
  const invoke = async (name, input) => {
    const answer = await call(name, input);
    assert.ok(answer?.ok, `${name}: ${JSON.stringify(answer)}`);
    return answer.output;
  };
  const refused = async (name, input) => {
    const answer = await call(name, input);
    assert.ok(answer && !answer.ok, `${name}: ${JSON.stringify(answer)}`);
    return answer.error;
  };
  await eventually(async () => (await call('market.get_quote', { instrument: NQ }))?.ok, 'a quote from the fake');

  // A recording reads its session back to the open and saves it: that is the saved day.
  const sub = await s.call('subscribe', { topic: 'market.trades', params: { instruments: [NQ] } });
  assert.ok(sub.result, JSON.stringify(sub));
  const covered = () => Number(sql(`SELECT coalesce(min(start), 0) FROM tick_coverage WHERE instrument = '${NQ}'`));
  function sql(q) {
    return sqlite(ticksDb, q);
  }
  await eventuallyProgressing(async () => covered() !== 0 && BigInt(covered()) <= OPEN, covered, 'the session saved from its open');

  // Nothing saved that day; the symbol matches without its venue, and the root names its
  // front month, as the order road reads it.
  const none = await refused('market.open_replay', { instrument: typed, tradeDate: '2026-12-13' });
  assert.equal(none.code, 'not_found');
  assert.equal(none.message, `no saved trades of ${typed} on 2026-12-13; market.list_replay_days lists the saved days`);
  const listed = await invoke('market.list_replay_days', { instrument: typed });
  // Today's day is still being recorded: between two listings it may gain prints and a
  // later end, never lose them; all else is the same.
  const byRoot = await invoke('market.list_replay_days', { instrument: 'NQ' });
  const recording = (l) => l.contracts.flatMap((c) => c.days.filter((d) => d.tradeDate === DAY));
  const settled = (l) => ({
    ...l,
    contracts: l.contracts.map((c) => ({ ...c, days: c.days.map((d) => (d.tradeDate === DAY ? { ...d, prints: 0, to: 0 } : d)) })),
  });
  assert.deepEqual(settled(byRoot), settled(listed));
  recording(byRoot).forEach((d, i) => {
    const before = recording(listed)[i];
    assert.ok(d.prints >= before.prints && BigInt(d.to) >= BigInt(before.to), `${JSON.stringify(before)} then ${JSON.stringify(d)}`);
  });
  assert.equal(listed.contracts.length, 1, JSON.stringify(listed));
  const contract = listed.contracts[0];
  assert.equal(contract.instrument, NQ);
  const day = contract.days.find((d) => d.tradeDate === DAY);
  assert.ok(day && day.prints > 0, JSON.stringify(contract));

  // Speeds out of range are refused before anything is read.
  const fast = await refused('market.open_replay', { instrument: NQ, tradeDate: DAY, speed: 601 });
  assert.equal(fast.message, 'speed must be 1..=600');

  const opened = await invoke('market.open_replay', { instrument: NQ, tradeDate: DAY, speed: 10 });
  assert.equal(opened.instrument, REPLAY);
  assert.equal(opened.playing, true);
  assert.equal(opened.speed, 10);
  // At the cash open, where it started a moment before it answered.
  const started = BigInt(opened.cursor) - CASH_OPEN;
  assert.ok(started >= 0n && started < 10n * SEC, JSON.stringify(opened));

  // A subscriber of the replay's prints gets the saved ones in order (the newest
  // already played, then each as the clock passes it) and none at or after the clock.
  const viewer = await openSession(ready, 'replay-viewer');
  const watch = await viewer.call('subscribe', { topic: 'market.trades', params: { instruments: [REPLAY] } });
  assert.ok(watch.result, JSON.stringify(watch));
  const events = (await eventsFor(viewer, 30_000)).filter((e) => e.topic === 'market.trades');
  // The first event is the subscription's snapshot: the newest prints already played.
  // A client keeps the live batches numbered above it (the lower ones are in it).
  const snapshot = rowsOf(events.slice(0, 1));
  const snapshotSeq = events[0].data.seq;
  const played = rowsOf(events.slice(1).filter((e) => e.data.seq > snapshotSeq));
  assert.ok(snapshot.length > 0 && played.length > 0, `${events.length} events`);
  const state = (await invoke('market.get_replays', { instrument: REPLAY })).replays[0];
  for (const rows of [snapshot, played])
    assert.ok(BigInt(rows[0][0]) >= BigInt(opened.from) && BigInt(rows[rows.length - 1][0]) < BigInt(state.cursor),
      `${rows[0][0]}..${rows[rows.length - 1][0]} cursor ${state.cursor}`);
  // Snapshot and live rows joined hold each print once: the snapshot read while the
  // feed still slept on prints the clock had passed must not hold them too.
  const joinedRows = [...snapshot, ...played];
  const joined = joinedRows.map((r) => JSON.stringify(r.slice(0, 4)));
  const joinedSaved = (await invoke('market.get_trades', {
    // Half a microsecond either side: the times are whole microseconds read as doubles.
    instrument: NQ, from: rfc(BigInt(snapshot[0][0]) - 500n), to: rfc(BigInt(played[played.length - 1][0]) + 500n),
    limit: 10000,
  })).trades.map((r) => JSON.stringify(r.slice(0, 4)));
  const differs = joined.findIndex((r, i) => r !== joinedSaved[i]);
  assert.ok(differs === -1 && joined.length === joinedSaved.length,
    `snapshot ${snapshot.length} + live ${played.length} rows, saved ${joinedSaved.length}, first difference at ` +
    `${differs}: ${joined.slice(differs - 1, differs + 3)} / ${joinedSaved.slice(differs - 1, differs + 3)}`);
  // From the regular open, where the replay started, they are the first rows of the
  // day's CSV export of regular hours, in order.
  const folder = mkdtempSync(join(tmpdir(), 'corvane-replay-e2e-out-'));
  try {
    const exported = await invoke('market.export_trades', { instrument: NQ, from: DAY, to: DAY, scope: 'rth', dir: folder });
    const csv = readFileSync(exported.files[0].path, 'utf8').trim().split('\n');
    assert.equal(csv[0], 'ts_ns,price,size,side');
    const csvRows = csv.slice(1).map((l) => l.split(','));
    const fromOpen = joinedRows.filter((r) => BigInt(r[0]) >= CASH_OPEN);
    assert.ok(fromOpen.length > 0 && fromOpen.length <= csvRows.length, `${fromOpen.length} rows, CSV ${csvRows.length}`);
    // Times as doubles on both sides: the JSON rows are read as numbers.
    const same = (r, c) => Number(r[0]) === Number(c[0]) && Number(r[1]) === Number(c[1]) && Number(r[2]) === Number(c[2]) &&
      Number(r[3]) === Number(c[3]);
    const off = fromOpen.findIndex((r, i) => !same(r, csvRows[i]));
    assert.equal(off, -1, `row ${off}: ${JSON.stringify(fromOpen[off])} / ${csvRows[off]}`);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }

  const first = BigInt(played[0][0]);
  const last = BigInt(played[played.length - 1][0]);
  assert.ok(last >= CASH_OPEN + 250n * SEC, `played up to ${last}`);
  // About 300 s of the day in 30 s of wall time, within a wake of the feed.
  const span = BigInt(state.cursor) - CASH_OPEN;
  assert.ok(span >= 295n * SEC && span <= 320n * SEC, `${span}`);
  // As the clock passed them: the same rows as the saved ones of that span, in order.
  const US = 1000n;
  const saved = await invoke('market.get_trades', { instrument: NQ, from: rfc(first - US), to: rfc(last + US), limit: 5000 });
  const a = played.map((r) => JSON.stringify(r.slice(0, 4)));
  const b = saved.trades.map((r) => JSON.stringify(r.slice(0, 4)));
  const at = a.findIndex((r, i) => r !== b[i]);
  assert.ok(at === -1 && a.length === b.length,
    `played ${a.length}, saved ${b.length}, first difference at ${at}: ${a.slice(at - 1, at + 3)} / ${b.slice(at - 1, at + 3)}`);

  // The replay reads like any instrument, bounded by its clock.
  const candles = await invoke('market.get_candles', { instrument: REPLAY, tf: '1m' });
  const bars = candles.bars;
  assert.ok(bars.length > 0, JSON.stringify(candles).slice(0, 400));
  const cursorNow = BigInt((await invoke('market.get_replays', { instrument: REPLAY })).replays[0].cursor);
  assert.ok(BigInt(bars[bars.length - 1][0]) <= cursorNow, JSON.stringify(bars.slice(-1)));
  const footprint = await invoke('market.get_footprint', { instrument: REPLAY, tf: '1m' });
  assert.ok(footprint.bars.length > 0, JSON.stringify(footprint).slice(0, 400));
  const depth = await refused('market.get_depth', { instrument: REPLAY });
  assert.equal(depth.code, 'unsupported');
  assert.equal(depth.message, `replay offers no depth for ${REPLAY}`);
  const order = await refused('orders.submit', { accountId: 'paper-main', instrument: REPLAY, side: 'buy', qty: 1, orderType: 'market' });
  assert.equal(order.code, 'rejected', JSON.stringify(order));
  assert.equal(order.message, `${REPLAY} replays a saved day: it takes no orders`);

  // Paused: no more prints.
  const paused = await invoke('market.control_replay', { instrument: REPLAY, playing: false });
  assert.equal(paused.playing, false);
  await eventsFor(viewer, 500);
  assert.deepEqual(rowsOf(await eventsFor(viewer, 2_000)), []);
  // Its last bar is still forming when the clock stands in that bar's minute (a minute
  // whose first print the clock has not reached yet has no bar). Read paused, so the
  // clock does not move between the two answers.
  const still = await invoke('market.get_candles', { instrument: REPLAY, tf: '1m' });
  const pausedAt = BigInt((await invoke('market.get_replays', { instrument: REPLAY })).replays[0].cursor);
  const lastOpen = BigInt(still.bars[still.bars.length - 1][0]);
  const MINUTE = 60n * SEC;
  assert.ok(lastOpen <= pausedAt, `${lastOpen} cursor ${pausedAt}`);
  assert.equal(still.lastBarOpen, lastOpen === pausedAt - (pausedAt % MINUTE), `${lastOpen} cursor ${pausedAt}`);
  const tooFast = await refused('market.control_replay', { instrument: REPLAY, speed: 601 });
  assert.equal(tooFast.message, 'speed must be 1..=600');

  // A jump continues under a new id; the old one is gone.
  const jumped = await invoke('market.control_replay', { instrument: REPLAY, at: rfc(CASH_OPEN + 600n * SEC) });
  assert.equal(jumped.instrument, NQ.replace('.', '-R2.'));
  assert.equal(BigInt(jumped.cursor), CASH_OPEN + 600n * SEC);
  assert.equal(jumped.playing, false);
  const gone = await refused('market.get_replays', { instrument: REPLAY });
  assert.equal(gone.code, 'not_found');
  assert.equal(gone.message, `unknown instrument ${REPLAY} is no open replay; try market.search_instruments`);

  const closed = await invoke('market.close_replay', { instrument: jumped.instrument });
  assert.equal(closed.closed, true);
  assert.equal((await invoke('market.close_replay', { instrument: jumped.instrument })).closed, false);
  assert.deepEqual((await invoke('market.get_replays', {})).replays, []);
  viewer.close();
  s.close();
  console.log(`replay e2e: ok (${played.length} prints replayed over ${span / SEC} s of the day)`);
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
