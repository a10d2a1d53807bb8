// Drives the market tools and topics of a real `corvane-runtime serve` over the window's
// WebSocket, with the fake R|Protocol server as the Rithmic login of the development
// credentials file. Usage: node market_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite, startFakeRithmic, startServeOnFake, subscribeMarket, frontMonth } from './serve.mjs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-market-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-market-e2e-config-'));
const children = [];
let NQ; // NQ's front month, as the runtime names it once it is up

function startFake() {
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  return fake.ready;
}

// The call's one line, as the audit writer stores it.
async function summaryOf(callId) {
  const read = () => sqlite(join(dataDir, 'corvane.db'), `SELECT summary FROM tool_calls WHERE call_id = '${callId}'`);
  return eventually(async () => read() || null, `the summary of ${callId}`);
}


try {
  const fake = await startFake();
  const serve = startServeOnFake(runtimeBin, fake.port, { dataDir, configHome });
  children.push(serve.child);
  const { call, events, close } = await openSession(await serve.ready, 'market-e2e');
  NQ = await frontMonth(call, 'NQ');
  const invoke = async (name, input) => {
    const answer = await call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };

  // The market tools are listed with their record schemas.
  const listed = await call('tools.list', {});
  const tools = listed.result.filter((t) => t.name.startsWith('market.')).map((t) => t.name);
  for (const name of ['market.get_quote', 'market.get_contract_spec', 'market.get_sessions', 'market.get_depth',
    'market.get_depth_history', 'market.search_instruments'])
    assert.ok(tools.includes(name), `${name} is listed: ${tools}`);
  const quoteTool = listed.result.find((t) => t.name === 'market.get_quote');
  assert.equal(quoteTool.inputSchema.title, 'GetQuoteInput');
  assert.equal(quoteTool.inputSchema.additionalProperties, false);

  // The quote arrives once the login has come up.
  const quote = await eventually(async () => {
    const r = await invoke('market.get_quote', { instrument: NQ });
    return r.ok ? r : null;
  }, 'a quote from the fake');
  assert.equal(quote.output.instrument, NQ);
  assert.equal(quote.output.source.provider, 'rithmic-test');
  assert.match(await summaryOf(quote.callId), /^bid .+ · ask .+ · last .+$/);

  // A window that says hello now is told what the market-data connection offers.
  const second = await openSession(await serve.ready, 'market-e2e-2');
  const offered = second.hello.capabilities.market.find((m) => m.providerId === 'rithmic-test');
  assert.ok(offered, JSON.stringify(second.hello.capabilities));
  assert.equal(offered.capabilities.footprint, true);
  second.close();

  const spec = await invoke('market.get_contract_spec', [NQ]);
  assert.equal(spec.ok, true, JSON.stringify(spec));
  assert.equal(spec.output.spec.tickSize, 0.25);
  // The fake's NQ moves 20 USD a point: a tick of 0.25 is worth 5 USD.
  assert.equal(await summaryOf(spec.callId), `${NQ.split('.')[0]} · tick 0.25 = 5.00 USD`);

  const search = await invoke('market.search_instruments', { query: 'NQ' });
  assert.equal(search.ok, true, JSON.stringify(search));
  assert.ok(search.output.results.some((i) => i.symbol.startsWith('NQ')), JSON.stringify(search.output));
  const many = await invoke('market.search_instruments', { query: '', limit: 1000 });
  assert.equal(many.ok, true, JSON.stringify(many));
  assert.ok(many.output.results.length <= 100);
  assert.match(await summaryOf(many.callId), /^\d+ instruments$/);

  // A typed root resolves to its front month.
  const front = await invoke('market.get_quote', { instrument: 'NQ' });
  assert.equal(front.ok, true, JSON.stringify(front));
  assert.match(front.output.instrument, /^NQ[FGHJKMNQUVXZ]\d\.CME-RITHMIC$/);

  // Candles: 500 of them by default; the window's limit goes past an agent's 5000.
  const candles = await invoke('market.get_candles', { instrument: 'NQ', tf: '5m' });
  assert.equal(candles.ok, true, JSON.stringify(candles).slice(0, 500));
  assert.equal(candles.output.bars.length, 500);
  assert.equal(await summaryOf(candles.callId), `500 bars · ${candles.output.instrument} 5m`);
  // The window is not held to an agent's 5000: 6000 minutes come back (one fewer when a
  // minute turns over while the read runs). Kept under the rows a pull may take during US
  // cash hours, so the run does not depend on the time of day.
  const manyBars = { instrument: NQ, tf: '1m', limit: 6000 };
  const longRead = await invoke('market.get_candles', manyBars);
  assert.equal(longRead.ok, true, JSON.stringify(longRead).slice(0, 500));
  assert.ok(longRead.output.bars.length >= 5999 && longRead.output.bars.length <= 6000,
            `${longRead.output.bars.length} bars`);

  const unknown = await invoke('market.get_quote', { instrument: 'XYZZ9.CME-RITHMIC' });
  assert.equal(unknown.ok, false);
  assert.equal(unknown.error.code, 'not_found');
  assert.match(unknown.error.message, /^unknown instrument .*; try market\.search_instruments$/);

  const sessions = await invoke('market.get_sessions', { instrument: NQ });
  assert.equal(sessions.ok, true, JSON.stringify(sessions));
  assert.ok(sessions.output.sessions.length >= 2, JSON.stringify(sessions.output.sessions));
  const span = await invoke('market.get_sessions', { instrument: NQ, from: '2026-01-01', to: '2027-01-03' });
  assert.equal(span.error.message, 'ask for at most 366 days of sessions at a time');
  const reversed = await invoke('market.get_sessions', { instrument: NQ, from: '2026-03-02', to: '2026-03-01' });
  assert.equal(reversed.error.message, 'to is before from');

  const depth = await invoke('market.get_depth', { instrument: NQ, levels: 5 });
  assert.equal(depth.ok, true, JSON.stringify(depth));
  assert.ok(depth.output.bids.length <= 5 && depth.output.asks.length <= 5);
  assert.equal(depth.output.provider, 'rithmic-test');
  assert.match(await summaryOf(depth.callId), /^bid .+ · ask .+$/);

  const badTop = await invoke('market.get_depth_history', { instrument: NQ, top: 51 });
  assert.equal(badTop.error.message, 'top must be 1..=50');
  // The order book read above started the recording of the book.
  const history = await eventually(async () => {
    const r = await invoke('market.get_depth_history', { instrument: NQ, top: 5 });
    assert.equal(r.ok, true, JSON.stringify(r));
    return r.output.recordedFrom !== null ? r : null;
  }, 'a recorded book');
  assert.equal(history.output.provider, 'rithmic-test');
  assert.ok(history.output.bids.length <= 5 && history.output.asks.length <= 5);
  assert.match(await summaryOf(history.callId), new RegExp(`^\\d+ bids, \\d+ asks · ${NQ.replaceAll('.', '\\.')}$`));

  const badInput = await invoke('market.get_quote', 'NQ');
  assert.equal(badInput.error.code, 'invalid_input');
  assert.match(badInput.error.message, /^invalid input: /);

  // Topics: refusals, then live streams of quotes, trades, depth and bars.
  for (const topic of ['market.quotes', 'market.trades']) {
    const empty = await call('subscribe', { topic, params: { instruments: [] } });
    assert.equal(empty.error.code, -32602, `${topic}: ${JSON.stringify(empty)}`);
    assert.equal(empty.error.message, 'instruments must not be empty');
  }
  // A market.history subscription keeps the instrument's minute history filling in the
  // background; its progress goes out on market.history, whose first event names the
  // newest kept stretch.
  const historySub = await call('subscribe', { topic: 'market.history', params: { instrument: NQ, tf: '1m' } });
  assert.ok(historySub.result, JSON.stringify(historySub));
  const progress = () =>
    events.filter((e) => e.subscriptionId === historySub.result.subscriptionId && e.data?.instrument === NQ);
  const started = await eventually(async () => {
    await call('tools.list', {});
    return progress()[0];
  }, 'the first event on market.history');
  assert.equal(started.data.filling, true, JSON.stringify(started.data));
  await subscribeMarket(call, NQ);
  // Rithmic gives live 1m bars: a 90m bar builds from them.
  const bars = await call('subscribe', { topic: 'market.bars', params: { instrument: NQ, tf: '1m' } });
  assert.ok(bars.result, JSON.stringify(bars));
  const longBars = await call('subscribe', { topic: 'market.bars', params: { instrument: NQ, tf: '90m' } });
  assert.ok(longBars.result, JSON.stringify(longBars));
  // A level count of 0 subscribes one level a side.
  const oneLevel = await call('subscribe', { topic: 'market.depth', params: { instrument: NQ, levels: 0 } });
  assert.ok(oneLevel.result, JSON.stringify(oneLevel));
  const seen = (topic) => events.some((e) => e.topic === topic);
  await eventually(async () => {
    await call('tools.list', {});
    return seen('market.quotes') && seen('market.trades') && seen('market.depth') && seen('market.bars');
  }, 'quotes, trades, depth and bars events');
  const topOfBook = await eventually(async () => {
    await call('tools.list', {});
    return events.find((e) => e.subscriptionId === oneLevel.result.subscriptionId && e.data?.bids?.length);
  }, 'a one-level book');
  assert.equal(topOfBook.data.levels, 1, JSON.stringify(topOfBook.data));
  assert.ok(topOfBook.data.bids.length <= 1 && topOfBook.data.asks.length <= 1, JSON.stringify(topOfBook.data));

  // Footprints: a row beyond 100000 ticks is refused; a 1m footprint of 4-tick rows streams.
  const tooTall = await call('subscribe', {
    topic: 'market.footprint',
    params: { instrument: NQ, tf: '1m', rowTicks: 100001 },
  });
  assert.equal(tooTall.error?.code, -32602, JSON.stringify(tooTall));
  assert.equal(tooTall.error.message, 'rowTicks must be 1..=100000');
  const footprint = await call('subscribe', { topic: 'market.footprint', params: { instrument: NQ, tf: '1m', rowTicks: 4 } });
  assert.ok(footprint.result, JSON.stringify(footprint));
  const footprintEvent = await eventually(async () => {
    await call('tools.list', {});
    return events.find((e) => e.topic === 'market.footprint');
  }, 'footprint events');
  assert.equal(footprintEvent.data.instrument, NQ);
  assert.equal(footprintEvent.data.bar.row, 1);  // 4 ticks of 0.25
  // Events are written in their own key order, and their rows carry whole prices and
  // sizes as integers (3, not 3.0).
  for (const topic of ['market.trades', 'market.bars', 'market.depth', 'market.footprint']) {
    const written = events.filter((e) => e.topic === topic).map((e) => e.rawData);
    assert.ok(written.length > 0, topic);
    for (const text of written) {
      assert.ok(text.startsWith('{"instrument":'), `${topic}: ${text}`);
      assert.doesNotMatch(text, /\d\.0[,\]]/, `${topic}: ${text}`);
    }
  }
  const tradeRows = events.filter((e) => e.topic === 'market.trades').map((e) => e.rawData);
  assert.ok(
    tradeRows.some((text) => /"trades":\[\[\d+,[0-9.]+,\d+,(-1|0|1)[,\]]/.test(text)),
    `a print row with a whole size: ${tradeRows[0]}`,
  );
  // The fake drops the market-data plant: once the connection has logged in again,
  // every stream delivers again without anything asked of it.
  const control = async (cmd) => {
    const answer = await fetch(`http://127.0.0.1:${fake.port}/control`, { method: 'POST', body: JSON.stringify(cmd) });
    const body = await answer.json();
    assert.equal(body.ok, true, JSON.stringify(body));
    return body;
  };
  const logins = async () => (await control({ cmd: 'requests' })).requests.filter((r) => r.template === 10).length;
  const loginsBefore = await logins();
  await control({ cmd: 'drop', plant: 'ticker' });
  await eventually(async () => (await logins()) > loginsBefore, 'the market-data plant to log in again');
  const resumedFrom = events.length;
  await eventually(async () => {
    await call('tools.list', {});
    const after = events.slice(resumedFrom);
    return ['market.quotes', 'market.trades', 'market.depth', 'market.bars', 'market.footprint'].every((topic) =>
      after.some((e) => e.topic === topic),
    );
  }, 'every stream to deliver again after the drop');
  const kept = await eventually(async () => {
    await call('tools.list', {});
    return progress().find((e) => e.data.from !== null && e.data.to !== null);
  }, 'fill progress on market.history');
  assert.ok(kept.data.from < kept.data.to, JSON.stringify(kept.data));
  assert.equal(typeof kept.data.filling, 'boolean');
  // The fill reaches further back while it runs: a later notice starts earlier (times are
  // nanoseconds; a double keeps their order).
  await eventually(async () => {
    await call('tools.list', {});
    return progress().some((e) => e.data.from !== null && e.data.from < kept.data.from);
  }, 'the fill reaching further back');
  // An outside agent reaches the same tools over MCP.
  const added = await invoke('mcp.add_client', { kind: 'other', name: 'market agent' });
  assert.equal(added.ok, true, JSON.stringify(added));
  const ready = await serve.ready;
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } },
  });
  const agent = new Client({ name: 'market-e2e', version: '1.0.0' });
  await agent.connect(transport);
  const names = (await agent.listTools()).tools.map((t) => t.name);
  for (const name of ['market_get_quote', 'market_get_contract_spec', 'market_get_sessions', 'market_get_depth'])
    assert.ok(names.includes(name), `${name} over MCP: ${names}`);
  const viaMcp = await agent.callTool({ name: 'market_get_quote', arguments: { instrument: NQ } });
  assert.equal(viaMcp.isError, false, JSON.stringify(viaMcp));
  assert.equal(viaMcp.structuredContent.source.provider, 'rithmic-test');
  const depthViaMcp = await agent.callTool({ name: 'market_get_depth', arguments: { instrument: NQ, levels: 3 } });
  assert.equal(depthViaMcp.isError, false, JSON.stringify(depthViaMcp));
  assert.ok(depthViaMcp.structuredContent.bids.length <= 3);
  // The same call by an agent is refused, and so is one for 20000: an agent reads at most
  // 5000 bars a call.
  for (const limit of [manyBars.limit, 20000]) {
    const agentCandles = await agent.callTool({ name: 'market_get_candles', arguments: { ...manyBars, limit } });
    assert.equal(agentCandles.isError, true, JSON.stringify(agentCandles).slice(0, 500));
    assert.ok(JSON.stringify(agentCandles.content).includes('limit must be 1..=5000'), JSON.stringify(agentCandles));
  }
  await agent.close();

  // A second login whose gateway went away logs in again and again; it is listed with
  // its error beside the one that answers.
  const gone = startFakeRithmic(fakeBin, 50);
  children.push(gone.child);
  const goneReady = await gone.ready;
  const loggingIn = await invoke('connections.add_rithmic', {
    system: 'Rithmic 01',
    gateway: `ws://127.0.0.1:${goneReady.port}`,
    user: 'trader',
    password: 'fake-password-1',
  });
  assert.equal(loggingIn.ok, true, JSON.stringify(loggingIn));
  gone.child.kill('SIGKILL');
  const lists = await eventually(async () => {
    const r = await invoke('market.list_instruments', {});
    assert.equal(r.ok, true, JSON.stringify(r));
    const waiting = r.output.connections.find((c) => c.id === loggingIn.output.connection.id);
    return waiting && waiting.error ? r : null;
  }, 'the second login to fail its listing');
  assert.equal(lists.output.connections.length, 2, JSON.stringify(lists.output));
  const answered = lists.output.connections.find((c) => c.id === 'rithmic-test');
  assert.ok(answered.instruments.length >= 1, JSON.stringify(lists.output));
  assert.equal(await summaryOf(lists.callId), `${answered.instruments.length} instruments · 2 connections`);

  close();
  const exited = new Promise((resolve) => serve.child.on('exit', resolve));
  serve.child.kill('SIGTERM');
  await exited;
  // The recorded book reached depth.db before serve closed it.
  const minutes = sqlite(join(dataDir, 'depth.db'), 'SELECT count(*) FROM depth_minutes');
  assert.ok(Number(minutes) >= 1, `depth minutes archived: ${minutes}`);
  console.log('market e2e: ok');
} finally {
  for (const c of children) if (c.exitCode === null) c.kill('SIGKILL');
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
