// Trade pulls through a real `corvane-runtime serve` and the fake R|Protocol server in
// the test week (Wednesday 2026-12-16 15:00 UTC):
// - pull: the refusals; an estimate before and after; a pull of Monday and Tuesday's
//   regular hours fetched by tick replays of at most 30 minutes, Tuesday's first and one
//   at a time; market.saved_trades; the export by the tool and by `ticks export`; the
//   pull listed again after a restart.
// - coverage: market.data_coverage's card on `cards` while its automatic pull runs,
//   every row saved once it is done.
// Usage: node pulls_e2e.mjs <corvane-runtime> <fake-rithmic> <part>
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import {
  eventually, eventuallyProgressing, fakeControl, openSession, startFakeRithmic, startServeOnFake, stopChildren,
} from './serve.mjs';

const [runtimeBin, fakeBin, part] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-pulls-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-pulls-e2e-config-'));
// Every folder this run makes, removed at its end.
const folders = [dataDir, configHome];
const children = [];

async function serve(fakePort) {
  const s = startServeOnFake(runtimeBin, fakePort, { dataDir, configHome });
  children.push(s.child);
  const session = await openSession(await s.ready, 'pulls-e2e');
  const invoke = async (name, input) => {
    const answer = await session.call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  const ok = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name}: ${JSON.stringify(r)}`);
    return r.output;
  };
  const refused = async (name, input, code, message) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, false, `${name}: ${JSON.stringify(r).slice(0, 400)}`);
    assert.equal(r.error.code, code, JSON.stringify(r));
    if (message) assert.equal(r.error.message, message);
    return r.error;
  };
  const stop = async () => {
    session.close();
    const exited = new Promise((resolve) => s.child.on('exit', resolve));
    s.child.kill('SIGTERM');
    await exited;
  };
  const quote = await eventually(async () => {
    const r = await invoke('market.get_quote', { instrument: 'NQ' });
    return r.ok ? r.output : null;
  }, 'a quote of NQ from the fake');
  return { ...session, invoke, ok, refused, stop, contract: quote.instrument };
}

// The instant of a New York wall-clock time in the test week (EST, UTC-5).
const ny = (day, h, m) => Date.UTC(2026, 11, day, h + 5, m) / 1000;

async function startFake() {
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  return fake.ready;
}

async function pull() {
  const fake = await startFake();
  let s = await serve(fake.port);
  const c = s.contract;
  const request = { instrument: c, from: '2026-12-14', to: '2026-12-15', scope: 'rth' };

  await s.refused('market.pull_trades', { ...request, from: '2026-12-15', to: '2026-12-14' }, 'invalid_input',
    'from 2026-12-15 is after to 2026-12-14');
  await s.refused('market.pull_trades', { ...request, from: '2024-10-06', to: '2026-12-16' }, 'invalid_input',
    'a pull spans at most 800 days');
  await s.refused('market.cancel_pull', { id: 'nope' }, 'not_found', 'no pull nope; market.list_pulls lists them');
  await s.refused('market.export_trades', { ...request, dir: 'exports' }, 'invalid_input',
    'dir must be an absolute path: exports');
  await s.refused('market.saved_trades', { x: 1 }, 'invalid_input');

  const before = await s.ok('market.estimate_pull', request);
  assert.equal(before.days, 2, JSON.stringify(before));
  assert.equal(before.size, null, JSON.stringify(before));
  assert.equal(before.seconds, null, JSON.stringify(before));

  const replaysBefore = (await fakeControl(fake.port, { cmd: 'requests' })).requests.filter((r) => r.template === 206).length;
  const started = await s.ok('market.pull_trades', request);
  assert.equal(started.id, `${c}-2026-12-14-2026-12-15-rth`);
  assert.equal(started.state, 'running');
  assert.deepEqual(started.days.map((d) => d.status.kind), ['waiting', 'waiting'], JSON.stringify(started));

  const progress = async () => {
    const listed = await s.ok('market.list_pulls', { days: 'all' });
    const p = listed.pulls[0];
    return `${p.state} ${p.progress.saved} ${p.current?.piecesDone ?? '-'}`;
  };
  await eventuallyProgressing(async () => (await progress()).startsWith('done'), progress, 'the pull done');
  const done = (await s.ok('market.list_pulls', { id: started.id, days: 'all' })).pulls[0];
  for (const d of done.days) {
    assert.equal(d.status.kind, 'saved', JSON.stringify(done));
    assert.ok(d.status.prints > 0, JSON.stringify(done));
  }

  // The tick replays of the pull: none longer than 30 minutes, Tuesday's before Monday's,
  // one after another, together covering each day's 09:30 to 16:00 New York.
  const replays = (await fakeControl(fake.port, { cmd: 'requests' })).requests.filter((r) => r.template === 206)
    .slice(replaysBefore);
  assert.ok(replays.length >= 26, JSON.stringify(replays));
  for (const r of replays) assert.ok(r.finish - r.start <= 1800, JSON.stringify(r));
  const tuesday = [ny(15, 9, 30), ny(15, 16, 0)];
  const monday = [ny(14, 9, 30), ny(14, 16, 0)];
  const inDay = (r, [a, b]) => r.start >= a - 1 && r.finish <= b + 1;
  const lastTuesday = replays.findLastIndex((r) => inDay(r, tuesday));
  const firstMonday = replays.findIndex((r) => inDay(r, monday));
  assert.ok(firstMonday > lastTuesday, `Tuesday first: ${JSON.stringify(replays)}`);
  for (const day of [tuesday, monday]) {
    const ofDay = replays.filter((r) => inDay(r, day));
    assert.ok(Math.min(...ofDay.map((r) => r.start)) <= day[0] + 1, JSON.stringify(ofDay));
    assert.ok(Math.max(...ofDay.map((r) => r.finish)) >= day[1] - 1, JSON.stringify(ofDay));
  }

  const after = await s.ok('market.estimate_pull', request);
  assert.equal(after.saved, after.days, JSON.stringify(after));
  assert.equal(after.seconds, 0, JSON.stringify(after));

  const saved = await s.ok('market.saved_trades', {});
  assert.equal(saved.keepSessions, 60);
  const series = saved.contracts.filter((x) => x.instrument === c);
  assert.equal(series.length, 1, JSON.stringify(saved));
  assert.ok(series[0].days >= 2, JSON.stringify(saved));
  assert.ok(saved.pulled.some((p) => p.source === done.days[0].source && p.total.requests > 0), JSON.stringify(saved));

  const folder = mkdtempSync(join(tmpdir(), 'corvane-pulls-e2e-out-'));
  folders.push(folder);
  const exported = await s.ok('market.export_trades', { ...request, dir: folder });
  const root = c.replace(/[HMUZ]\d.*$/, '');
  assert.deepEqual(exported.files.map((f) => f.path),
    [join(folder, `${root}-2026-12-14.csv`), join(folder, `${root}-2026-12-15.csv`)]);
  exported.files.forEach((f, i) => {
    const lines = readFileSync(f.path, 'utf8').trim().split('\n');
    assert.equal(lines[0], 'ts_ns,price,size,side');
    assert.equal(lines.length - 1, done.days[i].status.prints, JSON.stringify(f));
    assert.equal(f.prints, done.days[i].status.prints);
    assert.equal(f.complete, true);
  });
  await s.stop();

  // The command line writes the same bytes into a folder named relative to its own.
  const cwd = mkdtempSync(join(tmpdir(), 'corvane-pulls-e2e-cli-'));
  folders.push(cwd);
  const line = execFileSync(runtimeBin, [
    'ticks', 'export', '--data-dir', dataDir, '--instrument', c, '--from', '2026-12-14', '--to', '2026-12-15', '--rth',
    '--out', 'rel',
  ], { cwd, env: { ...process.env, XDG_CONFIG_HOME: configHome } }).toString();
  assert.equal(line.split('\n').filter(Boolean).length, 1, line);
  const cli = JSON.parse(line);
  assert.equal(cli.dir, join(cwd, 'rel'));
  for (const f of exported.files) {
    const name = f.path.slice(folder.length + 1);
    assert.equal(readFileSync(join(cwd, 'rel', name), 'utf8'), readFileSync(f.path, 'utf8'), name);
  }
  assert.deepEqual(readdirSync(join(cwd, 'rel')).sort(), exported.files.map((f) => f.path.slice(folder.length + 1)));

  // After a restart the pull is listed again from tick_pulls.
  s = await serve(fake.port);
  const listed = await s.ok('market.list_pulls', {});
  assert.deepEqual(listed.pulls.map((p) => p.id), [started.id], JSON.stringify(listed));
  assert.equal(listed.pulls[0].state, 'done');
  await s.stop();
}

async function coverage() {
  const fake = await startFake();
  const s = await serve(fake.port);
  const c = s.contract;
  const input = { instrument: c, from: '2026-12-09', to: '2026-12-15', scope: 'rth' };
  const cardId = `card-${c}-2026-12-09-2026-12-15-rth`;
  const sub = await s.call('subscribe', { topic: 'cards', params: { cardId } });
  assert.ok(sub.result, JSON.stringify(sub));

  const checked = await s.ok('market.data_coverage', input);
  assert.equal(checked.card.id, cardId);
  assert.equal(checked.days, 5);
  assert.deepEqual(checked.card.body.days.map((d) => d.date),
    ['2026-12-09', '2026-12-10', '2026-12-11', '2026-12-14', '2026-12-15']);
  assert.equal(checked.downloading, true, JSON.stringify(checked));
  assert.equal(checked.card.body.download.auto, true);
  assert.deepEqual(checked.card.actions.map((a) => a.label), ['Cancel', 'Check again']);

  // The card on `cards` follows the automatic pull until every row reads saved.
  const cards = () => s.events.filter((e) => e.topic === 'cards' && e.data?.id === cardId).map((e) => e.data);
  const seen = async () => {
    await s.call('tools.invoke', { name: 'market.list_pulls', input: {} });
    const last = cards().at(-1);
    return last ? `${last.body.download?.state} ${last.body.download?.done} ${last.body.download?.piecesDone}` : '';
  };
  await eventuallyProgressing(async () => {
    await seen();
    const last = cards().at(-1);
    return last && last.body.download?.state === 'done' && last.body.days.every((d) => d.prints === 'saved');
  }, seen, 'the card of a finished download');
  const running = cards().find((card) => card.body.download?.state === 'running');
  assert.ok(running, 'a card while the pull ran');
  assert.deepEqual(running.actions.map((a) => a.label), ['Cancel', 'Check again']);
  assert.equal(running.body.days.length, 5);
  await s.stop();
}

try {
  if (part === 'pull') await pull();
  else if (part === 'coverage') await coverage();
  else throw new Error(`unknown part ${part}`);
} finally {
  await stopChildren(children);
  for (const f of folders) rmSync(f, { recursive: true, force: true });
}
