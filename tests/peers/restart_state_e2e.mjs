// What a runtime must still know after it restarts, on a real `corvane-runtime serve` with
// the fake R|Protocol server as its Rithmic login, over the window's WebSocket, no
// scripted feed. Each part is a file of its own, restart_state_<part>_part.mjs, whose
// `run(t)` gets the programs and a place for the processes and directories it makes:
//   t.runtimeBin, t.fakeBin; t.children (ended at the end); t.newDir(what) (removed).
// Usage: node restart_state_e2e.mjs <corvane-runtime> <fake-rithmic> <part>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin, part] = process.argv.slice(2);
if (!part || !/^[a-z_]+$/.test(part)) throw new Error(`usage: restart_state_e2e.mjs <runtime> <fake> <part>: ${part}`);
const children = [];
const dirs = [];
const newDir = (what) => {
  const dir = mkdtempSync(join(tmpdir(), `corvane-restart-${part}-${what}-`));
  dirs.push(dir);
  return dir;
};

const { run } = await import(`./restart_state_${part}_part.mjs`);
try {
  await run({ runtimeBin, fakeBin, children, newDir });
  console.log(`restart state e2e ${part}: ok`);
} finally {
  await stopChildren(children);
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
}
