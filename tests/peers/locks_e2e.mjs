// Trading locks through a real `corvane-runtime serve`: the window locks the paper
// account over the WebSocket (working entries cancelled, the stop and target kept), a
// shorter lock changes nothing, entries are refused, the lock survives a SIGKILL and a
// restart, an outside MCP client is never offered the unlock, and the trader lifts an
// extended lock with one early unlock.
// Usage: node locks_e2e.mjs <corvane-runtime>
import { appendFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { openSession, startServe as startServeWith } from './serve.mjs';

const [runtimeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-locks-e2e-'));
const feed = join(dataDir, 'feed.jsonl');
writeFileSync(feed, '');

function startServe() {
  return startServeWith(runtimeBin, ['--data-dir', dataDir, '--no-rithmic'], { CORVANE_PAPER_FEED: feed });
}

async function connect(ready) {
  const session = await openSession(ready, 'locks-e2e');
  const invoke = async (name, input) => {
    const answer = await session.call('tools.invoke', { name, input, surface: { armed: true } });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  return { ...session, invoke };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function quote(bid, ask) {
  appendFileSync(feed, JSON.stringify({ type: 'quote', instrument: 'MNQZ6.CME', bid, ask, bidSize: 5, askSize: 5 }) + '\n');
  await sleep(300);
}
const order = (side, qty, orderType, extra = {}) => ({
  accountId: 'paper-main', instrument: 'MNQZ6.CME', side, qty, orderType, ...extra,
});
const minutes = (n) => ({ accountId: 'paper-main', span: { kind: 'minutes', minutes: n } });
const lockedWords = /Trading on this account is locked since \d\d:\d\d, until \d\d:\d\d: no new entries\./;

let serve = startServe();
try {
  let ready = await serve.ready;
  let user = await connect(ready);
  const allowed = await user.invoke('settings.set', { key: 'risk.limits', value: { allowEarlyUnlock: true } });
  assert.equal(allowed.ok, true, JSON.stringify(allowed));

  // A long 1 with its stop and target, and two entries working below the market.
  await quote(20000, 20000.25);
  const bought = await user.invoke('orders.submit', order('buy', 1, 'market', { bracket: { stopTicks: 40, targetTicks: 40 } }));
  assert.equal(bought.output.order.status, 'filled', JSON.stringify(bought));
  for (const limitPrice of [19990, 19980]) {
    const placed = await user.invoke('orders.submit', order('buy', 1, 'limit', { limitPrice }));
    assert.equal(placed.output.order.status, 'working', JSON.stringify(placed));
  }

  const locked = await user.invoke('risk.lock_account', minutes(60));
  assert.equal(locked.ok, true, JSON.stringify(locked));
  assert.match(locked.output.summary, /^Locked new entries until \d\d:\d\d; cancelled 2 working entries$/);
  assert.equal(locked.output.extended, true);
  assert.equal(locked.output.lock.by, 'user');
  const working = (await user.invoke('portfolio.get_orders', { accountId: 'paper-main' })).output.orders.filter(
    (o) => o.status === 'working');
  assert.deepEqual(working.map((o) => o.role).sort(), ['stop_loss', 'take_profit'], JSON.stringify(working));

  const shorter = await user.invoke('risk.lock_account', minutes(30));
  assert.equal(shorter.ok, true, JSON.stringify(shorter));
  assert.equal(shorter.output.extended, false);
  assert.match(shorter.output.summary, /^Already locked until \d\d:\d\d: a lock is never shortened$/);
  assert.equal(shorter.output.lock.until, locked.output.lock.until);

  const refused = await user.invoke('orders.submit', order('buy', 1, 'market'));
  assert.equal(refused.ok, false, JSON.stringify(refused));
  assert.match(refused.error.message, lockedWords);

  // The lock outlives the process.
  serve.child.kill('SIGKILL');
  await new Promise((r) => serve.child.once('exit', r));
  serve = startServe();
  ready = await serve.ready;
  user = await connect(ready);
  await quote(20000, 20000.25);
  const still = await user.invoke('orders.submit', order('buy', 1, 'market'));
  assert.equal(still.ok, false, JSON.stringify(still));
  assert.match(still.error.message, lockedWords);
  // An exit still works.
  const exit = await user.invoke('orders.submit', order('sell', 1, 'market', { reduceOnly: true }));
  assert.equal(exit.output.order.status, 'filled', JSON.stringify(exit));

  // An outside client never lifts a lock: the tool is not offered to it, and a call of it
  // is refused as a tool it does not have.
  const added = await user.invoke('mcp.add_client', { kind: 'other', name: 'locks e2e' });
  assert.equal(added.ok, true, JSON.stringify(added));
  const client = new Client({ name: 'locks-e2e', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } },
  }));
  try {
    const names = (await client.listTools()).tools.map((t) => t.name);
    assert.ok(names.includes('risk_lock_account') && !names.includes('risk_unlock_account'), names.join(' '));
    let refusal;
    try {
      refusal = await client.callTool({ name: 'risk_unlock_account', arguments: { accountId: 'paper-main', confirm: 'RELENT' } });
    } catch (e) {
      refusal = { isError: true, content: [{ text: String(e.message) }] };
    }
    assert.equal(refusal.isError, true, JSON.stringify(refusal));
    assert.match(JSON.stringify(refusal), /no tool risk_unlock_account/);
    const held = await user.invoke('orders.submit', order('buy', 1, 'market'));
    assert.match(held.error.message, lockedWords);
  } finally {
    await client.close();
  }

  // The trader: a wrong word keeps it; an extended lock goes whole with one unlock.
  const wrong = await user.invoke('risk.unlock_account', { accountId: 'paper-main', confirm: 'relent' });
  assert.equal(wrong.ok, false);
  assert.equal(wrong.error.message, 'Type RELENT to lift the lock. It still holds.');
  const longer = await user.invoke('risk.lock_account', minutes(120));
  assert.equal(longer.output.extended, true, JSON.stringify(longer));
  const lifted = await user.invoke('risk.unlock_account', { accountId: 'paper-main', confirm: ' RELENT ' });
  assert.equal(lifted.ok, true, JSON.stringify(lifted));
  assert.equal(lifted.output.lifted.kind, 'manual');
  const again = await user.invoke('orders.submit', order('buy', 1, 'market'));
  assert.equal(again.output.order.status, 'filled', JSON.stringify(again));
  user.close();
  console.log('locks e2e: ok');
} finally {
  if (serve.child.exitCode === null && serve.child.signalCode === null) {
    serve.child.kill('SIGTERM');
    await new Promise((r) => serve.child.once('exit', r));
  }
  rmSync(dataDir, { recursive: true, force: true });
}
