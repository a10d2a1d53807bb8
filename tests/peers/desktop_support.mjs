// What the desktop shell's end-to-end tests share: a virtual display, the shell started
// on it with the sanitizers' suppressions, a poll with a deadline, and the server that
// drives the interface of the tests' own shell.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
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
// echoed), its end in `exited`; `stdin` 'pipe' keeps its input open for the test.
export function startShell(bin, display, env, stdin = 'ignore') {
  const child = spawn(bin, [], {
    stdio: [stdin, 'ignore', 'pipe'],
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

// The server the driver interface of the tests' shell (tests/peers/desktop_driver) takes
// its commands from, one queue per window label. `page` is the address to give the shell
// as CORVANE_DESKTOP_DEV_URL; `call(window, command, args)` runs one command in that
// window and answers its result, or "error: " and its text; `loads(window)` counts the
// page loads of a window; `events` holds every "corvane://update" detail in order, and
// `eventsOf(window)` the JSON texts of those one window received.
export async function startDriver() {
  const windows = new Map();
  const of = (label) => {
    if (!windows.has(label)) windows.set(label, { loads: 0, queue: [], poll: null, events: [] });
    return windows.get(label);
  };
  const events = [];
  const pending = new Map();
  let nextId = 1;
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const w = of(url.searchParams.get('window') ?? '');
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      res.setHeader('access-control-allow-origin', '*');
      if (url.pathname === '/command') {
        const send = (job) => res.end(JSON.stringify(job));
        if (w.queue.length) send(w.queue.shift());
        else w.poll = send;
        return;
      }
      if (url.pathname === '/loaded') ++w.loads;
      if (url.pathname === '/event') {
        events.push(JSON.parse(body));
        w.events.push(body);
      }
      if (url.pathname === '/outcome') {
        const o = JSON.parse(body);
        pending.get(o.id)?.('error' in o ? `error: ${o.error}` : o.answer);
        pending.delete(o.id);
      }
      res.end('{}');
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const port = server.address().port;
  return {
    port,
    page: `corvane://localhost/?driver=${port}`,
    events,
    loads: (label) => of(label).loads,
    eventsOf: (label) => of(label).events,
    call(label, command, args = {}) {
      const id = nextId++;
      const answered = new Promise((resolve) => pending.set(id, resolve));
      const w = of(label);
      const job = { id, command, args };
      if (w.poll) {
        const send = w.poll;
        w.poll = null;
        send(job);
      } else {
        w.queue.push(job);
      }
      return answered;
    },
    close: () => {
      server.closeAllConnections();
      server.close();
    },
  };
}
