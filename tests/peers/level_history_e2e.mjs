// Level history through a running serve's WebSocket, with the fake R|Protocol server and
// the local level vendor: the undo tool as listed; an empty store read and listed, an
// unknown import refused; a
// level source connected, followed on intel.levels, and every new vendor time it answers
// recorded once (listed with its recording, read back in lower case, the same answer
// polled again adding nothing); the limits of a read. Usage:
// node level_history_e2e.mjs <corvane-runtime> <fake-rithmic> <fake-levels>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import {
  eventually, openSession, sqlite, startFakeLevels, startFakeRithmic, startServeOnFake, stopChildren,
} from './serve.mjs';

const [runtimeBin, fakeBin, fakeLevelsBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-level-history-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-level-history-e2e-config-'));
const children = [];
const db = join(dataDir, 'corvane.db');

const spec = (baseUrl) => ({
  version: 1,
  id: 'acme-levels',
  name: 'Acme levels',
  vendor: 'Acme',
  baseUrl,
  instruments: [{ root: 'NQ', ticker: 'NDX' }],
  requests: [{
    id: 'classic', package: 'Classic', path: '/{ticker}/classic', asOf: { path: 'timestamp' },
    fields: [{ field: 'zero_gamma', label: 'Zero gamma' }],
  }],
  schedule: { everySeconds: 5 },
});
// The vendor's answer carries its own time.
const answer = (zeroGamma, timestamp) => [{ json: { timestamp, zero_gamma: zeroGamma } }];
const closing = 'Earlier history can be imported from a file (intel.preview_file, then intel.import_level_history), ' +
  'or backfilled from a vendor whose plan includes it (intel.backfill_level_history).';

try {
  const levelsChild = startFakeLevels(fakeLevelsBin);
  children.push(levelsChild.child);
  const vendor = await levelsChild.ready;
  const origin = `http://127.0.0.1:${vendor.port}/v1`;
  await vendor.script('/v1/NDX/classic', answer(21000, 1772636400));
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const serve = startServeOnFake(runtimeBin, (await fake.ready).port, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const session = await openSession(ready, 'level-history-e2e');
  const invoke = async (name, input) => {
    const r = await session.call('tools.invoke', { name, input });
    assert.ok(r.result, JSON.stringify(r));
    return r.result;
  };
  const ok = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name}: ${JSON.stringify(r)}`);
    return r;
  };
  const summaryOf = (callId) => eventually(
    async () => sqlite(db, `SELECT summary FROM tool_calls WHERE call_id = '${callId}'`) || null,
    `the summary of ${callId}`);

  // The undo as tools.list shows it (the two reads are intel_e2e.mjs's).
  const undo = (await session.call('tools.list', {})).result.find((t) => t.name === 'intel.undo_level_import');
  assert.deepEqual([undo.title, undo.risk, undo.mcpName, undo.uiHints.resultView, undo.uiHints.activityLabel],
                   ['Undo a level import', 'modify', 'intel_undo_level_import', null, 'Undid a level import']);
  assert.equal(undo.description, 'Removes every value an import or a backfill stored (its id from ' +
    "intel.list_level_history or the import's answer), and the import's record. Values recorded live or by other " +
    'imports stay.');

  // Nothing stored, nothing connected.
  // NQZ6.CME as the market data serves it (NQZ6.CME-RITHMIC), or as typed when no login
  // knows it: either way its root is NQ.
  const empty = (await ok('intel.get_level_history', { instrument: 'NQZ6.CME' })).output;
  assert.match(empty.instrument, /^NQZ6\.CME/);
  assert.deepEqual(empty, {
    instrument: empty.instrument, series: [],
    notes: [`No level history on ${empty.instrument} or NQ. Nothing has been recorded: no source of levels is ` +
            `connected. ${closing}`],
  });
  assert.deepEqual((await ok('intel.list_level_history', {})).output,
                   { series: [], recordings: [], imports: [], adapters: [] });
  const unknown = await invoke('intel.undo_level_import', { importId: 'imp-x' });
  assert.equal(unknown.ok, false);
  assert.deepEqual([unknown.error.code, unknown.error.message], ['not_found', 'no import imp-x']);

  // A source connected and followed: its snapshots are recorded.
  await ok('connections.add_level_source', { spec: spec(origin) });
  const watcher = await openSession(ready, 'level-history-watcher');
  const sub = await watcher.call('subscribe', { topic: 'intel.levels', params: { instrument: 'NQ' } });
  assert.ok(sub.result, JSON.stringify(sub));
  const snapshot = (await watcher.next()).params.data;
  assert.equal(snapshot.provider, 'acme-levels');
  const instrument = snapshot.levels[0].instrument;
  const listed = await eventually(async () => {
    const out = (await ok('intel.list_level_history', {})).output;
    return out.series.length > 0 && out.recordings.length > 0 && out;
  }, 'the recorded series');
  assert.equal(listed.series.length, 1, JSON.stringify(listed));
  const series = listed.series[0];
  assert.equal(series.name, 'acme.classic.zero_gamma');
  assert.equal(series.instrument, instrument);
  assert.deepEqual(series.origins, { live: series.observations });
  assert.equal(series.observations, 1);
  assert.deepEqual([listed.recordings[0].provider, listed.recordings[0].vendor], ['acme-levels', 'Acme']);
  assert.equal(listed.recordings[0].snapshots, 1);

  const read = await ok('intel.get_level_history', { instrument: instrument.toLowerCase() });
  assert.equal(read.output.instrument, instrument);
  assert.equal(read.output.series.length, 1, JSON.stringify(read.output));
  const [value] = read.output.series[0].observations;
  assert.equal(value.asOf, 1772636400 * 1e9);
  assert.ok(value.knownAt >= value.asOf, JSON.stringify(value));
  assert.deepEqual([value.value, value.origin], [21000, 'live']);
  assert.equal(await summaryOf(read.callId), `1 series, 1 values on ${instrument}`);

  // The same answer polled again adds nothing.
  const asked = (await vendor.requests()).length;
  await eventually(async () => (await vendor.requests()).length >= asked + 2, 'two more polls of the vendor');
  assert.equal(sqlite(db, 'SELECT count(*) || \' \' || sum(snapshots) FROM level_observations, level_recordings'), '1 1');

  // A new vendor time is recorded; the limits of a read.
  await vendor.script('/v1/NDX/classic', answer(21100, 1772636460));
  await eventually(async () => sqlite(db, 'SELECT count(*) FROM level_observations') === '2', 'the second value');
  const limited = async (limit) => (await ok('intel.get_level_history', { instrument, limit })).output.series[0];
  const one = await limited(0);
  assert.deepEqual([one.observations.length, one.truncated, one.observations[0].value], [1, true, 21000]);
  const all = await limited(100000);
  assert.deepEqual([all.observations.length, all.truncated], [2, false]);
  // 5,100 more values of the series, written beside the serve: a read gives at most 5,000.
  sqlite(db, 'WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5099) ' +
    'INSERT INTO level_observations (series_id, as_of, known_at, value, origin, batch) ' +
    "SELECT (SELECT series_id FROM level_series), i, i, 1, 'import', 'imp-e2e' FROM n");
  const capped = await limited(100000);
  assert.deepEqual([capped.observations.length, capped.truncated, capped.series.observations], [5000, true, 5102]);
  watcher.close();
  console.log('level history e2e passed');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
