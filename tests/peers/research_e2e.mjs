// The research ledger's tools through a running serve on the fake R|Protocol server: a
// study registered with its defaults and the instrument resolved, frozen by the hash of
// what decides its outcome, saved again unchanged and changed into its next generation,
// listed with its family's budgets, the refusals of unknown studies and runs and of
// inputs that do not read, and the summary line of a save; a frozen study run twice on
// the fake's NQ 5m bars with the same evaluation, a draft's exploratory run, and level
// inputs: a vendor level without history refused, the initial balance measured.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, frontMonth, openSession, sqlite, startFakeRithmic, startServeOnFake, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-research-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-research-e2e-config-'));
const children = [];

const ledgerTools = ['research.archive_run', 'research.delete_run', 'research.delete_study', 'research.freeze_study',
  'research.get_run', 'research.get_study', 'research.list_runs', 'research.list_studies', 'research.run_study',
  'research.save_study', 'research.study_signal', 'research.study_trades'];

try {
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const serve = startServeOnFake(runtimeBin, (await fake.ready).port, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const { call, close } = await openSession(ready, 'research-e2e');
  const invoke = async (name, input) => {
    const answer = await call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  const ok = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name}: ${JSON.stringify(r).slice(0, 600)}`);
    return r;
  };
  const refused = async (name, input, code, message) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, false, JSON.stringify(r).slice(0, 400));
    assert.deepEqual(r.error, { code, message, details: null, retryable: false }, JSON.stringify(r));
  };
  const summaryOf = (callId) =>
    eventually(async () =>
      sqlite(join(dataDir, 'corvane.db'), `SELECT summary FROM tool_calls WHERE call_id = '${callId}'`) || null,
    `the summary of ${callId}`);

  // The research tools as the window and the analyst see them.
  const listed = (await call('tools.list', {})).result.filter((t) => t.category === 'research');
  assert.deepEqual(listed.map((t) => t.name).sort(), ledgerTools);
  for (const t of listed) {
    assert.equal(t.mcpName, t.name.replace('.', '_'));
    assert.equal(t.idempotent, t.risk === 'read', t.name);
    assert.ok(['read', 'modify'].includes(t.risk), t.name);
    assert.equal(t.userOnly, false);
    assert.equal(t.uiHints.hidden, false);
    assert.ok(!JSON.stringify([t.inputSchema, t.outputSchema]).includes('$defs'), t.name);
    assert.ok(!JSON.stringify([t.inputSchema, t.outputSchema]).includes('$ref'), t.name);
  }
  const archive = listed.find((t) => t.name === 'research.archive_run');
  assert.equal(archive.uiHints.activityLabel, 'Archiving a run');
  assert.equal(archive.risk, 'modify');
  const noInput = listed.find((t) => t.name === 'research.list_studies').inputSchema;
  assert.deepEqual(Object.keys(noInput).sort(), ['$schema', 'additionalProperties', 'title', 'type']);
  assert.ok(listed.find((t) => t.name === 'research.list_studies').description.endsWith('never as a promise.'));

  // The month the fake lists as NQ's front on its clock's date ("NQH7").
  const NQ = (await frontMonth(call, 'NQ')).split('.')[0];
  await eventually(async () => (await invoke('market.get_quote', { instrument: `${NQ}.CME` })).ok, 'a quote from the fake');

  // A study with only what it must have: every default, the instrument as resolved.
  const ema = {
    name: 'EMA',
    hypothesis: 'A 9/21 EMA cross on NQ 5m pays after costs.',
    data: { instrument: `${NQ}.CME`, tf: '5m' },
    strategy: { kind: 'rules', rule: { rule: 'ema_cross', fast: 9, slow: 21 } },
  };
  const saved = await ok('research.save_study', ema);
  const study = saved.output;
  assert.match(study.id, /^study-call_[0-9a-f]{32}$/);
  assert.equal(study.state, 'draft');
  assert.equal(study.generation, 1);
  assert.equal(study.family, `ema-cross/${NQ}`);
  assert.ok(study.data.instrument.startsWith(`${NQ}.CME`), study.data.instrument);
  assert.deepEqual(study.execution, {
    qty: 1, commissionPerContract: 1, stopTicks: null, targetTicks: null,
    fillCases: [{ name: 'base', slippageTicks: 1 }, { name: 'stressed', slippageTicks: 2 }],
  });
  assert.deepEqual(study.gates,
    { minTrades: 100, minWinRate: null, ciAboveZero: true, eachHalfPositive: true, developmentPositive: true });
  assert.equal(study.placeboRuns, 100);
  assert.deepEqual(study.origin, { kind: 'user' });
  assert.equal(study.notes, null);
  assert.equal(study.manifestHash, null);
  assert.equal(study.frozenAt, null);
  assert.equal(study.lastVerdict, null);
  assert.equal(await summaryOf(saved.callId), 'EMA · generation 1');

  const blank = (await ok('research.save_study', { ...ema, name: 'Blank family', family: '   ', placeboRuns: 0 })).output;
  assert.equal(blank.family, `ema-cross/${NQ}`);
  assert.equal(blank.placeboRuns, 0);
  const before = (await ok('research.list_studies', {})).output.studies.map((s) => s.id);
  assert.deepEqual(before, [blank.id, study.id]);
  const unknown = await invoke('research.save_study', { ...ema, data: { instrument: 'XYZZ9.CME', tf: '5m' } });
  assert.equal(unknown.ok, false, JSON.stringify(unknown));
  assert.equal(unknown.error.code, 'invalid_input');
  assert.match(unknown.error.message, /^unknown instrument XYZZ9\.CME/);
  assert.deepEqual((await ok('research.list_studies', [])).output.studies.map((s) => s.id), before);

  // Frozen by the hash of what decides its outcome; frozen again, it stays as it was.
  const frozen = (await ok('research.freeze_study', { id: study.id })).output;
  assert.equal(frozen.state, 'frozen');
  assert.match(frozen.manifestHash, /^[0-9a-f]{64}$/);
  assert.equal(typeof frozen.frozenAt, 'number');
  const again = (await ok('research.freeze_study', [study.id])).output;
  assert.deepEqual(again, frozen);
  // The same content saved again: the frozen study, and the list keeps its order.
  await ok('research.save_study', { ...ema, id: blank.id, name: 'Blank family', notes: 'changed after the freeze' });
  const order = (await ok('research.list_studies', {})).output.studies.map((s) => s.id);
  assert.deepEqual(order, [blank.id, study.id]);
  const unchanged = (await ok('research.save_study', { ...ema, id: study.id })).output;
  assert.deepEqual(unchanged, frozen);
  assert.deepEqual((await ok('research.list_studies', {})).output.studies.map((s) => s.id), order);
  // A changed rule opens the next generation as a draft.
  const changed = (await ok('research.save_study',
    { ...ema, id: study.id, strategy: { kind: 'rules', rule: { rule: 'ema_cross', fast: 10, slow: 30 } } })).output;
  assert.equal(changed.state, 'draft');
  assert.equal(changed.generation, 2);
  assert.equal(changed.manifestHash, null);
  assert.equal(changed.frozenAt, null);
  assert.equal(changed.lastVerdict, null);

  // One study with its runs (none yet), every run, and the families' budgets.
  const detail = (await ok('research.get_study', { id: study.id })).output;
  assert.deepEqual(detail.runs, []);
  assert.equal(detail.study.generation, 2);
  assert.deepEqual((await ok('research.list_runs', {})).output, { runs: [] });
  assert.deepEqual((await ok('research.list_studies', {})).output.budgets, []);

  // A frozen study run twice on the last ten days: the same evaluation, one more trial
  // each time.
  const tenDays = { ...ema.data, from: (Math.floor(Date.now() / 86_400_000) - 10) * 86_400e9 };
  const runEma = (await ok('research.save_study', { ...ema, name: 'EMA run', data: tenDays })).output;
  const runFrozen = (await ok('research.freeze_study', { id: runEma.id })).output;
  const words = { qualified: 'Qualified', lead: 'Lead', rejected: 'Rejected' };
  const first = await ok('research.run_study', { id: runEma.id });
  const second = await ok('research.run_study', { id: runEma.id });
  assert.equal(first.output.budget.trials, 1);
  assert.equal(second.output.budget.trials, 2);
  assert.equal(first.output.exploratory, false);
  assert.equal(first.output.manifestHash, runFrozen.manifestHash);
  assert.ok(first.output.placebo.runs <= 100, JSON.stringify(first.output.placebo));
  assert.ok(['qualified', 'lead', 'rejected'].includes(first.output.verdict));
  const reasons = {
    qualified: /^Every gate passed in every fill case\.$/,
    lead: /^The later sessions made money in the base case, but \d+ of \d+ gates failed, first: .+\.$/,
    rejected: /^The later sessions lost money in the base case; \d+ of \d+ gates failed\.$/,
  };
  assert.match(first.output.reason, reasons[first.output.verdict]);
  assert.equal(await summaryOf(first.callId), `${words[first.output.verdict]}: ${first.output.reason}`);
  const [runA, runB] = [(await ok('research.get_run', { runId: first.output.runId })).output,
    (await ok('research.get_run', { runId: second.output.runId })).output];
  assert.equal(JSON.stringify(runA.evaluation), JSON.stringify(runB.evaluation));
  assert.ok(runA.evaluation.bars >= 50, String(runA.evaluation.bars));
  assert.equal((await ok('research.get_study', { id: runEma.id })).output.study.state, 'recorded');
  // A draft's run is exploratory, and its brackets on bars without saved prints are
  // found on the bars' highs and lows.
  const draft = (await ok('research.save_study', { ...ema, name: 'EMA draft', data: tenDays, placeboRuns: 0,
    execution: { qty: 1, commissionPerContract: 1, stopTicks: 8, targetTicks: 16 } })).output;
  const exploratory = (await ok('research.run_study', { id: draft.id })).output;
  assert.equal(exploratory.exploratory, true);
  assert.equal(exploratory.manifestHash, null);
  assert.equal(exploratory.placebo, null);
  const bracketed = (await ok('research.get_run', { runId: exploratory.runId })).output;
  const exits = bracketed.evaluation.cases[0].trades.filter((t) => t.exit === 'stop' || t.exit === 'target');
  assert.ok(exits.length > 0);
  // Level inputs: a vendor level with no recorded history is not found; the initial
  // balance is measured from the study's own bars, over every session.
  const gamma = (await ok('research.save_study', { ...ema, name: 'EMA gamma',
    data: { ...tenDays, levels: ['acme.zero_gamma'] } })).output;
  const noHistory = await invoke('research.run_study', { id: gamma.id });
  assert.equal(noHistory.ok, false, JSON.stringify(noHistory).slice(0, 400));
  assert.equal(noHistory.error.code, 'not_found');
  assert.ok(noHistory.error.message.startsWith(`There is no level history of acme.zero_gamma on ${NQ}.CME`),
    noHistory.error.message);
  assert.ok(noHistory.error.message.includes('Nothing has been recorded yet: '), noHistory.error.message);
  const balance = (await ok('research.save_study', { ...ema, name: 'EMA balance',
    data: { ...tenDays, levels: ['corvane.ib.high'] } })).output;
  const measured = (await ok('research.run_study', { id: balance.id })).output;
  assert.equal(measured.levels.inputs.length, 1, JSON.stringify(measured.levels));
  assert.equal(measured.levels.inputs[0].series, 'corvane.ib.high (30 min)');
  assert.equal(measured.levels.sessionsUsed, measured.levels.sessionsRead);
  assert.ok(measured.levels.inputs[0].sessions > 0);
  for (const id of [gamma.id, balance.id]) await ok('research.delete_study', { id });
  await refused('research.run_study', { id: 'nope' }, 'not_found', 'no study nope');
  // The signal on the latest closed bars: stored nowhere, the next change two bars on.
  const signal = await ok('research.study_signal', { id: draft.id });
  assert.equal(signal.output.studyId, draft.id);
  assert.equal(signal.output.nextAt, signal.output.barAt + 600_000_000_000);
  assert.equal(signal.output.levelsMissing, false);
  assert.equal(await summaryOf(signal.callId), `EMA draft: ${signal.output.position}`);
  // Three journaled trades become a draft script study that runs like any other.
  const span = runA.to - runA.from;
  const trades = [1, 2, 3].map((k) => {
    const openedAt = runA.from + Math.floor((span * k) / 4 / 300e9) * 300e9 + 60e9;
    return { instrument: `${NQ}.CME`, side: k === 2 ? 'sell' : 'buy', qty: 1, openedAt, closedAt: openedAt + 7200e9 };
  });
  const replay = (await ok('research.study_trades', { name: 'Journal', trades })).output;
  assert.equal(replay.state, 'draft');
  assert.equal(replay.strategy.kind, 'script');
  assert.equal(replay.family, `journal/${NQ}`);
  assert.match(replay.notes, /^Replays 3 journaled trades of /);
  const replayed = (await ok('research.run_study', { id: replay.id })).output;
  assert.equal(replayed.exploratory, true);
  assert.equal(replayed.budget.family, `journal/${NQ}`);
  await refused('research.study_trades', { name: 'None', trades: [] }, 'invalid_input',
    'there are no closed trades to study');
  for (const id of [runEma.id, draft.id, replay.id]) await ok('research.delete_study', { id });

  // Unknown studies and runs, and inputs that do not read.
  await refused('research.get_study', { id: 'nope' }, 'not_found', 'no study nope');
  await refused('research.freeze_study', { id: 'nope' }, 'not_found', 'no study nope');
  await refused('research.get_run', { runId: 'r1' }, 'not_found', 'no run r1');
  await refused('research.archive_run', { runId: 'r1', archived: true }, 'not_found', 'no run r1');
  assert.deepEqual((await ok('research.delete_study', { id: 'nope' })).output, { deleted: false });
  assert.deepEqual((await ok('research.delete_run', { runId: 'r1' })).output, { deleted: false });
  await refused('research.list_studies', { x: 1 }, 'invalid_input', 'invalid input: unknown field `x`, there are no fields');
  await refused('research.list_runs', [1], 'invalid_input', 'invalid input: invalid length 1, expected fewer elements in array');
  await refused('research.get_study', { id: 's', extra: 1 }, 'invalid_input',
    'invalid input: unknown field `extra`, expected `id`');
  await refused('research.archive_run', { runId: 'r1' }, 'invalid_input', 'invalid input: missing field `archived`');
  await refused('research.get_run', 'r1', 'invalid_input', 'invalid input: invalid type: string "r1", expected struct RunIdInput');
  await refused('research.save_study', { ...ema, name: ' ' }, 'invalid_input', 'a study needs a name');

  // Deleting a study removes it.
  assert.deepEqual((await ok('research.delete_study', { id: blank.id })).output, { deleted: true });
  await refused('research.get_study', { id: blank.id }, 'not_found', `no study ${blank.id}`);
  close();

  // What is stored is there after a restart, and nothing moves it.
  serve.child.kill('SIGTERM');
  await new Promise((resolve) => serve.child.once('exit', resolve));
  const again2 = startServeOnFake(runtimeBin, (await fake.ready).port, { dataDir, configHome });
  children.push(again2.child);
  const later = await openSession(await again2.ready, 'research-e2e-later');
  const kept = (await later.call('tools.invoke', { name: 'research.list_studies', input: {} })).result.output;
  assert.deepEqual(kept.studies.map((s) => [s.id, s.generation, s.state]), [[study.id, 2, 'draft']]);
  later.close();
  console.log('research e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
