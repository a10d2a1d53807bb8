// An alert's way to the analyst on a running `corvane-runtime serve` with the fake
// R|Protocol server and Claude Code's stand-in: the session's program creates an alert
// over MCP, the user turns askAnalyst on, and the firing's prompt reaches the session
// (`delivered` says "asked"); for a session deleted meanwhile the answer is the refusal.
// Usage: node analyst_alerts_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { eventually, fakeCross, openSession, startFakeRithmic, startServeOnFake, stopChildren, stopServe } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const root = mkdtempSync(join(tmpdir(), 'corvane-analyst-alerts-e2e-'));
const claudeHome = join(root, 'claude');
const children = [];

async function main() {
  mkdirSync(claudeHome, { recursive: true });
  writeFileSync(join(claudeHome, 'state.json'), JSON.stringify({ version: '2.1.283', loggedIn: true, subscriptionType: 'max' }));
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  const fakePort = (await fake.ready).port;
  const serve = startServeOnFake(runtimeBin, fakePort, { dataDir: join(root, 'data'), configHome: join(root, 'config') });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'analyst-alerts-e2e');
  const ok = async (name, input) => {
    const r = (await user.call('tools.invoke', { name, input })).result;
    assert.equal(r?.ok, true, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
    return r.output;
  };
  await ok('settings.set', { key: 'agent.providers', value: { 'claude-code': {
    enabled: true, binaryPath: join(here, 'fake-agent', 'claude.mjs'), configDir: claudeHome } } });
  await eventually(async () => (await ok('agent.list_providers', {})).providers.find((p) => p.id === 'claude-code')?.status === 'ok',
    'Claude Code ready');
  const last = await eventually(async () => {
    const r = (await user.call('tools.invoke', { name: 'market.get_quote', input: { instrument: 'NQ' } })).result;
    return r?.ok && typeof r.output.last === 'number' && r.output.last;
  }, 'a quote from the fake');
  const P = Math.round(last * 4) / 4;

  const watcher = await openSession(ready, 'analyst-alerts-watch');
  assert.ok((await watcher.call('subscribe', { topic: 'alerts' })).result);
  await watcher.next();  // the snapshot
  const deliveredOf = async (alertId) => {
    for (;;) {
      const data = (await watcher.next()).params?.data;
      if (data?.type === 'delivered' && data.fire.alertId === alertId) return data.fire;
    }
  };

  // The session's program sets an alert with its own token; the user asks for the analyst.
  const alertOf = async (sessionId, target) => {
    const steps = [{ op: 'crosses_above', target: { kind: 'value', value: target } }];
    await ok('agent.send', { sessionId, text: `@tool alerts_create ${JSON.stringify({ instrument: 'NQ', steps })}` });
    const made = await eventually(async () =>
      (await ok('alerts.list', {})).alerts.find((a) => a.sessionId === sessionId), 'the analyst\'s alert');
    await ok('alerts.update', { id: made.id, askAnalyst: true });
    assert.equal((await ok('alerts.list', {})).alerts.find((a) => a.id === made.id).askAnalyst, true);
    return made;
  };
  const cross = fakeCross(fakePort, (await ok('market.get_quote', { instrument: 'NQ' })).instrument);

  const s = (await ok('agent.start_session', { preset: 'trader', provider: 'claude-code' })).session;
  const first = await alertOf(s.id, P + 50);
  await eventually(async () => (await ok('agent.list_sessions', {})).sessions.find((x) => x.id === s.id).status === 'idle',
    'the alert turn ended');
  await cross(P, P + 60);
  const asked = await deliveredOf(first.id);
  assert.equal(asked.analyst, 'asked', JSON.stringify(asked));
  const transcript = await eventually(async () => {
    const entries = (await ok('agent.get_transcript', { sessionId: s.id })).entries;
    return entries.filter((e) => e.role === 'user').length >= 2 && entries;
  }, 'the prompt in the session');
  assert.ok(transcript.filter((e) => e.role === 'user').at(-1).text.length > 0);
  await ok('alerts.pause', { id: first.id });

  // A session deleted before its alert fires: the refusal is the answer.
  const gone = (await ok('agent.start_session', { preset: 'trader', provider: 'claude-code' })).session;
  const second = await alertOf(gone.id, P + 100);
  await eventually(async () => (await ok('agent.list_sessions', {})).sessions.find((x) => x.id === gone.id).status === 'idle',
    'the second alert turn ended');
  assert.equal((await ok('agent.delete_session', { sessionId: gone.id })).deleted, true);
  await cross(P + 90, P + 110);
  const refused = await deliveredOf(second.id);
  assert.equal(refused.analyst, `no session ${gone.id}`, JSON.stringify(refused));

  watcher.close();
  await stopServe(serve.child);
}

try {
  await main();
  console.log('analyst_alerts e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(root, { recursive: true, force: true });
}
