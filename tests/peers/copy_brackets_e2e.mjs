// A leader's bracket on follower copies, and a leader order drafted over MCP, on a real
// `corvane-runtime serve` with two more paper accounts and the fake R|Protocol server
// (`--accounts 2`, market data every 50 ms, order entry on for ACC-1).
//   brackets: a leader limit entry with a stop and a target, copied to paper-2 (filled by
//     the market) and ACC-1 (filled by the fake's `fill`, one tick from the leader's
//     fill): each follower's stop and target sit at the leader's distances from its own
//     fill, the protection history says the move, and `copy.notes` carries the fill note.
//   mcp: `orders_submit` on the leader is pending with "and 2 accounts by copy" and
//     `copies` in its preview; paper-2 paused before the approval leaves one copy; an
//     approval with another quantity copies to none; `orders.preview` shows no copies.
// Usage: node copy_brackets_e2e.mjs <corvane-runtime> <fake-rithmic> brackets|mcp
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { addRithmicLogin, eventually, fakeControl, sqlite, startFakeRithmic, stopChildren, frontMonth } from './serve.mjs';
import { copyPeer } from './copy_peer.mjs';

const [runtimeBin, fakeBin, part] = process.argv.slice(2);
const { dataDir, configHome, children, serveWith, session } = copyPeer({ runtimeBin, name: 'copy-brackets-e2e' });
let NQ; // NQ's front month, as the runtime names it once the login is up
const TICK = 0.25;
const num = (v) => Number(v);
const price = (n) => n.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const onTick = (n) => Math.round(n / TICK) * TICK;

try {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const ready = await serveWith().ready;
  const { s, invoke } = await session(ready, 'copy-brackets-e2e');
  const events = async (topic) => {
    await s.call('tools.list', {});
    return s.events.filter((e) => e.topic === topic).map((e) => e.data);
  };
  const { connectionId } = await addRithmicLogin(invoke, {
    system: 'Rithmic 01', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  });
  NQ = await frontMonth(s.call, 'NQ');
  const acc1 = await eventually(async () => {
    const listed = (await invoke('portfolio.get_accounts', {})).output.accounts.map((a) => a.account);
    return listed.find((a) => a.id.startsWith(connectionId) && a.displayName === 'ACC-1') ?? null;
  }, 'the fake account ACC-1');
  const ordersOf = async (accountId) => (await invoke('portfolio.get_orders', { accountId })).output.orders;
  const quote = await eventually(async () => {
    const q = await invoke('market.get_quote', { instrument: NQ });
    return q.ok && q.output.ask ? q.output : null;
  }, 'a quote from the fake');
  assert.ok((await s.call('subscribe', { topic: 'copy.notes' })).result);

  if (part === 'brackets') {
    assert.equal((await invoke('connections.set_order_entry', { connectionId, accountId: acc1.id, enabled: true })).ok, true);
    const created = await invoke('copy.create', {
      leaderId: 'paper-main', enabled: true,
      followers: [{ accountId: 'paper-2', multiplier: 1 }, { accountId: acc1.id, multiplier: 1 }],
    });
    assert.equal(created.ok, true, JSON.stringify(created));

    // A buy limit four ticks above the ask: the paper accounts fill at the market at once, the
    // fake's ACC-1 order rests until it is told to fill.
    const limit = onTick(num(quote.ask) + 1);
    const bracket = { stopLoss: limit - 10, takeProfit: limit + 20 };
    const bought = await invoke('orders.submit', {
      accountId: 'paper-main', instrument: NQ, side: 'buy', qty: 1, orderType: 'limit', limitPrice: limit, bracket,
    });
    assert.equal(bought.ok, true, JSON.stringify(bought));
    assert.equal(bought.output.order.status, 'filled', JSON.stringify(bought.output.order));
    const leaderFill = num(bought.output.order.avgFillPrice);
    const [p2, acc] = bought.output.copies.results;
    assert.equal(p2.outcome, 'copied', JSON.stringify(p2));
    assert.equal(acc.outcome, 'copied', JSON.stringify(acc));

    // The legs at the leader's distances from a fill.
    const legsAt = async (accountId, fill) => {
      const orders = await ordersOf(accountId);
      const stop = orders.find((o) => o.role === 'stop_loss');
      const target = orders.find((o) => o.role === 'take_profit');
      if (!stop || !target) return null;
      const want = [fill + bracket.stopLoss - leaderFill, fill + bracket.takeProfit - leaderFill];
      const got = [num(stop.request.stopPrice), num(target.request.limitPrice)];
      return got[0] === want[0] && got[1] === want[1] ? got : null;
    };
    const p2Entry = (await ordersOf('paper-2')).find((o) => o.role === 'entry' && o.status === 'filled')
      ?? await eventually(async () => (await ordersOf('paper-2')).find((o) => o.role === 'entry' && o.status === 'filled'),
                          'the paper-2 copy filled');
    const p2Fill = num(p2Entry.avgFillPrice);
    const [p2Stop] = await eventually(() => legsAt('paper-2', p2Fill), "paper-2's legs at the leader's distances");
    // Placed around its limit, moved to its fill: the protection history says so.
    const history = await eventually(() => {
      const rows = sqlite(join(dataDir, 'corvane.db'),
                          "SELECT summary FROM tool_calls WHERE tool = 'orders.protect' AND summary LIKE '%Copy: moved%'");
      return rows ? rows.split('\n') : null;
    }, 'the protection history of the move');
    assert.ok(history.includes(`${NQ.split('.')[0]}: Copy: moved the stop to ${p2Stop}, the leader's distance from this fill`),
              history.join('\n'));

    // ACC-1 fills one tick above the leader.
    const basket = await eventually(async () => {
      const listed = (await fakeControl(port, { cmd: 'orders' })).orders;
      return listed.find((o) => o.account === 'ACC-1' && o.status === 'open')?.basket ?? null;
    }, "ACC-1's copy at the fake");
    const accFill = leaderFill + TICK;
    await fakeControl(port, { cmd: 'fill', basket, price: accFill });
    await eventually(() => legsAt(acc1.id, accFill), "ACC-1's legs at the leader's distances");

    const note = await eventually(async () => (await events('copy.notes')).find((n) => n.tone === 'info'), 'the fill note');
    assert.match(note.title, new RegExp(`^Buy 1 ${NQ.split('.')[0]} limit ${price(limit).replace('.', '\\.')}: .+ filled at ${price(leaderFill).replace('.', '\\.')}$`));
    assert.ok(note.detail.includes(`ACC-1 filled at ${price(accFill)}, 1 tick above`), note.detail);
    assert.ok(note.detail.endsWith('.'), note.detail);
    if (p2Fill !== leaderFill) assert.ok(note.detail.startsWith(`Paper 2 filled at ${price(p2Fill)}, `), note.detail);
    // Written once.
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal((await events('copy.notes')).filter((n) => n.tone === 'info').length, 1);
    console.log('copy brackets e2e: ok');
  } else if (part === 'mcp') {
    const created = await invoke('copy.create', {
      leaderId: 'paper-main', enabled: true,
      followers: [{ accountId: 'paper-2', multiplier: 1 }, { accountId: 'paper-3', multiplier: 1 }],
    });
    assert.equal(created.ok, true, JSON.stringify(created));
    const groupId = created.output.group.id;
    const approvals = await s.call('subscribe', { topic: 'approvals' });
    assert.ok(approvals.result, JSON.stringify(approvals));
    const pendingOf = async (pred) => eventually(async () => {
      await s.call('tools.list', {});
      const seen = s.events.filter((e) => e.subscriptionId === approvals.result.subscriptionId);
      const last = seen[seen.length - 1];
      return (last?.data.pending ?? (last?.data.approval ? [last.data.approval] : [])).find(pred);
    }, 'the pending orders.submit');
    const added = await invoke('mcp.add_client', { kind: 'other', name: 'copy-brackets-e2e' });
    assert.equal(added.ok, true, JSON.stringify(added));
    const client = new Client({ name: 'copy-brackets-e2e', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
      requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } },
    }));
    const copiesOf = async (accountId) => (await ordersOf(accountId)).length;
    try {
      const order = { accountId: 'paper-main', instrument: NQ, side: 'buy', qty: 1, orderType: 'market' };
      // Previewed with both followers; paper-2 paused before the approval: one copy.
      const asked = await client.callTool({ name: 'orders_submit', arguments: { ...order, clientOrderId: 'mcp-1' } });
      assert.ok(!asked.isError, JSON.stringify(asked));
      const first = await pendingOf((a) => a.tool === 'orders.submit' && a.input.clientOrderId === 'mcp-1');
      assert.match(first.preview.restatement, / and 2 accounts by copy$/);
      assert.deepEqual(first.preview.copies, {
        groupId, groupName: first.preview.copies.groupName, accounts: ['Paper 2', 'Paper 3'], words: 'and 2 accounts by copy',
      });
      const paused = await invoke('copy.update', {
        groupId, followers: [{ accountId: 'paper-2', multiplier: 1, paused: true }, { accountId: 'paper-3', multiplier: 1 }],
      });
      assert.equal(paused.ok, true, JSON.stringify(paused));
      const approved = await s.call('approvals.resolve', { approvalId: first.id, decision: 'approve', previewHash: first.previewHash });
      assert.ok(approved.result, JSON.stringify(approved));
      await eventually(async () => (await copiesOf('paper-3')) === 1, 'the approved order copied to paper-3');
      assert.equal(await copiesOf('paper-2'), 0);

      // Resumed, then approved with another quantity: not what was previewed, no copies.
      const resumed = await invoke('copy.update', {
        groupId, followers: [{ accountId: 'paper-2', multiplier: 1 }, { accountId: 'paper-3', multiplier: 1 }],
      });
      assert.equal(resumed.ok, true, JSON.stringify(resumed));
      // A sell of 1 previewed, a sell of 2 approved (the leader goes from long 1 to short 1).
      const sell = { ...order, side: 'sell', clientOrderId: 'mcp-2' };
      const again = await client.callTool({ name: 'orders_submit', arguments: sell });
      assert.ok(!again.isError, JSON.stringify(again));
      const second = await pendingOf((a) => a.tool === 'orders.submit' && a.input.clientOrderId === 'mcp-2');
      const changed = await s.call('approvals.resolve', {
        approvalId: second.id, decision: 'approve', previewHash: second.previewHash, input: { ...sell, qty: 2 },
      });
      assert.ok(changed.result, JSON.stringify(changed));
      await eventually(async () => (await ordersOf('paper-main'))
        .filter((o) => o.request.clientOrderId === 'mcp-2' && num(o.request.qty) === 2).length === 1,
                       'the changed order on the leader');
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(await copiesOf('paper-2'), 0);
      assert.equal(await copiesOf('paper-3'), 1);

      // The plain preview tool: no copies.
      const preview = await client.callTool({ name: 'orders_preview', arguments: order });
      assert.ok(!preview.isError, JSON.stringify(preview));
      assert.equal(preview.structuredContent.copies, undefined, JSON.stringify(preview.structuredContent));
      assert.doesNotMatch(preview.structuredContent.restatement, /by copy/);
    } finally {
      await client.close();
    }
    console.log('copy mcp e2e: ok');
  } else {
    throw new Error(`unknown part ${part}`);
  }
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
