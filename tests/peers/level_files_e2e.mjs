// Level files through a running serve's WebSocket with HOME a throw-away folder: the
// preview of a CSV the user names under ~/, and the paths it refuses (a bare name, a file
// outside the home and the data directory, a link in the home to one); the import of a
// file with a mapping (a dry run, then stored with its mapping saved, which the preview
// then offers and a later import names by the vendor alone) and its undo; JavaScript
// adapters that fail (lists of different lengths, code past 256 KB); an adapter kept for
// the earlier Python engine, rewritten when serve starts again. Usage:
// node level_files_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import {
  eventually, openSession, sqlite, startFakeRithmic, startServeOnFake, stopChildren, stopServe,
} from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-level-files-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-level-files-e2e-config-'));
const home = mkdtempSync(join(tmpdir(), 'corvane-level-files-e2e-home-'));
const children = [];
const db = join(dataDir, 'corvane.db');

let csv = 'time,instrument,call_wall,put_wall\n';
for (let i = 0; i < 30; i += 1) csv += `2026-10-07 09:${String(i).padStart(2, '0')}:00,NDX,${21000 + i},${20000 - i}\n`;
writeFileSync(join(home, 'acme.csv'), csv);
const small = 'time,instrument,call_wall,put_wall\n2026-10-07 09:30:00,NDX,21000,20000\n' +
  '2026-10-07 09:31:00,NDX,21001,19999\n2026-10-07 09:32:00,NDX,21002,19998\n';
writeFileSync(join(home, 'acme-3.csv'), small);
symlinkSync('/etc/hosts', join(home, 'hosts-link'));

try {
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const serve = startServeOnFake(runtimeBin, (await fake.ready).port, { dataDir, configHome, env: { HOME: home } });
  children.push(serve.child);
  const ready = await serve.ready;
  const session = await openSession(ready, 'level-files-e2e');
  const invoke = async (name, input) => {
    const r = await session.call('tools.invoke', { name, input });
    assert.ok(r.result, JSON.stringify(r));
    return r.result;
  };

  const preview = await invoke('intel.preview_file', { path: '~/acme.csv' });
  assert.equal(preview.ok, true, JSON.stringify(preview));
  const out = preview.output;
  assert.deepEqual([out.fileName, out.format, out.delimiter, out.compressed, out.partial, out.bytes],
                   ['acme.csv', 'csv', ',', false, false, csv.length]);
  assert.deepEqual(out.header, ['time', 'instrument', 'call_wall', 'put_wall']);
  assert.equal(out.rows.length, 20);
  assert.deepEqual(out.columns[0], {
    name: 'time', kind: 'time', timeFormat: '%Y-%m-%d %H:%M:%S%.f', needsZone: true,
    examples: ['2026-10-07 09:00:00', '2026-10-07 09:01:00', '2026-10-07 09:02:00'],
  });
  assert.deepEqual([out.columns[1].kind, out.columns[2].kind, out.columns[2].timeFormat], ['text', 'number', null]);
  assert.equal(out.sample, null);
  assert.deepEqual(out.adapters, []);
  const summary = await eventually(
    async () => sqlite(db, `SELECT summary FROM tool_calls WHERE call_id = '${preview.callId}'`) || null,
    'the preview summary');
  assert.equal(summary, 'acme.csv \u00b7 csv \u00b7 4 columns');

  const outside = (p) => `${p} is outside your home and Corvane's data directory; files are only read from there`;
  for (const [path, code, message] of [
    ['acme.csv', 'invalid_input', 'acme.csv: give the full path (or one starting with ~/)'],
    ['/etc/hosts', 'permission_denied', outside('/etc/hosts')],
    ['~/hosts-link', 'permission_denied', outside('~/hosts-link')],
    ['~/missing.csv', 'not_found', '~/missing.csv: no such file'],
  ]) {
    const refused = await invoke('intel.preview_file', { path });
    assert.equal(refused.ok, false, JSON.stringify(refused));
    assert.deepEqual([refused.error.code, refused.error.message], [code, message]);
  }
  const summaryOf = (callId) => eventually(
    async () => sqlite(db, `SELECT summary FROM tool_calls WHERE call_id = '${callId}'`) || null, 'a summary');
  const mapping = {
    vendor: 'Acme Levels', time: 'time', timeZone: 'America/New_York', instrument: 'instrument',
    levels: [{ column: 'call_wall' }, { column: 'put_wall' }],
  };
  const dry = await invoke('intel.import_level_history', { path: '~/acme-3.csv', adapter: { kind: 'mapping', mapping } });
  assert.equal(dry.ok, true, JSON.stringify(dry));
  assert.deepEqual([dry.output.dryRun, dry.output.importId, dry.output.imported, dry.output.saved],
                   [true, null, 6, null]);
  assert.equal(await summaryOf(dry.callId), 'Acme Levels would store 6 values in 2 series, 2026-10-07 to 2026-10-07');

  const stored = await invoke('intel.import_level_history',
                              { path: '~/acme-3.csv', adapter: { kind: 'mapping', mapping }, dryRun: false, save: true });
  assert.equal(stored.ok, true, JSON.stringify(stored));
  assert.match(stored.output.importId, /^imp-call_[0-9a-f]{32}$/);
  assert.deepEqual([stored.output.imported, stored.output.saved, stored.output.adapter],
                   [6, 'acme-levels', 'mapping:acme-levels']);
  assert.equal(sqlite(db, `SELECT file_name || ' ' || by FROM level_imports`), 'acme-3.csv user');
  const offered = await invoke('intel.preview_file', { path: '~/acme.csv' });
  assert.deepEqual(offered.output.adapters, [{
    name: 'acme-levels', vendor: 'Acme Levels', kind: 'mapping',
    description: 'Acme Levels files: time in "time", a column per level (call_wall, put_wall)',
  }]);

  const again = await invoke('intel.import_level_history',
                             { path: '~/acme-3.csv', adapter: { kind: 'saved', vendor: 'acme levels' }, dryRun: false, save: true });
  assert.equal(again.ok, true, JSON.stringify(again));
  assert.deepEqual([again.output.imported, again.output.duplicates, again.output.importId, again.output.saved],
                   [0, 6, null, null]);
  assert.ok(again.output.notes.includes('every value is already stored: nothing new'), JSON.stringify(again.output));

  const undone = await invoke('intel.undo_level_import', { importId: stored.output.importId });
  assert.deepEqual(undone.output, { removed: 6 });
  assert.equal(sqlite(db, 'SELECT count(*) FROM level_observations'), '0');

  const both = await invoke('intel.import_level_history',
                            { path: '~/acme-3.csv', text: small, adapter: { kind: 'mapping', mapping } });
  assert.deepEqual([both.ok, both.error?.code, both.error?.message],
                   [false, 'invalid_input', "give the file's path, or its text"]);
  const scripted = (code) => invoke('intel.import_level_history',
                                    { text: small, adapter: { kind: 'script', vendor: 'Acme Levels', code } });
  const body = "export function records() { return { time: [1, 2, 3], instrument: 'NDX', level: 'l', value: [1, 2] }; }\n";
  for (const [code, message] of [
    [body, 'records() returned lists of different lengths ([3, 2])'],
    [body + '/'.repeat(262_145 - body.length), "the adapter's code: the code is longer than 256 KB"],
  ]) {
    const refused = await scripted(code);
    assert.deepEqual([refused.ok, refused.error?.code, refused.error?.message], [false, 'invalid_input', message]);
  }

  // An adapter of the earlier Python engine is rewritten as a script that refuses to run.
  await stopServe(serve.child);
  sqlite(db, "INSERT INTO documents (collection, id, parent, body, created_at, updated_at) VALUES " +
             "('intel.level_adapter', 'old-vendor', NULL, " +
             "'{\"code\":\"def records(t):\\n    return t  # */\",\"kind\":\"python\",\"vendor\":\"Old Vendor\"}', 1, 1)");
  const restarted = startServeOnFake(runtimeBin, (await fake.ready).port, { dataDir, configHome, env: { HOME: home } });
  children.push(restarted.child);
  const reopened = await openSession(await restarted.ready, 'level-files-e2e-again');
  const listed = (await reopened.call('tools.invoke', { name: 'intel.list_level_history', input: {} })).result;
  assert.deepEqual(listed.output.adapters.find((a) => a.name === 'old-vendor'), {
    name: 'old-vendor', vendor: 'Old Vendor', kind: 'script',
    description: 'Old Vendor files, read by a saved JavaScript adapter',
  });
  const rewritten = JSON.parse(sqlite(db, "SELECT body FROM documents WHERE id = 'old-vendor'"));
  assert.equal(rewritten.code,
    '/*\ndef records(t):\n    return t  # * /\n*/\nexport function records() {\n' +
    "  throw new Error('This adapter was written in Python, which Corvane no longer runs: rewrite it in JavaScript " +
    "as records(text, file). The Python is kept above.');\n}\n");
  console.log('level files e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}
