// The edges of an analyst's conversation with Claude Code's stand-in
// (fake-agent/claude.mjs) on a running `corvane-runtime serve`: the program's exact
// command line, one program for turns of one model and effort, another that resumes the
// conversation on a new effort, a conversation the program forgot, a chart layer drawn
// over MCP that names its session, a 20 MB output line, a program that ignores Stop, the
// queue's edits and removals, a program that dies, and a delete during a turn that leaves
// nothing behind.
// Usage: node analyst_claude_edges_e2e.mjs <corvane-runtime> <fake-rithmic>
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import {
  endChild, eventually, okOutput, openSession, processGone as gone, readJsonLines as readLines, refusedError, startFakeRithmic,
  startServeOnFake, stopChildren, windowSession,
} from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const fakeClaude = join(here, 'fake-agent', 'claude.mjs');
const root = mkdtempSync(join(tmpdir(), 'corvane-analyst-claude-edges-e2e-'));
const claudeHome = join(root, 'claude');
const dataDir = join(root, 'data');
const children = [];

const conversationRuns = () =>
  readLines(join(claudeHome, 'runs.jsonl')).filter((r) => r.args.includes('--input-format'));
const inputs = () => readLines(join(claudeHome, 'inputs.jsonl'));
const v7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
// Every file under `dir` that holds `text`.
const filesHolding = (dir, text) =>
  readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile() && readFileSync(join(e.parentPath ?? e.path, e.name)).includes(text))
    .map((e) => join(e.parentPath ?? e.path, e.name));

async function main() {
  mkdirSync(claudeHome, { recursive: true });
  writeFileSync(join(claudeHome, 'state.json'), JSON.stringify({ version: '2.1.283', loggedIn: true, subscriptionType: 'max' }));
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  const serve = startServeOnFake(runtimeBin, (await fake.ready).port,
    { dataDir, configHome: join(root, 'config'), options: { keepStderr: true, quiet: true } });
  children.push(serve.child);
  const ready = await serve.ready;
  const { invoke } = await windowSession(ready, 'analyst-claude-edges-e2e');
  const ok = (name, input) => okOutput(invoke, name, input);
  const refused = (name, input) => refusedError(invoke, name, input);
  await ok('settings.set', { key: 'agent.providers', value: { 'claude-code': { enabled: true, binaryPath: fakeClaude, configDir: claudeHome } } });
  await eventually(async () => (await ok('agent.list_providers', {})).providers.find((p) => p.id === 'claude-code')?.status === 'ok',
    'Claude Code ready');
  const mcpStatus = async (token) => (await fetch(`http://127.0.0.1:${ready.port}/mcp`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize',
      params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'edges', version: '1' } } }),
  })).status;
  // The session as stored: a change of the live session may not be there yet.
  const session = async (id) => (await ok('agent.list_sessions', {})).sessions.find((s) => s.id === id);
  const s = (await ok('agent.start_session', { preset: 'quant', provider: 'claude-code' })).session;
  const config = join(dataDir, 'agents', 'sessions', `${s.id}.mcp.json`);
  // The session's token as its configuration holds it now (a conversation opened again
  // gets a new one); every one is looked for at the end.
  const tokens = [];
  const tokenNow = () => {
    tokens.push(JSON.parse(readFileSync(config, 'utf8')).mcpServers.corvane.headers.Authorization.replace('Bearer ', ''));
    return tokens.at(-1);
  };
  tokenNow();
  const watcher = await openSession(ready, 'analyst-claude-edges-watch');
  assert.ok((await watcher.call('subscribe', { topic: 'agent.session', params: { sessionId: s.id } })).result);
  const idle = (e) => e?.event.type === 'status' && e.event.state === 'idle';
  // Sends a message that starts a turn and answers the turn's events up to its idle status.
  const turnOf = async (input) => {
    assert.equal((await ok('agent.send', { sessionId: s.id, ...input })).delivered, 'turn');
    return untilIdle();
  };
  const untilIdle = async () => {
    const events = [];
    while (!idle(events.at(-1))) events.push((await watcher.next()).params.data);
    return events.map((e) => e.event);
  };
  const finished = (events) => events.find((e) => e.type === 'turn_finished');
  const said = (events) => events.filter((e) => e.type === 'assistant_message').map((e) => e.text);

  // The first turn starts the program with its 25 fixed arguments, then the session's
  // model and effort and a new conversation's id; the program draws a layer on the chart
  // over MCP, and the layer names the session.
  await eventually(async () => (await ok('layout.get', {})).charts['chart-1'], 'the default chart placed');
  const first = await turnOf({ text: 'Review NQ\n@tool chart_add_layer {"kind":"ema"}\n@say Looking' });
  assert.deepEqual([finished(first).end, said(first)], ['completed', ['Looking']]);
  const [run] = conversationRuns();
  const settings = '{"disableAllHooks":true,"permissions":{"deny":["Bash","Read","Edit","Write","NotebookEdit","Glob","Grep","WebFetch","WebSearch"]}}';
  assert.deepEqual(run.args.slice(0, 24), ['-p', '--input-format', 'stream-json', '--output-format', 'stream-json', '--verbose',
    '--include-partial-messages', '--thinking', 'adaptive', '--thinking-display', 'summarized', '--tools', '',
    '--disable-slash-commands', '--strict-mcp-config', '--mcp-config', config, '--permission-mode', 'dontAsk',
    '--allowedTools', 'mcp__corvane__*', '--settings', settings, '--append-system-prompt']);
  assert.equal(Buffer.byteLength(run.args[24]), 11_101, 'the built-in brief');
  const conversation = run.args.at(-1);
  assert.deepEqual(run.args.slice(25), ['--model', 'claude-fable-5-1', '--effort', 'medium', '--session-id', conversation]);
  assert.match(conversation, v7);
  // The token is in the configuration file alone: not on the command line, nor in the
  // environment.
  assert.ok(!readFileSync(`/proc/${run.pid}/cmdline`, 'utf8').includes(tokens[0]), 'the token on the command line');
  assert.ok(!JSON.stringify(run.env).includes(tokens[0]), 'the token in the environment');
  const layer = (await ok('layout.get', {})).charts['chart-1'].layers.find((l) => l.kind === 'ema');
  assert.equal(layer?.sessionId, s.id, JSON.stringify(layer));

  // One program while the model and effort stay; another effort starts one that resumes
  // the conversation, and the old one goes.
  assert.equal(finished(await turnOf({ text: 'again' })).end, 'completed');
  assert.equal(conversationRuns().length, 1, 'the second turn reuses the program');
  assert.equal(new Set(inputs().filter((i) => i.line.includes('"type":"user"')).map((i) => i.pid)).size, 1);
  assert.equal(finished(await turnOf({ text: 'deeper', effort: 'high' })).end, 'completed');
  const deeper = conversationRuns().at(-1);
  assert.notEqual(deeper.pid, run.pid);
  assert.deepEqual(deeper.args.slice(25), ['--model', 'claude-fable-5-1', '--effort', 'high', '--resume', conversation]);
  await eventually(async () => gone(run.pid), 'the first program ended');

  // The program forgot the conversation: the turn fails with what it said, the session
  // drops its thread, and the next program starts the conversation anew.
  await eventually(async () => (await session(s.id)).thread === conversation, 'the thread stored');
  rmSync(join(claudeHome, 'conversations.jsonl'));
  const lost = await turnOf({ text: 'where were we', effort: 'low' });
  assert.equal(finished(lost).end, 'failed');
  assert.deepEqual(lost.filter((e) => e.type === 'error').map((e) => e.message),
    [`Claude Code stopped: Error: No conversation found with session ID: ${conversation}`]);
  assert.equal(conversationRuns().at(-1).args.at(-2), '--resume');
  await eventually(async () => (await session(s.id)).thread === undefined, 'the thread cleared');
  assert.equal(finished(await turnOf({ text: 'start over' })).end, 'completed');
  const [flag, fresh] = conversationRuns().at(-1).args.slice(-2);
  assert.equal(flag, '--session-id');
  assert.match(fresh, v7);
  assert.notEqual(fresh, conversation);
  await eventually(async () => (await session(s.id)).thread === fresh, 'the fresh thread stored');

  // A 20 MB output line is skipped with one warning, and the turn goes on.
  const flooded = await turnOf({ text: '@flood 20000000\n@say after' });
  assert.deepEqual([finished(flooded).end, said(flooded)], ['completed', ['after']]);
  await eventually(async () => serve.child.stderrText.includes('output line over 8 MiB was skipped'), 'the warning');
  assert.equal(serve.child.stderrText.split('output line over 8 MiB was skipped').length, 2, 'one warning');

  // A program that ignores Stop is killed after its grace: the turn ends interrupted and
  // the message queued behind it waits. The queue's edits and removals.
  assert.equal((await ok('agent.send', { sessionId: s.id, text: '@ignore-interrupts\n@say deaf\n@sleep 60000' })).delivered, 'turn');
  const queued = await ok('agent.send', { sessionId: s.id, text: 'later' });
  assert.equal(queued.delivered, 'queued');
  const deaf = [];
  while (deaf.at(-1)?.type !== 'assistant_message') deaf.push((await watcher.next()).params.data.event);
  const stubborn = inputs().find((i) => i.line.includes('@ignore-interrupts')).pid;
  const stopAsked = Date.now();
  assert.equal((await ok('agent.interrupt', { sessionId: s.id })).interrupted, true);
  const stopped = [...deaf, ...await untilIdle()];
  assert.ok(Date.now() - stopAsked >= 3_900, `stopped after ${Date.now() - stopAsked} ms`);
  assert.equal(finished(stopped).end, 'interrupted');
  await eventually(async () => gone(stubborn), 'the stubborn program killed');
  const held = await eventually(async () => (await session(s.id)).queueHeld && (await session(s.id)), 'the queue held');
  assert.deepEqual(held.queue.map((q) => q.text), ['later']);
  const blank = await refused('agent.edit_queued', { sessionId: s.id, queuedId: queued.queuedId, text: '  ' });
  assert.equal(blank.code, 'invalid_input');
  const edited = (await ok('agent.edit_queued', { sessionId: s.id, queuedId: queued.queuedId, text: 'later, edited' })).session;
  assert.deepEqual(edited.queue.map((q) => q.text), ['later, edited']);
  const removed = (await ok('agent.remove_queued', { sessionId: s.id, queuedId: queued.queuedId })).session;
  assert.deepEqual([removed.queue?.length ?? 0, removed.queueHeld ?? false], [0, false]);
  for (const [name, input] of [['agent.edit_queued', { text: 'x' }], ['agent.remove_queued', {}]]) {
    const e = await refused(name, { sessionId: s.id, queuedId: queued.queuedId, ...input });
    assert.equal(e.message, `no queued message ${queued.queuedId}: it was already sent or removed`, name);
  }

  // A program that dies fails its turn with the last thing it said; the session's token
  // that it printed before stays out of every text.
  tokenNow();
  const died = await turnOf({ text: '@stderr token $TOKEN\n@stderr boom\n@exit 1' });
  assert.equal(finished(died).end, 'failed');
  assert.deepEqual(died.filter((e) => e.type === 'error').map((e) => e.message), ['Claude Code stopped: boom']);

  // A delete during a turn: the program is asked to stop and goes, the configuration and
  // the token go, the session's uploads and transcript with them, and subscribers hear
  // of it once.
  const lister = await openSession(ready, 'analyst-claude-edges-lister');
  assert.ok((await lister.call('subscribe', { topic: 'agent.sessions' })).result);
  await lister.next();  // the snapshot
  const note = Buffer.from('levels to watch');
  const upload = (await ok('agent.upload_attachment',
    { name: 'notes.txt', mimeType: 'text/plain', sizeBytes: note.length, dataBase64: note.toString('base64') })).attachment;
  assert.equal((await ok('agent.send', { sessionId: s.id, text: '@sleep 60000', attachments: [upload] })).delivered, 'turn');
  const token = tokenNow();
  assert.equal(await mcpStatus(token), 200);
  const sleeper = await eventually(async () =>
    inputs().find((i) => i.line.includes('@sleep 60000'))?.pid, 'the program read the turn');
  assert.equal((await ok('agent.delete_session', { sessionId: s.id })).deleted, true);
  assert.ok(inputs().some((i) => i.pid === sleeper && i.line.includes('"subtype":"interrupt"')), 'no interrupt asked');
  await eventually(async () => gone(sleeper), 'the program ended');
  assert.ok(!existsSync(config), 'no .mcp.json after the delete');
  assert.equal(await mcpStatus(token), 401);
  assert.equal((await refused('agent.get_attachment', { id: upload.id })).code, 'not_found');
  assert.deepEqual(readdirSync(join(dataDir, 'agents', 'attachments')).filter((f) => f.startsWith(upload.id)), []);
  assert.equal((await refused('agent.get_transcript', { sessionId: s.id })).code, 'not_found');
  assert.equal(await session(s.id), undefined);
  await lister.call('subscribe', { topic: 'agent.sessions' });  // reads past what the delete sent
  const told = lister.events.filter((e) => e.data.sessionId === s.id || e.data.session?.id === s.id).map((e) => e.data.type);
  assert.deepEqual([told.filter((t) => t === 'removed').length, told.at(-1)], [1, 'removed'], told.join(' '));

  // Nothing the runtime wrote holds the token.
  assert.equal((await endChild(serve.child, 'SIGTERM')).code, 0);
  for (const t of tokens) {
    assert.ok(!serve.child.stderrText.includes(t), 'a token in the log');
    assert.deepEqual(filesHolding(dataDir, t), []);
  }
}

try {
  await main();
  console.log('analyst_claude_edges e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(root, { recursive: true, force: true });
}
