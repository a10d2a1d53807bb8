// An analyst turn leaves as one trace, on a running `corvane-runtime serve` with Claude
// Code's stand-in (fake-agent/claude.mjs) and a stand-in analytics service
// (fake-analytics.mjs), usage analytics shared: the turn's "$ai_trace", its "$ai_generation"
// under it and one "$ai_span" for the tool the analyst called, all under the session's id;
// the MCP token of the session reaches none of them.
// Usage: node telemetry_trace_e2e.mjs <corvane-runtime>
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { startFakeAnalytics } from './fake-analytics.mjs';
import { eventually, startServe, stopChildren, stopServe, windowSession } from './serve.mjs';

const [runtimeBin] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const fakeClaude = join(here, 'fake-agent', 'claude.mjs');
const root = mkdtempSync(join(tmpdir(), 'corvane-telemetry-trace-e2e-'));
const claudeHome = join(root, 'claude');
const dataDir = join(root, 'data');
const children = [];
let peer;

async function main() {
  peer = await startFakeAnalytics();
  mkdirSync(claudeHome, { recursive: true });
  writeFileSync(join(claudeHome, 'state.json'), JSON.stringify({ version: '2.1.283', loggedIn: true, subscriptionType: 'max' }));
  const serve = startServe(runtimeBin, ['--data-dir', dataDir, '--no-rithmic'], {
    XDG_CONFIG_HOME: join(root, 'config'), CORVANE_SECRET_STORE: 'file',
    CORVANE_POSTHOG_KEY: 'phc_e2e_key', CORVANE_POSTHOG_HOST: peer.url,
  });
  children.push(serve.child);
  const ready = await serve.ready;
  const { invoke } = await windowSession(ready, 'telemetry-trace-e2e');
  const ok = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name}: ${JSON.stringify(r)}`);
    return r.output;
  };
  await ok('settings.set', { key: 'telemetry.consent', value: { crashes: true, usage: true } });
  await ok('settings.set', { key: 'agent.providers', value: { 'claude-code': { enabled: true, binaryPath: fakeClaude, configDir: claudeHome } } });
  await eventually(async () => (await ok('agent.list_providers', {})).providers.find((p) => p.id === 'claude-code')?.status === 'ok',
    'Claude Code ready');

  const session = (await ok('agent.start_session', { preset: 'quant', provider: 'claude-code' })).session;
  const token = JSON.parse(readFileSync(join(dataDir, 'agents', 'sessions', `${session.id}.mcp.json`), 'utf8'))
    .mcpServers.corvane.headers.Authorization.replace('Bearer ', '');
  await ok('agent.send', { sessionId: session.id, text: 'Look at the list\n@tool market_list_instruments {}\n@say Done' });
  await eventually(async () => {
    const t = await ok('agent.get_transcript', { sessionId: session.id });
    return t.session.status === 'idle' && t.entries.some((e) => e.role === 'assistant' && e.text === 'Done');
  }, 'the turn to end');
  await stopServe(serve.child);  // the shutdown flushes what is queued

  const events = peer.events();
  const traces = events.filter((e) => e.event === '$ai_trace');
  assert.equal(traces.length, 1, JSON.stringify(events.map((e) => e.event)));
  const [trace] = traces;
  assert.equal(trace.properties.$ai_session_id, session.id);
  assert.equal(trace.properties.agent_provider, 'claude-code');
  assert.equal(trace.properties.turn_end, 'completed');
  assert.deepEqual(trace.properties.tools_called, ['market.list_instruments']);
  const id = trace.properties.$ai_trace_id;
  const generations = events.filter((e) => e.event === '$ai_generation');
  assert.equal(generations.length, 1);
  assert.equal(generations[0].properties.$ai_parent_id, id);
  assert.equal(generations[0].properties.$ai_model, 'claude-fable-5-1');
  const spans = events.filter((e) => e.event === '$ai_span');
  assert.deepEqual(spans.map((s) => [s.properties.$ai_parent_id, s.properties.$ai_span_name, s.properties.outcome]),
                   [[id, 'market.list_instruments', 'ok']]);
  assert.ok(!peer.bytes().includes(token), 'the session token reached the analytics service');
}

try {
  await main();
  console.log('telemetry trace e2e: ok');
} finally {
  await stopChildren(children);
  await peer?.close();
  rmSync(root, { recursive: true, force: true });
}
