// Start and stop a `serve` logged in to the fake R|Protocol server, again and again: each
// run subscribes to quotes, trades and depth (so the Rithmic feeds are live), then
// stops serve with SIGTERM at once. Every run must end with exit code 0 and no sanitizer
// report (a task that outlives the shutdown shows as a leak).
// Usage: node shutdown_e2e.mjs <corvane-runtime> <fake-rithmic> [runs]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, startFakeRithmic, startServeOnFake, subscribeMarket, frontMonth } from './serve.mjs';

const [runtimeBin, fakeBin, runsText] = process.argv.slice(2);
const runs = Number(runsText ?? 10);
let NQ; // NQ's front month, as the runtime names it once it is up
const children = [];

try {
  const fake = startFakeRithmic(fakeBin, 20);
  children.push(fake.child);
  const { port } = await fake.ready;
  for (let run = 0; run < runs; run++) {
    const dataDir = mkdtempSync(join(tmpdir(), 'corvane-e2e-shutdown-'));
    const configHome = mkdtempSync(join(tmpdir(), 'corvane-e2e-shutdown-config-'));
    const serve = startServeOnFake(runtimeBin, port, { dataDir, configHome, options: { keepStderr: true } });
    children.push(serve.child);
    const { call, events, close } = await openSession(await serve.ready, 'shutdown-e2e');
    NQ = await frontMonth(call, 'NQ');
    // Subscribed once the login has come up.
    await eventually(async () => {
      const quote = await call('tools.invoke', { name: 'market.get_quote', input: { instrument: NQ } });
      return quote.result?.ok;
    }, 'the Rithmic login');
    await subscribeMarket(call, NQ);
    await eventually(async () => {
      await call('tools.list', {});
      return events.some((e) => e.topic === 'market.quotes' && e.data?.instrument === NQ);
    }, 'a live quote');
    const exited = new Promise((r) => serve.child.once('exit', (code, signal) => r({ code, signal })));
    serve.child.kill('SIGTERM');
    const { code, signal } = await exited;
    close();
    assert.equal(signal, null, `run ${run}: serve ended by ${signal}`);
    assert.doesNotMatch(serve.child.stderrText, /LeakSanitizer|AddressSanitizer|runtime error:/, `run ${run}`);
    assert.equal(code, 0, `run ${run}: serve exited with ${code}`);
    rmSync(dataDir, { recursive: true, force: true });
    rmSync(configHome, { recursive: true, force: true });
  }
  console.log(`shutdown e2e: ${runs} runs ok`);
} finally {
  for (const c of children) if (c.exitCode === null && c.signalCode === null) c.kill('SIGKILL');
}
