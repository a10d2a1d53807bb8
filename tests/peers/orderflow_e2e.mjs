// The order-flow tools of a real `corvane-runtime serve` over the window's WebSocket and
// MCP, with the fake R|Protocol server as its Rithmic login: footprint bars that agree
// with the candles, a repeated call on finished bars served from the bar cache (no tick
// replay for their span), the refusals of the inputs, the delta rows beside the
// footprint deltas, and volume profiles beside the minute candles, with their market
// profile and the finished sessions served from the piece cache. Usage: node orderflow_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, fakeControl, openSession, startFakeRithmic, startServeOnFake, stopChildren, frontMonth } from './serve.mjs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-orderflow-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-orderflow-e2e-config-'));
const children = [];
let NQ; // NQ's front month, as the runtime names it once it is up
const FIVE_MINUTES = 300_000_000_000;

try {
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const fakeReady = await fake.ready;
  const serve = startServeOnFake(runtimeBin, fakeReady.port, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const { call, close } = await openSession(ready, 'orderflow-e2e');
  NQ = await frontMonth(call, 'NQ');
  const invoke = async (name, input) => {
    const answer = await call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  const tickReplays = async () =>
    (await fakeControl(fakeReady.port, { cmd: 'requests' })).requests.filter((r) => r.template === 206);
  await eventually(async () => (await invoke('market.get_quote', { instrument: NQ })).ok, 'a quote from the fake');

  // Footprint bars once the hub holds every print of their span.
  const footprint = await eventually(async () => {
    const r = await invoke('market.get_footprint', { instrument: NQ, tf: '5m', limit: 12 });
    assert.equal(r.ok, true, JSON.stringify(r).slice(0, 800));
    return !r.output.filling && r.output.gaps.length === 0 && r.output.bars.length >= 2 ? r.output : null;
  }, 'footprint bars without gaps');
  assert.equal(footprint.instrument, NQ);
  assert.equal(footprint.priceDecimals, 2);
  assert.equal(footprint.provider, 'rithmic-test');
  assert.equal(footprint.loaded.sessions, 1, JSON.stringify(footprint.loaded));
  assert.equal(footprint.loaded.held, 1, JSON.stringify(footprint.loaded));
  for (let i = 1; i < footprint.bars.length; i++) assert.ok(footprint.bars[i].t > footprint.bars[i - 1].t, 'oldest first');
  // One bar more than the footprint's: a bar that opens between two calls (the footprint
  // had no print of it yet) moves the later call's window on by one.
  const candles = await invoke('market.get_candles', { instrument: NQ, tf: '5m', limit: 13 });
  assert.equal(candles.ok, true, JSON.stringify(candles));
  const candleAt = new Map(candles.output.bars.map((b) => [b[0], b]));
  const closed = footprint.lastBarOpen ? footprint.bars.slice(0, -1) : footprint.bars;
  assert.ok(closed.length >= 1, 'at least one closed bar');
  for (const bar of closed) {
    const candle = candleAt.get(bar.t);
    assert.ok(candle, `a candle at ${bar.t}`);
    assert.equal(bar.volume, candle[5], `volume of the bar at ${bar.t}`);
    const bid = bar.cells.reduce((s, c) => s + c[1], 0);
    const ask = bar.cells.reduce((s, c) => s + c[2], 0);
    assert.equal(bar.delta, ask - bid, `delta of the bar at ${bar.t}`);
    if (candle.length > 6) assert.equal(bar.delta, 2 * candle[6] - candle[5], `delta beside the candle's buy volume`);
  }

  // Again: the finished bars come from the cache, no tick replay asks for their span.
  const before = (await tickReplays()).length;
  const again = await invoke('market.get_footprint', { instrument: NQ, tf: '5m', limit: 13 });
  assert.equal(again.ok, true, JSON.stringify(again).slice(0, 500));
  const spanFrom = closed[0].t / 1e9;
  const spanTo = (closed[closed.length - 1].t + FIVE_MINUTES) / 1e9;
  const fresh = (await tickReplays()).slice(before);
  for (const r of fresh) assert.ok(r.finish <= spanFrom || r.start >= spanTo, `a replay of finished bars: ${JSON.stringify(r)}`);
  for (const bar of closed) {
    const same = again.output.bars.find((b) => b.t === bar.t);
    assert.deepEqual(same, bar, `the bar at ${bar.t} again`);
  }

  // Refusals.
  const refusals = [
    [{ limit: 0 }, 'invalid_input', 'limit must be 1..=200'],
    [{ rowTicks: 100001 }, 'invalid_input', 'rowTicks must be 1..=100000'],
    [{ daysToLoad: 61 }, 'invalid_input', 'daysToLoad must be 1..=60'],
    [{ imbalanceRatio: 1.49 }, 'invalid_input', 'imbalanceRatio must be 1.5..=20'],
    [{ imbalanceMinVolume: -0.5 }, 'invalid_input', 'imbalanceMinVolume must be zero or more'],
    [{ instrument: 'ZZZ' }, 'not_found', 'unknown instrument ZZZ; try market.search_instruments'],
  ];
  for (const [extra, code, message] of refusals) {
    const r = await invoke('market.get_footprint', { instrument: NQ, tf: '5m', ...extra });
    assert.equal(r.ok, false, JSON.stringify(r).slice(0, 300));
    assert.equal(r.error.code, code, JSON.stringify(r.error));
    assert.equal(r.error.message, message);
  }

  // Delta rows: each row's delta is the footprint delta of its bar.
  const delta = await invoke('market.get_delta', { instrument: NQ, tf: '5m' });
  assert.equal(delta.ok, true, JSON.stringify(delta).slice(0, 500));
  assert.ok(delta.output.bars.length <= 100);
  assert.deepEqual(delta.output.columns, ['t', 'volume', 'buyVolume', 'sellVolume', 'delta', 'cumDelta']);
  const withBuyVolume = candles.output.bars.every((b) => b.length > 6);
  assert.equal(delta.output.basis, withBuyVolume ? 'bars' : 'prints', JSON.stringify(delta.output.basis));
  for (const bar of closed) {
    const row = delta.output.bars.find((r) => r[0] === bar.t);
    if (row) assert.equal(row[4], bar.delta, `delta row at ${bar.t}`);
  }
  const none = await invoke('market.get_delta', { instrument: NQ, tf: '5m', reset: 'none' });
  assert.equal(none.ok, true);
  assert.equal(none.output.missingBefore, 0);
  const tooMany = await invoke('market.get_delta', { instrument: NQ, tf: '5m', limit: 1001 });
  assert.equal(tooMany.ok, false);
  assert.equal(tooMany.error.message, 'limit must be 1..=1000');

  // An agent reads at most 50 footprint bars a call.
  const added = await invoke('mcp.add_client', { kind: 'other', name: 'orderflow agent' });
  assert.equal(added.ok, true, JSON.stringify(added));
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } },
  });
  const agent = new Client({ name: 'orderflow-e2e', version: '1.0.0' });
  await agent.connect(transport);
  const agentBars = await agent.callTool({ name: 'market_get_footprint', arguments: { instrument: NQ, tf: '5m', limit: 51 } });
  assert.equal(agentBars.isError, true, JSON.stringify(agentBars).slice(0, 500));
  assert.ok(
    JSON.stringify(agentBars.content).includes(
      'agents read at most 50 footprint bars a call; use a longer timeframe or market.get_volume_profile'),
    JSON.stringify(agentBars.content));
  await agent.close();

  // Volume profiles. The session opened at 18:00 New York the evening before (23:00 UTC).
  const nowMs = Date.now();
  const dayMs = 86_400_000;
  const sessionOpenMs = Math.floor(nowMs / dayMs) * dayMs - 3_600_000;
  const minuteMs = 60_000;
  const untilMs = Math.floor(nowMs / minuteMs) * minuteMs - 5 * minuteMs;  // a finished minute
  const until = `${untilMs}000000`;
  const waitFor = async (test, what, seconds) => {
    for (let i = 0; i < seconds * 4; i++) {
      const r = await test();
      if (r) return r;
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    throw new Error(`timed out waiting for ${what}`);
  };
  const session = await waitFor(async () => {
    const r = await invoke('market.get_volume_profile', { instrument: NQ, to: Number(until) });
    assert.equal(r.ok, true, JSON.stringify(r).slice(0, 800));
    return !r.output.filling && r.output.profiles[0].gaps.length === 0 ? r.output : null;
  }, 'a session profile without gaps', 120);
  assert.equal(session.mode, 'session');
  assert.equal(session.profiles.length, 1);
  assert.deepEqual(session.columns, ['price', 'volume', 'buyVolume', 'sellVolume']);
  const profile = session.profiles[0];
  assert.equal(profile.from, sessionOpenMs * 1e6, JSON.stringify(profile.from));
  assert.ok(profile.rows.length <= 60 && profile.rows.length >= 1, `${profile.rows.length} rows`);
  assert.ok(profile.val <= profile.poc && profile.poc <= profile.vah, JSON.stringify([profile.val, profile.poc, profile.vah]));
  const minutes = await invoke('market.get_candles', {
    instrument: NQ, tf: '1m', from: profile.from, to: Number(until) - 1, limit: 5000 });
  assert.equal(minutes.ok, true, JSON.stringify(minutes).slice(0, 500));
  const candleVolume = minutes.output.bars.filter((b) => b[0] < Number(until)).reduce((sum, b) => sum + b[5], 0);
  assert.equal(profile.volume, candleVolume, 'the profile volume beside its minute candles');
  const tpo = await invoke('market.get_volume_profile', { instrument: NQ, to: Number(until), tpoMinutes: 30 });
  assert.equal(tpo.ok, true, JSON.stringify(tpo).slice(0, 500));
  const brackets = tpo.output.profiles[0].tpo.brackets;
  assert.equal(brackets[0][0], sessionOpenMs * 1e6, JSON.stringify(brackets[0]));
  assert.equal(brackets[0][1], 0);
  assert.equal(tpo.output.profiles[0].row, profile.row);
  // The two finished sessions before: once they are held, asking again reads no replay
  // of them.
  const three = await waitFor(async () => {
    const r = await invoke('market.get_volume_profile', { instrument: NQ, count: 3, to: Number(until) });
    assert.equal(r.ok, true, JSON.stringify(r).slice(0, 500));
    return !r.output.filling ? r.output : null;
  }, 'three session profiles', 60);
  assert.equal(three.profiles.length, 3);
  const replaysBefore = (await tickReplays()).length;
  const threeAgain = await invoke('market.get_volume_profile', { instrument: NQ, count: 3, to: Number(until) });
  assert.equal(threeAgain.ok, true);
  const finishedFrom = three.profiles[0].from / 1e9;
  const finishedTo = three.profiles[1].to / 1e9;
  for (const r of (await tickReplays()).slice(replaysBefore))
    assert.ok(r.finish <= finishedFrom || r.start >= finishedTo, `a replay of a finished session: ${JSON.stringify(r)}`);
  assert.deepEqual(threeAgain.output.profiles.slice(0, 2), three.profiles.slice(0, 2));
  const profileRefusals = [
    [{ valueAreaPercent: 99.5 }, 'valueAreaPercent must be 1..=99'],
    [{ maxRows: 501 }, 'maxRows must be 1..=500'],
    [{ tpoMinutes: 241 }, 'tpoMinutes must be 1..=240'],
    [{ mode: 'week', period: 'day' },
      'mode week already names its period; drop period, or use mode composite to merge day periods'],
    [{ mode: 'range', period: 'day' }, 'period is for the period modes and composite; range takes from and to'],
    [{ mode: 'range' }, 'range mode needs from'],
    [{ count: 2, sessions: 3 }, 'count and sessions are one setting (sessions is its older name); give one'],
    [{ count: 0 }, 'count must be 1 or more'],
  ];
  for (const [extra, message] of profileRefusals) {
    const r = await invoke('market.get_volume_profile', { instrument: NQ, ...extra });
    assert.equal(r.ok, false, JSON.stringify(r).slice(0, 300));
    assert.equal(r.error.code, 'invalid_input', JSON.stringify(r.error));
    assert.equal(r.error.message, message);
  }

  // Print bars: tick bars of three prints, seven values a row.
  const ticks = await invoke('market.get_print_bars', { instrument: NQ, bars: { kind: 'tick', size: 3 } });
  assert.equal(ticks.ok, true, JSON.stringify(ticks).slice(0, 500));
  assert.deepEqual(ticks.output.columns, ['t', 'o', 'h', 'l', 'c', 'v', 'bv']);
  assert.ok(ticks.output.candles.length > 0);
  for (const row of ticks.output.candles) {
    assert.equal(row.length, 7, JSON.stringify(row));
    assert.ok(row[6] <= row[5] && row[3] <= row[1] && row[1] <= row[2], JSON.stringify(row));
  }
  for (let i = 1; i < ticks.output.candles.length; i++) assert.ok(ticks.output.candles[i][0] >= ticks.output.candles[i - 1][0]);
  // A run of finished tick bars beside the prints of their span: each spans exactly three
  // prints, its volume their sizes summed. The bars are the oldest ones answered, well
  // before the newest (a bar still filling) and past any print time two bars share.
  {
    const SEC = 1_000_000_000n;
    const rfc = (ns) => `${new Date(Number(ns / SEC) * 1000).toISOString().slice(0, 19)}.${String(ns % SEC).padStart(9, '0')}Z`;
    const candles = ticks.output.candles;
    let first = 1;
    while (first + 1 < candles.length && candles[first][0] === candles[first - 1][0]) first++;
    let last = Math.min(candles.length - 2, first + 20);
    while (last > first && candles[last + 1][0] === candles[last][0]) last--;
    assert.ok(last > first, `${candles.length} tick bars`);
    // Bar times reach JavaScript as doubles, within 128 ns of the print that opened the bar;
    // prints are microseconds apart, so half a microsecond early takes that print in and
    // leaves the next bar's first print out.
    const opened = (i) => BigInt(candles[i][0]) - 500n;
    const span = await invoke('market.get_trades', { instrument: NQ, from: rfc(opened(first)), to: rfc(opened(last + 1)), limit: 5000 });
    assert.equal(span.ok, true, JSON.stringify(span).slice(0, 500));
    const size = span.output.columns.indexOf('size');
    const prints = span.output.trades;
    assert.equal(prints.length, 3 * (last + 1 - first), `${prints.length} prints beside ${last + 1 - first} tick bars`);
    for (let i = first; i <= last; i++) {
      const three = prints.slice(3 * (i - first), 3 * (i - first) + 3);
      assert.equal(candles[i][5], three.reduce((sum, p) => sum + p[size], 0), `tick bar ${i}: ${JSON.stringify(candles[i])}`);
    }
  }
  for (const [extra, message] of [
    [{ bars: { kind: 'tick', size: 0 }, sessions: 9 }, 'size must be 1..=100000'],
    [{ bars: { kind: 'tick', size: 3 }, sessions: 6 }, 'sessions must be 1..=5'],
  ]) {
    const r = await invoke('market.get_print_bars', { instrument: NQ, ...extra });
    assert.equal(r.ok, false, JSON.stringify(r).slice(0, 300));
    assert.equal(r.error.message, message);
  }

  close();
  console.log(`orderflow e2e: ok (${footprint.bars.length} bars, row ${footprint.row}, delta basis ${delta.output.basis}, ${fresh.length} replays after the repeat)`);
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
