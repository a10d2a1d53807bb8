// Level files through a running serve's WebSocket with HOME a throw-away folder: the
// preview of a CSV the user names under ~/, and the paths it refuses (a bare name, a file
// outside the home and the data directory, a link in the home to one). Usage:
// node level_files_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite, startFakeRithmic, startServeOnFake, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-level-files-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-level-files-e2e-config-'));
const home = mkdtempSync(join(tmpdir(), 'corvane-level-files-e2e-home-'));
const children = [];
const db = join(dataDir, 'corvane.db');

let csv = 'time,instrument,call_wall,put_wall\n';
for (let i = 0; i < 30; i += 1) csv += `2026-10-07 09:${String(i).padStart(2, '0')}:00,NDX,${21000 + i},${20000 - i}\n`;
writeFileSync(join(home, 'acme.csv'), csv);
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
  console.log('level files e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}
