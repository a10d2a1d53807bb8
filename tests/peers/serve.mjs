// Starts `corvane-runtime serve` on a free port with stdout piped; `ready` resolves with
// the ready line ({event: "ready", port, token, ...}) and rejects if serve exits first.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export function startServe(runtimeBin, args, env) {
  const child = spawn(runtimeBin, ['serve', '--port', '0', ...args], {
    stdio: ['pipe', 'pipe', 'inherit'],
    env: { ...process.env, ...env },
  });
  const lines = createInterface({ input: child.stdout });
  const ready = new Promise((resolve, reject) => {
    lines.on('line', (line) => {
      const msg = JSON.parse(line);
      if (msg.event === 'ready') resolve(msg);
    });
    child.on('exit', (code) => reject(new Error(`serve exited with ${code} before it was ready`)));
  });
  return { child, ready };
}
