// Browser sign-in to Corvane Cloud and sign-out on a running `corvane-runtime serve` (no
// Rithmic), against the fake cloud (fake-cloud.mjs); the test is the system browser: it
// follows the sign-in address to the fake's page and that page's redirect to the callback.
//   flow      sign-in, the result page and its policy, the token request, the events, the
//             kept session, the check-in; the same address again; two sign-ins; sign-out
//             (the cloud up and down, signed out already, a sign-in waiting); sign-out then
//             sign-in checks in again; the secrets only where they belong
//   failures  callbacks that fail: access_denied, another error beside a code, an empty
//             code, the exchange answered 401, 500, or dropped; a signed-in user keeps the
//             first session
//   off       no cloud address: both tools unavailable, the callback 404 whatever its query
// Usage: node cloud_sign_in_e2e.mjs <corvane-runtime> <part>
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, stopChildren } from './serve.mjs';
import { followAccount, keptFileIn, runtimeLogIn, startCloudServe } from './cloud_serve.mjs';
import { startFakeCloud } from './fake-cloud.mjs';

const [runtimeBin, part] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-signin-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-signin-e2e-config-'));
const keptFile = keptFileIn(configHome);
const children = [];
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const EXPIRED = 'This sign-in link has expired · Corvane';
const NOT_ENDED = 'the session was not ended at Corvane Cloud; it is forgotten here';
let fake;

const start = (cloudUrl) => startCloudServe({ runtimeBin, dataDir, configHome, children, cloudUrl });
const requestsTo = (path) => fake.requests.filter((r) => r.path === path);
const titleOf = (page) => /<title>(.*?)<\/title>/.exec(page)?.[1];

// Waits until the newest state seen passes `test`, so that no event is still on its way.
const lastIs = (watch, test, what) => eventually(() => watch.states.length && test(watch.states.at(-1)), what);

async function signIn(run) {
  const r = await run.invoke('account.sign_in', {});
  assert.equal(r.ok, true, JSON.stringify(r));
  assert.deepEqual(Object.keys(r.output), ['url']);
  return r.output.url;
}

// The browser on the cloud's page: the callback address it is sent back to.
async function cloudPage(url) {
  const page = await fetch(url, { redirect: 'manual' });
  assert.equal(page.status, 302);
  return page.headers.get('location');
}

async function open(url) {
  const res = await fetch(url, { redirect: 'manual' });
  return { status: res.status, headers: res.headers, body: await res.text() };
}

// A callback address for the sign-in at `url` with its own query.
function callback(ready, url, query) {
  const state = new URL(url).searchParams.get('state');
  const q = new URLSearchParams(typeof query === 'function' ? query(state) : query);
  return `http://127.0.0.1:${ready.port}/auth/callback?${q}`;
}

async function partFlow() {
  fake.setUser({ id: 'usr_signin', email: 'sam.signin@example.com', name: 'Sam Signin' });
  const run = await start(fake.origin);
  const watch = await followAccount(run.ready);
  const toolCalls = await followTopic(run.ready, 'tool.calls');
  await watch.until((s) => s.phase === 'signed_out', 'signed out at start');
  const desktop = await openSession(run.ready, 'corvane-desktop', { version: '0.3.0' });
  desktop.close();

  const url = await signIn(run);
  const redirect = `http://127.0.0.1:${run.ready.port}/auth/callback`;
  const m = new RegExp(
    `^${fake.origin}/auth/desktop/start\\?redirect_uri=${encodeURIComponent(redirect).replace(/\./g, '\\.')}` +
      '&state=([A-Za-z0-9_-]{43})&code_challenge=([A-Za-z0-9_-]{43})$',
  ).exec(url);
  assert.ok(m, url);
  const challenge = m[2];
  await watch.until((s) => s.signingIn, 'signingIn');

  const back = await cloudPage(url);
  assert.ok(back.startsWith(`${redirect}?`), back);
  const page = await open(back);
  assert.equal(page.status, 200, page.body.slice(0, 200));
  assert.equal(titleOf(page.body), 'You’re signed in · Corvane');
  assert.equal(page.headers.get('content-type'), 'text/html; charset=utf-8');
  assert.equal(page.headers.get('cache-control'), 'no-store');
  assert.equal(page.headers.get('x-content-type-options'), 'nosniff');
  assert.equal(page.headers.get('x-frame-options'), 'DENY');
  assert.equal(page.headers.get('referrer-policy'), 'no-referrer');
  const policy = page.headers.get('content-security-policy');
  const style = /<style>(.*?)<\/style>/s.exec(page.body)[1];
  const hash = createHash('sha256').update(style, 'utf8').digest('base64');
  assert.equal(/style-src 'sha256-([^']+)'/.exec(policy)[1], hash, policy);
  assert.match(policy, /frame-ancestors 'none'$/);
  assert.doesNotMatch(page.body, /<script/);

  const [exchange] = requestsTo('/v1/auth/token');
  const sent = JSON.parse(exchange.body);
  assert.deepEqual(Object.keys(sent).sort(), ['code', 'code_verifier']);
  assert.equal(sent.code, new URL(back).searchParams.get('code'));
  assert.equal(createHash('sha256').update(sent.code_verifier).digest('base64url'), challenge);

  const signedIn = await watch.until((s) => s.phase === 'signed_in' && !s.signingIn, 'signed in');
  const firstIn = watch.states.findIndex((s) => s.phase === 'signed_in');
  assert.ok(watch.states.findIndex((s) => s.signingIn) < firstIn, JSON.stringify(watch.states));
  assert.equal(watch.states[firstIn].signingIn, true, JSON.stringify(watch.states));
  assert.deepEqual(signedIn.user, { email: 'sam.signin@example.com', name: 'Sam Signin' });
  assert.equal(signedIn.problem, null);
  assert.ok(existsSync(keptFile));
  assert.equal(JSON.parse(readFileSync(keptFile, 'utf8')).user.id, 'usr_signin');
  // The shell said hello before the sign-in: the new session checks in.
  await eventually(() => requestsTo('/v1/checkins').length === 1, 'the check-in after the sign-in');

  // The same address again: expired, still signed in.
  const again = await open(back);
  assert.equal(again.status, 400);
  assert.equal(titleOf(again.body), EXPIRED);
  assert.equal((await run.status()).phase, 'signed_in');
  assert.equal(requestsTo('/v1/auth/token').length, 1);

  // Two sign-ins: the first address is expired and changes nothing; the second completes.
  const first = await signIn(run);
  const second = await signIn(run);
  await lastIs(watch, (s) => s.signingIn, 'the sign-ins seen');
  const before = watch.states.length;
  const stale = await open(await cloudPage(first));
  assert.equal(stale.status, 400);
  assert.equal(titleOf(stale.body), EXPIRED);
  assert.equal((await run.status()).signingIn, true);
  await pause(200);
  assert.equal(watch.states.length, before, JSON.stringify(watch.states.slice(before)));
  const done = await open(await cloudPage(second));
  assert.equal(done.status, 200);
  assert.equal((await run.status()).signingIn, false);
  const session = JSON.parse(readFileSync(keptFile, 'utf8'));

  // Sign-out signed in: one POST with the access token, no renewal, the entry gone.
  const live = fake.sessions().find((s) => s.refresh_token === session.refresh_token);
  assert.ok(live, 'the kept session is the live one');
  const renewals = requestsTo('/v1/auth/refresh').length;
  const out = await run.invoke('account.sign_out', {});
  assert.equal(out.ok, true, JSON.stringify(out));
  assert.equal(out.output.phase, 'signed_out');
  assert.equal(out.output.user, null);
  assert.equal(out.output.problem, null);
  const signOuts = requestsTo('/v1/auth/sign-out');
  assert.equal(signOuts.length, 1);
  assert.equal(signOuts[0].headers.authorization, `Bearer ${live.access_token}`);
  assert.equal(requestsTo('/v1/auth/refresh').length, renewals);
  assert.equal(existsSync(keptFile), false);

  // Already signed out: no request, nothing new published.
  await lastIs(watch, (s) => s.phase === 'signed_out', 'the sign-out seen');
  const published = watch.states.length;
  const twice = await run.invoke('account.sign_out', {});
  assert.equal(twice.ok, true);
  assert.equal(requestsTo('/v1/auth/sign-out').length, 1);
  await pause(200);
  assert.equal(watch.states.length, published);

  // A sign-in waiting during the sign-out: signingIn false, its address expired.
  const waiting = await signIn(run);
  await run.invoke('account.sign_out', {});
  assert.equal((await run.status()).signingIn, false);
  assert.equal(titleOf((await open(await cloudPage(waiting))).body), EXPIRED);

  // Sign in again; the cloud down at the sign-out: forgotten here all the same.
  assert.equal((await open(await cloudPage(await signIn(run)))).status, 200);
  await eventually(() => requestsTo('/v1/checkins').length === 2, 'the check-in of the next session');
  fake.script('/v1/auth/sign-out', [{ close: true }]);
  const down = await run.invoke('account.sign_out', {});
  assert.equal(down.ok, true, JSON.stringify(down));
  assert.equal(down.output.phase, 'signed_out');
  assert.equal(existsSync(keptFile), false);
  await eventually(() => runtimeLogIn(dataDir).includes(NOT_ENDED), 'the info line');

  assert.ok(toolCalls.raw.some((t) => t.includes('account.sign_out')), 'the sign-outs on tool.calls');
  watch.close();
  toolCalls.close();
  await run.stop();
  // The secrets appear only in the token requests and the bearer headers.
  const secrets = [];
  for (const r of requestsTo('/v1/auth/token')) secrets.push(JSON.parse(r.body).code_verifier);
  for (const s of fake.sessions()) secrets.push(s.access_token, s.refresh_token);
  for (const r of fake.requests) {
    const a = /^Bearer (.+)$/.exec(r.headers.authorization ?? '');
    if (a) secrets.push(a[1]);
  }
  const outside = JSON.stringify(
    fake.requests.map((r) => ({ ...r, body: r.path === '/v1/auth/token' || r.path === '/v1/auth/refresh' ? '' : r.body,
      headers: { ...r.headers, authorization: undefined } })),
  );
  const log = runtimeLogIn(dataDir);
  const audit = readAll(dataDir);
  for (const secret of new Set(secrets)) {
    assert.ok(!log.includes(secret), `a secret in runtime.log: ${secret.slice(0, 6)}…`);
    assert.ok(!outside.includes(secret), `a secret elsewhere in a request: ${secret.slice(0, 6)}…`);
    assert.ok(!audit.includes(secret), `a secret in the data directory: ${secret.slice(0, 6)}…`);
    assert.ok(!toolCalls.raw.join('\n').includes(secret), `a secret on tool.calls: ${secret.slice(0, 6)}…`);
  }
}

// Every file of the data directory but the log, as one text (the audit rows and the
// database hold the tool calls).
function readAll(dir) {
  let out = '';
  const walk = (d) => {
    for (const name of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, name.name);
      if (name.isDirectory()) walk(p);
      else if (!p.endsWith('runtime.log')) out += readFileSync(p).toString('latin1');
    }
  };
  walk(dir);
  return out;
}

// Every event of `topic` as the runtime wrote it.
async function followTopic(ready, topic) {
  const watcher = await openSession(ready, `cloud-e2e-${topic}`);
  const sub = await watcher.call('subscribe', { topic });
  assert.ok(sub.result, JSON.stringify(sub));
  const raw = [];
  (async () => {
    for (;;) {
      const msg = await watcher.next();
      if (msg.method === 'event') raw.push(msg.params.rawData);
    }
  })();
  return { raw, close: () => watcher.close() };
}

async function partFailures() {
  const run = await start(fake.origin);
  const watch = await followAccount(run.ready);
  await watch.until((s) => s.phase === 'signed_out', 'signed out at start');
  // Signed in first: a failed sign-in leaves this session.
  assert.equal((await open(await cloudPage(await signIn(run)))).status, 200);
  const kept = readFileSync(keptFile, 'utf8');
  const cases = [
    { what: 'access_denied', query: (state) => ({ state, error: 'access_denied' }), status: 400,
      title: 'Sign-in was cancelled', problem: 'Sign-in was cancelled in the browser.' },
    { what: 'another error beside a code', query: (state) => ({ state, error: 'server_error', code: 'code_x' }),
      status: 400, title: 'Sign-in didn’t finish', problem: 'Sign-in didn’t finish in the browser.' },
    { what: 'an empty code', query: (state) => ({ state, code: '' }), status: 400, title: 'Sign-in didn’t finish',
      problem: 'Sign-in didn’t finish in the browser.' },
    { what: 'the exchange refused', script: [{ status: 401, body: { error: 'unknown code' } }], status: 400,
      title: 'This sign-in wasn’t accepted', problem: 'Corvane Cloud didn’t accept the sign-in. Try again.' },
    { what: 'the exchange failed', script: [{ status: 500 }], status: 502, title: 'Corvane Cloud had a problem',
      problem: 'Sign-in didn’t finish: Corvane Cloud answered 500.' },
    { what: 'the cloud dropped the exchange', script: [{ close: true }], status: 502,
      title: 'Corvane Cloud can’t be reached',
      problem: 'Corvane Cloud can’t be reached. Check your connection and try again.' },
  ];
  for (const c of cases) {
    const tokens = requestsTo('/v1/auth/token').length;
    const url = await signIn(run);
    let address;
    if (c.script) {
      fake.script('/v1/auth/token', c.script);
      address = await cloudPage(url);
    } else {
      address = callback(run.ready, url, c.query);
    }
    const page = await open(address);
    assert.equal(page.status, c.status, c.what);
    assert.equal(titleOf(page.body), `${c.title} · Corvane`, c.what);
    const state = await run.status();
    assert.equal(state.problem, c.problem, c.what);
    assert.equal(state.signingIn, false, c.what);
    assert.equal(state.phase, 'signed_in', c.what);
    assert.equal(requestsTo('/v1/auth/token').length, tokens + (c.script ? 1 : 0), c.what);
    assert.equal(readFileSync(keptFile, 'utf8'), kept, c.what);
  }
  assert.match(runtimeLogIn(dataDir), /the sign-in's code could not be exchanged error=Corvane Cloud answered 500/);
  // An unreadable query is refused before the handler.
  assert.equal((await open(`http://127.0.0.1:${run.ready.port}/auth/callback?state=%zz`)).status, 400);
  watch.close();
  await run.stop();
}

async function partOff() {
  const run = await start(null);
  for (const tool of ['account.sign_in', 'account.sign_out']) {
    const r = await run.invoke(tool, {});
    assert.equal(r.ok, false, JSON.stringify(r));
    assert.equal(r.error.code, 'unavailable');
    assert.equal(r.error.retryable, true);
    assert.equal(r.error.message, 'This build of Corvane has no accounts.');
  }
  for (const query of ['', '?state=x&code=y', '?error=access_denied']) {
    const res = await open(`http://127.0.0.1:${run.ready.port}/auth/callback${query}`);
    assert.equal(res.status, 404, query);
    assert.deepEqual(JSON.parse(res.body), { error: 'not found' });
  }
  assert.equal((await run.status()).phase, 'off');
  await run.stop();
}

const parts = { flow: partFlow, failures: partFailures, off: partOff };
try {
  assert.ok(parts[part], `no part ${part}`);
  fake = await startFakeCloud();
  await parts[part]();
  console.log(`cloud sign-in e2e ${part}: ok`);
} finally {
  await stopChildren(children);
  if (fake) await fake.close();
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
