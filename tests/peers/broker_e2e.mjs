// The broker's tools and topics on a fresh `corvane-runtime serve` (paper only): the tool
// list as the window and an MCP client see it, input and subscription refusals, the
// portfolio and risk reads, an MCP client's order that waits as a draft until the user
// approves it over the WebSocket, then is placed exactly once, and the user's own draft,
// which waits for approval too.
// Usage: node broker_e2e.mjs <corvane-runtime>
import { appendFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, startServe as startServeWith } from './serve.mjs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [runtimeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-broker-e2e-'));
const feed = join(dataDir, 'feed.jsonl');
writeFileSync(feed, '');
appendFileSync(feed, JSON.stringify({ type: 'quote', instrument: 'MNQZ6.CME', bid: 20000, ask: 20000.25, bidSize: 5, askSize: 5 }) + '\n');

async function connect(ready) {
  const session = await openSession(ready, 'broker-e2e');
  const invoke = async (name, input) => (await session.call('tools.invoke', { name, input })).result;
  return { ...session, invoke };
}

const serve = startServeWith(runtimeBin, ['--data-dir', dataDir, '--no-rithmic'], { CORVANE_PAPER_FEED: feed });
try {
  const ready = await serve.ready;
  const user = await connect(ready);

  // The catalogue as the window lists it.
  const listed = (await user.call('tools.list', { includeHidden: true })).result;
  const byName = Object.fromEntries(listed.map((t) => [t.name, t]));
  const expected = [
    ['orders.contract_for', 'Contract for an account', 'read'],
    ['orders.preview', 'Preview order', 'read'],
    ['orders.submit', 'Submit order', 'financial'],
    ['orders.create_draft', 'Draft order', 'financial'],
    ['orders.modify', 'Modify order', 'financial'],
    ['orders.cancel', 'Cancel order', 'financial'],
    ['orders.cancel_all', 'Cancel all orders', 'financial'],
    ['orders.flatten', 'Flatten', 'financial'],
    ['orders.merge_brackets', 'Merge into one bracket', 'financial'],
    ['orders.breakeven', 'Breakeven', 'financial'],
    ['orders.reverse', 'Reverse', 'financial'],
    ['portfolio.get_accounts', 'Accounts', 'read'],
    ['portfolio.get_positions', 'Positions', 'read'],
    ['portfolio.get_orders', 'Orders', 'read'],
    ['portfolio.get_fills', 'Fills', 'read'],
    ['portfolio.get_risk_status', 'Risk status', 'read'],
    ['risk.get_limits', 'Risk limits', 'read'],
    ['risk.get_lock', 'Trading lock', 'read'],
    ['risk.lock_account', 'Lock trading', 'modify'],
    ['risk.unlock_account', 'Lift a trading lock', 'modify', true],
  ];
  for (const [name, title, risk, userOnly = false] of expected) {
    const t = byName[name];
    assert.ok(t, `${name} is listed`);
    assert.equal(t.title, title, name);
    assert.equal(t.risk, risk, name);
    assert.equal(t.userOnly, userOnly, name);
    assert.equal(t.uiHints.hidden ?? false, userOnly, name);
    assert.equal(t.mcpName, name.replaceAll('.', '_'));
  }
  // Hidden tools show only on request.
  const shown = (await user.call('tools.list', {})).result.map((t) => t.name);
  assert.ok(shown.includes('risk.lock_account') && !shown.includes('risk.unlock_account'), shown.join(' '));
  assert.equal(byName['orders.preview'].idempotent, false);
  assert.equal(byName['risk.get_limits'].uiHints.activityLabel, 'Read the risk limits');

  // Refusals of a bad input and of an unknown account's subscription.
  const missing = await user.invoke('orders.submit', { accountId: 'paper-main' });
  assert.equal(missing.ok, false, JSON.stringify(missing));
  assert.equal(missing.error.message, 'invalid input: missing field `instrument`');
  const nope = await user.call('subscribe', { topic: 'orders', params: { accountId: 'nope' } });
  assert.deepEqual(nope.error, { code: -32602, message: 'no account nope; accounts: paper-main' });

  // The contract an order for the account trades.
  const contract = await user.invoke('orders.contract_for', { accountId: 'paper-main', instrument: 'NQZ6.CME', root: 'MNQ' });
  assert.equal(contract.output.instrument.id, 'MNQZ6.CME', JSON.stringify(contract));
  assert.equal(contract.output.refused, null);

  // Reads against the paper broker.
  const positions = await user.invoke('portfolio.get_positions', {});
  assert.deepEqual(positions.output, { positions: [] });
  const fills = await user.invoke('portfolio.get_fills', { accountId: 'paper-main' });
  assert.deepEqual(fills.output, { fills: [] });
  const limits = await user.invoke('risk.get_limits', {});
  assert.equal(limits.ok, true, JSON.stringify(limits));
  assert.equal(limits.output.accounts.length, 1);
  assert.equal(limits.output.accounts[0].accountId, 'paper-main');
  assert.equal(limits.output.accounts[0].status, null);
  // The trader's limits reach the order service as soon as they are set.
  const set = await user.invoke('settings.set', { key: 'risk.limits', value: { every: { maxOrderQty: 1 } } });
  assert.equal(set.ok, true, JSON.stringify(set));
  const order2 = { accountId: 'paper-main', instrument: 'MNQZ6.CME', side: 'buy', qty: 2, orderType: 'limit', limitPrice: 19990 };
  const previewed = await user.invoke('orders.preview', order2);
  assert.deepEqual(previewed.output.checks.at(-1), {
    code: 'limit_order_qty', severity: 'block', message: '2 contracts: over your 1 contract an order.',
  });
  // As the armed trade panel sends it: refused before anything is sent.
  const refused = (await user.call('tools.invoke', { name: 'orders.submit', input: order2, surface: { armed: true } })).result;
  assert.equal(refused.ok, false, JSON.stringify(refused));
  assert.match(refused.error.message, /2 contracts: over your 1 contract an order\.$/);
  const held = await user.invoke('risk.get_limits', { accountId: 'paper-main' });
  assert.equal(held.output.accounts[0].status.maxOrderQty, 1, JSON.stringify(held));
  const accounts = await user.invoke('portfolio.get_accounts', {});
  assert.equal(accounts.output.accounts[0].account.id, 'paper-main', JSON.stringify(accounts));

  // The user watches the orders and approvals.
  assert.ok((await user.call('subscribe', { topic: 'orders', params: { accountId: 'paper-main' } })).result);

  // An MCP client's order: a draft that only the user can approve.
  const added = await user.invoke('mcp.add_client', { kind: 'other', name: 'broker-e2e' });
  assert.equal(added.ok, true, JSON.stringify(added));
  const url = new URL(`http://127.0.0.1:${ready.port}/mcp`);
  const client = new Client({ name: 'broker-e2e', version: '1.0.0' });
  await client.connect(
    new StreamableHTTPClientTransport(url, { requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } } }));
  try {
    const names = (await client.listTools()).tools.map((t) => t.name);
    assert.ok(names.includes('orders_submit') && names.includes('risk_get_limits'), names.join(' '));
    assert.ok(!names.includes('risk_unlock_account'), 'a user-only tool is never offered to an outside client');
    const answer = await client.callTool({
      name: 'orders_submit',
      arguments: { accountId: 'paper-main', instrument: 'MNQZ6.CME', side: 'buy', qty: 1, orderType: 'limit', limitPrice: 19990 },
    });
    assert.equal(answer.isError, false, JSON.stringify(answer));
    assert.match(answer.content[0].text, /The user approves or rejects it in Corvane \(approval [^)]+\)/);
    const none = await user.invoke('portfolio.get_orders', { accountId: 'paper-main' });
    assert.deepEqual(none.output.orders, [], 'nothing reached the paper broker before the approval');

    const approvals = await user.call('subscribe', { topic: 'approvals' });
    assert.ok(approvals.result, JSON.stringify(approvals));
    let pending = null;
    for (let i = 0; i < 50 && !pending; i++) {
      const snapshot = user.events.find((e) => e.subscriptionId === approvals.result.subscriptionId);
      if (snapshot) pending = snapshot.data.pending?.[0] ?? null;
      if (!pending) await user.call('tools.list', {});
    }
    assert.ok(pending, JSON.stringify(user.events));
    assert.equal(pending.tool, 'orders.submit');
    assert.deepEqual(pending.origin, { kind: 'external', clientId: 'other' });
    // The card shows the order service's preview of the order.
    assert.equal(pending.preview.restatement, 'BUY 1 MNQZ6 LMT 19990 DAY');
    const resolved = await user.call('approvals.resolve', { approvalId: pending.id, decision: 'approve', previewHash: pending.previewHash });
    assert.ok(resolved.result, JSON.stringify(resolved));

    let orders = [];
    for (let i = 0; i < 50 && orders.length === 0; i++) {
      orders = (await user.invoke('portfolio.get_orders', { accountId: 'paper-main' })).output.orders;
      if (orders.length === 0) await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(orders.length, 1, JSON.stringify(orders));
    assert.equal(orders[0].status, 'working');
    // The table and the topic are apart: the order can be read before its event arrives.
    // The session keeps a notification in `events` only as a call reads past it, so each
    // look makes a call: an event that came after the last answer is read then.
    await eventually(async () => {
      await user.call('tools.list', {});
      return user.events.some((e) => e.data?.order?.id === orders[0].id);
    }, 'the orders topic carried it');
    // The same approval a second time places nothing more.
    await user.call('approvals.resolve', { approvalId: pending.id, decision: 'approve', previewHash: pending.previewHash });
    assert.equal((await user.invoke('portfolio.get_orders', { accountId: 'paper-main' })).output.orders.length, 1);

    // A draft asks the user's approval even when the user makes it from the armed panel.
    const drafted = (await user.call('tools.invoke', {
      name: 'orders.create_draft',
      input: { accountId: 'paper-main', instrument: 'MNQZ6.CME', side: 'buy', qty: 1, orderType: 'limit', limitPrice: 19980 },
      surface: { armed: true },
    })).result;
    assert.equal(drafted.status, 'pending_approval', JSON.stringify(drafted));
    assert.ok(drafted.approval.draftId, JSON.stringify(drafted));
    assert.equal((await user.invoke('portfolio.get_orders', { accountId: 'paper-main' })).output.orders.length, 1);
    const approved = await user.call('approvals.resolve', {
      approvalId: drafted.approval.approvalId, decision: 'approve', previewHash: drafted.approval.previewHash,
    });
    assert.ok(approved.result, JSON.stringify(approved));
    const after = (await user.invoke('portfolio.get_orders', { accountId: 'paper-main' })).output.orders;
    assert.equal(after.length, 2, JSON.stringify(after));
    assert.equal(after[1].draftId, drafted.approval.draftId, JSON.stringify(after[1]));
  } finally {
    await client.close();
  }
  user.close();
} finally {
  if (serve.child.exitCode === null && serve.child.signalCode === null) {
    serve.child.kill('SIGTERM');
    await new Promise((r) => serve.child.once('exit', r));
  }
  rmSync(dataDir, { recursive: true, force: true });
}
