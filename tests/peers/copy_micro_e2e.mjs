// A follower that trades micros on a real `corvane-runtime serve` with the fake R|Protocol
// server (`--accounts 2`, order entry on for ACC-1): a leader's market buy of 2 NQ goes to
// the paper follower at its size in NQ and to ACC-1 as 2 MNQ of the same month, once.
// Usage: node copy_micro_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { addRithmicLogin, eventually, openSession, sqlite, startFakeRithmic, startServe, stopChildren, frontMonth } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-copy-micro-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-copy-micro-e2e-config-'));
const children = [];
let NQ; // NQ's front month, as the runtime names it once it is up

try {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const serve = startServe(runtimeBin, ['--data-dir', dataDir], {
    XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file', CORVANE_PAPER_ACCOUNTS: 'paper-2=Paper 2',
  });
  children.push(serve.child);
  const ready = await serve.ready;
  const s = await openSession(ready, 'copy-micro-e2e');
  const surface = (name) => (name.startsWith('orders.') ? { surface: { holdConfirmed: true } } : {});
  const invoke = async (name, input) => (await s.call('tools.invoke', { name, input, ...surface(name) })).result;
  const { connectionId } = await addRithmicLogin(invoke, {
    system: 'Rithmic 01', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  });
  NQ = await frontMonth(s.call, 'NQ');
  const acc1 = await eventually(async () => {
    const listed = (await invoke('portfolio.get_accounts', {})).output.accounts.map((a) => a.account);
    return listed.find((a) => a.id.startsWith(connectionId) && a.displayName === 'ACC-1') ?? null;
  }, 'the fake account ACC-1');
  const on = await invoke('connections.set_order_entry', { connectionId, accountId: acc1.id, enabled: true });
  assert.equal(on.ok, true, JSON.stringify(on));

  const created = await invoke('copy.create', {
    leaderId: 'paper-main', enabled: true,
    followers: [{ accountId: 'paper-2', multiplier: 0.5 }, { accountId: acc1.id, micro: true }],
  });
  assert.equal(created.ok, true, JSON.stringify(created));
  await eventually(async () => (await invoke('market.get_quote', { instrument: NQ })).ok, 'a quote from the fake');

  const bought = await invoke('orders.submit', { accountId: 'paper-main', instrument: NQ, side: 'buy', qty: 2, orderType: 'market' });
  assert.equal(bought.ok, true, JSON.stringify(bought));
  const [p2, micro] = bought.output.copies.results;
  assert.deepEqual([p2.outcome, p2.text], ['copied', `Buy 1 ${NQ.split('.')[0]} market · filled`]);
  assert.equal(micro.outcome, 'copied', JSON.stringify(micro));
  assert.match(micro.text, new RegExp(`^Buy 2 M${NQ.split('.')[0]} market · `));
  const orders = (await invoke('portfolio.get_orders', { accountId: acc1.id })).output.orders;
  assert.equal(orders.length, 1, JSON.stringify(orders));
  assert.match(orders[0].request.instrument, new RegExp(`^M${NQ.split('.')[0]}\\.`));
  const calls = await eventually(() => {
    const rows = sqlite(join(dataDir, 'corvane.db'), "SELECT input FROM tool_calls WHERE tool = 'orders.copy' ORDER BY rowid");
    return rows && rows.split('\n').length === 2 ? rows.split('\n').map((r) => JSON.parse(r)) : null;
  }, 'two orders.copy calls');
  // The followers are copied at once, so their calls are kept in either order.
  const microCall = calls.find((c) => c.accountId === acc1.id);
  assert.ok(microCall, JSON.stringify(calls));
  assert.match(microCall.instrument, new RegExp(`^M${NQ.split('.')[0]}\\.`));
  console.log('copy micro e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
