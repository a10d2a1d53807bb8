// Alerts on stacked imbalances on a running `corvane-runtime serve` (fake R|Protocol server
// as its Rithmic login, no scripted feed), over the window's WebSocket: in one minute 10
// buys at each of three adjacent ticks 100 points above the market make a buy stack; once
// that bar has closed, a buy inside it fires the alert once, and a second print inside
// the spent zone fires nothing.
// Usage: node alert_zones_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import {
  eventually, fakeControl, openSession, startFakeRithmic, startServeOnFake, stopChildren,
} from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-alert-zones-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-alert-zones-e2e-config-'));
const children = [];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, Math.max(ms, 0)));
const MINUTE = 60e9;

try {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  const fakePort = (await fake.ready).port;
  const serve = startServeOnFake(runtimeBin, fakePort, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'alert-zones-e2e');
  const invoke = async (name, input) => {
    const answer = await user.call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  const ok = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
    return r.output;
  };

  const watcher = await openSession(ready, 'alert-zones-e2e-watcher');
  assert.ok((await watcher.call('subscribe', { topic: 'alerts' })).result);
  await watcher.next();  // the snapshot
  const fires = [];
  const lives = new Map();
  const pump = (async () => {
    for (;;) {
      const msg = await watcher.next().catch(() => null);
      if (!msg) return;
      const d = msg.params.data;
      if (d.type === 'fired') fires.push(d.fire);
      if (d.type === 'changed') lives.set(d.alert.id, d.alert.live);
    }
  })();

  await eventually(async () => {
    const r = await invoke('market.get_quote', { instrument: 'NQ' });
    return r.ok ? r : null;
  }, 'a quote of NQ');

  const alert = await ok('alerts.create', {
    instrument: 'NQ',
    interval: '1m',
    steps: [{
      subject: { kind: 'stacked_imbalance', side: 'ask', includeZero: true },
      op: 'at_least',
      target: { kind: 'value', value: 3 },
    }],
  });
  assert.equal(alert.title, 'NQ returns to a buy stacked imbalance of at least 3 rows');
  const [symbol, venue] = alert.instrument.split('.');
  const exchange = venue.replace(/-RITHMIC$/, '');
  const trade = (price, size = 1) => fakeControl(fakePort, { cmd: 'trade', symbol, exchange, price, size, aggressor: 'buy' });

  const last = (await ok('market.get_quote', { instrument: alert.instrument })).last;
  assert.ok(typeof last === 'number', JSON.stringify(last));
  const P = Math.round(last * 4) / 4;
  const zone = [P + 100, P + 100.25, P + 100.5];

  // The engine records the instrument from the alert on: the stack goes into the next whole
  // minute, so that minute's prints are all held.
  const probe = await trade(P);
  const M = Math.ceil(probe.time / MINUTE) * MINUTE;
  await sleep((M - probe.time) / 1e6 + 1000);
  await trade(P);  // the bar's own low row, below the stack
  for (const price of zone) {
    for (let i = 0; i < 10; i++) {
      const t = await trade(price);
      assert.ok(t.time >= M && t.time < M + MINUTE, `print at ${t.time} left the minute ${M}`);
    }
  }
  assert.equal(lives.get(alert.id)?.problem ?? null, null, JSON.stringify(lives.get(alert.id)));
  assert.equal(fires.length, 0, 'the stack fired while its bar was open');

  // After the bar's close (the engine looks each second), a buy at the middle tick fires.
  const now = (await trade(P)).time;
  await sleep((M + MINUTE - now) / 1e6 + 3000);
  const hit = await trade(zone[1]);
  const fired = await eventually(async () => fires[0] ?? null, 'the firing');
  assert.equal(fired.alertId, alert.id);
  assert.equal(fired.side, 'ask');
  assert.equal('size' in fired, false, JSON.stringify(fired));
  assert.equal(fired.price, zone[1]);
  assert.equal(fired.barTime, Math.floor(hit.time / MINUTE) * MINUTE);

  // The zone is spent.
  await trade(zone[1]);
  await sleep(1500);
  assert.equal(fires.length, 1, JSON.stringify(fires));
  assert.equal((await ok('alerts.history', {})).fires.length, 1);
  void pump;
  console.log('alert zones e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
