// The analyst's trading sessions on a running `corvane-runtime serve` with the fake
// R|Protocol server, Claude Code's stand-in (fake-agent/claude.mjs) and a recording gh
// (fake-gh.mjs): off, the start refused and the status listing what is missing; on, a
// session started within a pass on the paper account with its limits and a frozen study,
// its first message, a second start refused; an askAnalyst alert of the session asked
// through the runner and refused while it closes out; the analyst's wake delivered and
// the user's refused; off again, the close-out with the flatten, the report card, the
// journal's day and the friction filed through gh; that window never starts again, on
// again or after a restart.
// With `real-clock` (on the machine's own clock) only the status: off without a next
// start, on with one.
// Usage: node session_runner_e2e.mjs <corvane-runtime> <fake-rithmic> [real-clock]
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import {
  eventually, fakeCross, frontMonth, invoker, okOutput, openSession, sqlite, startFakeRithmic, startServeOnFake,
  stopChildren, stopServe,
} from './serve.mjs';

const [runtimeBin, fakeBin, part] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const root = mkdtempSync(join(tmpdir(), 'corvane-session-runner-e2e-'));
const claudeHome = join(root, 'claude');
const ghHome = join(root, 'gh');
const home = join(root, 'home');
const dataDir = join(root, 'data');
const configHome = join(root, 'config');
const instructions = join(root, 'instructions.md');
const children = [];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const readLines = (file) =>
  (existsSync(file) ? readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
const ghCalls = () => readLines(join(ghHome, 'calls.jsonl')).map((c) => c.args);
const analystTools = () => readLines(join(claudeHome, 'tools.jsonl'));

// Asks `test` every 250 ms until it answers something truthy, for at most `ms`.
async function within(ms, test, what) {
  const until = Date.now() + ms;
  for (;;) {
    const r = await test();
    if (r) return r;
    if (Date.now() > until) throw new Error(`gave up waiting for ${what}`);
    await sleep(250);
  }
}

// The log the stand-in answers the close-out with, after a wait that leaves the day
// closing long enough for an alert to fire.
const log = 'Traded the open drive once.\n\n## Friction\n- Chart froze: the 5m chart stopped';
const replies = [{ contains: 'the session is over', script: ['@sleep 10000', `@say ${log}`] }];

async function startServe(fakePort) {
  const serve = startServeOnFake(runtimeBin, fakePort, {
    dataDir, configHome,
    env: { HOME: home, CORVANE_GH_BIN: join(here, 'fake-gh.mjs'), GH_CONFIG_DIR: ghHome },
  });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'session-runner-e2e');
  const invoke = invoker(user);
  const ok = (name, input) => okOutput(invoke, name, input);
  const refused = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, false, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r).slice(0, 800)}`);
    return r.error;
  };
  return { serve, ready, user, invoke, ok, refused };
}

// Off: the start refused before the clock is read; the status lists what is missing
// and no next start; `[]` reads like `{}`, a key is refused before any handler runs.
async function offRows({ ok, refused }) {
  const off = await refused('agent.start_trading_session', {});
  assert.deepEqual([off.code, off.message, off.retryable], ['invalid_input', 'Trading sessions are off: turn them on first', false]);
  const status = await ok('agent.trading_session', {});
  assert.deepEqual(Object.keys(status).sort(), ['day', 'instructionsChars', 'instructionsPath', 'missing', 'nextStart', 'setting']);
  const defaultFile = join(home, '.config', 'corvane', 'analyst-instructions.md');
  assert.equal(status.instructionsPath, defaultFile);
  assert.deepEqual(status.missing.slice(0, 2), ['Pick the model it runs on', 'Pick the account it trades']);
  assert.equal(status.missing.length, 3, JSON.stringify(status.missing));
  assert.ok(status.missing[2].startsWith(`The instructions file ${defaultFile} cannot be read: `), status.missing[2]);
  assert.equal(status.nextStart ?? null, null);
  assert.equal(status.setting.enabled, false);
  // The empty array reads as the empty object; a key is refused before the handler runs.
  assert.deepEqual((await ok('agent.trading_session', [])).missing, status.missing);
  for (const name of ['agent.trading_session', 'agent.start_trading_session'])
    assert.equal((await refused(name, { x: 1 })).code, 'invalid_input', name);
  assert.equal((await refused('agent.wake_at', { at: '2026-12-16T10:30:00-05:00' })).code, 'invalid_input');
}

async function main() {
  for (const dir of [claudeHome, ghHome, home]) mkdirSync(dir, { recursive: true });
  writeFileSync(join(claudeHome, 'state.json'),
    JSON.stringify({ version: '2.1.283', loggedIn: true, subscriptionType: 'max', replies }));
  writeFileSync(instructions, 'Trade the open drive on NQ, one contract, flat by noon.\n');
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const fakePort = (await fake.ready).port;
  let run = await startServe(fakePort);
  let { ok, refused, invoke, user } = run;

  // ---- Off: the start refused before anything else; the status says what is missing.
  await offRows(run);
  if (part === 'real-clock') {
    // On, with nothing picked: when the next session starts, on this machine's clock.
    await ok('settings.set', { key: 'agent.sessionRunner', value: { enabled: true } });
    const on = await ok('agent.trading_session', {});
    assert.equal(typeof on.nextStart, 'number', JSON.stringify(on));
    const nextMs = on.nextStart / 1e6;
    assert.ok(nextMs >= Date.now() - 60_000 && nextMs <= Date.now() + 15 * 86_400_000, new Date(nextMs).toISOString());
    assert.deepEqual(on.missing.slice(0, 2), ['Pick the model it runs on', 'Pick the account it trades']);
    await ok('settings.set', { key: 'agent.sessionRunner', value: { enabled: false } });
    assert.equal((await ok('agent.trading_session', {})).nextStart, null);
    run.user.close();
    await stopServe(run.serve.child);
    return;
  }

  // ---- The analyst, the account with its three limits and the frozen study.
  await ok('settings.set', { key: 'agent.providers', value: { 'claude-code': {
    enabled: true, binaryPath: join(here, 'fake-agent', 'claude.mjs'), configDir: claudeHome } } });
  await eventually(async () => (await ok('agent.list_providers', {})).providers.find((p) => p.id === 'claude-code')?.status === 'ok',
    'Claude Code ready');
  await ok('settings.set', { key: 'risk.limits', value: { accounts: {
    'paper-main': { dailyLossLimit: 500, maxPositionQty: 2, maxRiskPerTrade: 100 } } } });
  const NQ = (await frontMonth(user.call, 'NQ')).split('.')[0];
  await eventually(async () => (await invoke('market.get_quote', { instrument: `${NQ}.CME` })).ok, 'a quote from the fake');
  const study = await ok('research.save_study', {
    name: 'EMA', hypothesis: 'A 9/21 EMA cross on NQ 5m pays after costs.',
    data: { instrument: `${NQ}.CME`, tf: '5m' }, strategy: { kind: 'rules', rule: { rule: 'ema_cross', fast: 9, slow: 21 } },
  });
  const frozen = await ok('research.freeze_study', { id: study.id });
  const accounts = (await ok('portfolio.get_accounts', {})).accounts;
  const accountName = accounts.find((a) => a.account.id === 'paper-main').account.displayName;

  // ---- On: a day within a pass, its conversation, its first message; a second start refused.
  const setting = { enabled: true, provider: 'claude-code', accountId: 'paper-main', issuesRepo: 'acme/desk',
    studyId: study.id, instructionsPath: instructions };
  await ok('settings.set', { key: 'agent.sessionRunner', value: setting });
  const day = await within(10_000, async () => {
    const d = (await ok('agent.trading_session', {})).day;
    return d?.phase === 'trading' && d.sessionId && d;
  }, 'the day trading');
  assert.equal(day.date, '2026-12-16');
  assert.equal(day.accountId, 'paper-main');
  assert.equal(day.studyId, study.id);
  const S = day.sessionId;
  const on = await ok('agent.trading_session', {});
  assert.deepEqual(on.missing, []);
  assert.equal(on.instructionsChars, 'Trade the open drive on NQ, one contract, flat by noon.\n'.length);
  assert.equal(typeof on.nextStart, 'number');
  const session = async () => (await ok('agent.list_sessions', {})).sessions.find((s) => s.id === S);
  const conversation = await session();
  assert.equal(conversation.title, `Wed 16 Dec 2026 · ${accountName}`);
  assert.equal(conversation.mode, 'full_access');
  // What reached the analyst's program, in full, in order.
  const userTexts = async () => readLines(join(claudeHome, 'inputs.jsonl'))
    .map((i) => JSON.parse(i.line)).filter((m) => m.type === 'user')
    .map((m) => (m.message?.content ?? []).filter((b) => b.type === 'text').map((b) => b.text).join('\n'));
  const first = await within(10_000, async () => (await userTexts())[0], 'the first message');
  assert.match(first, /^Corvane started this trading session for the user at Wed 16 Dec 10:\d\d: the trading day of Wed 16 Dec 2026, while the market is open, up to its next break at Wed 16 Dec 17:00 \(times are New York time\)\./, first);
  assert.ok(first.includes(`, frozen as ${frozen.manifestHash.slice(0, 8)}`), first);
  assert.match(first, /, frozen as [0-9a-f]{8}/);
  assert.ok(first.includes('Trade the open drive on NQ, one contract, flat by noon.'), first);
  const again = await refused('agent.start_trading_session', {});
  assert.deepEqual([again.code, again.message], ['conflict', 'This session is already running']);
  await within(15_000, async () => (await session()).status === 'idle', 'the first turn ended');

  // Everything the session's conversation publishes, from here on.
  const watcher = await openSession(run.ready, 'session-runner-watch');
  assert.ok((await watcher.call('subscribe', { topic: 'agent.session', params: { sessionId: S } })).result);
  const published = [];
  (async () => {
    for (;;) {
      const msg = await watcher.next();
      if (msg.method === 'event') published.push(msg.params.data);
    }
  })();

  // ---- An askAnalyst alert of the day's session: its prompt goes through the runner.
  const alertsWatch = await openSession(run.ready, 'session-runner-alerts');
  assert.ok((await alertsWatch.call('subscribe', { topic: 'alerts' })).result);
  const fires = [];
  (async () => {
    for (;;) {
      const data = (await alertsWatch.next()).params?.data;
      if (data?.type === 'delivered') fires.push(data.fire);
    }
  })();
  const last = await eventually(async () => {
    const r = await invoke('market.get_quote', { instrument: 'NQ' });
    return r.ok && typeof r.output.last === 'number' && r.output.last;
  }, 'a last price');
  const P = Math.round(last * 4) / 4;
  const cross = fakeCross(fakePort, (await ok('market.get_quote', { instrument: 'NQ' })).instrument);
  const alertOf = async (target) => {
    const steps = [{ op: 'crosses_above', target: { kind: 'value', value: target } }];
    await ok('agent.send', { sessionId: S, text: `@tool alerts_create ${JSON.stringify({ instrument: 'NQ', steps })}` });
    const made = await eventually(async () =>
      (await ok('alerts.list', {})).alerts.find((a) => a.sessionId === S && a.steps[0].target.value === target),
    'the session\'s alert');
    await ok('alerts.update', { id: made.id, askAnalyst: true });
    await within(15_000, async () => (await session()).status === 'idle', 'the alert turn ended');
    return made;
  };
  const firstAlert = await alertOf(P + 50);
  const promptsBefore = (await userTexts()).length;
  await cross(P, P + 60);
  const asked = await within(15_000, async () => fires.find((f) => f.alertId === firstAlert.id), 'the alert asked');
  assert.equal(asked.analyst, 'asked', JSON.stringify(asked));
  await within(15_000, async () => (await userTexts()).length > promptsBefore, 'the prompt in the session');
  await within(15_000, async () => (await session()).status === 'idle', 'the prompt\'s turn ended');
  await ok('alerts.pause', { id: firstAlert.id });

  // ---- A wake: the analyst's own, 30 s ahead, delivered as its note; the user's refused.
  const wakeAt = new Date(Date.now() + 30_000).toISOString();
  await ok('agent.send', { sessionId: S,
    text: `@tool agent_wake_at ${JSON.stringify({ at: wakeAt, note: 'check the open drive' })}` });
  const woke = await within(15_000, async () => analystTools().find((t) => t.name === 'agent_wake_at'), 'the wake set');
  const wakeOut = JSON.parse(woke.result.content[0].text);
  assert.deepEqual(Object.keys(wakeOut).sort(), ['at', 'wakes'], JSON.stringify(woke.result));
  assert.equal(wakeOut.wakes.length, 1);
  assert.equal(wakeOut.wakes[0], wakeOut.at);
  const mine = await refused('agent.wake_at', { at: wakeAt, note: 'mine' });
  assert.equal(mine.message, 'Only the analyst of a running trading session sets a wake, for its own session');
  const wakeText = await within(45_000, async () =>
    (await userTexts()).find((t) => t.includes('the wake you set (agent_wake_at)')), 'the wake delivered');
  assert.match(wakeText, /^It is Wed 16 Dec 10:\d\d New York time: the wake you set \(agent_wake_at\)\. Your note: check the open drive$/);
  await within(15_000, async () => (await session()).status === 'idle', 'the wake\'s turn ended');

  // ---- Off again: the close-out message; an alert firing meanwhile is refused.
  const closingAlert = await alertOf(P + 100);
  await ok('settings.set', { key: 'agent.sessionRunner', value: { ...setting, enabled: false } });
  await within(10_000, async () => (await ok('agent.trading_session', {})).day?.phase === 'closing', 'the day closing');
  await cross(P + 90, P + 110);
  const late = await within(15_000, async () => fires.find((f) => f.alertId === closingAlert.id), 'the closing alert');
  assert.equal(late.analyst, 'the trading session is closing out', JSON.stringify(late));
  assert.ok((await userTexts()).some((t) => t.includes('the session is over')), 'the close-out message');

  // The close-out: flat, the card, the journal's day, the friction filed; the day done.
  const done = await within(30_000, async () => {
    const d = (await ok('agent.trading_session', {})).day;
    return d?.phase === 'done' && d;
  }, 'the day done');
  assert.equal(done.sessionId, S);
  const db = join(dataDir, 'corvane.db');
  assert.ok(Number(sqlite(db, "SELECT count(*) FROM tool_calls WHERE tool = 'orders.flatten'")) >= 1, 'orders.flatten called');
  const card = await within(10_000, async () => published.find((e) => e.event?.type === 'card'), 'the card published');
  assert.equal(card.event.card.id, `card-session-${S}`);
  const report = card.event.card.body;
  assert.equal(report.kind, 'trading_session');
  assert.equal(report.log, 'Traded the Research study "EMA".\n\nTraded the open drive once.');
  const friction = report.issues.find((i) => i.title === 'Chart froze');
  assert.equal(friction?.from, 'analyst', JSON.stringify(report.issues));
  assert.match(friction.url, /^https:\/\/github\.com\/acme\/desk\/issues\/\d+$/);
  const journal = (await ok('journal.get_day', { date: '2026-12-16' })).content;
  assert.ok(journal.includes(`### Analyst session · ${accountName}`), journal);
  const calls = ghCalls();
  const search = calls.findIndex((a) => a[0] === 'issue' && a[1] === 'list');
  assert.ok(search >= 0, JSON.stringify(calls));
  assert.deepEqual(calls[search].slice(calls[search].indexOf('--search'), calls[search].indexOf('--search') + 2),
    ['--search', '"Analyst session: Chart froze" in:title']);
  assert.equal(calls[search][calls[search].indexOf('--repo') + 1], 'acme/desk');
  const create = calls.findIndex((a, i) => i > search && a[0] === 'issue' && a[1] === 'create');
  assert.ok(create > search, JSON.stringify(calls));
  assert.equal(calls[create][calls[create].indexOf('--title') + 1], 'Analyst session: Chart froze');

  // On again: that window has had its day.
  await ok('settings.set', { key: 'agent.sessionRunner', value: setting });
  await sleep(5000);
  const still = (await ok('agent.trading_session', {})).day;
  assert.deepEqual([still.phase, still.sessionId, still.opensAt], ['done', S, done.opensAt]);
  watcher.close();
  alertsWatch.close();
  user.close();

  // Restarted: the stored day holds, and nothing starts.
  await stopServe(run.serve.child);
  run = await startServe(fakePort);
  ({ ok } = run);
  await sleep(5000);
  const restarted = (await ok('agent.trading_session', {})).day;
  assert.deepEqual([restarted.phase, restarted.sessionId, restarted.opensAt], ['done', S, done.opensAt]);
  assert.equal(ghCalls().length, calls.length, 'nothing filed again');
  run.user.close();
  await stopServe(run.serve.child);
}

try {
  await main();
  console.log('session_runner e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(root, { recursive: true, force: true });
}
