// Alerts as a trader reaches them on a running `corvane-runtime serve` (fake R|Protocol
// server as its Rithmic login, no scripted feed), over the window's WebSocket: creating
// one and what the `alerts` topic and the tool-call log show of it, the refusals with
// their exact texts, the defaults, changing, pausing, deleting, listing and the firing
// history, an alert firing on pushed prints (its call record, and the print-to-fired
// time, reported), a big trade after a quiet spell, a level and a drawn line as targets, a
// bar close, expiry, and the alerts coming back after a restart with an unreadable
// one skipped.
// Usage: node alerts_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import {
  eventually, fakeControl, openSession, sqlite, startFakeRithmic, startServeOnFake, stopChildren,
} from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-alerts-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-alerts-e2e-config-'));
const db = join(dataDir, 'corvane.db');
const children = [];

const cross = (value) => [{ op: 'crosses_above', target: { kind: 'value', value } }];
const ALERT_KEYS = [
  'id', 'symbol', 'instrument', 'interval', 'steps', 'withinBars', 'repeat', 'cooldownSecs', 'expiresAt', 'message',
  'deliver', 'askAnalyst', 'status', 'title', 'createdBy', 'sessionId', 'createdAt', 'updatedAt', 'firedAt',
  'fireCount', 'live',
];

async function summaryOf(callId) {
  const read = () => sqlite(db, `SELECT summary FROM tool_calls WHERE call_id = '${callId}'`);
  return eventually(async () => read() || null, `the summary of ${callId}`);
}

async function start() {
  const serve = startServeOnFake(runtimeBin, fakePort, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'alerts-e2e');
  const invoke = async (name, input) => {
    const answer = await user.call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  return { serve, ready, user, invoke };
}

let fakePort;
try {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  fakePort = (await fake.ready).port;
  let { serve, ready, invoke } = await start();
  const ok = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
    return r;
  };
  const refused = async (name, input, code, message) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, false, `${name} ${JSON.stringify(input)} was accepted`);
    assert.equal(r.error.code, code, JSON.stringify(r.error));
    if (message !== undefined) assert.equal(r.error.message, message);
    return r;
  };

  // A window following the alerts gets the snapshot first.
  const watcher = await openSession(ready, 'alerts-e2e-watcher');
  const sub = await watcher.call('subscribe', { topic: 'alerts' });
  assert.ok(sub.result, JSON.stringify(sub));
  const snapshot = await watcher.next();
  assert.equal(snapshot.params.rawData, '{"type":"snapshot","alerts":[],"recent":[],"discord":false}');

  // The next message on `alerts` that passes `test`, skipping the others (the engine
  // publishes each armed alert's live view as it changes); fails after `ms` (10 s).
  const nextEvent = async (test, what, ms = 10000) => {
    const deadline = Date.now() + ms;
    for (;;) {
      const left = deadline - Date.now();
      assert.ok(left > 0, `timed out waiting for ${what}`);
      const msg = await Promise.race([watcher.next(), new Promise((r) => setTimeout(() => r(null), left))]);
      assert.ok(msg, `timed out waiting for ${what}`);
      if (test(msg.params.data, msg.params.rawData)) return msg.params;
    }
  };
  const changedOf = (id, test = () => true) => (d) => d.type === 'changed' && d.alert.id === id && test(d.alert);

  // The login is up once NQ quotes.
  const quote = await eventually(async () => {
    const r = await invoke('market.get_quote', { instrument: 'NQ' });
    return r.ok ? r : null;
  }, 'a quote of NQ');
  assert.match(quote.output.instrument, /^NQ/);

  const created = await ok('alerts.create', { instrument: ' NQ ', steps: cross(21000) });
  const alert = created.output;
  assert.deepEqual(Object.keys(alert).sort(), [...ALERT_KEYS].sort());
  assert.match(alert.id, /^al_[0-9a-f]{32}$/);
  assert.equal(alert.symbol, 'NQ');
  assert.match(alert.instrument, /^NQ[FGHJKMNQUVXZ]\d+\.CME(-RITHMIC)?$/);
  assert.equal(alert.interval, '1m');
  assert.equal(alert.repeat, 'once');
  assert.equal(alert.cooldownSecs, 60);
  assert.deepEqual(alert.deliver, { sound: true, desktop: true, discord: false });
  assert.equal(alert.status, 'active');
  assert.equal(alert.createdBy, 'user');
  assert.equal(alert.title, 'NQ crosses above 21000');
  assert.equal(await summaryOf(created.callId), 'NQ crosses above 21000');
  // The create's one `changed` (the engine's live views of the alert follow it, with a
  // watched price).
  const changed = await nextEvent(changedOf(alert.id, (a) => a.live.price === null), 'the created alert');
  assert.equal(changed.rawData.slice(0, 27), `{"type":"changed","alert":{`);
  assert.deepEqual(changed.data.alert, alert);

  // Refusals, each with its exact text.
  const steps = (s) => ({ instrument: 'NQ', steps: [s] });
  const value = (v) => ({ kind: 'value', value: v });
  for (const [input, code, message] of [
    [{ instrument: '   ', steps: [] }, 'invalid_input', 'instrument is required'],
    [{ instrument: 'QQZZ9', steps: cross(1) }, 'not_found', 'unknown instrument QQZZ9; try market.search_instruments'],
    [{ instrument: 'NQ', steps: [] }, 'invalid_input', 'an alert has 1 to 4 steps'],
    [steps({ op: 'above', target: { kind: 'price' } }), 'invalid_input',
      'step 1: the price is compared with a value, a level, a line or a plot, not with itself'],
    [steps({ subject: { kind: 'big_trade', side: 'ask' }, op: 'at_least', target: value(0) }), 'invalid_input',
      'step 1: a big trade or a print is compared with a size in contracts, more than 0'],
    [steps({ subject: { kind: 'stacked_imbalance', side: 'ask' }, op: 'at_least', target: value(2.5) }), 'invalid_input',
      'step 1: a stacked imbalance is compared with its minimum stack, 1 to 50 rows'],
    [steps({ subject: { kind: 'plot', indicator: 'ema', plot: 'ema' }, op: 'above', target: { kind: 'price' } }),
      'invalid_input', "step 1: an indicator's plot is read at bar close; set on: bar_close"],
    [{ instrument: 'NQ', steps: cross(1), withinBars: 0 }, 'invalid_input', 'withinBars is 1 to 500'],
    [{ instrument: 'NQ', steps: cross(1), withinBars: 501 }, 'invalid_input', 'withinBars is 1 to 500'],
    [{ instrument: 'NQ', steps: cross(1), message: 'x'.repeat(501) }, 'invalid_input',
      'a message is at most 500 characters'],
    [{ instrument: 'NQ', steps: cross(1), expiresAt: '2020-01-01' }, 'invalid_input', 'expiresAt is already past'],
    [{ instrument: 'NQ', steps: cross(1), askAnalyst: true }, 'invalid_input',
      'only an alert the analyst created can ask it to look; this one has no analyst session'],
    [{ instrument: 'NQ', steps: cross(1), foo: 1 }, 'invalid_input', undefined],
  ]) {
    await refused('alerts.create', input, code, message);
  }

  // Defaults a create settles.
  const oneStep = await ok('alerts.create', { instrument: 'NQ', steps: cross(21100), withinBars: 3 });
  assert.equal(oneStep.output.withinBars, null);
  assert.equal((await ok('alerts.create', { instrument: 'NQ', steps: cross(1), cooldownSecs: 100000 })).output.cooldownSecs, 86400);
  assert.equal((await ok('alerts.create', { instrument: 'NQ', steps: cross(2), cooldownSecs: 0 })).output.cooldownSecs, 0);
  assert.equal((await ok('alerts.create', { instrument: 'NQ', steps: cross(3), message: '   ' })).output.message, null);

  // Changing it.
  const same = await ok('alerts.update', { id: alert.id });
  assert.ok(same.output.updatedAt > alert.updatedAt);
  assert.equal(same.output.title, alert.title);
  await nextEvent(changedOf(alert.id, (a) => a.updatedAt === same.output.updatedAt), 'the update');
  const moved = await ok('alerts.update', { id: alert.id, price: 21050 });
  assert.equal(moved.output.title, 'NQ crosses above 21050');
  assert.equal(moved.output.steps[0].target.value, 21050);
  assert.equal(await summaryOf(moved.callId), 'NQ crosses above 21050');
  const two = [cross(1)[0], { op: 'below', target: value(1), on: 'bar_close' }];
  const seq = await ok('alerts.create', { instrument: 'NQ', steps: two, withinBars: 3 });
  await refused('alerts.update', { id: seq.output.id, price: 5 }, 'invalid_input',
    'only a one-step alert at a fixed price moves to a price; change its steps instead');
  assert.equal((await ok('alerts.update', { id: seq.output.id, withinBars: 0 })).output.withinBars, null);
  const before = sqlite(db, `SELECT body FROM documents WHERE collection = 'alerts' AND id = '${alert.id}'`);
  await refused('alerts.update', { id: alert.id, steps: cross(5), message: 'y'.repeat(501) }, 'invalid_input',
    'a message is at most 500 characters');
  assert.equal(sqlite(db, `SELECT body FROM documents WHERE collection = 'alerts' AND id = '${alert.id}'`), before);
  await refused('alerts.update', { id: `${alert.id} ` }, 'not_found', `no alert ${alert.id} ; alerts.list shows them`);

  // Pausing twice publishes twice; the summary is the lower-cased title and status.
  const paused = await ok('alerts.pause', { id: alert.id });
  assert.equal(paused.output.status, 'paused');
  assert.equal(await summaryOf(paused.callId), 'nq crosses above 21050 · paused');
  await ok('alerts.pause', { id: alert.id, paused: true });
  const second = (await invoke('alerts.list', {})).output.alerts.find((a) => a.id === alert.id);
  await nextEvent(changedOf(alert.id, (a) => a.status === 'paused' && a.updatedAt === paused.output.updatedAt), 'a pause');
  await nextEvent(changedOf(alert.id, (a) => a.status === 'paused' && a.updatedAt === second.updatedAt), 'the second pause');
  const resumed = await ok('alerts.pause', { id: alert.id, paused: false });
  assert.equal(resumed.output.status, 'active');
  await nextEvent(changedOf(alert.id, (a) => a.status === 'active'), 'the resume');

  // Listing and history.
  const listed = await ok('alerts.list', {});
  const ids = listed.output.alerts.map((a) => a.id);
  assert.equal(ids.length, 6);
  assert.equal(ids[0], seq.output.id);
  assert.equal(ids[5], alert.id);
  assert.equal(listed.output.discord, false);
  assert.equal(await summaryOf(listed.callId), '6 alerts');
  assert.equal((await ok('alerts.list', { instrument: '  ' })).output.alerts.length, 6);
  assert.equal((await ok('alerts.list', { status: 'paused' })).output.alerts.length, 0);
  const history = await ok('alerts.history', {});
  assert.deepEqual(history.output, { fires: [] });
  assert.equal(await summaryOf(history.callId), '0 firings');
  await ok('alerts.history', { limit: 0 });
  await ok('alerts.history', { limit: 10000 });

  // Deleting.
  assert.deepEqual((await ok('alerts.delete', { id: oneStep.output.id })).output, { deleted: true });
  await nextEvent((d, raw) => raw === `{"type":"removed","id":"${oneStep.output.id}"}`, 'the removal');
  assert.deepEqual((await ok('alerts.history', { alertId: oneStep.output.id })).output, { fires: [] });
  assert.deepEqual((await ok('alerts.delete', { id: 'al_nothing' })).output, { deleted: false });

  // Firing on the live feed: with NQ's last price P, an alert crossing above P + 50 fires
  // on a print at P + 60 after one at P, once.
  // The first alert watches 21050, in the way of this one: it rests meanwhile.
  await ok('alerts.pause', { id: alert.id });
  const last = (await ok('market.get_quote', { instrument: alert.instrument })).output.last;
  assert.ok(typeof last === 'number', JSON.stringify(last));
  const P = Math.round(last * 4) / 4;
  const live = await ok('alerts.create', { instrument: 'NQ', steps: cross(P + 50) });
  const [symbol, venue] = alert.instrument.split('.');
  const exchange = venue.replace(/-RITHMIC$/, '');
  const trade = (price) => fakeControl(fakePort, { cmd: 'trade', symbol, exchange, price, size: 2, aggressor: 'buy' });
  // The engine takes the alert up from the change signal; the first print only sets its side.
  await new Promise((resolve) => setTimeout(resolve, 500));
  await trade(P);
  await new Promise((resolve) => setTimeout(resolve, 300));
  const sentAt = performance.now();
  const pushed = await trade(P + 60);
  let fired;
  let triggered;
  await nextEvent((data) => {
    if (data.type === 'fired') {
      if (!fired) console.log(`alerts e2e: print to fired in ${(performance.now() - sentAt).toFixed(1)} ms`);
      assert.equal(fired, undefined, 'a second firing');
      fired = data.fire;
    } else if (data.type === 'changed' && data.alert.id === live.output.id && data.alert.status === 'triggered') {
      triggered = data.alert;
    }
    return fired && triggered;
  }, 'the firing');
  assert.equal(fired.alertId, live.output.id);
  assert.equal(fired.price, P + 60);
  assert.equal(fired.target, P + 50);
  assert.ok(fired.source.length > 0, JSON.stringify(fired));
  assert.ok(!fired.source.startsWith('rithmic-'), `the connection's display name, not its id: ${fired.source}`);
  assert.equal(fired.barTime, Math.floor(pushed.time / 60e9) * 60e9);
  assert.equal(triggered.fireCount, 1);
  await trade(P + 70);
  await new Promise((resolve) => setTimeout(resolve, 500));
  const fires = (await ok('alerts.history', {})).output.fires;
  assert.equal(fires.length, 1);
  const fireRow = await eventually(async () =>
    sqlite(db, "SELECT risk || '|' || status || '|' || summary FROM tool_calls WHERE tool = 'alerts.fire'") || null,
  'the alerts.fire call');
  assert.equal(fireRow, `read|ok|NQ crosses above ${P + 50} at ${P + 60}`);

  // The next `fired` of one alert, skipping everything else.
  const firingOf = (id, what, ms) => nextEvent((data) => data.type === 'fired' && data.fire.alertId === id, what, ms)
    .then(({ data }) => data.fire);
  // The next live view of an alert that passes `test`.
  const liveOf = (id, test, what) => nextEvent((data) => data.type === 'changed' && data.alert.id === id &&
    test(data.alert.live), what).then(({ data }) => data.alert.live);
  const push = (price, size, aggressor = 'buy') => fakeControl(fakePort, { cmd: 'trade', symbol, exchange, price, size, aggressor });
  const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // A big trade: one buyer's print of 6 is judged once the tape has been quiet for 250 ms.
  const big = await ok('alerts.create', { instrument: 'NQ',
    steps: [{ subject: { kind: 'big_trade', side: 'ask' }, op: 'at_least', target: { kind: 'value', value: 5 } }] });
  await settle(500);
  const bigSent = await push(P, 6);
  const bigFire = await firingOf(big.output.id, 'the big trade');
  assert.equal(bigFire.size, 6);
  assert.equal(bigFire.side, 'ask');
  assert.equal(bigFire.price, P);
  assert.equal(bigFire.at, bigSent.time);

  // A level of the computed concepts as the target: its price is the live view's, a key no
  // provider has is the problem, and a print across it fires with the level as the target.
  const concepts = (await ok('concepts.get_levels', { instrument: 'NQ' })).output.levels;
  const pdh = concepts.find((l) => l.key === 'corvane.concepts.pdh').price;
  const level = (key) => [{ op: 'crosses_above', target: { kind: 'level', key } }];
  const onLevel = await ok('alerts.create', { instrument: 'NQ', steps: level('corvane.concepts.pdh') });
  const noLevel = await ok('alerts.create', { instrument: 'NQ', steps: level('corvane.concepts.nothing') });
  await liveOf(onLevel.output.id, (l) => l.price === pdh, 'the level as the live price');
  await liveOf(noLevel.output.id,
    (l) => l.problem === `no level corvane.concepts.nothing on ${noLevel.output.instrument} now`, 'the missing level');
  await push(pdh - 1, 1);
  await settle(300);
  await push(pdh + 1, 1);
  const levelFire = await firingOf(onLevel.output.id, 'the level crossing');
  assert.equal(levelFire.target, pdh);
  assert.equal(levelFire.price, pdh + 1);
  await ok('alerts.delete', { id: noLevel.output.id });

  // A drawn line as the target: its price is the live view's until it is removed from the chart.
  const line = (await ok('chart.add_drawing', { kind: 'horizontal_line', points: [{ price: P + 500 }] })).output.drawing;
  const onLine = await ok('alerts.create', { instrument: 'NQ',
    steps: [{ op: 'crosses_above', target: { kind: 'drawing', drawingId: line.id } }] });
  await liveOf(onLine.output.id, (l) => l.price === P + 500 && !l.problem, 'the line as the live price');
  await ok('chart.remove_drawing', { drawingId: line.id });
  await liveOf(onLine.output.id, (l) => l.problem === 'the drawing is gone', 'the line gone');
  await ok('alerts.delete', { id: onLine.output.id });

  // Bar closes: a 1m alert on bar_close fires at the close of the minute it was pushed in,
  // with the bar's open as barTime and its end as the time; a 5m one is not judged then.
  const onClose = (interval) => ok('alerts.create', { instrument: 'NQ', interval,
    steps: [{ op: 'above', target: { kind: 'value', value: 1 }, on: 'bar_close' }] });
  const minute = await onClose('1m');
  const five = await onClose('5m');
  await settle(500);
  const inBar = await push(P, 1);
  const closeFire = await firingOf(minute.output.id, 'the 1m close', 75000);
  assert.equal(closeFire.barTime % 60e9, 0, JSON.stringify(closeFire));
  assert.ok(closeFire.barTime <= inBar.time, JSON.stringify(closeFire));
  assert.equal(closeFire.at, closeFire.barTime + 60e9);
  if ((closeFire.barTime + 60e9) % 300e9 !== 0) {
    const fiveNow = (await ok('alerts.list', {})).output.alerts.find((a) => a.id === five.output.id);
    assert.equal(fiveNow.status, 'active', 'a 1m close does not judge a 5m alert');
  }
  await ok('alerts.delete', { id: five.output.id });

  // Expiry: an alert expiring 2 s ahead turns expired within 5 s more; a paused one stays paused.
  const soon = new Date(Date.now() + 2000).toISOString();
  const expiring = await ok('alerts.create', { instrument: 'NQ', steps: cross(1), expiresAt: soon });
  const held = await ok('alerts.create', { instrument: 'NQ', steps: cross(2), expiresAt: soon });
  await ok('alerts.pause', { id: held.output.id });
  await eventually(async () => {
    const l = await ok('alerts.list', { status: 'expired' });
    return l.output.alerts.some((a) => a.id === expiring.output.id);
  }, 'the alert to expire');
  const heldNow = (await ok('alerts.list', {})).output.alerts.find((a) => a.id === held.output.id);
  assert.equal(heldNow.status, 'paused');
  const expectedIds = (await ok('alerts.list', {})).output.alerts.map((a) => a.id);

  // A restart brings the alerts back; an unreadable stored body is skipped with its id logged.
  serve.child.kill('SIGTERM');
  await new Promise((resolve) => serve.child.once('exit', resolve));
  sqlite(db, "INSERT INTO documents (collection, id, parent, body, created_at, updated_at) " +
    "VALUES ('alerts', 'al_unreadable', NULL, '{\"id\":5}', 1, 1)");
  ({ serve, ready, invoke } = await start());
  const back = await invoke('alerts.list', {});
  assert.equal(back.ok, true, JSON.stringify(back));
  assert.deepEqual(back.output.alerts.map((a) => a.id), expectedIds);
  const log = readFileSync(join(dataDir, 'logs', 'runtime.log'), 'utf8');
  assert.match(log, /ignoring an unreadable alert; alert=al_unreadable/);
  console.log('alerts e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
