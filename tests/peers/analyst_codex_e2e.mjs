// The analyst's conversations on Codex, on a running `corvane-runtime serve` with the
// fake app-server of fake-agent/codex.mjs (and Claude Code's stand-in beside it for the
// tool calls of either provider): two sessions on one app-server, what a thread and a
// turn are started with, a turn's transcript, steering, Stop, a PDF refused, the
// program's own requests refused, the analyst's own tool calls, approvals and their
// session status in its transcript (the user's and an outside client's calls adding
// nothing), the app-server killed and found again, a line past the bound skipped, the
// session's token kept out of everything serve writes, and SIGTERM during a turn.
// The provider's listing, account labels, models and sign-in are e2e.codex_provider's.
// Usage: node analyst_codex_e2e.mjs <corvane-runtime>
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { codexConfig, fakeCodexHome } from './codex_home.mjs';
import { endChild, eventually, mcpClient, okOutput, processGone, readJsonLines, sqlite, startServe, stopChildren, windowSession } from './serve.mjs';

const [runtimeBin] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const fakeCodex = join(here, 'fake-agent', 'codex.mjs');
const fakeClaude = join(here, 'fake-agent', 'claude.mjs');
const root = mkdtempSync(join(tmpdir(), 'corvane-analyst-codex-e2e-'));
const codexHome = join(root, 'codex');
const claudeHome = join(root, 'claude');
const dataDir = join(root, 'data');
const db = join(dataDir, 'corvane.db');
const children = [];

const { runs, requests, answers, mcpCalls, writeState } = fakeCodexHome(codexHome);

const baseState = {
  account: { account: { type: 'chatgpt', planType: 'plus' }, requiresOpenaiAuth: true },
  modelPages: [{ data: [{ id: 'gpt-6-astra', isDefault: true, supportedReasoningEfforts: ['low', 'high'], defaultReasoningEffort: 'low' }] }],
};
// Every turn the fake plays from now on follows `turn` (none: its default turn).
const script = (turn, more = {}) => writeState({ ...baseState, ...more, ...(turn ? { turn } : {}) });
const say = (text) => [
  { notify: 'item/started', params: { threadId: '$thread', turnId: '$turn', item: { type: 'agentMessage', id: 'm9' } } },
  { notify: 'item/completed', params: { threadId: '$thread', turnId: '$turn', item: { type: 'agentMessage', id: 'm9', text } } },
];

// A session's transcript events, in order, as the store keeps them.
const eventsOf = (id) =>
  sqlite(db, `SELECT body FROM agent_events WHERE session_id = '${id}' ORDER BY seq`)
    .split('\n').filter(Boolean).map((l) => JSON.parse(l).event);
const ended = (id, n) => eventually(() => {
  const events = eventsOf(id);
  return events.filter((e) => e.type === 'turn_finished').length >= n && events;
}, `turn ${n} of ${id} ended`);
const turnEvents = (events) => events.slice(events.findLastIndex((e) => e.type === 'turn_started'));
const bytes = (text) => Buffer.byteLength(text, 'utf8');
// What the transcript keeps of a call's compact output.
const cut = (text) => {
  const b = Buffer.from(text, 'utf8');
  if (b.length <= 4000) return text;
  let end = 4000;
  while (end > 0 && (b[end] & 0xc0) === 0x80) --end;
  return b.subarray(0, end).toString('utf8') + '\u2026';
};

async function main() {
  mkdirSync(codexHome);
  mkdirSync(claudeHome);
  writeFileSync(join(codexHome, 'config.toml'), codexConfig);
  script();
  writeFileSync(join(claudeHome, 'state.json'), JSON.stringify({ version: '2.1.283', loggedIn: true, subscriptionType: 'max' }));
  const feed = join(root, 'feed.jsonl');
  // Quotes for the paper broker, so that the analysts' orders can be priced (one live
  // draft per account and instrument: one instrument for each provider's order).
  const quote = (instrument, bid) => JSON.stringify({ type: 'quote', instrument, bid, ask: bid + 0.25, bidSize: 5, askSize: 5 });
  writeFileSync(feed, `${quote('MNQZ6.CME', 20000)}\n${quote('MESZ6.CME', 6000)}\n`);
  const serve = startServe(runtimeBin, ['--data-dir', dataDir, '--no-rithmic'], {
    XDG_CONFIG_HOME: join(root, 'config'), CORVANE_SECRET_STORE: 'file', CORVANE_PAPER_FEED: feed,
    CORVANE_CODEX_BIN: undefined, CORVANE_CODEX_HOME: undefined, FAKE_CODEX_KEY: 'k-1', RITHMIC_PASSWORD: 'never-passed',
  }, { keepStderr: true, quiet: true });
  children.push(serve.child);
  const ready = await serve.ready;
  const { session: window, invoke } = await windowSession(ready, 'analyst-codex-e2e');
  const ok = (name, input) => okOutput(invoke, name, input);
  const refused = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, false, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
    return r.error;
  };
  await ok('settings.set', { key: 'agent.providers', value: {
    codex: { enabled: true, binaryPath: fakeCodex, configDir: codexHome },
    'claude-code': { enabled: true, binaryPath: fakeClaude, configDir: claudeHome },
  } });
  const provider = async (id) => (await ok('agent.list_providers', {})).providers.find((p) => p.id === id);
  await eventually(async () => (await provider('codex'))?.status === 'ok', 'Codex ready');
  await eventually(async () => (await provider('claude-code'))?.status === 'ok', 'Claude Code ready');
  const summary = async (id) => (await ok('agent.list_sessions', {})).sessions.find((s) => s.id === id);
  const start = async (preset, providerId, more = {}) => (await ok('agent.start_session', { preset, provider: providerId, ...more })).session;
  const send = async (id, text, more = {}) => {
    const sent = await ok('agent.send', { sessionId: id, text, ...more });
    assert.equal(sent.delivered, more.delivery === 'steer' ? 'steered' : 'turn', JSON.stringify(sent));
    return sent;
  };
  const idle = (id) => eventually(async () => (await summary(id)).status === 'idle', `${id} idle`);

  // Two sessions share the one app-server; a thread keeps the program to the runtime's tools.
  const q = await start('quant', 'codex', { model: 'gpt-6-astra', effort: 'high' });
  const q2 = await start('quant', 'codex');
  assert.equal(runs().length, 1, 'one app-server for both');
  const starts = await eventually(() => requests('thread/start').length === 2 && requests('thread/start'), 'two threads');
  const thread = starts[0].message.params;
  assert.ok(thread.cwd.endsWith(join('agents', 'cwd')), thread.cwd);
  assert.deepEqual([thread.approvalPolicy, thread.sandbox, thread.model], ['never', 'read-only', 'gpt-6-astra']);
  assert.equal(bytes(thread.developerInstructions), 11101);
  const corvane = thread.config.mcp_servers.corvane;
  assert.equal(corvane.url, `http://127.0.0.1:${ready.port}/mcp`);
  assert.match(corvane.http_headers.Authorization, /^Bearer tsk_[0-9a-f]{64}$/);
  assert.deepEqual([corvane.default_tools_approval_mode, corvane.tool_timeout_sec], ['approve', 120]);
  for (const f of ['shell_tool', 'unified_exec', 'view_image', 'multi_agent', 'apps', 'plugins'])
    assert.equal(thread.config[`features.${f}`], false, f);
  assert.equal(thread.config.web_search, 'disabled');
  assert.equal(thread.config['mcp_servers.github.enabled'], false);
  assert.notEqual(starts[1].message.params.config.mcp_servers.corvane.http_headers.Authorization, corvane.http_headers.Authorization);

  // A turn: started with its model and effort, streamed into the transcript.
  await send(q.id, 'How is the market?');
  const first = turnEvents(await ended(q.id, 1));
  const turnStart = requests('turn/start').at(-1).message.params;
  assert.deepEqual([turnStart.summary, turnStart.model, turnStart.effort], ['concise', 'gpt-6-astra', 'high']);
  assert.deepEqual(turnStart.input, [{ type: 'text', text: 'How is the market?', text_elements: [] }]);
  const shown = first.map((e) => (e.type === 'status' ? `status ${e.state}` : e.type));
  assert.ok(shown.includes('status writing'), shown.join(', '));
  assert.ok(shown.includes('assistant_delta'), shown.join(', '));
  assert.equal(first.find((e) => e.type === 'assistant_message').text, 'The market is open.');
  const reasoning = first.find((e) => e.type === 'reasoning_summary');
  assert.equal(reasoning.text, 'Looking at the book.');
  assert.equal(typeof reasoning.durationMs, 'number');
  assert.equal(first.find((e) => e.type === 'turn_finished').end, 'completed');
  await idle(q.id);

  // Steering goes into the running turn, which Stop then interrupts.
  script([{ hold: 'steer' }, { hold: true }]);
  await send(q.id, 'Look at NQ');
  await eventually(() => requests('turn/start').length === 2, 'the second turn');
  await send(q.id, 'and ES', { delivery: 'steer' });
  const steer = (await eventually(() => requests('turn/steer').at(-1), 'the steer')).message.params;
  assert.match(steer.expectedTurnId, /^turn_\d+$/);
  assert.deepEqual(steer.input, [{ type: 'text', text: 'and ES', text_elements: [] }]);
  await eventually(() => turnEvents(eventsOf(q.id)).some((e) => e.type === 'user_message' && e.text === 'and ES'), 'the steer in the turn');
  assert.equal((await ok('agent.interrupt', { sessionId: q.id })).interrupted, true);
  assert.equal(requests('turn/interrupt').length, 1);
  const steered = turnEvents(await ended(q.id, 2));
  assert.deepEqual(steered.filter((e) => e.type === 'user_message').map((e) => e.text), ['Look at NQ', 'and ES']);
  assert.equal(steered.find((e) => e.type === 'turn_finished').end, 'interrupted');
  await idle(q.id);

  // A PDF is refused before anything is sent.
  const pdf = await ok('agent.upload_attachment', {
    name: 'report.pdf', mimeType: 'application/pdf', sizeBytes: 9, dataBase64: Buffer.from('%PDF-1.4\n').toString('base64'),
  });
  const noPdf = await refused('agent.send', { sessionId: q.id, text: 'Read this', attachments: [pdf.attachment] });
  assert.equal(noPdf.message, 'Codex does not read PDFs: remove report.pdf, or ask in a Claude Code session');
  assert.equal(requests('turn/start').length, 2);

  // The program's own requests: an approval is denied, an unknown one refused by its id.
  script([
    { request: 'execCommandApproval', params: { conversationId: '$thread', callId: 'x1', command: ['rm', '-rf', '/'], cwd: '/' } },
    { request: 'item/tool/unknownThing', params: { threadId: '$thread' } },
    ...say('Asked.'),
  ]);
  await send(q.id, 'Clean up');
  await ended(q.id, 3);
  const [denied, unknown] = answers().slice(-2);
  assert.deepEqual(denied.request.method, 'execCommandApproval');
  assert.deepEqual(denied.answer, { id: denied.request.id, result: { decision: 'denied' } });
  assert.deepEqual(unknown.answer, { id: unknown.request.id, error: { code: -32601, message: 'not supported by Corvane' } });
  await idle(q.id);

  // A 20 MB line is skipped and the connection goes on.
  const pid = runs().at(-1).pid;
  script([{ bigLine: 20 * 1024 * 1024 }, ...say('Still here.')]);
  await send(q.id, 'Flood');
  const flooded = turnEvents(await ended(q.id, 4));
  assert.equal(flooded.find((e) => e.type === 'assistant_message').text, 'Still here.');
  assert.equal(flooded.find((e) => e.type === 'turn_finished').end, 'completed');
  assert.equal(runs().length, 1);
  assert.ok(!processGone(pid));
  await idle(q.id);

  // The analyst's own calls, on either provider.
  const order = { accountId: 'paper-main', instrument: 'MNQZ6.CME', side: 'buy', qty: 1, orderType: 'limit', limitPrice: 19990 };
  const callsOf = (events) => events.filter((e) => e.type.startsWith('tool_call') || e.type === 'approval_requested');
  const checkRead = (events, text) => {
    const calls = callsOf(events);
    assert.deepEqual(calls.map((e) => e.type), ['tool_call_started', 'tool_call_finished'], JSON.stringify(calls));
    const [started, finished] = calls;
    assert.match(started.callId, /\S/);
    assert.deepEqual([started.tool, started.risk, started.args], ['market.list_instruments', 'read', {}]);
    assert.deepEqual([finished.callId, finished.tool, finished.risk, finished.outcome], [started.callId, 'market.list_instruments', 'read', 'ok']);
    assert.equal(finished.result, cut(text));
    assert.equal(finished.resultSummary, null);
    assert.deepEqual(finished.artifactRefs, []);
  };
  const checkHeld = async (id, events) => {
    const calls = callsOf(events);
    assert.deepEqual(calls.map((e) => e.type), ['tool_call_started', 'tool_call_finished', 'approval_requested'], JSON.stringify(calls));
    assert.deepEqual([calls[1].tool, calls[1].risk, calls[1].outcome], ['orders.submit', 'financial', 'pending_approval']);
    const asked = calls[2];
    assert.deepEqual([asked.tool, asked.kind], ['orders.submit', 'financial']);
    assert.match(asked.approvalId, /\S/);
    assert.match(asked.draftId, /\S/);
    await eventually(async () => (await summary(id)).status === 'needs_you', `${id} needs the user`);
  };
  script([{ mcp: 'market.list_instruments', args: {} }, ...say('Listed.')]);
  await send(q.id, 'List');
  const listedCodex = turnEvents(await ended(q.id, 5));
  const codexCall = mcpCalls().at(-1);
  assert.equal(codexCall.tool, 'market.list_instruments', JSON.stringify(codexCall));
  checkRead(listedCodex, codexCall.result.content[0].text);
  await idle(q.id);
  const trader = await start('trader', 'codex');
  script([{ mcp: 'orders.submit', args: order }, ...say('Asked.')]);
  await send(trader.id, 'Buy one');
  await checkHeld(trader.id, turnEvents(await ended(trader.id, 1)));

  const c = await start('quant', 'claude-code');
  await send(c.id, '@tool market_list_instruments {}\n@say Listed');
  const listedClaude = turnEvents(await ended(c.id, 1));
  const claudeCall = readJsonLines(join(claudeHome, 'tools.jsonl')).at(-1);
  assert.equal(claudeCall.name, 'market_list_instruments', JSON.stringify(claudeCall));
  checkRead(listedClaude, claudeCall.result.content[0].text);
  const claudeTrader = await start('trader', 'claude-code');
  const esOrder = { ...order, instrument: 'MESZ6.CME', limitPrice: 5990 };
  await send(claudeTrader.id, `@tool orders_submit ${JSON.stringify(esOrder)}\n@say Asked`);
  await checkHeld(claudeTrader.id, turnEvents(await ended(claudeTrader.id, 1)));

  // The user's own calls and an outside client's add nothing; the next agent call, one,
  // whose output (the session's own transcript, with that message's two-byte letters) is
  // cut at 4,000 bytes, before a letter.
  const callCount = () => Number(sqlite(db, "SELECT count(*) FROM agent_events WHERE type = 'tool_call_started'"));
  const before = callCount();
  await ok('market.list_instruments', {});
  const client = await mcpClient(ready, (await ok('mcp.add_client', { kind: 'other', name: 'analyst codex e2e' })).token);
  try {
    const outside = await client.callTool({ name: 'market_list_instruments', arguments: {} });
    assert.ok(!outside.isError, JSON.stringify(outside));
  } finally {
    await client.close();
  }
  script([{ mcp: 'agent.get_transcript', args: { sessionId: q.id } }]);
  await send(q.id, `Again ${'\u00e9'.repeat(2500)}`);
  const long = callsOf(turnEvents(await ended(q.id, 6)));
  assert.equal(callCount(), before + 1);
  const longText = mcpCalls().at(-1).result.content[0].text;
  assert.ok(bytes(longText) > 4000, `${bytes(longText)} bytes`);
  assert.deepEqual([long[1].tool, long[1].outcome], ['agent.get_transcript', 'ok']);
  assert.equal(long[1].result, cut(longText));
  assert.ok(long[1].result.endsWith('\u2026'));
  await idle(q.id);

  // Killing the app-server: the running turn fails, the idle session keeps its transcript,
  // the provider is down; the next send starts one new app-server and resumes the thread.
  script([{ hold: true }]);
  await send(q.id, 'Hold on');
  await eventually(() => requests('turn/start').length === 8, 'the held turn');
  const q2Before = eventsOf(q2.id).length;
  process.kill(runs().at(-1).pid, 'SIGKILL');
  const failed = turnEvents(await ended(q.id, 7));
  assert.equal(failed.find((e) => e.type === 'turn_finished').end, 'failed');
  assert.ok(failed.some((e) => e.type === 'error' && e.message === 'Codex stopped'), JSON.stringify(failed));
  const down = await eventually(async () => {
    const p = await provider('codex');
    return p.status === 'down' && p;
  }, 'Codex down');
  assert.equal(down.message, 'Codex stopped; it restarts with the next session');
  assert.equal(eventsOf(q2.id).length, q2Before, 'an idle session only loses its conversation');
  assert.equal((await summary(q2.id)).status, 'idle');
  script();
  const resumesBefore = requests('thread/resume').length;
  await send(q2.id, 'Back?');
  await ended(q2.id, 1);
  assert.equal(runs().length, 2, 'one new app-server');
  const resumed = requests('thread/resume').slice(resumesBefore);
  assert.equal(resumed.length, 1);
  assert.equal(resumed[0].message.params.threadId, `thr_${pid}_2`, "the second session's thread");
  assert.equal(resumed[0].message.params.excludeTurns, true);
  assert.equal(requests('thread/start').length, 3, 'no new thread while the old one resumes');
  await idle(q2.id);
  // The program forgot its threads: the resume fails and a new thread starts.
  script(undefined, { forgetThreads: true });
  process.kill(runs().at(-1).pid, 'SIGKILL');
  await eventually(async () => (await provider('codex')).status === 'down', 'Codex down again');
  await send(q.id, 'Once more');
  await ended(q.id, 8);
  assert.equal(runs().length, 3);
  assert.equal(requests('thread/resume').length, resumesBefore + 2);
  assert.equal(requests('thread/start').length, 4, 'a new thread after the failed resume');
  await idle(q.id);

  // SIGTERM during a turn: serve ends and no app-server outlives it.
  script([{ hold: true }]);
  await send(q.id, 'Hold again');
  await eventually(() => requests('turn/start').at(-1)?.message.params.input?.[0]?.text === 'Hold again', 'the last turn');
  const last = runs().at(-1).pid;
  window.close();
  const stopped = await endChild(serve.child, 'SIGTERM');
  assert.equal(stopped.code, 0, JSON.stringify(stopped));
  await eventually(() => processGone(last), 'the app-server ended with serve');

  // Secrets: the tokens of the threads are in no argument of the app-server, no log line,
  // no transcript and no file serve wrote.
  const tokens = [...requests('thread/start'), ...requests('thread/resume')]
    .map((r) => r.message.params.config?.mcp_servers?.corvane?.http_headers?.Authorization?.replace('Bearer ', ''))
    .filter(Boolean);
  assert.equal(tokens.length, 6);
  const files = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const p = join(dir, name);
      if (statSync(p).isDirectory()) walk(p);
      else files.push(p);
    }
  };
  walk(dataDir);
  assert.ok(files.some((f) => f.endsWith('corvane.db')));
  for (const token of tokens) {
    assert.ok(runs().every((r) => !JSON.stringify(r.args).includes(token)), 'a token in the arguments');
    assert.ok(!serve.child.stderrText.includes(token), 'a token in the log');
    for (const f of files) assert.ok(!readFileSync(f).includes(token), `a token in ${f}`);
  }
}

try {
  await main();
  console.log('analyst_codex e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(root, { recursive: true, force: true });
}
