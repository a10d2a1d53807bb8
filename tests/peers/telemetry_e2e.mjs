// The telemetry tools and the consent gate on a running `corvane-runtime serve`, with a
// stand-in analytics service (fake-analytics.mjs).
// - No project key: telemetry.status says so, telemetry.config asks nothing,
//   telemetry.capture sends nothing whatever the consent, no consent line is logged.
// - A key naming the stand-in, nothing stored: nothing leaves. After storing
//   {"crashes":true,"usage":null} one "$exception" arrives, anonymous, under the id of
//   the private file telemetry-id; "area opened" does not. After usage true the lines
//   are logged, the window's own properties are taken out, a time from the future is not
//   passed on, 60 events give at most 50, a "$snapshot" leaves as a session-recording batch,
//   a followed tool call gives its product event,
//   and no token or path leaves; the runtime's own log lines are forwarded as OTLP
//   records; telemetry.config asks the project once for two concurrent calls.
// - With the fake cloud, usage shared: a browser sign-in links the install to the person
//   ("$identify", then "signed in"); a sign-out sends one "signed out" and later events
//   carry the install id again; a session kept at start is not linked again, though its
//   events carry the person.
// - With the fake R|Protocol server: an order placed by the user gives "order placed";
//   the Rithmic password, the account id and the MCP client token put into window events
//   never reach the service, nor the data directory or the home folder.
// Usage: node telemetry_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { startFakeAnalytics } from './fake-analytics.mjs';
import { startFakeCloud } from './fake-cloud.mjs';
import {
  addRithmicLogin, eventually, fakeControl, frontMonth, startFakeRithmic, startServe, stopChildren, stopServe,
  windowSession,
} from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const root = mkdtempSync(join(tmpdir(), 'corvane-telemetry-e2e-'));
const children = [];

async function okOutput(invoke, name, input) {
  const r = await invoke(name, input);
  assert.equal(r.ok, true, `${name}: ${JSON.stringify(r)}`);
  return r.output;
}

async function serveWith(name, env) {
  const dataDir = join(root, name);
  const configHome = join(root, `${name}-config`);
  mkdirSync(configHome, { recursive: true });
  const serve = startServe(runtimeBin, ['--data-dir', dataDir],
                           { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file', ...env });
  children.push(serve.child);
  const ready = await serve.ready;
  const { invoke } = await windowSession(ready, `telemetry-${name}`);
  const log = () => readFileSync(join(dataDir, 'logs', 'runtime.log'), 'utf8');
  return { serve, ready, invoke, dataDir, log };
}

const windowEvents = (names, props = {}) => ({ events: names.map((event) => ({ event, properties: props })) });
const empty = { asked: false, flags: {}, replay: null, surveys: [] };

async function main() {
  const peer = await startFakeAnalytics();

  // No project key at all: the tools answer empty and nothing reaches the peer.
  {
    // A blank key counts as none.
    const run = await serveWith('keyless', { CORVANE_POSTHOG_KEY: ' ', CORVANE_POSTHOG_HOST: peer.url });
    await okOutput(run.invoke, 'settings.set', { key: 'telemetry.consent', value: { crashes: true, usage: true } });
    assert.deepEqual(await okOutput(run.invoke, 'telemetry.status', {}), { available: false });
    assert.deepEqual(await okOutput(run.invoke, 'telemetry.config', {}), empty);
    assert.deepEqual(await okOutput(run.invoke, 'telemetry.capture', windowEvents(['$exception', 'area opened'])),
                     { sent: 0 });
    await stopServe(run.serve.child);
    assert.equal(peer.requests.length, 0, JSON.stringify(peer.requests));
    assert.ok(!run.log().includes('crash reports'), 'no consent line without a key');
    assert.ok(!run.log().includes('usage analytics'), 'no consent line without a key');
  }

  // A key naming the peer.
  const run = await serveWith('keyed', { CORVANE_POSTHOG_KEY: ' phc_e2e_key ', CORVANE_POSTHOG_HOST: `${peer.url}/` });
  assert.deepEqual(await okOutput(run.invoke, 'telemetry.status', {}), { available: true });
  assert.deepEqual(await okOutput(run.invoke, 'telemetry.capture', windowEvents(['$exception', 'area opened'])),
                   { sent: 0 }, 'nothing leaves before a consent is stored');
  assert.deepEqual(await okOutput(run.invoke, 'telemetry.config', {}), empty);

  await okOutput(run.invoke, 'settings.set', { key: 'telemetry.consent', value: { crashes: true, usage: null } });
  assert.deepEqual(
    await okOutput(run.invoke, 'telemetry.capture',
                   windowEvents(['$exception', 'area opened'], { $session_id: 'ses-window-1' })),
    { sent: 1 });
  await eventually(() => peer.events().length === 1, 'the crash report at the peer');
  const idFile = join(run.dataDir, 'telemetry-id');
  assert.equal(statSync(idFile).mode & 0o777, 0o600);
  const installId = readFileSync(idFile, 'utf8').trim();
  assert.match(installId, /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  const [crash] = peer.events();
  assert.equal(crash.event, '$exception');
  assert.equal(crash.apiKey, 'phc_e2e_key');
  assert.equal(crash.distinct_id, installId);
  assert.equal(crash.properties.$process_person_profile, false);
  assert.equal(crash.properties.$session_id, undefined);

  await okOutput(run.invoke, 'settings.set', { key: 'telemetry.consent', value: { crashes: true, usage: true } });
  await eventually(() => run.log().includes('usage analytics are shared'), 'the consent line');
  assert.ok(run.log().includes('crash reports'));
  peer.setProject({
    flags: { flags: { beta: { enabled: true, variant: 'b' }, rec: { enabled: true } } },
    config: { sessionRecording: { linkedFlag: 'rec', sampleRate: '0.5' } },
    surveys: { surveys: [
      { id: 's1', name: 'Fit', type: 'api', start_date: '2026-01-01', linked_flag_key: 'beta',
        questions: [{ type: 'open', id: 'q1', question: 'How is it?' }] },
      { id: 's2', type: 'popover', start_date: '2026-01-01', questions: [{ type: 'open', id: 'q', question: 'Q' }] },
    ] },
  });
  // Two concurrent first calls (from two windows) share one set of requests.
  const second = await windowSession(run.ready, 'telemetry-keyed-2');
  const [config, again] = await Promise.all([okOutput(run.invoke, 'telemetry.config', {}),
                                             okOutput(second.invoke, 'telemetry.config', {})]);
  second.session.close();
  assert.deepEqual(config, again);
  assert.deepEqual(config, {
    asked: true, flags: { beta: 'b', rec: true }, replay: { sampleRate: 0.5, minimumDurationMs: null },
    surveys: [{ id: 's1', name: 'Fit', questions: [{ id: 'q1', kind: 'open', question: 'How is it?',
                                                     description: null, choices: [], optional: false }] }],
  });
  assert.equal(peer.requests.filter((r) => r.path === '/flags/?v=2').length, 1);
  assert.equal(peer.requests.filter((r) => r.path === '/array/phc_e2e_key/config').length, 1);
  assert.equal(peer.requests.filter((r) => r.path === '/api/surveys/?token=phc_e2e_key').length, 1);

  const token = `tst_${'0123456789abcdef'.repeat(4)}`;
  const future = new Date(Date.now() + 86_400_000).toISOString();
  const first = {
    event: 'area opened',
    properties: {
      area: 'chart', $session_id: 'ses-window-2', $ip: '10.1.2.3', token: 'phc_window', distinct_id: 'someone',
      $set_once: { first: 1 }, note: `${token} in ${run.dataDir}/logs/runtime.log`,
    },
    timestamp: future,
  };
  const rest = Array.from({ length: 59 }, (_, n) => ({ event: 'area opened', properties: { n } }));
  assert.deepEqual(await okOutput(run.invoke, 'telemetry.capture', { events: [first, ...rest] }), { sent: 50 });
  // A session recording goes by its own route, the key in its properties, scrubbed like the rest.
  const snapshot = { event: '$snapshot', properties: { $session_id: 'ses-window-2', note: first.properties.note } };
  assert.deepEqual(await okOutput(run.invoke, 'telemetry.capture', { events: [snapshot] }), { sent: 1 });
  await eventually(() => peer.recordings().length === 1, 'the recording batch');
  const [recorded] = peer.recordings();
  assert.equal(recorded.event, '$snapshot');
  assert.equal(recorded.distinct_id, installId);
  assert.equal(recorded.properties.token, 'phc_e2e_key');
  assert.equal(recorded.properties.$session_id, 'ses-window-2');
  assert.equal(recorded.auth, undefined);
  assert.ok(!JSON.stringify(recorded).includes(token) && !JSON.stringify(recorded).includes(run.dataDir),
            JSON.stringify(recorded));
  await okOutput(run.invoke, 'journal.save_tag', { name: 'Chased', group: 'Mistake' });
  await stopServe(run.serve.child);  // the shutdown flushes what is queued

  const tagged = peer.events().filter((e) => e.event === 'journal tag saved');
  assert.equal(tagged.length, 1, JSON.stringify(peer.events().map((e) => e.event)));
  assert.equal(tagged[0].properties.origin, 'user');
  assert.equal(tagged[0].properties.outcome, 'ok');
  assert.equal(tagged[0].distinct_id, installId);
  const usage = peer.events().filter((e) => e.event === 'area opened');
  assert.equal(usage.length, 50);
  const sent = usage[0];
  assert.equal(sent.distinct_id, installId);
  for (const key of ['$ip', 'token', 'distinct_id', '$set_once'])
    assert.equal(sent.properties[key], undefined, key);
  assert.equal(sent.properties.$session_id, 'ses-window-2');
  assert.equal(sent.timestamp, undefined, 'a time from the future is not passed on');
  assert.equal(usage[1].properties.$session_id, 'ses-window-2', 'the session is remembered');
  assert.equal(usage.at(-1).properties.n, 48);
  // The runtime's own lines while usage was shared, the shutdown's among them; none of
  // the telemetry's, the server's or the WebSocket's.
  const lines = peer.logRecords();
  assert.ok(lines.length >= 1, 'forwarded log lines');
  for (const line of lines) {
    assert.equal(line.auth, 'Bearer phc_e2e_key');
    assert.deepEqual(line.attributes.slice(0, 2).map((a) => a.key), ['posthogDistinctId', 'target']);
    assert.equal(line.attributes[0].value.stringValue, installId);
    assert.match(line.timeUnixNano, /^[0-9]+$/);
    assert.ok(line.severityNumber >= 9, JSON.stringify(line));
    assert.doesNotMatch(line.attributes[1].value.stringValue, /^corvane_runtime::(telemetry|server|ws)/);
  }
  assert.ok(lines.some((l) => l.severityNumber === 9 && l.severityText === 'INFO'), JSON.stringify(lines));
  const bytes = peer.bytes();
  for (const leak of [token, run.dataDir, 'phc_window', '10.1.2.3'])
    assert.ok(!bytes.includes(leak), `${leak} reached the peer`);

  await signInAndOut(peer);
  await orderAndPrivacy(peer);
  await peer.close();
}

async function orderAndPrivacy(peer) {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  const { port } = await fake.ready;
  const password = 'fake-password-1';
  const home = join(root, 'home-of-trader');
  mkdirSync(home, { recursive: true });
  const run = await serveWith('orders', { CORVANE_POSTHOG_KEY: 'phc_e2e_key', CORVANE_POSTHOG_HOST: peer.url, HOME: home });
  await okOutput(run.invoke, 'settings.set', { key: 'telemetry.consent', value: { crashes: true, usage: true } });
  const { connectionId, account } = await addRithmicLogin(run.invoke, {
    system: 'Rithmic 01', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password,
  });
  const { session } = await windowSession(run.ready, 'telemetry-orders-market');
  const instrument = await frontMonth(session.call, 'NQ');
  session.close();
  await okOutput(run.invoke, 'connections.set_order_entry', { connectionId, accountId: account, enabled: true });
  await okOutput(run.invoke, 'orders.submit', {
    accountId: account, instrument, side: 'buy', qty: 1, orderType: 'limit', limitPrice: 20990, tif: 'day',
  });
  await eventually(async () => (await fakeControl(port, { cmd: 'orders' })).orders.length === 1, 'the order at the fake');
  const client = await okOutput(run.invoke, 'mcp.add_client', { name: 'Telemetry e2e', kind: 'other' });
  const mcpToken = client.token ?? '';
  const accountNumber = account.includes(':') ? account.slice(account.indexOf(':') + 1) : account;
  const privateTexts = [password, account, accountNumber, run.dataDir, home, mcpToken].filter((t) => t.length >= 8);
  await okOutput(run.invoke, 'telemetry.capture', windowEvents(['area opened'], {
    note: privateTexts.join(' | '), nested: [{ path: `${home}/notes.txt` }, `${run.dataDir}/logs/runtime.log`],
  }));
  await stopServe(run.serve.child);

  const placed = peer.events().filter((e) => e.event === 'order placed');
  assert.equal(placed.length, 1, JSON.stringify(peer.events().map((e) => e.event)));
  const props = placed[0].properties;
  assert.equal(props.origin, 'user');
  assert.equal(props.outcome, 'ok');
  assert.equal(props.orderType, 'limit');
  assert.equal(props.tif, 'day');
  assert.equal(props.bracket, undefined, 'no bracket member: no bracket property');
  assert.equal(typeof props.instrument, 'string');
  const opened = peer.events().filter((e) => e.event === 'area opened').at(-1);
  assert.ok(opened.properties.note.includes('[redacted]') || opened.properties.note.includes('[private]'),
            opened.properties.note);
  const bytes = peer.bytes();
  for (const leak of privateTexts) {
    const at = bytes.indexOf(leak);
    assert.ok(at < 0, `${leak} reached the peer: …${bytes.slice(Math.max(0, at - 300), at + 100)}…`);
  }
}

// The browser's part of a sign-in: the cloud's page, then its redirect to our callback.
async function browserSignIn(invoke) {
  const url = await okOutput(invoke, 'account.sign_in', {});
  const page = await fetch(url.url, { redirect: 'manual' });
  assert.equal(page.status, 302);
  const back = await fetch(page.headers.get('location'), { redirect: 'manual' });
  assert.equal(back.status, 200);
}

async function signInAndOut(peer) {
  const cloud = await startFakeCloud();
  cloud.setUser({ id: 'usr_tel7', email: 'tel.trader@example.com', name: 'Tel Trader' });
  const env = { CORVANE_POSTHOG_KEY: 'phc_e2e_key', CORVANE_POSTHOG_HOST: peer.url, CORVANE_CLOUD_URL: cloud.origin };
  const phase = async (invoke, want) =>
    eventually(async () => (await okOutput(invoke, 'account.status', {})).phase === want, `account ${want}`);
  const since = peer.events().length;
  const fresh = () => peer.events().slice(since);
  const named = (name) => fresh().filter((e) => e.event === name);

  let run = await serveWith('cloud', env);
  await okOutput(run.invoke, 'settings.set', { key: 'telemetry.consent', value: { crashes: true, usage: true } });
  await phase(run.invoke, 'signed_out');
  await browserSignIn(run.invoke);
  await eventually(() => named('signed in').length === 1, '"signed in" at the peer');
  const installId = readFileSync(join(run.dataDir, 'telemetry-id'), 'utf8').trim();
  const [identify] = named('$identify');
  assert.ok(identify, JSON.stringify(fresh().map((e) => e.event)));
  assert.equal(identify.distinct_id, 'usr_tel7');
  assert.equal(identify.properties.$anon_distinct_id, installId);
  assert.deepEqual(Object.keys(identify.properties.$set).sort(), ['app_version', 'build', 'os']);
  assert.equal(identify.properties.$set.os, 'linux');
  assert.deepEqual(Object.keys(identify.properties.$set_once), ['first_app_version']);
  assert.equal(identify.properties.$process_person_profile, undefined);
  assert.equal(named('signed in')[0].distinct_id, 'usr_tel7');

  await okOutput(run.invoke, 'account.sign_out', {});
  await eventually(() => named('signed out').length === 1, '"signed out" at the peer');
  assert.equal(named('signed out')[0].distinct_id, 'usr_tel7');
  await okOutput(run.invoke, 'telemetry.capture', windowEvents(['after sign-out']));
  await eventually(() => named('after sign-out').length === 1, 'the event after the sign-out');
  assert.equal(named('after sign-out')[0].distinct_id, installId);
  assert.equal(named('after sign-out')[0].properties.$process_person_profile, false);

  // Signed in again, then a restart: the kept session is not linked again.
  await browserSignIn(run.invoke);
  await eventually(() => named('signed in').length === 2, 'the second sign-in');
  await stopServe(run.serve.child);
  run = await serveWith('cloud', env);
  await phase(run.invoke, 'signed_in');
  await okOutput(run.invoke, 'telemetry.capture', windowEvents(['after restart']));
  await stopServe(run.serve.child);
  assert.equal(named('after restart').length, 1);
  assert.equal(named('after restart')[0].distinct_id, 'usr_tel7');
  assert.equal(named('$identify').length, 2);
  assert.equal(named('signed in').length, 2);
  assert.equal(named('signed out').length, 1);
  await cloud.close();
}

try {
  await main();
  console.log('telemetry e2e passed');
} finally {
  await stopChildren(children);
  rmSync(root, { recursive: true, force: true });
}
