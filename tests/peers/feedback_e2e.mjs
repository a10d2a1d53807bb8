// Feedback reports through a running `corvane-runtime serve`, over the window's WebSocket:
//   context  with the fake R|Protocol server (a live and a paper account), no cloud: the
//            facts in order, none of the live account's names; an order's event line;
//            four sends at once, the fourth refused by the rate, the picture kept out of
//            the audit
//   outbox   with the fake cloud, signed out: the report kept on disk and listed; started
//            again signed in, the first pass files it and deletes the file
//   answers  signed in, the fake cloud answering each status given after the part in
//            turn (a 401 twice: the client renews the session and asks once more): 422
//            refuses (the file set aside), the others keep (an attempt counted)
//   slow     signed in, the cloud 25 s late: queued as slow, filed afterwards
// In every part with a cloud no request body holds a secret, a token, an account's id,
// number or name, or the home or data-directory path, though each went into the report.
// Usage: node feedback_e2e.mjs <corvane-runtime> <fake-rithmic> <part> [statuses...]
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, frontMonth, openSession, sqlite, stopChildren } from './serve.mjs';
import { seedKeptSession as seedKeptSession_, startWindowRun, untilSignedIn } from './cloud_serve.mjs';
import { startFakeCloud } from './fake-cloud.mjs';

const [runtimeBin, fakeBin, part, ...statuses] = process.argv.slice(2);
// The data directory sits in the home folder, as it does by default.
const home = mkdtempSync(join(tmpdir(), 'corvane-feedback-e2e-'));
const dataDir = join(home, 'data');
const configHome = join(home, 'config');
mkdirSync(dataDir);
mkdirSync(configHome);
const outboxDir = join(dataDir, 'outbox');
const children = [];
let cloud;

const FACT_KEYS = ['app', 'system', 'broker', 'account', 'protect', 'orders', 'errors'];

const startRun = ({ withRithmic, cloudUrl }) => startWindowRun({
  runtimeBin, fakeBin, home, dataDir, configHome, cloudUrl, withRithmic, children, clientName: 'feedback-e2e',
});

// The live account once its login is up, as the accounts listing has it.
async function liveAccount(invoke) {
  return eventually(async () => {
    const listed = await invoke('portfolio.get_accounts', {});
    return listed.ok && listed.output.accounts.map((a) => a.account).find((a) => a.environment !== 'paper');
  }, 'the live account');
}

const seedKeptSession = () => seedKeptSession_(cloud, configHome);
const signedIn = (run) => untilSignedIn(run.invoke);

// A report that carries every private thing the run knows, in its text, a step, a fact
// and its title.
function leakyReport(secrets, extra = {}) {
  const all = secrets.join(' ');
  return {
    kind: 'bug', title: `Broke for ${all}`, text: `It broke.\n${all}`, steps: ['open it', `then ${all}`],
    context: [{ key: 'note', label: 'Note', value: all, detail: all }], ...extra,
  };
}

function assertNoSecretsSent(secrets) {
  const bodies = cloud.requests.filter((r) => r.path === '/v1/feedback').map((r) => r.body);
  assert.ok(bodies.length > 0, 'a report reached the cloud');
  for (const body of bodies)
    for (const secret of secrets) assert.equal(body.includes(secret), false, `${secret} in ${body}`);
}

// The private things of a signed-in run with a live account, remembered by a context.
async function privateThings(run, session) {
  const live = await liveAccount(run.invoke);
  const context = await run.invoke('feedback.context', { accountId: live.id });
  assert.equal(context.ok, true, JSON.stringify(context));
  const number = live.id.slice(live.id.indexOf(':') + 1);
  return [session.refresh_token, run.ready.token, live.id, number, live.displayName, home, dataDir];
}

async function partContext() {
  const run = await startRun({ withRithmic: true });
  const live = await liveAccount(run.invoke);
  const first = await run.invoke('feedback.context', {});
  assert.equal(first.ok, true, JSON.stringify(first));
  const out = first.output;
  assert.deepEqual(out.items.map((i) => i.key), FACT_KEYS);
  const value = (key) => out.items.find((i) => i.key === key).value;
  assert.equal(value('app'), 'Corvane 0.1.0');
  assert.equal(value('system'), 'Linux · x86_64');
  assert.equal(value('orders'), 'None');
  assert.equal(value('errors').endsWith('since Corvane started'), true, value('errors'));
  assert.equal(out.delivery, 'off');
  assert.equal(out.writer, null);
  assert.equal(out.queued, 0);

  const instrument = await frontMonth(run.session.call, 'NQ');
  const order = { accountId: 'paper-main', instrument, side: 'buy', qty: 1, orderType: 'limit', limitPrice: 1000 };
  const placed = await run.invoke('orders.submit', order);
  assert.equal(placed.ok, true, JSON.stringify(placed));
  const onNq = await eventually(async () => {
    const c = await run.invoke('feedback.context', { instrument: 'NQ', accountId: live.id });
    const orders = c.output.items.find((i) => i.key === 'orders');
    return orders.value === 'The last one on NQ' && c.output;
  }, 'the order event on NQ');
  const orders = onNq.items.find((i) => i.key === 'orders');
  assert.match(orders.detail, new RegExp(
    `^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z  orders\\.submit  trader  ok  buy  1  limit  limit=1000  ${instrument.replace('.', '\\.')}`));
  assert.equal(onNq.items.find((i) => i.key === 'chart').value, 'NQ');
  const number = live.id.slice(live.id.indexOf(':') + 1);
  for (const context of [out, onNq])
    for (const item of context.items)
      for (const secret of [live.id, number, live.displayName])
        assert.equal(JSON.stringify(item).includes(secret), false, `${secret} in ${JSON.stringify(item)}`);

  // Four at once from four windows: the rate lets three through.
  const windows = await Promise.all([1, 2, 3, 4].map((n) => openSession(run.ready, `feedback-e2e-${n}`)));
  const screenshot = { type: 'image/png', data: Buffer.from('a picture').toString('base64') };
  const answers = await Promise.all(windows.map((w, n) =>
    w.call('tools.invoke', { name: 'feedback.send', input: { kind: 'idea', text: `idea ${n}`, screenshot } })));
  const results = answers.map((a) => a.result);
  assert.equal(results.filter((r) => r.ok).length, 3, JSON.stringify(results));
  const limited = results.find((r) => !r.ok);
  assert.equal(limited.error.code, 'rate_limited', JSON.stringify(limited));
  for (const r of results.filter((x) => x.ok)) {
    assert.equal(r.output.status, 'queued');
    assert.equal(r.output.reason, 'This build has no Corvane Cloud: it stays on this computer');
  }
  const db = join(dataDir, 'corvane.db');
  const inputs = await eventually(() => {
    const rows = sqlite(db, "SELECT input FROM tool_calls WHERE tool = 'feedback.send' AND status = 'ok'");
    const lines = rows ? rows.split('\n') : [];
    return lines.length === 3 && lines;
  }, 'the three sends in the audit');
  for (const input of inputs) {
    assert.equal(JSON.parse(input).screenshot, '[redacted]', input);
    assert.equal(input.includes(screenshot.data), false);
  }
  for (const w of windows) w.close();
  await run.stop();
}

async function partOutbox() {
  let run = await startRun({ cloudUrl: cloud.origin });
  const sent = await run.invoke('feedback.send', { kind: 'bug', text: 'The chart froze' });
  assert.equal(sent.ok, true, JSON.stringify(sent));
  assert.equal(sent.output.status, 'queued');
  assert.equal(sent.output.reason, 'Not signed in to Corvane: it goes once you sign in');
  assert.equal(sent.output.delivery, 'signed_out');
  assert.match(sent.output.id, /^fb-[0-9a-f]{12}$/);
  const file = join(outboxDir, `${sent.output.id}.json`);
  assert.equal(statSync(file).mode & 0o777, 0o600);
  assert.equal(statSync(outboxDir).mode & 0o777, 0o700);
  const kept = JSON.parse(readFileSync(file, 'utf8'));
  assert.deepEqual(Object.keys(kept), ['report', 'attempts', 'last_error']);
  assert.equal(kept.report.id, sent.output.id);
  assert.equal(kept.attempts, 0);
  assert.equal(kept.last_error, null);
  const listed = await run.invoke('feedback.outbox', {});
  assert.deepEqual(listed.output.queued.map((q) => q.id), [sent.output.id]);
  assert.equal(listed.output.delivery, 'signed_out');
  assert.equal(cloud.requests.filter((r) => r.path === '/v1/feedback').length, 0);
  await run.stop();

  seedKeptSession();
  run = await startRun({ cloudUrl: cloud.origin });
  await eventually(() => !existsSync(file), 'the kept report filed at start');
  const posted = cloud.requests.filter((r) => r.path === '/v1/feedback');
  assert.equal(posted.length, 1);
  assert.equal(JSON.parse(posted[0].body).id, sent.output.id);
  assert.equal((await run.invoke('feedback.outbox', {})).output.queued.length, 0);
  await run.stop();
}

async function partAnswers() {
  const session = seedKeptSession();
  const run = await startRun({ withRithmic: true, cloudUrl: cloud.origin });
  await signedIn(run);
  const secrets = await privateThings(run, session);
  for (const status of statuses.map(Number)) {
    // A 401 renews the session and asks again: the second answer is the one that counts.
    const scripted = { status, body: { error: `scripted ${status}` } };
    cloud.script('/v1/feedback', status === 401 ? [scripted, scripted] : [scripted], 'POST');
    const answer = await run.invoke('feedback.send', leakyReport(secrets));
    if (status === 422 || status === 400) {
      assert.equal(answer.ok, false, JSON.stringify(answer));
      assert.equal(answer.error.code, 'rejected');
      assert.equal(answer.error.message,
        `Corvane Cloud refused the report (Corvane Cloud answered ${status} (scripted ${status})); it is kept on this computer`);
      const refused = readdirSync(join(outboxDir, 'refused'));
      assert.equal(refused.length, 1, refused.join(' '));
      rmSync(join(outboxDir, 'refused', refused[0]));
    } else {
      assert.equal(answer.ok, true, JSON.stringify(answer));
      assert.equal(answer.output.status, 'queued', JSON.stringify(answer));
      const id = answer.output.id;
      const queued = (await run.invoke('feedback.outbox', {})).output.queued.find((q) => q.id === id);
      assert.equal(queued.attempts, 1, JSON.stringify(queued));
      assert.equal(JSON.parse(readFileSync(join(outboxDir, `${id}.json`), 'utf8')).attempts, 1);
    }
  }
  assertNoSecretsSent(secrets);
  await run.stop();
}

async function partSlow() {
  const session = seedKeptSession();
  const run = await startRun({ withRithmic: true, cloudUrl: cloud.origin });
  await signedIn(run);
  const secrets = await privateThings(run, session);
  cloud.script('/v1/feedback', [{ delayMs: 25000 }], 'POST');
  const answer = await run.invoke('feedback.send', leakyReport(secrets));
  assert.equal(answer.ok, true, JSON.stringify(answer));
  assert.equal(answer.output.status, 'queued');
  assert.equal(answer.output.reason, 'Corvane Cloud is slow to answer; it keeps trying');
  const file = join(outboxDir, `${answer.output.id}.json`);
  assert.equal(existsSync(file), true);
  await eventually(() => !existsSync(file), 'the slow report filed');
  assertNoSecretsSent(secrets);
  await run.stop();
}

const parts = { context: partContext, outbox: partOutbox, answers: partAnswers, slow: partSlow };
try {
  cloud = await startFakeCloud();
  await parts[part]();
  console.log(`feedback e2e ${part}: ok`);
} finally {
  await stopChildren(children);
  await cloud?.close();
  rmSync(home, { recursive: true, force: true });
}
