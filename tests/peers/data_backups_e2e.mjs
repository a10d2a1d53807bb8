// The data facts and database backups on a running `corvane-runtime serve`, and the
// redaction of what it writes to its log file and standard error.
// - `facts`: on a fresh data directory whose Rithmic login the fake R|Protocol server
//   refuses with a reason that holds the login's password and a generated token:
//   runtime.data_info lists what exists (the database with its -wal and -shm), the row
//   counts, where secrets are kept; {"verbose":true} is refused; runtime.backup writes a
//   private copy that sqlite3 reads with the same workspaces, is hidden from tools.list and
//   refused to an MCP client; runtime.log and stderr show "[redacted]", never the secrets.
// - `second`: a serve whose wall clock stands still: 100 backups in one second get the
//   plain name and "-1" to "-99", the 101st is refused with conflict.
// Usage: node data_backups_e2e.mjs <corvane-runtime> <fake-rithmic> <facts|second>
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { eventually, fakeControl, openSession, sqlite, startFakeRithmic, startServe, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin, part] = process.argv.slice(2);
const root = mkdtempSync(join(tmpdir(), 'corvane-data-e2e-'));
const children = [];

async function invoke(session, name, input) {
  const answer = await session.call('tools.invoke', { name, input });
  assert.ok(answer.result, JSON.stringify(answer));
  return answer.result;
}

const mode = (path) => statSync(path).mode & 0o777;

async function facts() {
  const password = 'e2e-Hunter-Pass-42';
  const token = `tst_${'0123456789abcdef'.repeat(4)}`;
  const fake = startFakeRithmic(fakeBin, 0, ['--password', password]);
  children.push(fake.child);
  const fakePort = (await fake.ready).port;
  // Every login is refused, with the password and a token in the reason.
  await fakeControl(fakePort, { cmd: 'refuse_login', rp_code: ['13', `bad login ${password} with ${token}`] });

  const dataDir = join(root, 'data');
  const configHome = join(root, 'config');
  mkdirSync(configHome, { recursive: true });
  const credentials = join(configHome, 'rithmic.env');
  writeFileSync(
    credentials,
    `RITHMIC_USERNAME=trader\nRITHMIC_PASSWORD=${password}\nRITHMIC_SYSTEM=Rithmic Test\n` +
      `RITHMIC_GATEWAY=ws://127.0.0.1:${fakePort}\n`,
    { mode: 0o600 },
  );
  const serve = startServe(
    runtimeBin,
    ['--data-dir', dataDir, '--rithmic-credentials', credentials],
    { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file' },
    { keepStderr: true },
  );
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'data-e2e');
  const logFile = join(dataDir, 'logs', 'runtime.log');
  await eventually(() => readFileSync(logFile, 'utf8').includes('login refused'), 'the refused login in the log');

  // The facts of a fresh data directory: only what exists, in order.
  const info = await invoke(user, 'runtime.data_info', {});
  assert.equal(info.ok, true, JSON.stringify(info));
  const out = info.output;
  assert.deepEqual(Object.keys(out).sort(), [
    'counts', 'dataDir', 'files', 'keyringService', 'profile', 'secretStore', 'secretsDir', 'totalBytes', 'version',
  ]);
  assert.equal(out.dataDir, dataDir);
  const onDisk = { database: 'corvane.db', blobs: 'blobs', depth: 'depth.db', ticks: 'ticks/ticks.db', logs: 'logs',
    agents: 'agents', backups: 'backups' };
  const present = Object.entries(onDisk).filter(([, p]) => {
    try {
      statSync(join(dataDir, p));
      return true;
    } catch {
      return false;
    }
  });
  assert.deepEqual(out.files.map((f) => f.what), present.map(([what]) => what));
  assert.ok(!out.files.some((f) => f.what === 'backups'), 'no backups entry before the first backup');
  const database = out.files.find((f) => f.what === 'database');
  assert.equal(database.path, join(dataDir, 'corvane.db'));
  assert.ok(database.bytes >= statSync(join(dataDir, 'corvane.db')).size, JSON.stringify(database));
  const companions = readdirSync(dataDir).filter((n) => n === 'corvane.db-wal' || n === 'corvane.db-shm');
  assert.ok(companions.length > 0, 'the database runs with its write-ahead log');
  assert.equal(out.totalBytes, out.files.reduce((sum, f) => sum + f.bytes, 0));
  const tables = sqlite(join(dataDir, 'corvane.db'), "SELECT name FROM sqlite_master WHERE type = 'table'").split('\n');
  const counted = { Workspaces: 'layouts', 'Journal fills': 'journal_fills', 'Research studies': 'documents',
    'Analyst sessions': 'sessions', 'Custom indicators': 'custom_indicators', 'Tool calls recorded': 'tool_calls' };
  assert.deepEqual(out.counts.map((c) => c.what), Object.keys(counted).filter((w) => tables.includes(counted[w])));
  assert.equal(out.counts.find((c) => c.what === 'Workspaces').count,
    Number(sqlite(join(dataDir, 'corvane.db'), 'SELECT COUNT(*) FROM layouts')));
  assert.equal(out.secretStore, 'dev_file');
  assert.equal(out.keyringService, null);
  assert.equal(out.secretsDir, join(configHome, 'corvane', 'secrets'));
  assert.ok(['debug', 'release'].includes(out.profile), out.profile);
  assert.equal(out.version, '0.1.0');

  const verbose = await invoke(user, 'runtime.data_info', { verbose: true });
  assert.equal(verbose.ok, false, JSON.stringify(verbose));
  assert.equal(verbose.error.code, 'invalid_input');
  assert.match(verbose.error.message, /^invalid input: /);
  assert.equal((await invoke(user, 'runtime.data_info', [])).ok, true);

  // The backup: hidden, a private copy with the same workspaces.
  const shown = (await user.call('tools.list', {})).result.map((t) => t.name);
  assert.ok(shown.includes('runtime.data_info') && !shown.includes('runtime.backup'), shown.join(' '));
  const all = (await user.call('tools.list', { includeHidden: true })).result.map((t) => t.name);
  assert.ok(all.includes('runtime.backup'));
  const backup = await invoke(user, 'runtime.backup', {});
  assert.equal(backup.ok, true, JSON.stringify(backup));
  assert.match(backup.output.path, /\/backups\/corvane-\d{8}-\d{6}(-\d{1,2})?\.db$/);
  assert.equal(backup.output.path.startsWith(join(dataDir, 'backups') + '/'), true);
  assert.equal(backup.output.bytes, statSync(backup.output.path).size);
  assert.equal(mode(join(dataDir, 'backups')), 0o700);
  assert.equal(mode(backup.output.path), 0o600);
  const rows = 'SELECT layout_id, name, revision FROM layouts ORDER BY layout_id';
  const copied = sqlite(backup.output.path, rows);
  assert.ok(copied.length > 0, 'the default workspace is in the copy');
  assert.equal(copied, sqlite(join(dataDir, 'corvane.db'), rows));
  const after = await invoke(user, 'runtime.data_info', {});
  assert.equal(after.output.files.at(-1).what, 'backups');

  // An MCP client is neither offered the backup nor allowed to call it.
  const added = await invoke(user, 'mcp.add_client', { kind: 'other', name: 'data e2e' });
  assert.equal(added.ok, true, JSON.stringify(added));
  const client = new Client({ name: 'corvane-e2e', version: '1.0.0' });
  await client.connect(
    new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
      requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } },
    }),
  );
  try {
    const names = (await client.listTools()).tools.map((t) => t.name);
    assert.ok(names.includes('runtime_data_info') && !names.includes('runtime_backup'), names.join(' '));
    let refused;
    try {
      const result = await client.callTool({ name: 'runtime_backup', arguments: {} });
      refused = result.isError === true;
    } catch {
      refused = true;
    }
    assert.ok(refused, 'an MCP client cannot back up');
  } finally {
    await client.close();
  }
  const backups = readdirSync(join(dataDir, 'backups'));
  assert.equal(backups.length, 1, backups.join(' '));

  // What the log file and stderr carry of the refused login.
  user.close();
  serve.child.stdin.end();
  await new Promise((resolve) => serve.child.once('exit', resolve));
  const log = readFileSync(logFile, 'utf8');
  for (const [name, text] of [['runtime.log', log], ['stderr', serve.child.stderrText]]) {
    assert.ok(text.includes('login refused'), `${name} has the refusal`);
    assert.ok(text.includes('[redacted]'), `${name} shows [redacted]`);
    assert.ok(!text.includes(password), `${name} never holds the password`);
    assert.ok(!text.includes(token), `${name} never holds the token`);
  }
}

async function second() {
  // The wall clock stands at 2026-12-16 15:00:00 UTC for this serve alone.
  const dataDir = join(root, 'still');
  const serve = startServe(runtimeBin, ['--data-dir', dataDir, '--no-rithmic'], {
    XDG_CONFIG_HOME: join(root, 'config-still'),
    CORVANE_SECRET_STORE: 'file',
    CORVANE_WALL_FROZEN_NS: '1797433200000000000',
    TZ: 'UTC',
  });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'data-e2e-still');
  const names = [];
  for (let i = 0; i < 100; i++) {
    const done = await invoke(user, 'runtime.backup', {});
    assert.equal(done.ok, true, JSON.stringify(done));
    names.push(done.output.path.slice(done.output.path.lastIndexOf('/') + 1));
  }
  const expected = ['corvane-20261216-150000.db'];
  for (let n = 1; n <= 99; n++) expected.push(`corvane-20261216-150000-${n}.db`);
  assert.deepEqual(names, expected);
  const refused = await invoke(user, 'runtime.backup', {});
  assert.equal(refused.ok, false, JSON.stringify(refused));
  assert.equal(refused.error.code, 'conflict');
  assert.equal(refused.error.message, 'too many backups this second; try again');
  assert.equal(refused.error.retryable, false);
  assert.equal(readdirSync(join(dataDir, 'backups')).length, 100);
  user.close();
}

try {
  if (part === 'facts') await facts();
  else if (part === 'second') await second();
  else throw new Error(`unknown part ${part}`);
  console.log(`data backups e2e (${part}): ok`);
} finally {
  await stopChildren(children);
  rmSync(root, { recursive: true, force: true });
}
