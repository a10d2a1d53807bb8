// The feedback write-up through a running `corvane-runtime serve` with Claude Code's
// stand-in (fake-agent/claude.mjs): the user's own agent answers a title and steps for a
// note; the run's one-off session may call no tool, leaves no MCP configuration behind, and
// its token is refused once the run is over. Without a ready agent the tool says so.
// Usage: node feedback_write_up_e2e.mjs <corvane-runtime>
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { eventually, startServe, stopChildren, windowSession } from './serve.mjs';

const [runtimeBin] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const fakeClaude = join(here, 'fake-agent', 'claude.mjs');
const root = mkdtempSync(join(tmpdir(), 'corvane-feedback-write-up-e2e-'));
const claudeHome = join(root, 'claude');
const dataDir = join(root, 'data');
const sessionsDir = join(dataDir, 'agents', 'sessions');
const children = [];

const readLines = (file) =>
  (existsSync(file) ? readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
const configs = () => (existsSync(sessionsDir) ? readdirSync(sessionsDir).filter((f) => f.endsWith('.mcp.json')) : []);

async function main() {
  mkdirSync(claudeHome, { recursive: true });
  writeFileSync(join(claudeHome, 'state.json'), JSON.stringify({ version: '2.1.283', loggedIn: true, subscriptionType: 'max' }));
  const serve = startServe(runtimeBin, ['--data-dir', dataDir, '--no-rithmic'],
    { XDG_CONFIG_HOME: join(root, 'config'), CORVANE_SECRET_STORE: 'file' });
  children.push(serve.child);
  const ready = await serve.ready;
  const { invoke } = await windowSession(ready, 'feedback-write-up-e2e');
  const ok = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name}: ${JSON.stringify(r)}`);
    return r.output;
  };

  // No agent turned on: said so, before the note is looked at.
  const none = await invoke('feedback.write_up', { kind: 'bug', text: '' });
  assert.deepEqual([none.ok, none.error.code, none.error.message],
                   [false, 'unavailable', 'no agent is connected: the user connects one in Settings › Analyst']);

  await ok('settings.set', { key: 'agent.providers', value: { 'claude-code': { enabled: true, binaryPath: fakeClaude, configDir: claudeHome } } });
  await eventually(async () => (await ok('agent.list_providers', {})).providers.find((p) => p.id === 'claude-code')?.status === 'ok',
    'Claude Code ready');
  assert.deepEqual((await ok('feedback.context', {})).writer, { provider: 'claude-code', name: 'Claude Code' });

  // The stand-in follows the "@" lines of the message it gets: it tries a tool, waits a
  // moment (the test reads the run's MCP configuration meanwhile), then answers.
  const draft = { title: 'Chart froze', steps: ['Open NQ', 'Wait a minute'], expected: 'It moves', actual: 'It froze' };
  const note = ['The chart froze on NQ.', '@tool market_list_instruments {}', '@sleep 1500', `@say ${JSON.stringify(draft)}`].join('\n');
  const asked = invoke('feedback.write_up', { kind: 'bug', text: note });
  const token = await eventually(() => {
    const [file] = configs();
    if (!file) return undefined;
    try {
      return JSON.parse(readFileSync(join(sessionsDir, file), 'utf8')).mcpServers.corvane.headers.Authorization;
    } catch {
      return undefined;  // still being written
    }
  }, 'the run\'s MCP configuration');
  const answer = await asked;
  assert.equal(answer.ok, true, JSON.stringify(answer));
  assert.deepEqual(answer.output, { ...draft, writer: { provider: 'claude-code', name: 'Claude Code' } });

  // The run's origin may call no tool.
  const [call] = readLines(join(claudeHome, 'tools.jsonl'));
  assert.equal(call.name, 'market_list_instruments');
  assert.ok(call.result.isError === true || typeof call.result.error === 'string', JSON.stringify(call));
  // Nothing outlives the run: no MCP configuration, no session, and its token is refused.
  assert.deepEqual(configs(), []);
  assert.deepEqual((await ok('agent.list_sessions', {})).sessions, []);
  const res = await fetch(`http://127.0.0.1:${ready.port}/mcp`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', accept: 'application/json, text/event-stream', authorization: token },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list', params: {} }),
  });
  assert.equal(res.status, 401);

  // A blank note with an agent ready.
  const blank = await invoke('feedback.write_up', { kind: 'bug', text: '  ' });
  assert.deepEqual([blank.ok, blank.error.code, blank.error.message], [false, 'invalid_input', 'write a note first']);
}

try {
  await main();
  console.log('feedback write-up e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(root, { recursive: true, force: true });
}
