// The analyst's conversations on a running `corvane-runtime serve` with Claude Code's
// stand-in (fake-agent/claude.mjs): a session started with its MCP configuration and no
// program yet; a message's turn streamed on `agent.session`; the stand-in's tools over MCP
// with the session's own token and policy; steering, the queue and Stop; mode and title;
// the step limit; a program that dies with the session's token on its standard error; a
// delete during a turn that leaves nothing behind; SIGTERM during a turn with a
// grandchild running.
// Usage: node analyst_claude_e2e.mjs <corvane-runtime>
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { endChild, eventually, openSession, sqlite, startServe, stopChildren, windowSession } from './serve.mjs';

const [runtimeBin] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const fakeClaude = join(here, 'fake-agent', 'claude.mjs');
const root = mkdtempSync(join(tmpdir(), 'corvane-analyst-claude-e2e-'));
const claudeHome = join(root, 'claude');
const dataDir = join(root, 'data');
const children = [];

const readLines = (file) =>
  (existsSync(file) ? readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
const conversationRuns = () =>
  readLines(join(claudeHome, 'runs.jsonl')).filter((r) => r.args.includes('--input-format'));
const lists = () => readLines(join(claudeHome, 'lists.jsonl'));
const inputs = () => readLines(join(claudeHome, 'inputs.jsonl'));
const gone = (pid) => {
  try {
    process.kill(pid, 0);
    return false;
  } catch (e) {
    return e.code === 'ESRCH';
  }
};

async function main() {
  mkdirSync(claudeHome, { recursive: true });
  writeFileSync(join(claudeHome, 'state.json'), JSON.stringify({ version: '2.1.283', loggedIn: true, subscriptionType: 'max' }));
  // One quote for the paper broker, so that an order of the analyst's can be priced.
  const feed = join(root, 'feed.jsonl');
  writeFileSync(feed, JSON.stringify({ type: 'quote', instrument: 'MNQZ6.CME', bid: 20000, ask: 20000.25, bidSize: 5, askSize: 5 }) + '\n');
  const serve = startServe(runtimeBin, ['--data-dir', dataDir, '--no-rithmic'],
    { XDG_CONFIG_HOME: join(root, 'config'), CORVANE_SECRET_STORE: 'file', CORVANE_PAPER_FEED: feed });
  children.push(serve.child);
  const ready = await serve.ready;
  const { session: window, invoke } = await windowSession(ready, 'analyst-claude-e2e');
  const ok = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
    return r.output;
  };
  const refused = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, false, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
    return r.error;
  };
  await ok('settings.set', { key: 'agent.providers', value: { 'claude-code': { enabled: true, binaryPath: fakeClaude, configDir: claudeHome } } });
  await eventually(async () => (await ok('agent.list_providers', {})).providers.find((p) => p.id === 'claude-code')?.status === 'ok',
    'Claude Code ready');
  const listed = new Map((await window.call('tools.list', { includeHidden: true })).result.map((t) => [t.name.replaceAll('.', '_'), t]));
  const session = async (id) => (await ok('agent.list_sessions', {})).sessions.find((s) => s.id === id);

  // A new session: idle, one upsert, its MCP configuration private and exact, no program.
  const lister = await openSession(ready, 'analyst-claude-lister');
  assert.ok((await lister.call('subscribe', { topic: 'agent.sessions' })).result);
  await lister.next();  // the snapshot
  const s = (await ok('agent.start_session', { preset: 'quant', provider: 'claude-code' })).session;
  assert.match(s.id, /^ses_[0-9a-f]{32}$/);
  assert.deepEqual([s.title, s.preset, s.mode, s.model, s.status], ['New session', 'Quant', 'auto_modify', 'claude-fable-5-1', 'idle']);
  const upsert = (await lister.next()).params.data;
  assert.deepEqual([upsert.type, upsert.session.id], ['upsert', s.id]);
  const config = join(dataDir, 'agents', 'sessions', `${s.id}.mcp.json`);
  assert.equal(statSync(config).mode & 0o777, 0o600);
  const mcp = JSON.parse(readFileSync(config, 'utf8'));
  assert.deepEqual(Object.keys(mcp.mcpServers.corvane).sort(), ['headers', 'type', 'url']);
  assert.match(mcp.mcpServers.corvane.headers.Authorization, /^Bearer tsk_[0-9a-f]{64}$/);
  assert.equal(mcp.mcpServers.corvane.type, 'http');
  assert.equal(mcp.mcpServers.corvane.url, `http://127.0.0.1:${ready.port}/mcp`);
  assert.equal(conversationRuns().length, 0, 'no program before the first message');
  assert.equal((await ok('agent.start_session', { preset: 'nope', provider: 'claude-code' })).session.preset, 'Trader');
  const noModel = await refused('agent.start_session', { preset: 'quant', provider: 'claude-code', model: 'x' });
  assert.deepEqual([noModel.code, noModel.message], ['invalid_input', 'Claude Code has no model x']);

  // A turn, streamed gapless to a subscriber of the session.
  const watcher = await openSession(ready, 'analyst-claude-watch');
  assert.ok((await watcher.call('subscribe', { topic: 'agent.session', params: { sessionId: s.id } })).result);
  const sent = await ok('agent.send', { sessionId: s.id, text: 'Review NQ\n@say Looking' });
  assert.deepEqual([sent.delivered, sent.turnId], ['turn', `${s.id}-t1`]);
  const seen = [];
  const idle = (e) => e?.event.type === 'status' && e.event.state === 'idle';
  while (!idle(seen.at(-1))) seen.push((await watcher.next()).params.data);
  assert.deepEqual(seen.map((e) => e.seq), seen.map((_, i) => i + 1), 'gapless from 1');
  const shown = seen.map(({ event: e }) => (e.type === 'status' ? `status ${e.state}` : e.type));
  assert.deepEqual(shown.slice(0, 3), ['turn_started', 'user_message', 'status thinking']);
  assert.ok(shown.includes('assistant_delta') && shown.includes('assistant_message'), shown.join(', '));
  assert.deepEqual(shown.slice(-2), ['turn_finished', 'status idle']);
  assert.equal(seen.at(-2).event.end, 'completed');
  assert.equal(seen.find((e) => e.event.type === 'assistant_message').event.text, 'Looking');
  assert.equal((await session(s.id)).title, 'Review NQ');
  const run = conversationRuns().at(-1);
  assert.equal(run.args[run.args.indexOf('--model') + 1], 'claude-fable-5-1');
  // The end of the session's next turn, as its subscriber hears it. The session list
  // reads what is stored, which may not yet hold a turn that just began.
  const turnEnded = async () => {
    while (!idle((await watcher.next()).params.data));
  };

  // Over MCP, with the session's own token: a Quant session's list has no orders and no
  // user-only tool; in read_only it has read tools alone.
  const listedNow = async (n) => {
    assert.equal((await ok('agent.send', { sessionId: s.id, text: '@list' })).delivered, 'turn');
    await turnEnded();
    assert.equal(lists().length, n);
    return lists().at(-1).tools;
  };
  const quantTools = await listedNow(1);
  assert.ok(quantTools.length > 0);
  assert.ok(!quantTools.some((t) => t.startsWith('orders_')), quantTools.join(' '));
  assert.ok(!quantTools.some((t) => listed.get(t)?.userOnly), quantTools.join(' '));
  assert.equal((await ok('agent.set_mode', { sessionId: s.id, mode: 'read_only' })).session.mode, 'read_only');
  const readTools = await listedNow(2);
  assert.ok(readTools.every((t) => listed.get(t)?.risk === 'read'), readTools.join(' '));

  // A Trader session's order on paper waits for the user: pending approval, the session
  // needs the user, the user's rejection turns it back, and the paper broker got nothing.
  // The stand-in is never offered the approvals tool.
  const trader = (await ok('agent.start_session', { preset: 'trader', provider: 'claude-code' })).session;
  const order = { accountId: 'paper-main', instrument: 'MNQZ6.CME', side: 'buy', qty: 1, orderType: 'limit', limitPrice: 19990 };
  await ok('agent.send', { sessionId: trader.id, text: `@list\n@tool orders_submit ${JSON.stringify(order)}\n@say Asked` });
  const submitted = await eventually(async () => readLines(join(claudeHome, 'tools.jsonl')).find((t) => t.name === 'orders_submit'),
    'the stand-in submitted');
  assert.match(JSON.stringify(submitted.result), /approval/, JSON.stringify(submitted));
  assert.ok(!lists().at(-1).tools.includes('approvals_resolve'), lists().at(-1).tools.join(' '));
  await eventually(async () => (await session(trader.id)).status === 'needs_you', 'the session needs the user');
  const approvals = await window.call('subscribe', { topic: 'approvals' });
  assert.ok(approvals.result, JSON.stringify(approvals));
  const pending = await eventually(async () => {
    await window.call('tools.list', {});  // the session keeps an event as a call reads past it
    const snapshot = window.events.find((e) => e.subscriptionId === approvals.result.subscriptionId);
    return snapshot?.data.pending?.find((a) => a.tool === 'orders.submit');
  }, 'the approval');
  assert.deepEqual(pending.origin, { kind: 'agent', sessionId: trader.id, provider: 'claude-code' });
  const rejected = await window.call('approvals.resolve', { approvalId: pending.id, decision: 'reject', previewHash: pending.previewHash });
  assert.ok(rejected.result, JSON.stringify(rejected));
  await eventually(async () => (await session(trader.id)).status === 'idle', 'the session back to idle');
  assert.deepEqual((await ok('portfolio.get_orders', { accountId: 'paper-main' })).orders, []);

  // Steering and the queue while the stand-in sleeps; Stop holds the queue; resuming
  // starts the oldest.
  assert.equal((await ok('agent.send', { sessionId: s.id, text: '@sleep 20000\n@say woke' })).delivered, 'turn');
  const steered = await ok('agent.send', { sessionId: s.id, text: 'also ES', delivery: 'steer' });
  assert.equal(steered.delivered, 'steered');
  await eventually(async () => inputs().some((i) => i.line.includes('"priority":"now"') && i.line.includes('also ES')), 'the steer read');
  await turnEnded();
  assert.equal((await ok('agent.send', { sessionId: s.id, text: '@sleep 20000' })).delivered, 'turn');
  const queued = await ok('agent.send', { sessionId: s.id, text: 'later' });
  assert.equal(queued.delivered, 'queued');
  assert.match(queued.queuedId, /^q[0-9a-f]{32}$/);
  assert.equal((await ok('agent.interrupt', { sessionId: s.id })).interrupted, true);
  await eventually(async () => (await session(s.id)).queueHeld === true, 'the queue held after Stop');
  const resumed = (await ok('agent.resume_queue', { sessionId: s.id })).session;
  assert.deepEqual([resumed.queueHeld ?? false, resumed.queue?.length ?? 0], [false, 0]);

  // A 130-character rename keeps 120.
  assert.equal((await ok('agent.rename_session', { sessionId: s.id, title: 'r'.repeat(130) })).session.title, 'r'.repeat(120));

  // The step limit stops a turn after its third answer; a program that dies fails its
  // turn with what it said.
  await ok('settings.set', { key: 'agent.maxStepsPerTurn', value: 2 });
  const t = (await ok('agent.start_session', { preset: 'trader', provider: 'claude-code' })).session;
  const follower = await openSession(ready, 'analyst-claude-follow');
  assert.ok((await follower.call('subscribe', { topic: 'agent.session', params: { sessionId: t.id } })).result);
  const turnOf = async (text) => {
    assert.equal((await ok('agent.send', { sessionId: t.id, text })).delivered, 'turn');
    const events = [];
    while (!idle(events.at(-1))) events.push((await follower.next()).params.data);
    return events.map((e) => e.event);
  };
  const limited = await turnOf('@say one\n@say two\n@say three');
  assert.equal(limited.filter((e) => e.type === 'assistant_message').length, 3);
  assert.equal(limited.find((e) => e.type === 'error').message, 'Stopped this turn: step limit reached: 2 steps per turn.');
  assert.equal(limited.find((e) => e.type === 'turn_finished').end, 'loop_guard');
  await ok('settings.set', { key: 'agent.maxStepsPerTurn', value: 20 });
  const token = JSON.parse(readFileSync(join(dataDir, 'agents', 'sessions', `${t.id}.mcp.json`), 'utf8'))
    .mcpServers.corvane.headers.Authorization.replace('Bearer ', '');
  const died = await turnOf('@stderr boom $TOKEN\n@exit 1');
  assert.equal(died.find((e) => e.type === 'turn_finished').end, 'failed');
  assert.ok(died.some((e) => e.type === 'error' && e.message.includes('boom')), JSON.stringify(died));
  assert.ok(!JSON.stringify(died).includes(token), 'the token in the transcript');
  assert.equal(sqlite(join(dataDir, 'corvane.db'), `SELECT count(*) FROM agent_events WHERE body LIKE '%${token}%'`), '0');
  follower.close();

  // A delete during a turn: interrupted, the configuration gone, the transcript not found.
  await turnEnded();  // the stopped turn
  await turnEnded();  // the one the resumed queue started
  assert.equal((await ok('agent.send', { sessionId: s.id, text: '@sleep 20000' })).delivered, 'turn');
  assert.equal((await ok('agent.delete_session', { sessionId: s.id })).deleted, true);
  assert.ok(!existsSync(config), 'no .mcp.json after the delete');
  assert.equal(await session(s.id), undefined);
  const transcript = await invoke('agent.get_transcript', { sessionId: s.id });
  assert.ok(!transcript.ok || transcript.output.entries.length === 0, JSON.stringify(transcript));

  // SIGTERM during a turn whose program left a grandchild running: serve ends, and
  // neither process nor the session's configuration outlives it.
  assert.equal((await ok('agent.send', { sessionId: t.id, text: '@grandchild\n@sleep 20000' })).delivered, 'turn');
  const grandchild = await eventually(async () => readLines(join(claudeHome, 'grandchildren.jsonl')).at(-1), 'the grandchild');
  lister.close();
  watcher.close();
  const began = Date.now();
  const ended = await endChild(serve.child, 'SIGTERM');
  assert.equal(ended.code, 0, JSON.stringify(ended));
  assert.ok(Date.now() - began < 15_000, `serve took ${Date.now() - began} ms to end`);
  for (const pid of [grandchild.pid, grandchild.child])
    await eventually(async () => gone(pid), `process ${pid} ended`);
  assert.ok(!existsSync(join(dataDir, 'agents', 'sessions', `${t.id}.mcp.json`)), 'a .mcp.json after the end');
}

try {
  await main();
  console.log('analyst_claude e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(root, { recursive: true, force: true });
}
