// The user's Corvane Cloud account on a running `corvane-runtime serve` (no Rithmic),
// against the fake cloud (fake-cloud.mjs) as CORVANE_CLOUD_URL, secrets in the file store:
//   off      no cloud address: `account.status` is off, `check` changes nothing
//   session  a kept session: renewed and confirmed at start, the new refresh token kept,
//            no token in the log
//   checkin  the desktop shell's hellos: one check-in per session, after the start-up
//            check, tried again after a refusal
//   ended    the cloud refuses the refresh token: signed out with the problem, the entry
//            deleted, the next start signed out without one
//   offline  `/v1/me` refused, then the cloud stopped: signed in, offline, the user kept
// Usage: node cloud_account_e2e.mjs <corvane-runtime> <part>
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, stopChildren } from './serve.mjs';
import { followAccount, keptFileIn, runtimeLogIn, startCloudServe } from './cloud_serve.mjs';
import { startFakeCloud } from './fake-cloud.mjs';

const [runtimeBin, part] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-cloud-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-cloud-e2e-config-'));
const keptFile = keptFileIn(configHome);
const children = [];
const ENDED = 'Your session ended. Sign in again.';
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
let fake;

function seedKept(kept) {
  mkdirSync(join(configHome, 'corvane', 'secrets'), { recursive: true, mode: 0o700 });
  writeFileSync(keptFile, JSON.stringify(kept), { mode: 0o600 });
}
const readKept = () => JSON.parse(readFileSync(keptFile, 'utf8'));
const logText = () => runtimeLogIn(dataDir);

const start = (cloudUrl) => startCloudServe({ runtimeBin, dataDir, configHome, children, cloudUrl });
const follow = followAccount;

const settled = (s) => s.phase !== 'loading' && !s.checking;
const requestsTo = (path) => fake.requests.filter((r) => r.path === path);

// A kept session the fake knows, confirmed an hour ago.
function seedKnownSession() {
  const session = fake.session();
  const verifiedAt = (BigInt(Date.now()) - 3600000n) * 1000000n;
  // Written by hand: verified_at as the integer it is.
  mkdirSync(join(configHome, 'corvane', 'secrets'), { recursive: true, mode: 0o700 });
  writeFileSync(
    keptFile,
    `{"refresh_token":${JSON.stringify(session.refresh_token)},"user":${JSON.stringify(session.user)},` +
      `"verified_at":${verifiedAt}}`,
    { mode: 0o600 },
  );
  return { session, verifiedAt: Number(verifiedAt) };
}

async function partOff() {
  delete process.env.CORVANE_CLOUD_URL;
  const run = await start(null);
  const watch = await follow(run.ready);
  const off = { phase: 'off', user: null, verifiedAt: null, checking: false, offline: false, signingIn: false, problem: null };
  assert.deepEqual(await run.status(), off);
  await watch.until(() => true, 'the snapshot');
  assert.equal(watch.raw[0], JSON.stringify(off));
  assert.deepEqual(await run.status({ check: true }), off);
  // A desktop shell's hello changes nothing either.
  (await openSession(run.ready, 'corvane-desktop', { version: '0.2.0-alpha.27' })).close();
  assert.deepEqual(await run.status({ check: true }), off);
  assert.equal(watch.states.length, 1, JSON.stringify(watch.states));
  assert.match(logText(), /accounts off: no Corvane Cloud address/);
  watch.close();
  await run.stop();
}

async function partSession() {
  const { session, verifiedAt } = seedKnownSession();
  // The renewal takes a moment, so that the state with `checking` is seen.
  fake.script('/v1/auth/refresh', [{ delayMs: 1000 }]);
  const run = await start(fake.origin);
  const watch = await follow(run.ready);
  const done = await watch.until((s) => s.phase === 'signed_in' && settled(s), 'the confirmed state');
  // The snapshot (loading, or already checking), signed_in while checking, then confirmed.
  const seen = watch.states.slice(0, watch.states.indexOf(done) + 1);
  while (seen[0].phase === 'loading') seen.shift();
  const expectedUser = { email: session.user.email, name: session.user.name };
  assert.deepEqual(seen[0], {
    phase: 'signed_in', user: expectedUser, verifiedAt, checking: true, offline: false, signingIn: false, problem: null,
  });
  assert.deepEqual(done.user, expectedUser);
  assert.ok(done.verifiedAt > verifiedAt, JSON.stringify(done));
  assert.equal(done.offline, false);
  for (const s of seen.slice(1, -1)) assert.equal(s.checking, true, JSON.stringify(seen));

  // The renewal with the kept token, then who is signed in with the new access token.
  const [live] = fake.sessions();
  const [refresh] = requestsTo('/v1/auth/refresh');
  const [me] = requestsTo('/v1/me');
  assert.equal(refresh.method, 'POST');
  assert.equal(refresh.body, JSON.stringify({ refresh_token: session.refresh_token }));
  assert.equal(refresh.headers['content-type'], 'application/json');
  assert.equal(refresh.headers.accept, 'application/json');
  assert.equal(refresh.headers.authorization, undefined);
  assert.equal(refresh.headers['user-agent'], 'Corvane/0.1.0');
  assert.equal(me.method, 'GET');
  assert.equal(me.headers.authorization, `Bearer ${live.access_token}`);
  assert.equal(me.body, '');
  assert.deepEqual(fake.requests.map((r) => r.path), ['/v1/auth/refresh', '/v1/me']);

  // The store holds the new refresh token.
  const kept = readKept();
  assert.deepEqual(Object.keys(kept), ['refresh_token', 'user', 'verified_at']);
  assert.equal(kept.refresh_token, live.refresh_token);
  assert.notEqual(kept.refresh_token, session.refresh_token);
  assert.deepEqual(kept.user, session.user);
  assert.deepEqual(await run.status(), done);
  watch.close();
  await run.stop();
  const log = logText();
  for (const token of [session.refresh_token, session.access_token, live.refresh_token, live.access_token])
    assert.equal(log.includes(token), false, `a token is in the log: ${token.slice(0, 8)}…`);
  assert.match(log, /accounts on base_url=http:\/\/127\.0\.0\.1:/);
}

async function partCheckIn() {
  seedKnownSession();
  const CHECK_IN = '{"app_version":"0.2.0-alpha.27","arch":"x86_64","channel":"release","platform":"linux"}';
  // The start-up check is slow; the first check-in is refused.
  fake.script('/v1/auth/refresh', [{ delayMs: 1500 }]);
  fake.script('/v1/checkins', [{ status: 500, body: { error: 'try later' } }]);
  const run = await start(fake.origin);
  const desktop = (version) => openSession(run.ready, 'corvane-desktop', version === undefined ? {} : { version });
  // The shell says hello while the start-up task is still asking the cloud.
  const early = await desktop(' 0.2.0-alpha.27 ');
  const helloAt = Date.now();
  early.close();
  await eventually(() => requestsTo('/v1/checkins').length === 1, 'the first check-in');
  const [me] = requestsTo('/v1/me');
  const [first] = requestsTo('/v1/checkins');
  assert.ok(helloAt < me.at && me.at <= first.at, `hello ${helloAt}, /v1/me ${me.at}, check-in ${first.at}`);
  assert.equal(first.body, CHECK_IN);
  assert.equal(first.headers['content-type'], 'application/json');
  assert.equal(first.headers.authorization, `Bearer ${fake.sessions()[0].access_token}`);
  await eventually(() => /could not check in with Corvane Cloud error=Corvane Cloud answered 500 \(try later\)/.test(logText()),
    'the refused check-in logged');

  // Another client, or no version, or a blank one: nothing.
  (await openSession(run.ready, 'corvane-web', { version: '9.9.9' })).close();
  (await desktop(undefined)).close();
  (await desktop('   ')).close();
  // The next hello of the shell tries again and succeeds.
  (await desktop('0.2.0-alpha.27')).close();
  await eventually(() => requestsTo('/v1/checkins').length === 2, 'the second check-in');
  await eventually(() => /checked in version=0\.2\.0-alpha\.27 channel=release/.test(logText()), 'the check-in logged');
  // Once checked in, later hellos post nothing.
  (await desktop('0.2.0-alpha.28')).close();
  await pause(500);
  const bodies = requestsTo('/v1/checkins').map((r) => r.body);
  assert.deepEqual(bodies, [CHECK_IN, CHECK_IN]);
  await run.stop();
}

async function partEnded() {
  seedKept({
    refresh_token: 'crt_the-cloud-forgot-this-one',
    user: { id: 'usr_gone', email: 'gone@example.com', name: null },
    verified_at: 1797000000000000000,
  });
  let run = await start(fake.origin);
  const watch = await follow(run.ready);
  await watch.until((s) => s.phase === 'signed_out', 'signed out');
  assert.deepEqual(await run.status(), {
    phase: 'signed_out', user: null, verifiedAt: null, checking: false, offline: false, signingIn: false, problem: ENDED,
  });
  assert.equal(existsSync(keptFile), false);
  assert.deepEqual(fake.requests.map((r) => `${r.method} ${r.path}`), ['POST /v1/auth/refresh']);
  // `check` while signed out asks nothing.
  assert.equal((await run.status({ check: true })).problem, ENDED);
  watch.close();
  await run.stop();
  assert.match(logText(), /Corvane Cloud ended the session: signed out/);

  run = await start(fake.origin);
  const next = await follow(run.ready);
  await next.until((s) => s.phase === 'signed_out', 'signed out again');
  assert.deepEqual(await run.status(), {
    phase: 'signed_out', user: null, verifiedAt: null, checking: false, offline: false, signingIn: false, problem: null,
  });
  assert.equal(fake.requests.length, 1);
  next.close();
  await run.stop();
}

async function partOffline() {
  const { session, verifiedAt } = seedKnownSession();
  const user = { email: session.user.email, name: session.user.name };
  fake.script('/v1/me', [{ status: 500, body: { error: 'down for maintenance' } }]);
  let run = await start(fake.origin);
  let watch = await follow(run.ready);
  let done = await watch.until((s) => s.phase === 'signed_in' && !s.checking && s.offline, 'offline');
  assert.deepEqual(done.user, user);
  assert.equal(done.problem, null);
  assert.deepEqual(await run.status(), done);
  // The renewal was kept; `check` asks again and clears offline.
  assert.equal(readKept().refresh_token, fake.sessions()[0].refresh_token);
  const checked = await run.status({ check: true });
  assert.equal(checked.offline, false, JSON.stringify(checked));
  assert.deepEqual(checked.user, user);
  watch.close();
  await run.stop();

  // The cloud stopped: signed in as kept, offline.
  const keptAt = readKept().verified_at;
  const origin = fake.origin;
  await fake.close();
  fake = null;
  run = await start(origin);
  watch = await follow(run.ready);
  done = await watch.until((s) => s.phase === 'signed_in' && !s.checking && s.offline, 'offline without a cloud');
  assert.deepEqual(done.user, user);
  assert.equal(done.verifiedAt, keptAt);
  assert.ok(keptAt > verifiedAt);
  assert.ok(existsSync(keptFile));
  watch.close();
  await run.stop();
  assert.match(logText(), /Corvane Cloud did not answer: the account stands as last known error=Corvane Cloud can’t be reached/);
}

const parts = { off: partOff, session: partSession, checkin: partCheckIn, ended: partEnded, offline: partOffline };
try {
  assert.ok(parts[part], `no part ${part}`);
  fake = await startFakeCloud();
  await parts[part]();
  console.log(`cloud account e2e ${part}: ok`);
} finally {
  await stopChildren(children);
  if (fake) await fake.close();
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
