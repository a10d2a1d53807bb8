// `indicators.reach` as a chart scrolling back calls it on a running `corvane-runtime serve`
// (fake R|Protocol server as its Rithmic login, no scripted feed): the first bar now covered,
// a later `from` answered without reading older bars (the fake's request log), the
// regular-hours frame read apart, an instrument nobody lists, the reader's refusal of a
// null `from`, and the tool refused to an outside MCP client.
// Usage: node indicators_reach_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, fakeControl, openSession, startFakeRithmic, startServeOnFake, stopChildren } from './serve.mjs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-reach-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-reach-e2e-config-'));
const children = [];
const MINUTE = 60_000_000_000;
const HOUR = 60 * MINUTE;

try {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  const fakePort = (await fake.ready).port;
  const serve = startServeOnFake(runtimeBin, fakePort, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const { call } = await openSession(ready, 'reach-e2e');
  const invoke = async (name, input) => {
    const answer = await call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  const reach = async (input) => {
    const r = await invoke('indicators.reach', input);
    assert.equal(r.ok, true, `${JSON.stringify(input)}: ${JSON.stringify(r)}`);
    return r.output;
  };
  // The time-bar replays the fake was asked for so far.
  const barReads = async () =>
    (await fakeControl(fakePort, { cmd: 'requests' })).requests.filter((r) => r.template === 202);

  const listed = (await call('tools.list', { includeHidden: true })).result.find((t) => t.name === 'indicators.reach');
  assert.ok(listed, 'indicators.reach is listed');
  assert.equal(listed.userOnly, true);
  assert.equal(listed.uiHints.hidden, true);

  const newest = await eventually(async () => {
    const r = await invoke('market.get_candles', { instrument: 'NQ', tf: '1m', limit: 1 });
    return r.ok && r.output.bars.length === 1 ? r.output.bars[0][0] : null;
  }, 'a minute bar from the fake');

  // Three hours back: the frame is extended back to it, so the answer is `from` itself.
  const from = newest - 3 * HOUR;
  const first = await reach({ instrument: 'NQ', tf: '1m', from });
  assert.equal(first.from, from, JSON.stringify(first));

  // A later `from`: answered as asked, and nothing older than the newest bars is read again.
  const later = from + HOUR;
  const mark = (await barReads()).length;
  const again = await reach({ instrument: 'NQ', tf: '1m', from: later });
  assert.equal(again.from, later, JSON.stringify(again));
  for (const r of (await barReads()).slice(mark))
    assert.ok(r.start * 1e9 >= later, `a read of older bars: ${JSON.stringify(r)}`);

  // The regular-hours bars are a frame of their own: it answers a bar of the regular hours
  // at or after `from`, or null when none has opened since `from` (before today's open).
  const rth = await reach({ instrument: 'NQ', tf: '1m', session: 'rth', from });
  if (rth.from !== null) {
    assert.ok(rth.from >= from, JSON.stringify(rth));
    const [h, m] = new Date(rth.from / 1e6).toLocaleTimeString('en-GB', { timeZone: 'America/New_York', hour12: false })
      .split(':').map(Number);
    assert.ok(h * 60 + m >= 9 * 60 + 30 && h * 60 + m < 16 * 60, `an rth bar at ${h}:${m}`);
  }

  // An instrument no connection lists, and a `from` the reader refuses.
  const unknown = await invoke('indicators.reach', { instrument: 'ZZZZ9', tf: '1m', from });
  assert.equal(unknown.ok, false, JSON.stringify(unknown));
  assert.equal(unknown.error.code, 'not_found', JSON.stringify(unknown.error));
  const nullFrom = await invoke('indicators.reach', { instrument: 'NQ', tf: '5m', from: null });
  assert.equal(nullFrom.ok, false, JSON.stringify(nullFrom));
  assert.equal(nullFrom.error.code, 'invalid_input', JSON.stringify(nullFrom.error));
  assert.equal(nullFrom.error.message,
    'invalid input: invalid type: null, expected integer UTC nanoseconds, an RFC 3339 string or YYYY-MM-DD');

  // An outside MCP client is neither offered the tool nor let call it.
  const added = await invoke('mcp.add_client', { kind: 'other', name: 'reach-e2e' });
  assert.equal(added.ok, true, JSON.stringify(added));
  const client = new Client({ name: 'reach-e2e', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } },
  }));
  try {
    const names = (await client.listTools()).tools.map((t) => t.name);
    assert.ok(names.includes('indicators_list'), names.join(' '));
    assert.ok(!names.includes('indicators_reach'), 'indicators_reach offered over MCP');
    const reads = (await barReads()).length;
    let refused;
    try {
      refused = await client.callTool({ name: 'indicators_reach', arguments: { instrument: 'NQ', tf: '1m', from } });
    } catch (e) {
      refused = { isError: true, thrown: String(e) };
    }
    assert.equal(refused.isError, true, JSON.stringify(refused));
    assert.equal((await barReads()).length, reads, 'the refused call read bars');
  } finally {
    await client.close();
  }
  console.log('indicators reach e2e ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
