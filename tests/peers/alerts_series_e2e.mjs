// Alerts on indicator series as a trader reaches them on a running `corvane-runtime serve`
// (fake R|Protocol server as its Rithmic login, no scripted feed), over the window's
// WebSocket: a labelled line a custom indicator draws as a target (its price in the live
// view, a crossing print fires on it, a label it does not draw is the problem), a moving
// average's plot read at the minute's close (its value in the live view, a close beside it
// fires with the plot's value at that bar as the target), an indicator that does not exist,
// and an indicator deleted under its alert.
// Usage: node alerts_series_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, fakeControl, openSession, startFakeRithmic, startServeOnFake, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-alert-series-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-alert-series-e2e-config-'));
const children = [];

// A custom indicator that draws one horizontal line labelled "London high" at `price`.
const london = (price) => `export const indicator = { title: 'London', short: 'L', placement: 'overlay', plots: [] };
export function compute(bars) {
  if (bars.time.length > 0) draw.line(bars.time[0], ${price}, undefined, { label: 'London high' });
  return {};
}
`;

try {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  const fakePort = (await fake.ready).port;
  const serve = startServeOnFake(runtimeBin, fakePort, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'alert-series-e2e');
  const invoke = async (name, input) => {
    const answer = await user.call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  const ok = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
    return r;
  };

  const watcher = await openSession(ready, 'alert-series-e2e-watcher');
  assert.ok((await watcher.call('subscribe', { topic: 'alerts' })).result);
  await watcher.next();  // the snapshot
  // The next message on `alerts` that passes `test`; fails after `ms`.
  const nextEvent = async (test, what, ms = 10000) => {
    const deadline = Date.now() + ms;
    for (;;) {
      const left = deadline - Date.now();
      assert.ok(left > 0, `timed out waiting for ${what}`);
      const msg = await Promise.race([watcher.next(), new Promise((r) => setTimeout(() => r(null), left))]);
      assert.ok(msg, `timed out waiting for ${what}`);
      if (test(msg.params.data)) return msg.params.data;
    }
  };
  const liveOf = (id, test, what, ms) => nextEvent((d) => d.type === 'changed' && d.alert.id === id &&
    test(d.alert.live), what, ms).then((d) => d.alert.live);
  const firingOf = (id, what, ms) => nextEvent((d) => d.type === 'fired' && d.fire.alertId === id, what, ms)
    .then((d) => d.fire);
  const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  const quote = await eventually(async () => {
    const r = await invoke('market.get_quote', { instrument: 'NQ' });
    return r.ok && typeof r.output.last === 'number' ? r : null;
  }, 'a quote of NQ');
  const instrument = quote.output.instrument;
  const P = Math.round(quote.output.last * 4) / 4;
  const [symbol, venue] = instrument.split('.');
  const exchange = venue.replace(/-RITHMIC$/, '');
  const push = (price, size = 1) => fakeControl(fakePort, { cmd: 'trade', symbol, exchange, price, size, aggressor: 'buy' });

  // A labelled line of a custom indicator: the live price is the line's, a print across it fires.
  const custom = (await ok('indicators.create_custom', { code: london(P + 30) })).output.custom.id;
  const onLine = (label) => ok('alerts.create', { instrument: 'NQ',
    steps: [{ op: 'crosses_above', target: { kind: 'indicator_line', indicator: custom, label } }] });
  const line = await onLine('London high');
  const asia = await onLine('Asia high');
  await liveOf(line.output.id, (l) => l.price === P + 30 && l.problem === null, 'the line as the live price', 30000);
  await liveOf(asia.output.id, (l) => l.problem === 'the indicator draws no line labelled Asia high now',
    'a label the indicator does not draw', 30000);
  await push(P);
  await settle(300);
  await push(P + 40);
  const lineFire = await firingOf(line.output.id, 'the line crossing');
  assert.equal(lineFire.target, P + 30);
  assert.equal(lineFire.price, P + 40);

  // An indicator that does not exist: its failure, with the indicator first, is the problem.
  const nothing = await ok('alerts.create', { instrument: 'NQ', steps: [{ op: 'above',
    target: { kind: 'plot', indicator: 'ci_nothing', plot: 'v' }, on: 'bar_close' }] });
  const missing = await liveOf(nothing.output.id, (l) => l.problem !== null, 'the missing indicator', 30000);
  assert.ok(missing.problem.startsWith('ci_nothing: '), missing.problem);
  await ok('alerts.delete', { id: nothing.output.id });

  // A 9-bar average read at the minute's close. The fake's bar history does not hold the
  // pushed prints, so the close lies on either side of the average: of an alert for each
  // side, one fires at the close, with the average at that bar as the target.
  const EMA = { kind: 'plot', indicator: 'ema', inputs: { length: 9 }, plot: 'ma' };
  const onPlot = (op) => ok('alerts.create', { instrument: 'NQ', interval: '1m',
    steps: [{ op, target: EMA, on: 'bar_close' }] });
  const over = await onPlot('above');
  const under = await onPlot('below');
  const emaLive = await liveOf(over.output.id, (l) => typeof l.price === 'number', 'the average as the live price', 30000);
  assert.equal(emaLive.problem, null);
  const sides = [over.output.id, under.output.id];
  const emaFire = await nextEvent((d) => d.type === 'fired' && sides.includes(d.fire.alertId),
    'a close beside the average', 75000).then((d) => d.fire);
  assert.equal(emaFire.barTime % 60e9, 0, JSON.stringify(emaFire));
  assert.equal(emaFire.at, emaFire.barTime + 60e9);
  if (emaFire.alertId === over.output.id) assert.ok(emaFire.price > emaFire.target, JSON.stringify(emaFire));
  else assert.ok(emaFire.price < emaFire.target, JSON.stringify(emaFire));
  const computed = (await ok('indicators.compute', { indicator: 'ema', inputs: { length: 9 }, instrument: 'NQ',
    tf: '1m', limit: 20 })).output;
  const at = computed.time.indexOf(emaFire.barTime);
  assert.ok(at >= 0, `the closed bar in the series: ${JSON.stringify(computed.time)}`);
  assert.ok(Math.abs(computed.plots[0].values[at] - emaFire.target) < 1e-6,
    `the average at that bar ${computed.plots[0].values[at]}: ${JSON.stringify(emaFire)}`);
  for (const id of sides) await ok('alerts.delete', { id });

  // The custom indicator deleted: at the next close its series fails, and that is the problem.
  assert.equal((await ok('indicators.delete_custom', { id: custom })).output.deleted, true);
  await push(P);
  const gone = await liveOf(asia.output.id, (l) => l.problem !== 'the indicator draws no line labelled Asia high now',
    'the deleted indicator', 75000);
  assert.ok(gone.problem.startsWith(`${custom}: `), gone.problem);
  console.log(`alert series e2e: ok (${gone.problem})`);
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
