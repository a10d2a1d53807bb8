// A leader's new orders copied on a real `corvane-runtime serve` with two more paper
// accounts (CORVANE_PAPER_ACCOUNTS) and the fake R|Protocol server for market data: the
// leader's market and limit orders go to each paper follower once at its own size, the
// report under `copies` in the leader's answer, one `orders.copy` call per follower
// order; a close closes each follower; the same submit again (its client order id already standing) copies nothing;
// a locked follower is skipped and said in a copy note.
// Usage: node copy_orders_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { addRithmicLogin, eventually, openSession, sqlite, startFakeRithmic, startServe, stopChildren, frontMonth } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-copy-orders-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-copy-orders-e2e-config-'));
const children = [];
let NQ; // NQ's front month, as the runtime names it once it is up

try {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const serve = startServe(runtimeBin, ['--data-dir', dataDir], {
    XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file', CORVANE_PAPER_ACCOUNTS: 'paper-2=Paper 2,paper-3=Paper 3',
  });
  children.push(serve.child);
  const ready = await serve.ready;
  const s = await openSession(ready, 'copy-orders-e2e');
  const surface = (name) => (name.startsWith('orders.') ? { surface: { holdConfirmed: true } } : {});
  const invoke = async (name, input) => (await s.call('tools.invoke', { name, input, ...surface(name) })).result;
  const events = async (topic) => {
    await s.call('tools.list', {});
    return s.events.filter((e) => e.topic === topic).map((e) => e.data);
  };
  await addRithmicLogin(invoke, {
    system: 'Rithmic 01', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  });
  NQ = await frontMonth(s.call, 'NQ');
  const notes = await s.call('subscribe', { topic: 'copy.notes' });
  assert.ok(notes.result, JSON.stringify(notes));

  const created = await invoke('copy.create', {
    leaderId: 'paper-main', enabled: true,
    followers: [{ accountId: 'paper-2', multiplier: 0.5 }, { accountId: 'paper-3', fixedQty: 2 }],
  });
  assert.equal(created.ok, true, JSON.stringify(created));
  await eventually(async () => (await invoke('market.get_quote', { instrument: NQ })).ok, 'a quote from the fake');

  const ordersOf = async (accountId) => (await invoke('portfolio.get_orders', { accountId })).output.orders;
  const qtyOf = async (accountId) => {
    const p = (await invoke('portfolio.get_positions', { accountId })).output.positions;
    return p.length ? Number(p[0].qty) : 0;
  };

  // ---- a market buy: each follower its own size, once ----
  const buy = { accountId: 'paper-main', instrument: NQ, side: 'buy', qty: 2, orderType: 'market', clientOrderId: 'e2e-k1' };
  const bought = await invoke('orders.submit', buy);
  assert.equal(bought.ok, true, JSON.stringify(bought));
  const copies = bought.output.copies;
  assert.ok(copies, JSON.stringify(bought.output));
  assert.equal(copies.groupId, 'cg1');
  assert.deepEqual(copies.results.map((r) => [r.accountId, r.outcome]), [['paper-2', 'copied'], ['paper-3', 'copied']]);
  assert.deepEqual(copies.results.map((r) => r.text), [`Buy 1 ${NQ.split('.')[0]} market · filled`, `Buy 2 ${NQ.split('.')[0]} market · filled`]);
  assert.deepEqual(copies.results.map((r) => r.orders.length), [1, 1]);
  await eventually(async () => (await qtyOf('paper-2')) === 1 && (await qtyOf('paper-3')) === 2, 'followers long 1 and 2');
  const copyCalls = await eventually(() => {
    const rows = sqlite(join(dataDir, 'corvane.db'),
                        "SELECT input FROM tool_calls WHERE tool = 'orders.copy' ORDER BY rowid");
    return rows && rows.split('\n').length === 2 ? rows.split('\n').map((r) => JSON.parse(r)) : null;
  }, 'two orders.copy calls');
  for (const c of copyCalls) {
    assert.equal(c.copyOf, 'orders.submit');
    assert.equal(c.leaderAccountId, 'paper-main');
    assert.equal(c.groupId, 'cg1');
    assert.match(c.clientOrderId, /^cp_[0-9a-f]{24}$/);
  }
  // Every follower copied: no report note (the fill notes say how the fills stood).
  assert.deepEqual((await events('copy.notes')).filter((n) => n.tone !== 'info'), [], 'every follower copied: no note');

  // ---- the same submit again: it answers the standing order, copies nothing ----
  const again = await invoke('orders.submit', buy);
  assert.equal(again.ok, true, JSON.stringify(again));
  assert.equal(again.output.order.id, bought.output.order.id);
  assert.equal(again.output.copies ?? null, null, JSON.stringify(again.output));
  assert.equal((await ordersOf('paper-2')).length, 1);
  assert.equal((await ordersOf('paper-3')).length, 1);

  // ---- the leader closes: each follower closes what it holds, reduce-only, marked as closing ----
  const closed = await invoke('orders.submit', { accountId: 'paper-main', instrument: NQ, side: 'sell', qty: 2, orderType: 'market', reduceOnly: true });
  assert.equal(closed.ok, true, JSON.stringify(closed));
  assert.deepEqual(closed.output.copies.results.map((r) => [r.outcome, r.text]),
                   [['copied', `Sell 1 ${NQ.split('.')[0]} market (closes) · filled`], ['copied', `Sell 2 ${NQ.split('.')[0]} market (closes) · filled`]]);
  await eventually(async () => (await qtyOf('paper-2')) === 0 && (await qtyOf('paper-3')) === 0, 'followers flat');

  // ---- a locked follower is skipped and said ----
  const locked = await invoke('risk.lock_account', { accountId: 'paper-2', span: { kind: 'minutes', minutes: 60 } });
  assert.equal(locked.ok, true, JSON.stringify(locked));
  const more = await invoke('orders.submit', { accountId: 'paper-main', instrument: NQ, side: 'buy', qty: 1, orderType: 'market' });
  assert.equal(more.ok, true, JSON.stringify(more));
  const [p2, p3] = more.output.copies.results;
  assert.equal(p2.outcome, 'skipped', JSON.stringify(p2));
  assert.match(p2.text, /^Trading on this account is locked since \d\d:\d\d, until \d\d:\d\d: no new entries/);
  assert.deepEqual([p3.outcome, p3.text], ['copied', `Buy 2 ${NQ.split('.')[0]} market · filled`]);
  const note = await eventually(async () => (await events('copy.notes')).find((n) => n.tone === 'err'), 'the copy note');
  assert.equal(note.title, `Buy 1 ${NQ.split('.')[0]} market: copied to 1 of 2`);
  assert.equal(note.tone, 'err');
  assert.match(note.detail, /^Paper 2 skipped: Trading on this account is locked/);
  const refusedCall = await eventually(() => sqlite(join(dataDir, 'corvane.db'),
    "SELECT group_concat(status) FROM tool_calls WHERE tool = 'orders.copy' AND status = 'error'") || null, 'the refused copy call');
  assert.equal(refusedCall, 'error');
  console.log('copy orders e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
