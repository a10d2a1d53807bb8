// What a restart or a busy start must not lose or get wrong, on a running
// `corvane-runtime serve` with the fake R|Protocol server as its Rithmic login. Each part
// lives in restart_state_<part>_part.mjs and exports `run(context)`; this driver starts
// nothing itself, hands every part the same helpers and ends what the part started.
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
const context = {
  runtimeBin,
  fakeBin,
  // A fresh temporary folder, removed at the end.
  newDir: (what) => {
    const dir = mkdtempSync(join(tmpdir(), `corvane-restart-${part}-${what}-`));
    dirs.push(dir);
    return dir;
  },
  // A child process to end at the end, whatever happens.
  track: (child) => {
    children.push(child);
    return child;
  },
  // The children ended at the end, for a part that starts many at once.
  children,
};

let failed = false;
try {
  const { run } = await import(`./restart_state_${part}_part.mjs`);
  await run(context);
  console.log(`restart_state ${part}: passed`);
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await stopChildren(children);
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
