// What the desktop shell's end-to-end tests share: a virtual display, the shell started
// on it with the sanitizers' suppressions, and a poll with a deadline.
import { spawn } from 'node:child_process';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `check` until it answers something truthy; fails after `ms`.
export async function until(what, check, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(250);
  }
}

// A virtual display on a free number of its own choosing. Without -noreset it would
// reset when its last client leaves, and refuse the next shell while it does.
export async function startDisplay() {
  const x = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const n = await new Promise((resolve, reject) => {
    let text = '';
    x.stdio[3].on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) resolve(text.trim());
    });
    x.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { display: `:${n}`, stop: () => x.kill('SIGTERM') };
}

const sanitizerEnv = {
  UBSAN_OPTIONS: `suppressions=${join(here, 'desktop_ubsan.supp')}:print_stacktrace=1`,
  LSAN_OPTIONS: `suppressions=${join(here, 'desktop_lsan.supp')}`,
};

// The shell `bin` on `display` with `env` added; its stderr is kept in `stderrText` (and
// echoed), its end in `exited`.
export function startShell(bin, display, env) {
  const child = spawn(bin, [], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, ...sanitizerEnv, DISPLAY: display, ...env },
  });
  child.stderrText = '';
  child.stderr.on('data', (d) => {
    child.stderrText += d.toString();
    process.stderr.write(d);
  });
  child.exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  return child;
}
