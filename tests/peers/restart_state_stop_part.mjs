// The `stop` part of restart_state_e2e.mjs: SIGTERM at 0, 1, 2, 5, 10 and 20 ms after the
// ready line of a `serve` logged in to the fake R|Protocol server, 20 runs each (a few
// side by side, each on a data directory of its own that its runs share). Every run ends
// by the orderly stop: exit code 0, not the signal, with "signal received" and "shutting
// down" in its log and no sanitizer report.
import assert from 'node:assert/strict';
import { startFakeRithmic, startServeOnFake } from './serve.mjs';

const kDelaysMs = [0, 1, 2, 5, 10, 20];
const kRunsEach = 20;
const kLanes = 4;

export async function run({ runtimeBin, fakeBin, newDir, children }) {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  const { port } = await fake.ready;
  const runs = kDelaysMs.flatMap((delay) => Array.from({ length: kRunsEach }, (_, n) => ({ delay, n })));
  const stopOnce = async ({ dataDir, configHome }, { delay, n }) => {
    const what = `SIGTERM ${delay} ms after the ready line, run ${n}`;
    const serve = startServeOnFake(runtimeBin, port, {
      dataDir,
      configHome,
      options: { keepStderr: true, quiet: true },
    });
    children.push(serve.child);
    const exited = new Promise((r) => serve.child.once('exit', (code, signal) => r({ code, signal })));
    await serve.ready;
    if (delay > 0) await new Promise((r) => setTimeout(r, delay));
    serve.child.kill('SIGTERM');
    const { code, signal } = await exited;
    const log = serve.child.stderrText;
    assert.equal(signal, null, `${what}: serve ended by ${signal}`);
    assert.equal(code, 0, `${what}: exit code ${code}\n${log}`);
    assert.match(log, /signal received/, `${what}: no "signal received"\n${log}`);
    assert.match(log, /shutting down/, `${what}: no "shutting down"\n${log}`);
    assert.doesNotMatch(log, /LeakSanitizer|AddressSanitizer|runtime error:/, what);
  };
  const lane = async (k) => {
    const dirs = { dataDir: newDir(`stop-data-${k}`), configHome: newDir(`stop-config-${k}`) };
    for (let i = k; i < runs.length; i += kLanes) await stopOnce(dirs, runs[i]);
  };
  await Promise.all(Array.from({ length: kLanes }, (_, k) => lane(k)));
}
