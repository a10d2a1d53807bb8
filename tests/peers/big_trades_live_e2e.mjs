// Big trades on the live market.trades stream, and the one-line summaries the replay,
// trades and order-flow tools leave in the call history, through a running serve on the
// fake R|Protocol server:
// - the front NQ contract (asked of the runtime) subscribed on market.trades: the fake's
//   thin tape leaves the big-trade model still sizing, so neither the snapshot nor any
//   live event carries a bigTrades key, and every event reads as the records' reader
//   reads a TradesUpdate;
// - the summaries, each read back from its stored call row: the replay tools around a
//   day saved by market.pull_trades, market.get_trades of a span with no prints, and
//   market.get_big_trades, market.get_print_bars and market.get_delta of the live prints.
// Usage: node big_trades_live_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, eventuallyProgressing, serveWithFake, sqlite, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-big-trades-live-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-big-trades-live-e2e-config-'));
const db = join(dataDir, 'corvane.db');
const children = [];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The stored line of a call, its blanks kept (the shell trims its output, so it comes
// bracketed); null when the call left none.
async function summaryOf(callId) {
  const read = () => sqlite(db, `SELECT count(*) || '[' || coalesce(summary, '<none>') || ']' FROM tool_calls WHERE call_id = '${callId}'`);
  let stored = '';
  await eventually(() => (stored = read()).startsWith('1['), `the call row of ${callId}`);
  const line = stored.slice(2, -1);
  return line === '<none>' ? null : line;
}

// A market.trades event as the records' reader takes it: the five keys up to `source`,
// each of its form; `bigTrades` and `segment` absent, null or of theirs; other keys skipped.
function readsAsTradesUpdate(data) {
  const u64 = (v) => Number.isInteger(v) && v >= 0;
  if (typeof data !== 'object' || data === null || Array.isArray(data)) return 'not an object';
  if (typeof data.instrument !== 'string' || !/^[A-Za-z0-9]+(\.[A-Za-z0-9-]+)?$/.test(data.instrument)) return 'instrument';
  if (!u64(data.seq)) return 'seq';
  if (!Array.isArray(data.trades)) return 'trades';
  for (const row of data.trades) {
    if (!Array.isArray(row) || (row.length !== 4 && row.length !== 5)) return `row ${JSON.stringify(row)}`;
    const [t, price, size, side, order] = row;
    if (!Number.isInteger(t) || typeof price !== 'number' || typeof size !== 'number') return `row ${JSON.stringify(row)}`;
    if (![-1, 0, 1].includes(side) || (row.length === 5 && !u64(order))) return `row ${JSON.stringify(row)}`;
  }
  if (!('aggressorSource' in data) || ![null, 'exchange', 'replay_mapped', 'inferred'].includes(data.aggressorSource))
    return 'aggressorSource';
  if (typeof data.source !== 'object' || data.source === null || typeof data.source.provider !== 'string') return 'source';
  if (data.bigTrades !== undefined && data.bigTrades !== null && !Array.isArray(data.bigTrades)) return 'bigTrades';
  if (data.segment !== undefined && data.segment !== null && !u64(data.segment)) return 'segment';
  return null;
}

try {
  const { session: s } = await serveWithFake(runtimeBin, fakeBin,
    { dataDir, configHome, children, client: 'big-trades-live-e2e' });
  const invoke = async (name, input) => (await s.call('tools.invoke', { name, input })).result;
  // A successful call's output and the summary it left.
  const says = async (name, input) => {
    const out = await invoke(name, input);
    assert.equal(out?.ok, true, `${name} ${JSON.stringify(input)}: ${JSON.stringify(out).slice(0, 600)}`);
    return { out: out.output, line: await summaryOf(out.callId) };
  };

  // The front NQ contract, as the runtime names it, and the id its first replay gets.
  const front = await eventually(async () => {
    const r = await invoke('market.get_quote', { instrument: 'NQ' });
    return r?.ok ? r.output.instrument : null;
  }, 'a quote of NQ from the fake');
  const symbol = front.slice(0, front.indexOf('.'));
  const replayId = `${symbol}-R1${front.slice(symbol.length)}`;

  // No saved day of the root yet, and no replay.
  assert.equal((await says('market.list_replay_days', { instrument: 'NQ' })).line, '0 saved days of 0 contracts');
  assert.equal((await says('market.get_replays', {})).line, '0 open replays');

  // The live stream: its events gather on the session while the calls below run.
  const sub = await s.call('subscribe', { topic: 'market.trades', params: { instruments: [front] } });
  assert.ok(sub.result, JSON.stringify(sub));
  const trades = () => s.events.filter((e) => e.topic === 'market.trades');
  await eventually(async () => {
    await invoke('settings.get', {}); // lets the session take in the events meanwhile
    return trades().filter((e) => e.data.trades.length > 0).length >= 20;
  }, 'live batches of prints');

  // Today's trade date, as the recording saves it; then the two trade dates before it
  // with a regular session, as the runtime's calendar gives them, saved by a pull: three
  // saved days of the contract, whatever day the run falls on.
  const savedDates = async () => {
    const r = await says('market.list_replay_days', { instrument: front });
    return { ...r, dates: r.out.contracts.flatMap((c) => c.days.map((d) => d.tradeDate)).sort() };
  };
  const today = (await eventually(async () => {
    const r = await savedDates();
    return r.dates.length === 1 ? r : null;
  }, "today's recording among the saved days")).dates[0];
  const dayOffset = (date, days) => new Date(Date.parse(`${date}T12:00:00Z`) + days * 86_400_000).toISOString().slice(0, 10);
  const sessions = await invoke('market.get_sessions', { instrument: front, from: dayOffset(today, -14), to: today });
  assert.equal(sessions.ok, true, JSON.stringify(sessions));
  const before = sessions.output.sessions.filter((x) => x.tradeDate < today && x.rth).map((x) => x.tradeDate);
  const [first, second] = before.slice(-2);
  assert.ok(first && second, JSON.stringify(sessions.output).slice(0, 400));
  const pulled = await says('market.pull_trades', { instrument: front, from: first, to: second, scope: 'rth' });
  assert.equal(pulled.out.state, 'running', JSON.stringify(pulled.out));
  const progress = async () => {
    const p = (await invoke('market.list_pulls', { id: pulled.out.id, days: 'all' })).output.pulls[0];
    return `${p.state} ${p.progress.saved} ${p.current?.piecesDone ?? '-'}`;
  };
  await eventuallyProgressing(async () => (await progress()).startsWith('done'), progress, 'the pull done');
  const days = await eventually(async () => {
    const r = await savedDates();
    return r.dates.length === 3 ? r : null;
  }, 'three saved days of the contract');
  assert.deepEqual(days.dates, [first, second, today]);
  assert.equal(days.out.contracts.length, 1);
  assert.equal(days.line, '3 saved days of 1 contracts');

  // The replay tools around a pulled day.
  const opened = await says('market.open_replay', { instrument: front, tradeDate: second, speed: 10, playing: false });
  assert.equal(opened.out.instrument, replayId);
  assert.equal(opened.out.contract, front);
  assert.equal(opened.line, `${replayId} · ${front} of ${second} · paused at 10×`);
  assert.equal((await says('market.get_replays', {})).line, '1 open replays');
  const playing = await says('market.control_replay', { instrument: replayId, playing: true });
  assert.equal(playing.line, `${replayId} · ${front} of ${second} · playing at 10×`);
  const closed = await says('market.close_replay', { instrument: replayId });
  assert.equal(closed.out.closed, true);
  assert.equal(closed.line, null, 'a closed replay leaves no summary');

  // Prints of a span with none: a minute at noon of the last Saturday before today.
  const saturday = dayOffset(today, -((new Date(`${today}T12:00:00Z`).getUTCDay() + 1) % 7 || 7));
  const empty = await says('market.get_trades', { instrument: front, from: `${saturday}T12:00:00Z`, to: `${saturday}T12:01:00Z` });
  assert.deepEqual(empty.out.trades, []);
  assert.equal(empty.out.instrument, front);
  assert.equal(empty.line, `0 prints · ${front}`);

  // The live prints: big trades (the model still sizing, and Manual), tick bars, delta.
  const auto = await says('market.get_big_trades', { instrument: front });
  assert.equal(auto.out.rule.cuts, null, 'the model is still sizing on the thin tape');
  assert.equal(auto.line, `0 big trades · ${front} · buy 0 · sell 0 · 0 high, 0 medium, 0 low`);
  const manual = await says('market.get_big_trades', { instrument: front, minSize: 1, limit: 5000 });
  assert.ok(manual.out.count > 0, JSON.stringify(manual.out).slice(0, 400));
  assert.equal(manual.line, `${manual.out.count} big trades · ${front} · buy ${manual.out.buyVolume} · ` +
    `sell ${manual.out.sellVolume} · 0 high, 0 medium, 0 low`);
  const bars = await says('market.get_print_bars', { instrument: front, bars: { kind: 'tick', size: 100 } });
  assert.ok(bars.out.candles.length > 0);
  assert.equal(bars.line, `${front} · ${bars.out.candles.length} bars of 100 tick`);
  const delta = await says('market.get_delta', { instrument: front, tf: '1m' });
  const last = delta.out.bars[delta.out.bars.length - 1];
  assert.ok(last, JSON.stringify(delta.out).slice(0, 400));
  assert.equal(delta.line, `${front} 1m · delta ${last[4]} · cumulative ${last[5]}`);

  // The stream all along: the snapshot first, then the live batches; no big trade, and
  // every event of the reader's form.
  await sleep(2_000);
  await invoke('settings.get', {});
  const events = trades();
  assert.ok(events.length >= 21, `${events.length} events`);
  for (const e of events) {
    assert.equal(e.data.instrument, front);
    assert.equal(readsAsTradesUpdate(e.data), null, e.rawData.slice(0, 300));
    assert.ok(!e.rawData.includes('"bigTrades"'), e.rawData.slice(0, 300));
  }
  s.close();
  console.log(`big trades live e2e: ok (${events.length} events, none with big trades; ` +
    `${manual.out.count} events of a lot or more; saved days ${days.dates.join(', ')})`);
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
