// Big trades through a running serve on the fake R|Protocol server: market.get_big_trades
// with its defaults (Auto, the last hour, a model still sizing on the fake's thin tape),
// Manual with the contract's default minimum, and the refusals of its checks.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, startFakeRithmic, startServeOnFake, stopChildren, frontMonth } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-big-trades-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-big-trades-e2e-config-'));
const children = [];
let NQ; // NQ's front month, as the runtime names it once it is up
const HOUR_NS = 3_600_000_000_000;

try {
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const fakeReady = await fake.ready;
  const serve = startServeOnFake(runtimeBin, fakeReady.port, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const { call, close } = await openSession(ready, 'big-trades-e2e');
  NQ = await frontMonth(call, 'NQ');
  const invoke = async (name, input) => {
    const answer = await call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  await eventually(async () => (await invoke('market.get_quote', { instrument: NQ })).ok, 'a quote from the fake');
  await eventually(async () => {
    const r = await invoke('market.get_trades', { instrument: NQ });
    return r.ok && r.output.trades.length >= 20;
  }, 'prints on the tape');

  // Only the instrument: Auto over the last 60 minutes, the model still sizing.
  const auto = await invoke('market.get_big_trades', { instrument: NQ });
  assert.equal(auto.ok, true, JSON.stringify(auto).slice(0, 800));
  const out = auto.output;
  assert.deepEqual(Object.keys(out).sort(), ['aggressorSource', 'buyVolume', 'count', 'filling', 'from', 'gaps',
    'instrument', 'loaded', 'orders', 'priceDecimals', 'provider', 'rule', 'sellVolume', 'tiers', 'to', 'trades']);
  assert.equal(out.to - out.from, HOUR_NS);
  assert.equal(out.provider, 'rithmic-test');
  assert.equal(out.rule.mode, 'auto');
  assert.deepEqual(out.rule.tiers, ['high', 'medium', 'low']);
  assert.equal(Number(out.rule.floor), 8);
  assert.equal(out.rule.continuationMs, 5);
  assert.equal(out.rule.minNotional, 500000);
  assert.equal(out.rule.cuts, null, 'still sizing');
  assert.equal(out.rule.minSize, null);
  assert.ok(Number(out.rule.sizeNow) >= 8, JSON.stringify(out.rule));
  assert.deepEqual(out.trades, []);
  assert.equal(out.count, 0);
  assert.deepEqual(out.tiers, { high: 0, medium: 0, low: 0 });
  assert.ok(out.orders > 0, 'the span holds aggressor events');

  // Manual with minSize 0: NQ's default minimum of 12, trades without tiers.
  const manual = await invoke('market.get_big_trades', { instrument: NQ, minSize: 0 });
  assert.equal(manual.ok, true, JSON.stringify(manual).slice(0, 800));
  assert.equal(manual.output.rule.mode, 'manual');
  assert.equal(Number(manual.output.rule.minSize), 12);
  assert.equal(manual.output.rule.tiers, null);
  assert.equal(manual.output.rule.maxSize, null);
  assert.equal(manual.output.count, manual.output.trades.length);
  for (const t of manual.output.trades) {
    assert.ok(Number(t.size) >= 12, JSON.stringify(t));
    assert.equal(t.tier, null, JSON.stringify(t));
    assert.equal(t.seq, null);
    assert.ok(t.t >= manual.output.from && t.t < manual.output.to, JSON.stringify(t));
  }
  // Manual with a minimum of 1: every event with a side, and their volumes.
  const small = await invoke('market.get_big_trades', { instrument: NQ, minSize: 1, limit: 5000 });
  assert.equal(small.ok, true, JSON.stringify(small).slice(0, 800));
  assert.ok(small.output.count > 0, 'events of at least one lot');
  assert.ok(small.output.count <= small.output.orders);
  const volume = small.output.trades.reduce((s, t) => s + Number(t.size), 0);
  if (small.output.count === small.output.trades.length)
    assert.ok(Math.abs(volume - Number(small.output.buyVolume) - Number(small.output.sellVolume)) < 1e-6);

  // Refusals. A span of a day and one nanosecond, written to the nanosecond.
  const rfc3339 = (ns) => {
    const ms = new Date(Number(ns / 1_000_000n)).toISOString();
    return `${ms.slice(0, 19)}.${(ns % 1_000_000_000n).toString().padStart(9, '0')}Z`;
  };
  const endNs = BigInt(Date.now() - 60_000) * 1_000_000n;
  const dayNs = 86_400_000_000_000n;
  const day = await invoke('market.get_big_trades', { instrument: NQ, from: rfc3339(endNs - dayNs), to: rfc3339(endNs) });
  assert.equal(day.ok, true, JSON.stringify(day).slice(0, 300));
  for (const [extra, message] of [
    [{ maxSize: 5 }, 'maxSize 5 is below the 12 lots minSize asks for'],
    [{ tiers: ['high'], minSize: 10 }, 'Auto (tiers) or Manual (minSize, maxSize), not both'],
    [{ tiers: [] }, 'tiers names at least one of high, medium, low'],
    [{ from: rfc3339(endNs - dayNs - 1n), to: rfc3339(endNs) }, 'big trades span at most a day'],
    [{ limit: 5001 }, 'limit must be 1..=5000'],
    [{ limit: 0 }, 'limit must be 1..=5000'],
  ]) {
    const r = await invoke('market.get_big_trades', { instrument: NQ, ...extra });
    assert.equal(r.ok, false, JSON.stringify(r).slice(0, 300));
    assert.equal(r.error.code, 'invalid_input', JSON.stringify(r.error));
    assert.equal(r.error.message, message);
  }
  close();
  console.log(`big trades e2e: ok (${out.orders} events in the last hour, ${small.output.count} of a lot or more)`);
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
