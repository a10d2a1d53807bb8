// The backfill of level history from a vendor's history API through a running serve's
// WebSocket, with the fake R|Protocol server and the local level vendor answering the
// history files: a dry run over three weekdays and two packages, the same call storing
// them, again finding them stored; thirty weekdays asking twenty; a gzip JSON-lines day
// read and a CSV day refused. Usage:
// node level_backfill_e2e.mjs <corvane-runtime> <fake-rithmic> <fake-levels>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import {
  eventually, openSession, sqlite, startFakeLevels, startFakeRithmic, startServeOnFake, stopChildren,
} from './serve.mjs';

const [runtimeBin, fakeBin, fakeLevelsBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-level-backfill-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-level-backfill-e2e-config-'));
const children = [];
const db = join(dataDir, 'corvane.db');

const request = (id, pkg, field) => ({
  id, package: pkg, path: `/{ticker}/${id}`, asOf: { path: 'timestamp' }, fields: [{ field }],
});
const spec = (baseUrl) => ({
  version: 1, id: 'acme-levels', name: 'Acme levels', vendor: 'Acme', baseUrl,
  instruments: [{ root: 'NQ', ticker: 'NDX' }],
  requests: [request('classic', 'Classic', 'zero_gamma'), request('state', 'State', 'call_wall')],
  schedule: { everySeconds: 3600 },
  history: { path: '/history/{ticker}/{package}/{date}', daysBack: 365, dailyCap: 100 },
});
// A day's snapshots, a minute apart from 14:30 UTC.
const snapshots = (date, field, n = 2) => Array.from({ length: n }, (_, i) =>
  ({ timestamp: Date.parse(`${date}T14:30:00Z`) / 1000 + 60 * i, [field]: 21000 + i }));

try {
  const levelsChild = startFakeLevels(fakeLevelsBin);
  children.push(levelsChild.child);
  const vendor = await levelsChild.ready;
  const days = ['2026-10-05', '2026-10-06', '2026-10-07'];
  for (const date of days) {
    await vendor.script(`/v1/history/NDX/classic/${date}`, [{ json: snapshots(date, 'zero_gamma') }]);
    await vendor.script(`/v1/history/NDX/state/${date}`, [{ json: snapshots(date, 'call_wall') }]);
  }
  const lines = snapshots('2026-10-08', 'zero_gamma', 3).map((s) => JSON.stringify(s)).join('\n') + '\n';
  await vendor.script('/v1/history/NDX/classic/2026-10-08', [{ body: lines, gzip: true }]);
  await vendor.script('/v1/history/NDX/classic/2026-10-09', [{ body: 'timestamp,zero_gamma\n1,2\n' }]);
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const serve = startServeOnFake(runtimeBin, (await fake.ready).port, { dataDir, configHome });
  children.push(serve.child);
  const session = await openSession(await serve.ready, 'level-backfill-e2e');
  const ok = async (name, input) => {
    const r = (await session.call('tools.invoke', { name, input })).result;
    assert.equal(r?.ok, true, `${name}: ${JSON.stringify(r)}`);
    return r;
  };
  const summaryOf = (callId) => eventually(
    async () => sqlite(db, `SELECT summary FROM tool_calls WHERE call_id = '${callId}'`) || null, 'a summary');
  await ok('connections.add_level_source', { spec: spec(`http://127.0.0.1:${vendor.port}/v1`) });
  const backfill = (input) => ok('intel.backfill_level_history', { ticker: 'NDX', ...input });
  const asked = async () => (await vendor.requests()).filter((r) => r.path.startsWith('/v1/history/')).length;
  const statuses = (out) => out.files.map((f) => `${f.date} ${f.package} ${f.status} ${f.imported}` +
                                                 (f.message ? `: ${f.message}` : ''));

  const dry = await backfill({ from: days[0], to: days[2] });
  assert.deepEqual(statuses(dry.output), days.flatMap((d) => [`${d} Classic would_ask 0`, `${d} State would_ask 0`]));
  assert.equal(dry.output.notes[0], 'a dry run: nothing was asked. 6 files would each spend one request of ' +
    "Acme's history quota (history, Corvane's cap 100 a day); the same call with dryRun false asks for up to 20 of them");
  assert.equal(await summaryOf(dry.callId), '6 files would be asked');
  assert.equal(await asked(), 0);

  const stored = await backfill({ from: days[0], to: days[2], dryRun: false });
  assert.deepEqual(statuses(stored.output), days.flatMap((d) => [`${d} Classic stored 2`, `${d} State stored 2`]));
  assert.equal(stored.output.imported, 12);
  assert.equal(await summaryOf(stored.callId), '12 values stored from acme-levels NDX');
  assert.equal(sqlite(db, "SELECT count(*) FROM level_imports WHERE adapter = 'backfill:acme-levels' AND by = 'user'"), '6');

  const again = await backfill({ from: days[0], to: days[2], dryRun: false });
  assert.deepEqual(statuses(again.output), days.flatMap((d) => [`${d} Classic already 0`, `${d} State already 0`]));
  assert.equal(await asked(), 6);

  // A gzip file of JSON lines reads; a CSV answer is refused, and the loop goes on.
  const mixed = await backfill({ from: '2026-10-08', to: '2026-10-09', packages: ['Classic'], dryRun: false });
  assert.deepEqual(statuses(mixed.output), [
    '2026-10-08 Classic stored 3',
    "2026-10-09 Classic failed 0: a history API's file is read as JSON snapshots; this is CSV",
  ]);

  // Thirty weekdays: twenty asked (days without a file fail as the vendor answers), ten later.
  const many = await backfill({ from: '2026-08-03', to: '2026-09-11', packages: ['Classic'], dryRun: false });
  assert.equal(many.output.files.length, 30);
  assert.deepEqual([...new Set(many.output.files.slice(0, 20).map((f) => f.status))], ['failed']);
  assert.deepEqual([...new Set(many.output.files.slice(20).map((f) => f.status))], ['later']);
  assert.ok(many.output.notes.includes('20 files a call: ask again for the ones marked later'), JSON.stringify(many.output));
  assert.equal(await asked(), 6 + 2 + 20);
  console.log('level backfill e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
