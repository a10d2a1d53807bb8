#!/usr/bin/env node
// A stand-in for the Codex command line in its app-server mode, for the analyst's provider
// tests: JSON-RPC on stdin and stdout, one compact object per line. Its home is CODEX_HOME
// (else ~/.codex). There it reads `config.toml` (a small TOML subset: tables, and keys
// with a string, number or boolean value), which "config/read" answers, and `state.json`,
// read again at every request, and appends:
//   runs.jsonl      one line per start: {pid, args, cwd, env}
//   requests.jsonl  every message the runtime wrote: {pid, message}
//   answers.jsonl   the runtime's answers to the fake's own requests: {pid, request, answer}
//   mcp.jsonl       the outcome of each MCP tool call of a turn: {pid, tool, result | error}
//   threads.json    the threads it started, so a restarted fake can resume them
//
// state.json (every key optional):
//   userAgent, serverInfo     what "initialize" answers (default "client/2.0.1 (Linux)")
//   account                   what "account/read" answers (default signed out:
//                             {account: null, requiresOpenaiAuth: true})
//   loginAccount              the account a sign-in ends with, 100 ms after
//                             "account/login/start" (default ChatGPT plus); then
//                             "account/login/completed" and "account/updated" are sent
//   modelPages                the "model/list" pages, each {data, nextCursor?}
//   forgetThreads             true: "thread/resume" fails for every thread
//   model                     the model "thread/start" and "thread/resume" report
//   turn                      the message script of every turn (default: reasoning, an
//                             answer in three deltas, usage, completed). Steps:
//     {notify: method, params}  a notification; "$thread" and "$turn" in any text of
//                               params become the ids
//     {delay: ms}
//     {mcp: tool, args}         calls the tool on the thread's mcp_servers.corvane url
//                               with its Authorization header (the MCP SDK client)
//     {request: method, params} a request of the fake's own; the answer is recorded
//     {bigLine: bytes}          one line of that many bytes, not JSON
//     {hold: true}              waits for "turn/interrupt" (or "turn/steer" when
//                               {hold: "steer"}), then goes on
//     {complete: status, error?} "turn/completed" with the turn's status (default
//                               "completed"); a script without one ends completed
import { appendFileSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const home = process.env.CODEX_HOME || join(homedir(), '.codex');
const args = process.argv.slice(2);
const log = (file, entry) => appendFileSync(join(home, file), JSON.stringify({ pid: process.pid, ...entry }) + '\n');
const state = () => {
  const p = join(home, 'state.json');
  return existsSync(p) ? JSON.parse(readFileSync(p, 'utf8')) : {};
};
const writeState = (s) => writeFileSync(join(home, 'state.json'), JSON.stringify(s));

log('runs.jsonl', { args, cwd: process.cwd(), env: process.env });
if (args[0] !== 'app-server') {
  process.stderr.write(`codex fake: unknown arguments ${JSON.stringify(args)}\n`);
  process.exit(2);
}

// The TOML subset: [a.b] tables, key = "text" | number | true | false; # comments.
function readToml(text) {
  const root = {};
  let table = root;
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (!line || line.startsWith('#')) continue;
    const header = line.match(/^\[(.+)\]$/);
    if (header) {
      table = root;
      for (const part of header[1].split('.')) table = table[part.trim()] ??= {};
      continue;
    }
    const kv = line.match(/^([A-Za-z0-9_.-]+)\s*=\s*(.+)$/);
    if (!kv) continue;
    const value = kv[2].trim();
    table[kv[1]] = value.startsWith('"') ? JSON.parse(value) : value === 'true' ? true : value === 'false' ? false : Number(value);
  }
  return root;
}
const configPath = join(home, 'config.toml');
const config = existsSync(configPath) ? readToml(readFileSync(configPath, 'utf8')) : {};

const write = (message) => process.stdout.write(JSON.stringify(message) + '\n');
const notify = (method, params) => write(params === undefined ? { method } : { method, params });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let nextOwnId = 1000;
const ownRequests = new Map();
function request(method, params) {
  const id = nextOwnId++;
  write({ id, method, params });
  return new Promise((resolve) => ownRequests.set(id, (answer) => {
    log('answers.jsonl', { request: { id, method }, answer });
    resolve(answer);
  }));
}

const threadsPath = join(home, 'threads.json');
const threads = existsSync(threadsPath) ? JSON.parse(readFileSync(threadsPath, 'utf8')) : {};
const saveThreads = () => writeFileSync(threadsPath, JSON.stringify(threads));
let turnCount = 0;
const running = new Map();  // thread id -> { id, release }

const defaultTurn = [
  { notify: 'item/started', params: { threadId: '$thread', turnId: '$turn', item: { type: 'reasoning', id: 'r1' } } },
  { delay: 20 },
  { notify: 'item/completed', params: { threadId: '$thread', turnId: '$turn', item: { type: 'reasoning', id: 'r1', summary: ['Looking at the book.'] } } },
  { notify: 'item/started', params: { threadId: '$thread', turnId: '$turn', item: { type: 'agentMessage', id: 'm1' } } },
  { notify: 'item/agentMessage/delta', params: { threadId: '$thread', turnId: '$turn', itemId: 'm1', delta: 'The market ' } },
  { notify: 'item/agentMessage/delta', params: { threadId: '$thread', turnId: '$turn', itemId: 'm1', delta: 'is ' } },
  { notify: 'item/agentMessage/delta', params: { threadId: '$thread', turnId: '$turn', itemId: 'm1', delta: 'open.' } },
  { notify: 'item/completed', params: { threadId: '$thread', turnId: '$turn', item: { type: 'agentMessage', id: 'm1', text: 'The market is open.' } } },
  { notify: 'thread/tokenUsage/updated', params: { threadId: '$thread', turnId: '$turn', tokenUsage: {
    total: { inputTokens: 100, outputTokens: 10, cachedInputTokens: 50, reasoningOutputTokens: 5 },
    last: { inputTokens: 40, outputTokens: 10, cachedInputTokens: 0, reasoningOutputTokens: 5 } } } },
];

const fill = (value, ids) => {
  if (typeof value === 'string') return value.replaceAll('$thread', ids.thread).replaceAll('$turn', ids.turn);
  if (Array.isArray(value)) return value.map((v) => fill(v, ids));
  if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, fill(v, ids)]));
  return value;
};

async function callTool(thread, tool, toolArgs) {
  const corvane = threads[thread]?.config?.mcp_servers?.corvane;
  try {
    const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
    const { StreamableHTTPClientTransport } = await import('@modelcontextprotocol/sdk/client/streamableHttp.js');
    const client = new Client({ name: 'codex-fake', version: '2.0.1' });
    await client.connect(new StreamableHTTPClientTransport(new URL(corvane.url), { requestInit: { headers: corvane.http_headers } }));
    try {
      const name = tool.replaceAll('.', '_');
      const result = await client.callTool({ name, arguments: toolArgs ?? {} });
      log('mcp.jsonl', { tool, result });
    } finally {
      await client.close();
    }
  } catch (e) {
    log('mcp.jsonl', { tool, error: String(e?.message ?? e) });
  }
}

async function playTurn(thread, turn) {
  const ids = { thread, turn };
  const script = state().turn ?? defaultTurn;
  let completed = false;
  for (const step of script) {
    if (step.notify) notify(step.notify, fill(step.params, ids));
    else if (step.delay) await sleep(step.delay);
    else if (step.mcp) await callTool(thread, step.mcp, step.args);
    else if (step.request) await request(step.request, fill(step.params ?? {}, ids));
    else if (step.bigLine) process.stdout.write('x'.repeat(step.bigLine) + '\n');
    else if (step.hold) {
      const how = await new Promise((release) => (running.get(thread).release = release));
      if (how === 'interrupt') {
        notify('turn/completed', { threadId: thread, turn: { id: turn, status: 'interrupted' } });
        completed = true;
        break;
      }
    } else if (step.complete !== undefined) {
      const t = { id: turn, status: step.complete || 'completed' };
      if (step.error) t.error = { message: step.error };
      notify('turn/completed', { threadId: thread, turn: t });
      completed = true;
      break;
    }
  }
  if (!completed) notify('turn/completed', { threadId: thread, turn: { id: turn, status: 'completed' } });
  running.delete(thread);
}

function answer(id, method, params) {
  const s = state();
  const result = (value) => write({ id, result: value });
  const error = (code, message) => write({ id, error: { code, message } });
  switch (method) {
    case 'initialize':
      return result({ userAgent: s.userAgent ?? 'client/2.0.1 (Linux)', ...(s.serverInfo ? { serverInfo: s.serverInfo } : {}) });
    case 'config/read':
      return result({ config });
    case 'account/read':
      return result(s.account ?? { account: null, requiresOpenaiAuth: true });
    case 'account/login/start':
      result({ type: 'chatgpt', loginId: 'login_1', authUrl: 'https://auth.example.test/codex?login=1' });
      setTimeout(() => {
        const now = state();
        writeState({ ...now, account: now.loginAccount ?? { account: { type: 'chatgpt', planType: 'plus' }, requiresOpenaiAuth: true } });
        notify('account/login/completed', { loginId: 'login_1', success: true });
        notify('account/updated', { authMode: 'chatgpt' });
      }, 100);
      return;
    case 'model/list': {
      const pages = s.modelPages ?? [{ data: [{ id: 'gpt-6-astra', displayName: 'GPT-6 Astra', isDefault: true }] }];
      const at = params?.cursor ? Number(params.cursor) : 0;
      return result(pages[at] ?? { data: [] });
    }
    case 'thread/start': {
      const thread = `thr_${process.pid}_${Object.keys(threads).length + 1}`;
      threads[thread] = params;
      saveThreads();
      return result({ thread: { id: thread }, model: params?.model ?? s.model ?? 'gpt-6-astra' });
    }
    case 'thread/resume': {
      const thread = params?.threadId;
      if (s.forgetThreads || !threads[thread]) return error(-32600, `no thread ${thread}`);
      threads[thread] = { ...params };
      delete threads[thread].threadId;
      delete threads[thread].excludeTurns;
      saveThreads();
      return result({ thread: { id: thread }, model: params?.model ?? s.model ?? 'gpt-6-astra' });
    }
    case 'turn/start': {
      const thread = params?.threadId;
      if (!threads[thread]) return error(-32600, `no thread ${thread}`);
      if (running.has(thread)) return error(-32600, 'a turn is running');
      const turn = `turn_${++turnCount}`;
      running.set(thread, { id: turn });
      result({ turn: { id: turn, status: 'inProgress', items: [] } });
      playTurn(thread, turn);
      return;
    }
    case 'turn/steer': {
      const r = running.get(params?.threadId);
      if (!r || r.id !== params?.expectedTurnId) return error(-32600, 'no such turn');
      result({ turnId: r.id });
      if (r.release) r.release('steer');
      return;
    }
    case 'turn/interrupt': {
      const r = running.get(params?.threadId);
      if (!r || r.id !== params?.turnId) return error(-32600, 'no such turn');
      result({});
      if (r.release) r.release('interrupt');
      return;
    }
    default:
      return error(-32601, `unknown method ${method}`);
  }
}

const input = createInterface({ input: process.stdin, crlfDelay: Infinity });
input.on('line', (line) => {
  let message;
  try {
    message = JSON.parse(line);
  } catch {
    return;
  }
  log('requests.jsonl', { message });
  if (typeof message.method === 'string' && message.id !== undefined) return answer(message.id, message.method, message.params);
  if (message.method === undefined && ownRequests.has(message.id)) {
    const done = ownRequests.get(message.id);
    ownRequests.delete(message.id);
    done(message);
  }
});
input.on('close', () => process.exit(0));
