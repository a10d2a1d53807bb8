// The broker's use of the market side on a serve with the fake R|Protocol server as its
// Rithmic login: a root typed for orders.contract_for is the front month the login
// names, as the paper account trades it; and an outside client's order that waits as a
// draft on a trading instrument goes stale by its live prints (approvals.staleAfterTicks
// at 20, the age limit far away), after which approving it places nothing.
// Usage: node broker_market_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, startFakeRithmic, startServeOnFake, frontMonth, contractMonth } from './serve.mjs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-broker-market-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-broker-market-e2e-config-'));
const children = [];
let NQ; // NQ's front month, as the runtime names it once it is up


try {
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const { port } = await fake.ready;
  const serve = startServeOnFake(runtimeBin, port, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'broker-market-e2e');
  NQ = await frontMonth(user.call, 'NQ');
  const invoke = async (name, input) => (await user.call('tools.invoke', { name, input })).result;

  // The login is up once a quote answers.
  await eventually(async () => (await invoke('market.get_quote', { instrument: NQ })).ok, 'a quote from the fake');
  // A root: its front month as the login names it, as the paper account's own contract.
  const front = await invoke('orders.contract_for', { accountId: 'paper-main', instrument: 'NQ', root: 'MNQ' });
  assert.equal(front.ok, true, JSON.stringify(front));
  assert.equal(front.output.instrument?.id, `M${NQ}`, JSON.stringify(front.output));
  assert.equal(front.output.refused, null);
  assert.deepEqual(front.output.wanted, { exchange: 'CME', root: 'MNQ', expiry: contractMonth(NQ) });

  for (const [key, value] of [['approvals.staleAfterTicks', 20], ['approvals.staleAfterSeconds', 600]]) {
    const set = await invoke('settings.set', { key, value });
    assert.equal(set.ok, true, JSON.stringify(set));
  }
  const approvals = await user.call('subscribe', { topic: 'approvals' });
  assert.ok(approvals.result, JSON.stringify(approvals));

  const added = await invoke('mcp.add_client', { kind: 'other', name: 'broker-market-e2e' });
  assert.equal(added.ok, true, JSON.stringify(added));
  const client = new Client({ name: 'broker-market-e2e', version: '1.0.0' });
  await client.connect(
    new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
      requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } },
    }),
  );
  try {
    const started = Date.now();
    const answer = await client.callTool({
      name: 'orders_submit',
      arguments: { accountId: 'paper-main', instrument: NQ, side: 'buy', qty: 1, orderType: 'limit', limitPrice: 1000 },
    });
    assert.equal(answer.isError, false, JSON.stringify(answer));
    const id = /\(approval ([^)]+)\)/.exec(answer.content[0].text)?.[1];
    assert.ok(id, answer.content[0].text);

    // Stale by ticks, long before its 600 seconds.
    const stale = await eventually(async () => {
      await user.call('tools.list', {});
      return user.events.find((e) => e.data?.type === 'stale' && e.data.approval?.id === id);
    }, 'the approval going stale');
    assert.ok(stale.data.approval.ticksSeen >= 20, JSON.stringify(stale.data.approval));
    assert.ok(Date.now() - started < 60_000);

    const late = await user.call('approvals.resolve', {
      approvalId: id,
      decision: 'approve',
      previewHash: stale.data.approval.previewHash,
    });
    assert.ok(late.error, JSON.stringify(late));
    const orders = await invoke('portfolio.get_orders', { accountId: 'paper-main' });
    assert.deepEqual(orders.output.orders, [], 'a stale draft places nothing');
  } finally {
    await client.close();
  }
  user.close();
} finally {
  for (const child of children.reverse()) {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
    }
  }
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
