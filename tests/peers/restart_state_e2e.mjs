// What a running `serve` (fake R|Protocol server as its Rithmic login, no scripted feed)
// keeps across a restart and a stop at any moment. Each part is a file of its own,
// restart_state_<part>_part.mjs, whose `run` gets the programs and the helpers below.
// The `stop` part (restart_state_stop_part.mjs): SIGTERM moments after the ready line.
// Usage: node restart_state_e2e.mjs <corvane-runtime> <fake-rithmic> <part>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin, part] = process.argv.slice(2);
if (!runtimeBin || !fakeBin || !/^[a-z_]+$/.test(part ?? '')) {
  console.error('usage: node restart_state_e2e.mjs <corvane-runtime> <fake-rithmic> <part>');
  process.exit(2);
}
const dirs = [];
const children = [];
// A fresh folder of this run, removed at its end.
const newDir = (what) => {
  const dir = mkdtempSync(join(tmpdir(), `corvane-restart-e2e-${what}-`));
  dirs.push(dir);
  return dir;
};

const { run } = await import(`./restart_state_${part}_part.mjs`);
try {
  await run({ runtimeBin, fakeBin, newDir, children });
  console.log(`restart state e2e: ${part} ok`);
} finally {
  await stopChildren(children);
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
}
