// Bad values stopped at the door, on a running `corvane-runtime serve` with the fake
// R|Protocol server (no scripted feed), over the window's WebSocket. Each part is a file of
// its own, bad_values_<part>_part.mjs, whose `run(ctx)` gets the context below:
//   prices   order prices not above zero or off the tick refused on preview, submit, draft
//            and modify, nothing sent
//   imports  number styles as each exporter writes them, rows no trade can have refused one
//            by one
//   export   texts a spreadsheet would run written as text, read back unchanged, opened by
//            sqlite3's CSV import without a formula
//   discord  every firing of an alert at its bounds reaches a sink that refuses what
//            Discord refuses
// Usage: node bad_values_e2e.mjs <corvane-runtime> <fake-rithmic> <part>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { fakeControl, openSession, startFakeRithmic, startServe, startServeOnFake, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin, part] = process.argv.slice(2);
assert.ok(part, 'usage: bad_values_e2e.mjs <corvane-runtime> <fake-rithmic> <part>');
const dirs = [];
const children = [];

const ctx = {
  runtimeBin,
  fakeBin,
  children,
  // A temporary folder, removed at the end.
  dir(what) {
    const dir = mkdtempSync(join(tmpdir(), `corvane-bad-values-${part}-${what}-`));
    dirs.push(dir);
    return dir;
  },
  // The fake R|Protocol server: its port and its control.
  async fake(intervalMs = 0) {
    const fake = startFakeRithmic(fakeBin, intervalMs);
    children.push(fake.child);
    const { port } = await fake.ready;
    return { port, control: (cmd) => fakeControl(port, cmd) };
  },
  // serve on `dataDir`: with `fakePort` its Rithmic login is the fake (a credentials file
  // in `configHome`), else it has none until one is added. `invoke` answers a call's
  // result (`extra` goes beside name and input, a surface for one).
  async serve({ dataDir, configHome, fakePort, env = {} }) {
    const started = fakePort
      ? startServeOnFake(runtimeBin, fakePort, { dataDir, configHome, env })
      : startServe(runtimeBin, ['--data-dir', dataDir], { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file', ...env });
    children.push(started.child);
    const ready = await started.ready;
    const user = await openSession(ready, `bad-values-${part}`);
    const invoke = async (name, input, extra = {}) => {
      const answer = await user.call('tools.invoke', { name, input, ...extra });
      assert.ok(answer.result, `${name}: ${JSON.stringify(answer)}`);
      return answer.result;
    };
    const stop = async () => {
      user.close();
      if (started.child.exitCode !== null || started.child.signalCode !== null) return;
      started.child.kill('SIGTERM');
      await new Promise((resolve) => started.child.once('exit', resolve));
    };
    return { child: started.child, ready, user, invoke, stop };
  },
};

try {
  const { run } = await import(`./bad_values_${part}_part.mjs`);
  await run(ctx);
} finally {
  await stopChildren(children);
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
}
