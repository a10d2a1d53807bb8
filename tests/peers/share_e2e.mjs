// Share links on Corvane Cloud through a running `corvane-runtime serve` and the fake cloud,
// over the window's WebSocket:
//   signed_out    share.chart (even with a bad picture), share.delete and
//                 share.conversation answer the sign-in error and share.list answers
//                 unavailable; the cloud receives nothing. The preview needs no sign-in.
//   signed_in     a kept session: a chart goes up as its body says, the list keeps the
//                 cloud's order, a trimmed id is deleted; the audit hides the picture; the
//                 tools are hidden and no MCP client may call them
//   errors        404, 500 (with its warning), malformed ids (no request), the cloud stopped
//   rate          six chart uploads at once: the sixth is rate limited
//   conversation  with the fake R|Protocol server: a session written into the database with
//                 the live account's id, number and name, the cloud session's refresh
//                 token, serve's token and the home folder in its title, messages and
//                 blocks; the preview is scrubbed and share.conversation uploads that very
//                 page; no body the cloud received holds any of them. Then the size and
//                 money rules as a table of messages, and 450 turns read as the newest 400
// Usage: node share_e2e.mjs <corvane-runtime> <fake-rithmic> <part>
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, mcpClient, openSession, sqlite, stopChildren } from './serve.mjs';
import { startFakeCloud } from './fake-cloud.mjs';
import { runtimeLogIn, seedKeptSession as seedKeptSession_, startWindowRun, untilSignedIn } from './cloud_serve.mjs';

const [runtimeBin, fakeBin, part] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), 'corvane-share-e2e-'));
const dataDir = join(home, 'data');
const configHome = join(home, 'config');
mkdirSync(dataDir);
mkdirSync(configHome);
const db = join(dataDir, 'corvane.db');
const children = [];
let cloud;

const SIGN_IN = 'Sign in to Corvane to share.';
const UNREACHABLE = 'Corvane Cloud can\u2019t be reached. Try again in a moment.';
const NOT_TAKEN = 'Corvane Cloud couldn\u2019t take the share. Try again in a moment.';
// A 1×1 PNG.
const PNG =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const chartInput = (extra = {}) => ({ image: { type: 'image/png', data: PNG, width: 1, height: 1 }, instrument: 'NQZ6', timeframe: '5m', ...extra });

const startRun = ({ withRithmic = false } = {}) => startWindowRun({
  runtimeBin, fakeBin, home, dataDir, configHome, cloudUrl: cloud.origin, withRithmic, children, clientName: 'share-e2e',
});
const seedKeptSession = () => seedKeptSession_(cloud, configHome);
const signedIn = (run) => untilSignedIn(run.invoke);
const shareRequests = () => cloud.requests.filter((r) => r.path.startsWith('/v1/shares') || r.path.startsWith('/s/'));

function assertError(result, code, message, retryable) {
  assert.equal(result.ok, false, JSON.stringify(result));
  assert.equal(result.error.code, code, JSON.stringify(result));
  assert.equal(result.error.message, message);
  assert.equal(result.error.retryable, retryable, JSON.stringify(result));
}

async function partSignedOut() {
  const run = await startRun();
  const bad = chartInput({ image: { type: 'image/gif', data: 'not base64', width: 0, height: 0 } });
  for (const [tool, input] of [
    ['share.chart', bad], ['share.chart', chartInput()], ['share.delete', { id: 'a-b' }],
    ['share.conversation', { sessionId: 'S1' }],
  ])
    assertError(await run.invoke(tool, input), 'unavailable', SIGN_IN, true);
  const listed = await run.invoke('share.list', {});
  assert.equal(listed.ok, true, JSON.stringify(listed));
  assert.deepEqual(listed.output, { available: false, shares: [] });
  // The preview needs no sign-in: an unknown session is gone.
  assertError(await run.invoke('share.preview_conversation', { sessionId: 'S1' }), 'not_found',
    'That conversation is gone.', false);
  assert.deepEqual(cloud.requests.map((r) => `${r.method} ${r.path}`), []);
  await run.stop();
}

async function partSignedIn() {
  seedKeptSession();
  const run = await startRun();
  await signedIn(run);
  const made = await run.invoke('share.chart', chartInput());
  assert.equal(made.ok, true, JSON.stringify(made));
  const posts = shareRequests().filter((r) => r.method === 'POST');
  assert.equal(posts.length, 1);
  assert.equal(posts[0].body,
    `{"height":1,"image":{"data":"${PNG}","type":"image/png"},"kind":"chart","title":"NQZ6 \u00b7 5m","width":1}`);
  const link = made.output;
  assert.deepEqual(Object.keys(link), ['createdAt', 'id', 'kind', 'title', 'url']);
  assert.match(link.id, /^[A-Za-z0-9]{12}$/);
  assert.equal(link.url, `${cloud.origin}/s/${link.id}`);
  assert.equal(link.kind, 'chart');
  assert.equal(link.title, 'NQZ6 \u00b7 5m');
  assert.ok(!Number.isNaN(Date.parse(link.createdAt)), link.createdAt);

  const second = await run.invoke('share.chart', chartInput({ instrument: null, timeframe: ' 1h ' }));
  assert.equal(second.output.title, '1h');
  const listed = await run.invoke('share.list', {});
  assert.equal(listed.ok, true, JSON.stringify(listed));
  assert.equal(listed.output.available, true);
  assert.deepEqual(listed.output.shares.map((s) => s.id), [second.output.id, link.id]);
  assert.deepEqual(listed.output.shares[1], link);

  const removed = await run.invoke('share.delete', { id: ` ${link.id} ` });
  assert.equal(removed.ok, true, JSON.stringify(removed));
  assert.deepEqual(removed.output, { id: link.id });
  const gone = await run.invoke('share.delete', { id: ' abc123 ' });
  assertError(gone, 'not_found', 'That link is already gone.', false);
  const deletes = shareRequests().filter((r) => r.method === 'DELETE').map((r) => r.path);
  assert.deepEqual(deletes, [`/v1/shares/${link.id}`, '/v1/shares/abc123']);
  assert.deepEqual((await run.invoke('share.list', {})).output.shares.map((s) => s.id), [second.output.id]);

  // The audit keeps the call, not the picture.
  const inputs = await eventually(() => {
    const rows = sqlite(db, "SELECT input FROM tool_calls WHERE tool = 'share.chart' AND status = 'ok'");
    const lines = rows ? rows.split('\n') : [];
    return lines.length === 2 && lines;
  }, 'the two uploads in the audit');
  for (const input of inputs) {
    assert.equal(JSON.parse(input).image, '[redacted]', input);
    assert.equal(input.includes(PNG), false);
  }

  // Only the user's window: hidden from listings, refused to an MCP client.
  const tools = ['share.chart', 'share.list', 'share.delete', 'share.preview_conversation', 'share.conversation'];
  const shown = (await run.session.call('tools.list', {})).result.map((t) => t.name);
  for (const tool of tools) assert.ok(!shown.includes(tool), tool);
  const all = (await run.session.call('tools.list', { includeHidden: true })).result.map((t) => t.name);
  for (const tool of tools) assert.ok(all.includes(tool), tool);
  const client = await run.invoke('mcp.add_client', { kind: 'other', name: 'share e2e' });
  assert.equal(client.ok, true, JSON.stringify(client));
  const mcp = await mcpClient(run.ready, client.output.token, 'share-e2e');
  const offered = (await mcp.listTools()).tools.map((t) => t.name);
  assert.ok(!offered.some((n) => n.startsWith('share_')), JSON.stringify(offered));
  const before = shareRequests().length;
  await assert.rejects(mcp.callTool({ name: 'share_list', arguments: {} }), /no tool/);
  await mcp.close();
  assert.equal(shareRequests().length, before);
  await run.stop();
}

async function partErrors() {
  seedKeptSession();
  const run = await startRun();
  await signedIn(run);
  for (const id of ['a-b', 'a b', '', '   '])
    assertError(await run.invoke('share.delete', { id }), 'invalid_input', 'that is not a share id', false);
  assert.deepEqual(shareRequests(), []);

  cloud.script('/v1/shares', [{ status: 500, body: { error: 'storage is down' } }], 'POST');
  assertError(await run.invoke('share.chart', chartInput()), 'unavailable', NOT_TAKEN, true);
  await eventually(() => runtimeLogIn(dataDir).includes('Corvane Cloud refused a share'), 'the warning');
  cloud.script('/v1/shares', [{ status: 200, body: '{"id":"x"' }], 'GET');
  assertError(await run.invoke('share.list', {}), 'unavailable', NOT_TAKEN, true);

  await cloud.close();
  assertError(await run.invoke('share.delete', { id: 'abc123' }), 'unavailable', UNREACHABLE, true);
  assertError(await run.invoke('share.list', {}), 'unavailable', UNREACHABLE, true);
  await run.stop();
  cloud = undefined;
}

async function partRate() {
  seedKeptSession();
  const run = await startRun();
  await signedIn(run);
  const windows = await Promise.all([1, 2, 3, 4, 5, 6].map((n) => openSession(run.ready, `share-e2e-${n}`)));
  const answers = await Promise.all(windows.map((w) =>
    w.call('tools.invoke', { name: 'share.chart', input: chartInput() })));
  const results = answers.map((a) => a.result);
  assert.equal(results.filter((r) => r.ok).length, 5, JSON.stringify(results));
  assert.equal(results.find((r) => !r.ok).error.code, 'rate_limited');
  assert.equal(shareRequests().length, 5);
  for (const w of windows) w.close();
  await run.stop();
}

// ---- Conversation pages ----

const q = (text) => `'${text.replaceAll("'", "''")}'`;
const putSession = (id, title) => {
  const body = JSON.stringify({
    id, title, preset: 'Trader', provider: 'codex', model: null, mode: 'supervised', status: 'idle',
    origin: { kind: 'user' }, sourceLabel: null, createdAt: 1, updatedAt: 2,
  });
  return `INSERT INTO sessions(session_id, title, preset, provider, model, mode, status, created_at, updated_at, body) ` +
    `VALUES(${q(id)}, ${q(title)}, 'Trader', 'codex', NULL, 'supervised', 'idle', 1, 2, ${q(body)});`;
};
const putEvent = (session, seq, event) =>
  `INSERT INTO agent_events(session_id, seq, ts, turn_id, type, body) VALUES(${q(session)}, ${seq}, ${seq}, NULL, ` +
  `${q(event.type)}, ${q(JSON.stringify({ sessionId: session, seq, ts: seq, turnId: null, event }))});`;
const started = (callId, tool, title) => ({ type: 'tool_call_started', callId, tool, risk: 'read', args: {}, title });
const finished = (callId, tool, durationMs, outcome = 'ok') => ({
  type: 'tool_call_finished', callId, tool, risk: 'read', outcome, resultSummary: null, artifactRefs: [], durationMs,
});
const block = (text, sourceCallId = null, title = null, rows = []) =>
  ({ kind: 'measured', title, text, sourceCallId, rows });

async function partConversation() {
  const session = seedKeptSession();
  const run = await startRun({ withRithmic: true });
  await signedIn(run);
  const live = await eventually(async () => {
    const listed = await run.invoke('portfolio.get_accounts', {});
    return listed.ok && listed.output.accounts.map((a) => a.account).find((a) => a.environment !== 'paper');
  }, 'the live account');
  const number = live.id.slice(live.id.indexOf(':') + 1);
  const privates = [live.id, number, live.displayName, session.refresh_token, run.ready.token, home];
  const all = privates.join(' ');

  const events = [
    { type: 'user_message', text: `Check ${all}. I bought 3 contracts`, attachments: [
      { kind: 'image', label: 'a.png', id: 'att_1' }, { kind: 'image', label: 'b.png', id: 'att_2' }] },
    started('c1', 'market.get_candles', `Reading bars for ${all}`),
    finished('c1', 'market.get_candles', 1234),
    started('c2', 'orders.place', `Selling for ${live.id}`),
    finished('c2', 'orders.place', 999.6, 'denied'),
    started('c3', 'chart.add_study', null),
    finished('c3', 'chart.add_study', 125000, 'error'),
    { type: 'assistant_message', messageId: 'm1', text: `P&L: $1,250 so far, long 2, tick size 4. ${all}`, blocks: [
      block(`order result ${all}`, 'c2'), block(`bars ${all}`, 'c1', `Bars of ${live.displayName}`, [[`acct ${number}`, 'made 500']]),
    ] },
    { type: 'turn_finished', turnId: 't1', end: 'completed', durationMs: 2400.4, toolCalls: 3 },
  ];
  const seed = ['BEGIN;', putSession('S7', `Review of ${all}`)];
  events.forEach((e, i) => seed.push(putEvent('S7', i + 1, e)));
  seed.push('COMMIT;');
  sqlite(db, seed.join('\n'));

  const preview = await run.invoke('share.preview_conversation', { sessionId: ' S7 ' });
  assert.equal(preview.ok, true, JSON.stringify(preview));
  const page = preview.output;
  const text = JSON.stringify(page);
  for (const secret of privates) assert.equal(text.includes(secret), false, `${secret} in ${text}`);
  assert.equal(page.v, 1);
  assert.equal(page.amounts, false);
  assert.ok(page.title.startsWith('Review of '), page.title);
  assert.equal(page.turns.length, 2);
  const [user, analyst] = page.turns;
  assert.equal(user.role, 'user');
  assert.equal(user.files, 2);
  assert.ok(user.text.endsWith('I bought [size]'), user.text);
  assert.equal(analyst.role, 'analyst');
  assert.deepEqual(analyst.work.map((w) => [w.ns, w.meta, w.failed]),
    [['market', '1.2 s', false], ['orders', '1000 ms', true], ['chart', '2 min 05 s', true]]);
  assert.equal(analyst.work[2].label, 'Add study');
  assert.ok(analyst.answer.startsWith('P&L: [amount] so far, long [size], tick size 4.'), analyst.answer);
  assert.equal(analyst.blocks.length, 1, JSON.stringify(analyst.blocks));
  assert.equal(analyst.blocks[0].rows[0][1], 'made [amount]');
  assert.equal(analyst.workedMs, 2400);
  const kept = await run.invoke('share.preview_conversation', { sessionId: 'S7', showPnl: true });
  assert.equal(kept.output.amounts, true);
  assert.ok(kept.output.turns[1].answer.startsWith('P&L: $1,250 so far, long [size]'), kept.output.turns[1].answer);

  const shared = await run.invoke('share.conversation', { sessionId: 'S7' });
  assert.equal(shared.ok, true, JSON.stringify(shared));
  assert.equal(shared.output.kind, 'conversation');
  assert.equal(shared.output.title, page.title);
  const post = shareRequests().find((r) => r.method === 'POST');
  const body = JSON.parse(post.body);
  assert.deepEqual(Object.keys(body), ['conversation', 'kind', 'title']);
  assert.equal(JSON.stringify(body.conversation), text);
  assertError(await run.invoke('share.conversation', { sessionId: 'S404' }), 'not_found',
    'That conversation is gone.', false);

  // Every body but the session's own renewal, which carries its refresh token by design.
  // The text rules through serve: each case a user message of its own, the page read
  // without and with money amounts.
  const rules = [
    ['I bought 3 contracts', 'I bought [size]', 'I bought [size]'],
    ['long 2', 'long [size]', 'long [size]'],
    ['long 20 ema', 'long 20 ema', 'long 20 ema'],
    ['buy 50%', 'buy 50%', 'buy 50%'],
    ['tick size 4', 'tick size 4', 'tick size 4'],
    ['size: 4', 'size: [size]', 'size: [size]'],
    ['10,000 contracts', '10,[size]', '10,[size]'],
    ['exit 3.5', 'exit 3.5', 'exit 3.5'],
    ['P&L: $1,250', 'P&L: [amount]', 'P&L: $1,250'],
    ['made 500', 'made [amount]', 'made 500'],
    ['made 2 trades', 'made 2 trades', 'made 2 trades'],
    ['stop loss 20', 'stop loss 20', 'stop loss 20'],
    ['USD 300', 'USD [amount]', 'USD 300'],
    ['+1,250 today', '[amount] today', '+1,250 today'],
  ];
  const table = ['BEGIN;', putSession('S8', 'Rules')];
  rules.forEach(([text], i) => table.push(putEvent('S8', i + 1, { type: 'user_message', text, attachments: [] })));
  // 450 turns of S9 give a page of the newest 400.
  table.push(putSession('S9', 'Long'));
  for (let i = 1; i <= 450; ++i) table.push(putEvent('S9', i, { type: 'user_message', text: `turn ${i}`, attachments: [] }));
  table.push('COMMIT;');
  sqlite(db, table.join('\n'));
  for (const [showPnl, column] of [[false, 1], [true, 2]]) {
    const read = await run.invoke('share.preview_conversation', { sessionId: 'S8', showPnl });
    assert.equal(read.ok, true, JSON.stringify(read));
    assert.deepEqual(read.output.turns.map((t) => t.text), rules.map((r) => r[column]), `showPnl ${showPnl}`);
  }
  const long = await run.invoke('share.preview_conversation', { sessionId: 'S9' });
  assert.equal(long.output.turns.length, 400);
  assert.equal(long.output.turns[0].text, 'turn 51');

  const bodies = cloud.requests.filter((r) => r.path !== '/v1/auth/refresh').map((r) => r.body).join('\n');
  for (const secret of privates) assert.equal(bodies.includes(secret), false, `${secret} sent to the cloud`);
  await run.stop();
}

const parts = { signed_out: partSignedOut, signed_in: partSignedIn, errors: partErrors, rate: partRate,
  conversation: partConversation };

try {
  cloud = await startFakeCloud();
  await parts[part]();
  console.log(`share e2e ${part}: ok`);
} finally {
  await stopChildren(children);
  if (cloud) await cloud.close();
  rmSync(home, { recursive: true, force: true });
}
