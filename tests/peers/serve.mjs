// Starts `corvane-runtime serve` on a free port with stdout piped; `ready` resolves with
// the ready line ({event: "ready", port, token, ...}) and rejects if serve exits first.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import WebSocket from 'ws';

// Options: `openFiles` runs serve with that many open files allowed (soft and hard
// limit); `keepStderr` passes serve's stderr on and also keeps it in `child.stderrText`
// (with `quiet` it only keeps it).
export function startServe(runtimeBin, args, env, options = {}) {
  const command = ['serve', '--port', '0', ...args];
  const [program, programArgs] = options.openFiles
    ? ['prlimit', [`--nofile=${options.openFiles}:${options.openFiles}`, runtimeBin, ...command]]
    : [runtimeBin, command];
  const child = spawn(program, programArgs, {
    stdio: ['pipe', 'pipe', options.keepStderr ? 'pipe' : 'inherit'],
    env: { ...process.env, ...env },
  });
  if (options.keepStderr) {
    child.stderrText = '';
    child.stderr.on('data', (chunk) => {
      child.stderrText += chunk.toString();
      if (!options.quiet) process.stderr.write(chunk);
    });
  }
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

// The window's side of a WebSocket session with serve: `call` sends one JSON-RPC request
// and answers its response; notifications that arrive meanwhile are kept in `events`
// (their params), in order; `next` answers the next message that no call took. `client`
// adds to the hello's client record (its `version`, `platform`).
export async function openSession(ready, clientName, client = {}) {
  const ws = new WebSocket(`ws://127.0.0.1:${ready.port}/ws`);
  const queue = [];
  const waiters = [];
  ws.on('message', (data) => {
    const text = data.toString();
    const msg = JSON.parse(text);
    // An event's data as the runtime wrote it (key order, integer or float numbers), on
    // a property that comparisons of the parsed event do not see.
    if (msg.method === 'event' && msg.params) {
      const at = text.indexOf('"data":');
      if (at >= 0) Object.defineProperty(msg.params, 'rawData', { value: text.slice(at + 7, -2), enumerable: false });
    }
    if (waiters.length) waiters.shift()(msg);
    else queue.push(msg);
  });
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  const next = () => (queue.length ? Promise.resolve(queue.shift()) : new Promise((r) => waiters.push(r)));
  const events = [];
  let id = 0;
  const call = async (method, params) => {
    ws.send(JSON.stringify({ jsonrpc: '2.0', id: ++id, method, params }));
    for (;;) {
      const msg = await next();
      if (msg.id === id) return msg;
      if (msg.method === 'event') events.push(msg.params);
    }
  };
  const hello = await call('session.hello', { client: { name: clientName, ...client }, token: ready.token });
  return { hello: hello.result, call, events, next, close: () => ws.close() };
}

// A tools.invoke of a session (openSession's): the call's result (ok or not), which must
// be there.
export const invoker = (session) => async (name, input) => {
  const answer = await session.call('tools.invoke', { name, input });
  assert.ok(answer.result, JSON.stringify(answer));
  return answer.result;
};

// Starts the fake R|Protocol server on a free port; `ready` resolves with its line
// ({port}, and tlsPort with --tls-cert and --tls-key in `args`). Market data steps every `intervalMs` while anything is subscribed (0: only
// on request).
export function startFakeRithmic(fakeBin, intervalMs = 0, args = []) {
  const child = spawn(fakeBin, ['--port', '0', '--interval-ms', String(intervalMs), ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const ready = new Promise((resolve, reject) => {
    lines.on('line', (line) => {
      try {
        const msg = JSON.parse(line);
        if (msg.port) resolve(msg);
      } catch {}
    });
    child.on('exit', (code) => reject(new Error(`fake-rithmic exited with ${code}`)));
  });
  return { child, ready };
}

// Writes a development credentials file (mode 0600) whose Rithmic login is the fake
// R|Protocol server on `port`; answers its path.
export function writeFakeRithmicCredentials(file, port, password = 'fake-password-1') {
  writeFileSync(
    file,
    `RITHMIC_USERNAME=trader\nRITHMIC_PASSWORD=${password}\nRITHMIC_SYSTEM=Rithmic Test\n` +
      `RITHMIC_GATEWAY=ws://127.0.0.1:${port}\n`,
    { mode: 0o600 },
  );
  return file;
}

// Starts serve on `dataDir` whose Rithmic login is the fake R|Protocol server on
// `fakePort`, through a development credentials file written in `configHome`, which is
// also serve's XDG_CONFIG_HOME; secrets go to the file store. `env` adds to serve's
// environment; `options` are startServe's.
export function startServeOnFake(runtimeBin, fakePort, { dataDir, configHome, env = {}, options = {} }) {
  mkdirSync(configHome, { recursive: true });
  const file = writeFakeRithmicCredentials(join(configHome, 'rithmic.env'), fakePort);
  return startServe(
    runtimeBin,
    ['--data-dir', dataDir, '--rithmic-credentials', file],
    { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file', ...env },
    options,
  );
}

// Starts the fake R|Protocol server (market data every `intervalMs`) and serve on it
// (startServeOnFake), both pushed on `children`, and opens a session named `client`:
// the fake's ready line, serve's ready line and the session.
export async function serveWithFake(runtimeBin, fakeBin, { dataDir, configHome, children, intervalMs = 50, client }) {
  const fake = startFakeRithmic(fakeBin, intervalMs);
  children.push(fake.child);
  const fakeReady = await fake.ready;
  const serve = startServeOnFake(runtimeBin, fakeReady.port, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  return { fake: fakeReady, ready, session: await openSession(ready, client) };
}

// Asks `test` every 100 ms until it answers something truthy, which it answers; fails
// after 30 s naming `what`.
export async function eventually(test, what) {
  for (let i = 0; i < 300; i++) {
    const r = await test();
    if (r) return r;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

// For work whose length is set by the product's own real-time pacing, not by the
// machine: asks `test` every 100 ms like `eventually`, but fails only once `progress()`
// (a number or string, e.g. how far a download has got) has stood still for 30 s.
// A stall fails as fast as with `eventually`; a slow but moving run does not.
export async function eventuallyProgressing(test, progress, what) {
  let last = await progress();
  for (let still = 0; still < 300; still++) {
    const r = await test();
    if (r) return r;
    await new Promise((resolve) => setTimeout(resolve, 100));
    const now = await progress();
    if (now !== last) {
      last = now;
      still = -1;
    }
  }
  assert.fail(`timed out waiting for ${what} (no progress for 30 s at ${last})`);
}

// Answers the first JSON line of `child`'s stdout that passes `test`; rejects if the
// program exits first.
export function firstJsonLine(child, test) {
  const lines = createInterface({ input: child.stdout });
  return new Promise((resolve, reject) => {
    lines.on('line', (line) => {
      try {
        const msg = JSON.parse(line);
        if (test(msg)) resolve(msg);
      } catch {}
    });
    child.on('exit', (code) => reject(new Error(`${child.spawnfile} exited with ${code}`)));
  });
}

// Starts the local level vendor (tests/peers/fake-levels) with `args` (--tls-cert,
// --tls-key); `ready` resolves with {port, tlsPort?, script, requests, reset}: script(path,
// answers) sets the answers of a path, requests() answers the log of what it received,
// reset() forgets both.
export function startFakeLevels(fakeLevelsBin, args = []) {
  const child = spawn(fakeLevelsBin, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const ready = firstJsonLine(child, (msg) => typeof msg.port === 'number').then((msg) => {
    const control = async (path, body) => {
      const answer = await fetch(`http://127.0.0.1:${msg.port}/_control/${path}`, {
        method: body === undefined ? 'GET' : 'POST',
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return answer.json();
    };
    return {
      ...msg,
      script: (path, answers) => control('script', { path, answers }),
      requests: () => control('requests'),
      reset: () => control('reset', {}),
    };
  });
  return { child, ready };
}

// Sends a control command to the fake R|Protocol server on `port`; its answer, which must
// say ok.
export async function fakeControl(port, cmd) {
  const answer = await fetch(`http://127.0.0.1:${port}/control`, { method: 'POST', body: JSON.stringify(cmd) });
  const body = await answer.json();
  assert.equal(body.ok, true, JSON.stringify(body));
  return body;
}

// A price crossing on the fake R|Protocol server on `port`, for the contract serve quotes
// as `instrument` ("NQH7.CME-RITHMIC"): two trade prints, `from` then `to`, with short
// waits before each so that an alert's watch sees the price pass between them.
export function fakeCross(port, instrument) {
  const [symbol, venue] = instrument.split('.');
  const exchange = venue.replace(/-RITHMIC$/, '');
  const trade = (price) => fakeControl(port, { cmd: 'trade', symbol, exchange, price, size: 2, aggressor: 'buy' });
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  return async (from, to) => {
    await pause(500);
    await trade(from);
    await pause(300);
    await trade(to);
  };
}

// Stops one serve as the stop signal does and waits for it to exit.
export async function stopServe(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await exited;
}

// Ends the processes a test started: SIGTERM, then SIGKILL to any still running 200 ms on.
export async function stopChildren(children) {
  const running = (c) => c.exitCode === null && c.signalCode === null;
  for (const c of children) if (running(c)) c.kill('SIGTERM');
  await new Promise((r) => setTimeout(r, 200));
  for (const c of children) if (running(c)) c.kill('SIGKILL');
}

// Adds a Rithmic login through `invoke` (a tools.invoke of the window answering the
// result) and waits for its account to be listed: the connection and account ids.
export async function addRithmicLogin(invoke, login) {
  const added = await invoke('connections.add_rithmic', login);
  assert.equal(added.ok, true, JSON.stringify(added));
  const connectionId = added.output.connection.id;
  const account = await eventually(async () => {
    const listed = await invoke('portfolio.get_accounts', {});
    return listed.ok && listed.output.accounts.map((a) => a.account.id).find((id) => id.startsWith(connectionId));
  }, 'the Rithmic account');
  return { connectionId, account };
}

// The front month of a futures root (`NQ`) as the runtime names it, once the market side
// answers: `orders.contract_for` for the paper account, through `call` of openSession. The
// runs name no contract month themselves, so they hold on whatever date their clock shows.
export async function frontMonth(call, root) {
  return eventually(async () => {
    const answer = await call('tools.invoke', { name: 'orders.contract_for', input: { accountId: 'paper-main', instrument: root } });
    return answer.result?.ok && answer.result.output.instrument?.id;
  }, `the front month of ${root}`);
}

// The front month of a root as the fake R|Protocol server on `port` lists it on its
// clock's date, as the runtime names it (`NQH7.CME-RITHMIC`): for a run that needs it
// before any login is up.
export async function fakeFront(port, root) {
  const { contracts } = await fakeControl(port, { cmd: 'contracts' });
  const front = contracts.find((c) => c.root === root && c.front);
  assert.ok(front, `the fake serves ${root}: ${JSON.stringify(contracts)}`);
  return `${front.symbol}.${front.exchange}-RITHMIC`;
}

// The contract month (YYYY-MM) of a contract id such as `NQH7.CME-RITHMIC`: its month
// code, and its year digit read in the ten years around the run's clock.
export function contractMonth(id) {
  const [, code, digit] = /([FGHJKMNQUVXZ])(\d)$/.exec(id.split('.')[0]);
  const now = new Date().getUTCFullYear();
  let year = now - (now % 10) + Number(digit);
  if (year < now - 2) year += 10;
  if (year > now + 7) year -= 10;
  return `${year}-${String('FGHJKMNQUVXZ'.indexOf(code) + 1).padStart(2, '0')}`;
}

// Subscribes a session (`call` of openSession) to the quotes, trades and 10-level depth
// of `instrument`; answers the three subscribe answers, each checked to be a result.
export async function subscribeMarket(call, instrument) {
  const answers = [];
  for (const [topic, params] of [
    ['market.quotes', { instruments: [instrument] }],
    ['market.trades', { instruments: [instrument] }],
    ['market.depth', { instrument, levels: 10 }],
  ]) {
    const sub = await call('subscribe', { topic, params });
    assert.ok(sub.result, `${topic}: ${JSON.stringify(sub)}`);
    answers.push(sub);
  }
  return answers;
}

// One query of a database of serve's from outside, through the sqlite3 shell, its output
// trimmed. serve checkpoints and vacuums as it runs, and a reader that comes in at such a
// moment is told "database is locked" at once unless it waits: this one waits up to 10 s.
// An MCP client of `serve` that signs in with `token` (an mcp.add_client token).
export async function mcpClient(ready, token, name = 'corvane-e2e') {
  const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
  const { StreamableHTTPClientTransport } = await import('@modelcontextprotocol/sdk/client/streamableHttp.js');
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(
    new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
      requestInit: { headers: { Authorization: `Bearer ${token}` } },
    }),
  );
  return client;
}

export function sqlite(db, query) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 10000', db, query], { encoding: 'utf8' }).trim();
}

// Sends `signal` to a child and answers once it has exited: { code, signal }.
export function endChild(child, signal = 'SIGTERM') {
  if (child.exitCode !== null || child.signalCode !== null)
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  const exited = new Promise((resolve) => child.once('exit', (code, sig) => resolve({ code, signal: sig })));
  child.kill(signal);
  return exited;
}

// A window's session on serve whose `invoke` answers the result of one tools.invoke; the
// tools that send orders (orders.*, copy.resync, copy.flatten) go as the user's confirmed
// hold sends them, not as drafts for approval.
export async function windowSession(ready, clientName) {
  const session = await openSession(ready, clientName);
  const held = (name) => name.startsWith('orders.') || name === 'copy.resync' || name === 'copy.flatten';
  const surface = (name) => (held(name) ? { surface: { holdConfirmed: true } } : {});
  const invoke = async (name, input) => {
    const answer = await session.call('tools.invoke', { name, input, ...surface(name) });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  return { session, invoke };
}

// A serve that a test stops and starts again on one data directory and config home, as a
// trader restarts it (saved logins come back; secrets in the file store): each `start()`
// answers a new run, { serve, session, invoke } (windowSession's), its child handed to
// `track` (kept for the end).
export function restartableServe(runtimeBin, { dataDir, configHome, env = {}, track, clientName }) {
  return {
    async start() {
      const serve = startServe(runtimeBin, ['--data-dir', dataDir],
                               { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file', ...env });
      track(serve.child);
      const ready = await serve.ready;
      return { serve, ...(await windowSession(ready, clientName)) };
    },
  };
}

// The output of a tool call (an `invoke` answering the result) that must answer ok.
export async function okOutput(invoke, name, input) {
  const r = await invoke(name, input);
  assert.equal(r.ok, true, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
  return r.output;
}

// The error of a tool call (an `invoke` answering the result) that must be refused.
export async function refusedError(invoke, name, input) {
  const r = await invoke(name, input);
  assert.equal(r.ok, false, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
  return r.error;
}

// Adds the fake's Rithmic 01 login on `port` through `invoke` and waits for a last price
// of the front month of `root` (NQ): answers { connectionId, account } of the login, the
// contract (NQH7.CME-RITHMIC, say, as the clock has it) and its last price.
export async function addFakeLoginWithQuote(invoke, port, root) {
  const login = await addRithmicLogin(invoke, {
    system: 'Rithmic 01', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  });
  const quote = await eventually(async () => {
    const q = await invoke('market.get_quote', { instrument: root });
    return q.ok && typeof q.output.last === 'number' && q;
  }, `a quote of ${root}`);
  return { ...login, instrument: quote.output.instrument, last: quote.output.last };
}

// The JSON lines of a log a peer appends to; none while it has no file.
export function readJsonLines(file) {
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

// Whether no process `pid` runs any more.
export function processGone(pid) {
  try {
    process.kill(pid, 0);
    return false;
  } catch (e) {
    return e.code === 'ESRCH';
  }
}
