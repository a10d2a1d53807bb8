// corvane-desktop under a virtual display with the built runtime: the page says hello to
// the runtime and paints its green bar; a killed runtime is restarted and the page
// connects again; SIGTERM stops the shell and its runtime in order; a data directory
// held by another runtime ends in the red bar without a restart.
// Usage: desktop_shell_e2e.mjs <corvane-runtime> <corvane-desktop> <artefact folder>
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { startServe } from './serve.mjs';
import { startDisplay, startShell, until } from './desktop_support.mjs';

const [runtimeBin, desktopBin, artefacts] = process.argv.slice(2);

const startDesktop = (display, dataDir) =>
  startShell(desktopBin, display, { CORVANE_RUNTIME_BIN: runtimeBin, CORVANE_DATA_DIR: dataDir, CORVANE_NO_RITHMIC: '1' });

const temp = mkdtempSync(join(tmpdir(), 'corvane-desktop-e2e-'));
const shots = new Set();

// The colour of the bar at the top of the centred window, from a screenshot of the
// whole screen (the last one of each name is kept among the artefacts).
function barColour(display, name) {
  const shot = join(temp, name);
  shots.add(name);
  execFileSync('import', ['-display', display, '-window', 'root', shot]);
  const px = execFileSync('convert', [shot, '-format', '%[pixel:p{1700,48}]', 'info:']).toString();
  const [r, g, b] = (px.match(/\d+/g) || []).map(Number);
  if (g > 120 && r < 80 && b < 120) return 'green';
  if (r > 150 && g < 80) return 'red';
  return 'other';
}

// A process that ends between the two reads reads as gone.
function alive(pid) {
  try {
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');
  } catch {
    return false;
  }
}
const parentOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
function runtimePid(dataDir, shellPid) {
  try {
    const pid = Number(readFileSync(join(dataDir, 'corvane.pid'), 'utf8').split('\n')[0].trim());
    return pid && alive(pid) && parentOf(pid) === shellPid ? pid : 0;
  } catch {
    return 0;
  }
}

const { display, stop } = await startDisplay();
try {
  // The green bar, a killed runtime restarted, and an orderly stop.
  const dataDir = join(temp, 'data');
  const shell = startDesktop(display, dataDir);
  await until('the runtime line', () => shell.stderrText.includes(`[corvane-desktop] runtime ${runtimeBin}\n`));
  await until('the green bar', () => barColour(display, 'desktop_shell_connected.png') === 'green');
  const first = await until('the runtime pid', () => runtimePid(dataDir, shell.pid));

  process.kill(first, 'SIGKILL');
  await until('the restart line', () =>
    shell.stderrText.includes('[corvane-desktop] corvane-runtime exited (signal: 9); restart 1\n'));
  const second = await until('a new runtime', () => {
    const pid = runtimePid(dataDir, shell.pid);
    return pid && pid !== first ? pid : 0;
  });
  await until('the green bar again', () => barColour(display, 'desktop_shell_restarted.png') === 'green', 30000);

  const stopAt = Date.now();
  shell.kill('SIGTERM');
  const ended = await shell.exited;
  await until('the runtime to end', () => !alive(second), 10000);
  console.log(`shell and runtime gone ${Date.now() - stopAt} ms after SIGTERM`);
  assert.deepEqual(ended, { code: 0, signal: null });
  assert.match(shell.stderrText, /stdin closed: stopping/);

  // A data directory that another runtime holds: the red bar and no restart.
  const heldDir = join(temp, 'held');
  const holder = startServe(runtimeBin, [], { CORVANE_DATA_DIR: heldDir, CORVANE_NO_RITHMIC: '1' });
  await holder.ready;
  const blocked = startDesktop(display, heldDir);
  await until('the red bar', () => barColour(display, 'desktop_shell_data_dir_in_use.png') === 'red', 30000);
  assert.match(blocked.stderrText, new RegExp(String(holder.child.pid)));
  assert.doesNotMatch(blocked.stderrText, /; restart \d/);
  blocked.kill('SIGTERM');
  assert.deepEqual(await blocked.exited, { code: 0, signal: null });
  holder.child.stdin.end();
  await new Promise((r) => holder.child.on('exit', r));
  console.log('desktop shell: connected, restarted, stopped, and refused a held data directory');
} finally {
  stop();
  for (const name of shots) copyFileSync(join(temp, name), join(artefacts, name));
  rmSync(temp, { recursive: true, force: true });
}
