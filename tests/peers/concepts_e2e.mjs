// Computed levels through a running serve on the fake R|Protocol server:
// concepts.get_levels for NQ (the prior day from the last completed daily bar, then the
// initial balance of the regular session), its refusals, and its summary line; the topic
// concepts.levels; and both on a serve with no market-data connection (--no-rithmic).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite, startFakeRithmic, startServe, startServeOnFake, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-concepts-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-concepts-e2e-config-'));
const bareDir = mkdtempSync(join(tmpdir(), 'corvane-concepts-e2e-bare-'));
const children = [];

try {
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const fakeReady = await fake.ready;
  const serve = startServeOnFake(runtimeBin, fakeReady.port, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const { call, close, events } = await openSession(ready, 'concepts-e2e');
  const invoke = async (name, input) => {
    const answer = await call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  await eventually(async () => (await invoke('market.get_quote', { instrument: 'NQ' })).ok, 'a quote from the fake');

  // A trades call keeps NQ recording, so the current session holds prints.
  await eventually(async () => {
    const r = await invoke('market.get_trades', { instrument: 'NQ' });
    return r.ok && r.output.trades.length >= 20;
  }, 'prints on the tape');
  const levels = await eventually(async () => {
    const r = await invoke('concepts.get_levels', { instrument: 'NQ' });
    return r.ok && r.output.levels.some((l) => l.key === 'corvane.concepts.poc') ? r : null;
  }, 'computed levels with the session profile');
  const out = levels.output;
  assert.notEqual(out.instrument, 'NQ', 'the front month, not the root');
  assert.match(out.instrument, /^NQ[A-Z]\d/);
  assert.equal(out.provider, 'corvane-concepts');
  const keys = out.levels.map((l) => l.key);
  assert.deepEqual(keys.slice(0, 3), ['corvane.concepts.pdh', 'corvane.concepts.pdl', 'corvane.concepts.pdc'],
    JSON.stringify(keys));
  const [pdh, pdl, pdc] = out.levels;
  assert.equal(pdh.label, 'Prior high');
  assert.equal(pdh.short, 'PDH');
  assert.equal(pdh.group, 'pd');
  assert.equal(pdh.source.vendor, 'Corvane');
  assert.equal(pdh.source.package, 'Concepts');
  assert.equal(pdh.source.endpoint, null);
  assert.equal(pdh.unavailableReason, null);
  assert.ok(Number(pdh.price) >= Number(pdl.price) && Number(pdc.price) <= Number(pdh.price), JSON.stringify(out.levels.slice(0, 3)));
  // The test week's clock stands at 10:00 New York: the 30-minute window of the 09:30
  // open has just ended, so the labels carry no suffix.
  const ib = out.levels.filter((l) => l.group === 'ib');
  {
    assert.deepEqual(ib.map((l) => l.key), ['high', 'low', 'mid', 'high50', 'low50', 'high100', 'low100']
      .map((n) => `corvane.ib.${n}`));
    assert.deepEqual(keys.slice(-7), ib.map((l) => l.key), 'the initial balance comes last');
    assert.equal(ib[0].label, 'IB high');
    assert.equal(ib[6].label, 'IB \u2212100%');
    assert.equal(ib[4].short, 'IB\u221250');
  }
  // Between them, the volume-profile levels of the spans that hold prints.
  for (const l of out.levels.slice(3, -7)) assert.equal(l.group, 'vp', JSON.stringify(l));
  const poc = out.levels.find((l) => l.key === 'corvane.concepts.poc');
  assert.match(poc.label, /^POC( \(recorded part\))?$/);
  assert.equal(poc.short, 'POC');
  assert.deepEqual(out.levels.slice(3, 6).map((l) => l.key),
    ['corvane.concepts.poc', 'corvane.concepts.vah', 'corvane.concepts.val']);
  const summary = await eventually(async () =>
    sqlite(join(dataDir, 'corvane.db'), `SELECT summary FROM tool_calls WHERE call_id = '${levels.callId}'`) || null,
  'the summary');
  assert.equal(summary, `${out.levels.length} levels for ${out.instrument}`);

  // A 60-minute window: at 10:00 New York it is half way through.
  const set = await invoke('settings.set', { key: 'chart.initialBalanceMinutes', value: 60 });
  assert.equal(set.ok, true, JSON.stringify(set).slice(0, 300));
  const longer = await invoke('concepts.get_levels', { instrument: 'NQ' });
  assert.equal(longer.ok, true, JSON.stringify(longer).slice(0, 300));
  const longIb = longer.output.levels.filter((l) => l.group === 'ib');
  assert.equal(longIb.length, 7);
  for (const l of longIb) assert.match(l.label, / \(forming, 3\d of 60 min\)$/, l.label);

  // The array form reads as the instrument; other members, an empty array and an unknown
  // instrument are refused.
  const array = await invoke('concepts.get_levels', ['NQ']);
  assert.equal(array.ok, true, JSON.stringify(array).slice(0, 300));
  for (const [input, code, pattern] of [
    [{ instrument: 'NQ', extra: 1 }, 'invalid_input', /^invalid input: /],
    [[], 'invalid_input', /^invalid input: /],
    [{ instrument: 'ZZZ' }, 'not_found', /^unknown instrument ZZZ; try market\.search_instruments$/],
  ]) {
    const r = await invoke('concepts.get_levels', input);
    assert.equal(r.ok, false, JSON.stringify(r).slice(0, 300));
    assert.equal(r.error.code, code, JSON.stringify(r.error));
    assert.match(r.error.message, pattern);
  }

  // The topic: refusals of the parameters and of the instrument, then a first event of
  // NQ's levels computed on the spot.
  for (const [params, code, pattern] of [
    [null, -32602, /^invalid params: /],
    [{}, -32602, /^invalid params: /],
    [{ instrument: 'ZZZ' }, -32602, /^unknown instrument ZZZ/],
  ]) {
    const r = await call('subscribe', { topic: 'concepts.levels', params });
    assert.ok(r.error, JSON.stringify(r));
    assert.equal(r.error.code, code, JSON.stringify(r.error));
    assert.match(r.error.message, pattern);
  }
  const sub = await call('subscribe', { topic: 'concepts.levels', params: { instrument: 'NQ', other: 1 } });
  assert.ok(sub.result, JSON.stringify(sub));
  const first = await eventually(async () => {
    await call('tools.list', {});
    return events.find((e) => e.subscriptionId === sub.result.subscriptionId);
  }, 'the first concepts.levels event');
  assert.equal(first.data.instrument, out.instrument);
  assert.equal(first.data.provider, 'corvane-concepts');
  assert.deepEqual(first.data.levels.slice(0, 3).map((l) => l.key),
    ['corvane.concepts.pdh', 'corvane.concepts.pdl', 'corvane.concepts.pdc']);
  const latest = first.data.levels.reduce((t, l) => (l.source.asOf > t ? l.source.asOf : t), '');
  assert.equal(first.data.asOf, latest, JSON.stringify(first.data).slice(0, 400));
  close();

  // With no market-data connection: the tool says so, retryable; the topic refuses with -32015.
  const bare = startServe(runtimeBin, ['--data-dir', bareDir, '--no-rithmic'],
    { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file' });
  children.push(bare.child);
  const lone = await openSession(await bare.ready, 'concepts-e2e-bare');
  const none = (await lone.call('tools.invoke', { name: 'concepts.get_levels', input: { instrument: 'NQ' } })).result;
  assert.equal(none.ok, false, JSON.stringify(none));
  assert.equal(none.error.code, 'unavailable', JSON.stringify(none));
  assert.equal(none.error.retryable, true, JSON.stringify(none));
  assert.equal(none.error.message, 'no market-data connection is configured');
  const refusedSub = await lone.call('subscribe', { topic: 'concepts.levels', params: { instrument: 'NQ' } });
  assert.equal(refusedSub.error?.code, -32015, JSON.stringify(refusedSub));
  assert.equal(refusedSub.error.message, 'unavailable: no market-data connection is configured');
  lone.close();
  console.log(`concepts e2e: ok (${out.levels.length} levels for ${out.instrument}: ${keys.join(' ')})`);
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
  rmSync(bareDir, { recursive: true, force: true });
}
