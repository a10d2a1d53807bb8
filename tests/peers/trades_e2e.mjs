// Time and sales through a running serve on the fake R|Protocol server: market.get_trades
// plain, aggregated and filtered, over the WebSocket and (an agent's limit) over MCP.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, startFakeRithmic, startServeOnFake, stopChildren, frontMonth } from './serve.mjs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-trades-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-trades-e2e-config-'));
const children = [];
let NQ; // NQ's front month, as the runtime names it once it is up
const sum = (rows) => rows.reduce((s, r) => s + r[2], 0);

try {
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const fakeReady = await fake.ready;
  const serve = startServeOnFake(runtimeBin, fakeReady.port, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const { call, close } = await openSession(ready, 'trades-e2e');
  NQ = await frontMonth(call, 'NQ');
  const invoke = async (name, input) => {
    const answer = await call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  await eventually(async () => (await invoke('market.get_quote', { instrument: NQ })).ok, 'a quote from the fake');

  // Only the instrument: at most 500 prints, oldest first, five columns.
  const plain = await eventually(async () => {
    const r = await invoke('market.get_trades', { instrument: NQ });
    assert.equal(r.ok, true, JSON.stringify(r).slice(0, 500));
    return r.output.trades.length >= 20 ? r.output : null;
  }, 'prints on the tape');
  assert.ok(plain.trades.length <= 500);
  assert.deepEqual(plain.columns, ['t', 'price', 'size', 'side', 'order']);
  assert.equal(plain.aggregated, false);
  assert.deepEqual(plain.prints, []);
  assert.deepEqual(plain.last, []);
  assert.equal(plain.threshold, null);
  assert.equal(plain.provider, 'rithmic-test');
  assert.equal(plain.priceDecimals, 2);
  for (let i = 1; i < plain.trades.length; i++) assert.ok(plain.trades[i][0] >= plain.trades[i - 1][0], 'oldest first');
  for (const row of plain.trades) {
    assert.ok(row.length === 4 || row.length === 5, JSON.stringify(row));
    assert.ok([1, -1, 0].includes(row[3]), JSON.stringify(row));
  }

  // Aggregated without from (the backward read): six columns, prints and last per row.
  const joined = await invoke('market.get_trades', { instrument: NQ, aggregate: true });
  assert.equal(joined.ok, true, JSON.stringify(joined).slice(0, 500));
  assert.deepEqual(joined.output.columns, ['t', 'price', 'size', 'side', 'order', 'prints']);
  assert.equal(joined.output.aggregated, true);
  assert.ok(joined.output.trades.length > 0 && joined.output.trades.length <= 500);
  assert.equal(joined.output.prints.length, joined.output.trades.length);
  assert.equal(joined.output.last.length, joined.output.trades.length);
  for (const n of joined.output.prints) assert.ok(n >= 1);

  // Over one finished span, the joined rows' sizes sum to the plain rows' sizes. The span
  // ends 3 s ago; the twenty prints waited for above may all be younger than that, so
  // the span is taken once the tape reaches back into it.
  const { plainSpan, span } = await eventually(async () => {
    const toMs = Date.now() - 3000;
    const span = { from: new Date(toMs - 30_000).toISOString(), to: new Date(toMs).toISOString() };
    const r = await invoke('market.get_trades', { instrument: NQ, ...span, limit: 10000 });
    assert.equal(r.ok, true, JSON.stringify(r).slice(0, 500));
    return r.output.trades.length > 0 ? { plainSpan: r, span } : null;
  }, 'prints in a finished span');
  assert.equal(plainSpan.output.truncated, false);
  const joinedSpan = await invoke('market.get_trades', { instrument: NQ, ...span, limit: 10000, aggregate: true });
  assert.equal(joinedSpan.ok, true, JSON.stringify(joinedSpan).slice(0, 500));
  assert.ok(plainSpan.output.trades.length > 0, 'prints in the span');
  assert.ok(joinedSpan.output.trades.length <= plainSpan.output.trades.length);
  assert.ok(Math.abs(sum(joinedSpan.output.trades) - sum(plainSpan.output.trades)) < 1e-6,
    `${sum(joinedSpan.output.trades)} joined beside ${sum(plainSpan.output.trades)} plain`);
  const printsJoined = joinedSpan.output.prints.reduce((s, n) => s + n, 0);
  assert.equal(printsJoined, plainSpan.output.trades.length);

  // A numeric minSize keeps rows of at least that size and reports no threshold.
  for (const extra of [{}, span]) {
    const big = await invoke('market.get_trades', { instrument: NQ, minSize: 2, ...extra });
    assert.equal(big.ok, true, JSON.stringify(big).slice(0, 500));
    assert.equal(big.output.threshold, null);
    for (const row of big.output.trades) assert.ok(row[2] >= 2, JSON.stringify(row));
  }

  // minSize "auto": the big-trade size now. On the fake's thin tape the model is still
  // sizing, so the size is NQ's floor of 8 or the notional minimum, whichever is larger.
  const auto = await invoke('market.get_trades', { instrument: NQ, minSize: 'auto' });
  assert.equal(auto.ok, true, JSON.stringify(auto).slice(0, 500));
  const threshold = auto.output.threshold;
  assert.ok(threshold, JSON.stringify(auto.output).slice(0, 500));
  assert.equal(Number(threshold.floor), 8);
  assert.ok(Number(threshold.size) >= 8, JSON.stringify(threshold));
  assert.ok(Number.isInteger(threshold.orders) && Number.isInteger(threshold.sessions), JSON.stringify(threshold));
  for (const row of auto.output.trades) assert.ok(row[2] >= Number(threshold.size), JSON.stringify(row));

  // Refusals.
  for (const [extra, message] of [
    [{ limit: 10001 }, 'limit must be 1..=10000'],
    [{ limit: 0 }, 'limit must be 1..=10000'],
    [{ from: span.from, to: span.from }, 'from must be before to'],
  ]) {
    const r = await invoke('market.get_trades', { instrument: NQ, ...extra });
    assert.equal(r.ok, false, JSON.stringify(r).slice(0, 300));
    assert.equal(r.error.code, 'invalid_input', JSON.stringify(r.error));
    assert.equal(r.error.message, message);
  }
  const user = await invoke('market.get_trades', { instrument: NQ, limit: 1001 });
  assert.equal(user.ok, true, JSON.stringify(user).slice(0, 300));

  // An agent reads at most 1000 prints a call.
  const added = await invoke('mcp.add_client', { kind: 'other', name: 'trades agent' });
  assert.equal(added.ok, true, JSON.stringify(added));
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } },
  });
  const agent = new Client({ name: 'trades-e2e', version: '1.0.0' });
  await agent.connect(transport);
  const agentRead = await agent.callTool({ name: 'market_get_trades', arguments: { instrument: NQ, limit: 1001 } });
  assert.equal(agentRead.isError, true, JSON.stringify(agentRead).slice(0, 500));
  assert.ok(
    JSON.stringify(agentRead.content).includes(
      'agents read at most 1000 prints a call; market.get_big_trades, market.get_footprint and market.get_volume_profile summarise more'),
    JSON.stringify(agentRead.content));
  await agent.close();

  close();
  console.log(`trades e2e: ok (${plainSpan.output.trades.length} prints joined into ${joinedSpan.output.trades.length} rows)`);
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
