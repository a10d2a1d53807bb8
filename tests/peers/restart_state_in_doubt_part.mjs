// An order in doubt across a kill -9: an order sent as the order plant closes, before its
// answer, is `outcome_unknown`; after a kill -9 and a restart the same order without a
// client order id is still refused (the fake saw one RequestNewOrder) and names the order
// Rithmic shows working; once its window of 120 s has passed, it is sent.
import assert from 'node:assert/strict';
import {
  addFakeLoginWithQuote, endChild, eventually, fakeControl, restartableServe, startFakeRithmic,
} from './serve.mjs';

const inDoubt = "An order sent as the connection dropped is not confirmed yet; check the firm's platform before adding to it.";
const kWindowMs = 120_000;

export async function run(t) {
  const fake = startFakeRithmic(t.fakeBin);
  t.track(fake.child);
  const { port } = await fake.ready;
  const control = (cmd) => fakeControl(port, cmd);
  const sent = async () => (await control({ cmd: 'requests' })).requests.filter((r) => r.template === 312).length;
  const { start } = restartableServe(t.runtimeBin, {
    dataDir: t.newDir('data'), configHome: t.newDir('config'), track: t.track, clientName: 'restart-in-doubt',
  });

  // A saved Rithmic login with order entry on for its account.
  const run1 = await start();
  // The front month as the clock has it (NQZ6 in the test week).
  const { connectionId, account, instrument, last } = await addFakeLoginWithQuote(run1.invoke, port, 'NQ');
  const on = await run1.invoke('connections.set_order_entry', { connectionId, accountId: account, enabled: true });
  assert.equal(on.ok, true, JSON.stringify(on));
  const order = { accountId: account, instrument, side: 'buy', qty: 1, orderType: 'limit', limitPrice: Math.round(last) - 25 };

  await control({ cmd: 'order_faults', close_plant: 'before_answer' });
  const sentAt = Date.now();
  const unknown = await run1.invoke('orders.submit', order);
  assert.equal(unknown.ok, false, JSON.stringify(unknown));
  assert.equal(unknown.error.code, 'outcome_unknown', JSON.stringify(unknown));
  await control({ cmd: 'order_faults' });
  assert.equal(await sent(), 1);

  const killed = await endChild(run1.serve.child, 'SIGKILL');
  assert.equal(killed.signal, 'SIGKILL');

  // The saved login comes back by itself; the order Rithmic took shows working.
  const run2 = await start();
  const working = await eventually(async () => {
    const listed = await run2.invoke('portfolio.get_orders', { accountId: account });
    return listed.ok && listed.output.orders.find((o) => o.status === 'working');
  }, 'the account and the order Rithmic took after the restart');
  const refused = await run2.invoke('orders.submit', order);
  assert.equal(refused.ok, false, JSON.stringify(refused));
  assert.equal(refused.error.code, 'rejected', JSON.stringify(refused));
  assert.ok(refused.error.message.endsWith(`: ${inDoubt} It is working at Rithmic as order ${working.id}.`),
            refused.error.message);
  assert.equal(await sent(), 1);
  // The preview warns of it too.
  const previewed = await run2.invoke('orders.preview', order);
  assert.ok(previewed.output.checks.some((c) => c.code === 'order_in_doubt'), JSON.stringify(previewed.output));

  // Past the window the same order is the trader's to send again.
  const left = sentAt + kWindowMs + 1000 - Date.now();
  console.log(`restart in_doubt: refused after the restart; waiting ${Math.ceil(left / 1000)} s for the window to end`);
  if (left > 0) await new Promise((resolve) => setTimeout(resolve, left));
  const again = await run2.invoke('orders.submit', order);
  assert.equal(again.ok, true, JSON.stringify(again));
  assert.equal(await sent(), 2);
}

