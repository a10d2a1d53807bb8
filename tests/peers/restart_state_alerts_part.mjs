// Armed alerts across a restart: an alert crossing below a price, a clean stop, the price
// moved while the runtime is down, a restart with the saved login: the engine asks for
// its trade feed again once the login is back (the fake sees the market data asked for),
// and a crossing then fires exactly once. With the market-data plant stalled the alert's
// live problem says in words that no prints come in; once it is back, the next crossing
// fires.
import assert from 'node:assert/strict';
import {
  addFakeLoginWithQuote, endChild, eventually, fakeControl, okOutput, restartableServe, startFakeRithmic,
} from './serve.mjs';

const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Asks `test` every 250 ms until it answers something truthy, for at most `ms`.
async function within(ms, test, what) {
  for (const end = Date.now() + ms; Date.now() < end; await settle(250)) if (await test()) return;
  assert.fail(`timed out waiting for ${what}`);
}

export async function run(t) {
  const fake = startFakeRithmic(t.fakeBin);
  t.track(fake.child);
  const { port } = await fake.ready;
  const control = (cmd) => fakeControl(port, cmd);
  const marketDataAsked = async () =>
    (await control({ cmd: 'requests' })).requests.filter((r) => r.template === 100).length;
  const { start } = restartableServe(t.runtimeBin, {
    dataDir: t.newDir('data'), configHome: t.newDir('config'), track: t.track, clientName: 'restart-alerts',
  });
  const ok = (on, name, input) => okOutput(on.invoke, name, input);

  const run1 = await start();
  // The front month as the clock has it (NQZ6 in the test week).
  const { instrument: NQ, last } = await addFakeLoginWithQuote(run1.invoke, port, 'NQ');
  const [symbol, venue] = NQ.split('.');
  const trade = (price) =>
    control({ cmd: 'trade', symbol, exchange: venue.replace(/-RITHMIC$/, ''), price, size: 1, aggressor: 'sell' });
  const below = Math.round(last) - 50;
  const alert = await ok(run1, 'alerts.create', {
    instrument: NQ, repeat: 'every', cooldownSecs: 0,
    steps: [{ op: 'crosses_below', target: { kind: 'value', value: below } }],
  });
  const liveOf = async (on) => (await ok(on, 'alerts.list', {})).alerts.find((a) => a.id === alert.id).live;
  await eventually(async () => (await liveOf(run1)).problem === null, 'the alert armed');
  const stopped = await endChild(run1.serve.child, 'SIGTERM');
  assert.equal(stopped.code, 0, JSON.stringify(stopped));

  // The market moves on while the runtime is down.
  await trade(below + 20);
  const askedBefore = await marketDataAsked();

  // The saved login comes back after the alert engine has started: its task asks for the
  // trade feed again, and until the prints can come in the alert says why.
  const run2 = await start();
  await eventually(async () => (await marketDataAsked()) > askedBefore, 'the trade feed asked for after the restart');
  await eventually(async () => (await liveOf(run2)).problem === null, 'the alert hearing prints again');
  const fired = async () => (await ok(run2, 'alerts.history', { alertId: alert.id })).fires;
  assert.deepEqual(await fired(), []);
  await trade(below + 5);
  await settle(300);
  await trade(below - 5);
  await eventually(async () => (await fired()).length === 1, 'the crossing after the restart fired');
  await trade(below - 6);
  await settle(1000);
  const once = await fired();
  assert.equal(once.length, 1, JSON.stringify(once));
  assert.equal(once[0].price, below - 5, JSON.stringify(once));

  // The market-data plant stalls (it drops, and its logins go unanswered): the alert says
  // in words that no prints come in.
  const askedBeforeStall = await marketDataAsked();
  await control({ cmd: 'stall', template: 10 });
  await control({ cmd: 'drop', plant: 'ticker' });
  const problem = await eventually(async () => (await liveOf(run2)).problem, 'the stalled feed in the live view');
  assert.match(problem, new RegExp(`^no trade feed for ${NQ.replace(/[.]/g, '\\.')} now: .+ is not connected$`), problem);
  const listed = (await ok(run2, 'alerts.list', {})).alerts.find((a) => a.id === alert.id);
  assert.equal(listed.status, 'active');
  await control({ cmd: 'stall', template: 10, on: false });
  // Back (the plant's next login comes after its time-out and back-off): the alert hears
  // prints again and the next crossing fires.
  await within(120_000, async () => (await liveOf(run2)).problem === null, 'the feed back after the stall');
  await eventually(async () => (await marketDataAsked()) > askedBeforeStall, 'the market data asked for again');
  await trade(below + 5);
  await settle(300);
  await trade(below - 4);
  await eventually(async () => (await fired()).length === 2, 'the crossing after the stall fired');
  assert.equal((await fired())[0].price, below - 4);
}
