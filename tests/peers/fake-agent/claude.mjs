#!/usr/bin/env node
// A stand-in for the Claude Code command line, for the analyst's provider tests. Its home
// is CLAUDE_CONFIG_DIR: it reads `state.json` there and appends one line per run to
// `runs.jsonl` ({pid, args, env, fds: [[fd, target], ...]}) and what a sign-in got to
// `codes.jsonl`.
//   --version            prints "<version> (Claude Code)" (state.version; null: no
//                        version), or exits with state.versionExit when set
//   auth status --json   prints {loggedIn, subscriptionType, ...} from the state
//   auth login           prints state.loginLines (else two lines and a URL line), then
//                        reads a code; "123" signs it in (state.loggedIn = true)
//   ... --input-format stream-json ...
//                        a conversation run: see converse below
import { appendFileSync, existsSync, readdirSync, readFileSync, readlinkSync, renameSync, writeFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const home = process.env.CLAUDE_CONFIG_DIR;
const statePath = home && join(home, 'state.json');
const state = statePath && existsSync(statePath) ? JSON.parse(readFileSync(statePath, 'utf8')) : {};
const args = process.argv.slice(2);

const fds = [];
for (const fd of readdirSync('/proc/self/fd')) {
  try {
    fds.push([Number(fd), readlinkSync(`/proc/self/fd/${fd}`)]);
  } catch {}
}
if (home) appendFileSync(join(home, 'runs.jsonl'), JSON.stringify({ pid: process.pid, args, env: process.env, fds }) + '\n');

const is = (...want) => want.length === args.length && want.every((w, i) => w === args[i]);

if (is('--version')) {
  if (state.versionExit) process.exit(state.versionExit);
  process.stdout.write(state.version ? `${state.version} (Claude Code)\n` : 'Claude Code\n');
} else if (is('auth', 'status', '--json')) {
  const { loggedIn = false, subscriptionType, authMethod, apiProvider } = state;
  process.stdout.write(JSON.stringify({ loggedIn, subscriptionType, authMethod, apiProvider }) + '\n');
  process.exit(loggedIn === true ? 0 : 1);
} else if (is('auth', 'login')) {
  const lines = state.loginLines ?? ['Opening the browser...', 'Waiting for you', 'Or open https://example.test/login?x=1 and more'];
  for (const l of lines) process.stdout.write(l + '\n');
  const input = createInterface({ input: process.stdin });
  input.on('line', (code) => {
    appendFileSync(join(home, 'codes.jsonl'), JSON.stringify({ pid: process.pid, code }) + '\n');
    if (code === '123') {
      // Whole or not at all: a check may be reading the state this very moment.
      writeFileSync(`${statePath}.${process.pid}`, JSON.stringify({ ...state, loggedIn: true }));
      renameSync(`${statePath}.${process.pid}`, statePath);
      process.exit(0);
    }
  });
} else if (args[args.indexOf('--input-format') + 1] === 'stream-json') {
  await converse();
} else {
  process.stderr.write(`claude fake: unknown arguments ${JSON.stringify(args)}\n`);
  process.exit(2);
}

// A conversation run, speaking stream-JSON on its standard streams. It reads the file of
// its --mcp-config and reaches that server with its token (tool lists and calls). Every
// input line is appended to `inputs.jsonl` ({pid, line}). Each user message is one turn
// whose script is the message's lines that begin with "@" (none: "@say OK"):
//   @say TEXT           streams TEXT as the answer, a delta per word
//   @think TEXT         a thinking block
//   @tool NAME [JSON]   calls the server's tool NAME; {pid, name, result} to `tools.jsonl`
//   @list               the server's tool names to `lists.jsonl`
//   @ask NAME           asks permission to use NAME; the answer to `answers.jsonl`
//   @sleep MS           waits; an interrupt or a steering message ends the wait
//   @stderr TEXT        one standard-error line ($TOKEN stands for the server's token)
//   @exit [CODE]        exits at once
//   @ignore-interrupts  interrupts from now on are answered, never obeyed
//   @flood BYTES        one output line of BYTES bytes
//   @grandchild         starts a child that outlives the turn; its pid to `grandchildren.jsonl`
//   @fail TEXT          ends the turn as an error with TEXT
//   @error KIND         an assistant message that carries the error KIND
// A steering message ("priority":"now") cuts the running part of the turn short (a result
// "aborted_streaming") and the turn goes on with its script; one read before the turn it
// follows began cuts that turn short at its start. An interrupt ends the turn
// with an aborted result. A "--resume" id that no earlier run finished a turn in gives
// "No conversation found" on standard error and exit 1. A message without script lines
// (one the runtime wrote) runs the script of the first of state.replies whose `contains`
// it holds ({contains, script: [lines]}; a line there may hold line breaks).
async function converse() {
  const arg = (name) => (args.includes(name) ? args[args.indexOf(name) + 1] : undefined);
  const record = (file, value) => home && appendFileSync(join(home, file), JSON.stringify({ pid: process.pid, ...value }) + '\n');
  const conversationsPath = home && join(home, 'conversations.jsonl');
  const known = () => (conversationsPath && existsSync(conversationsPath) ? readFileSync(conversationsPath, 'utf8').split('\n').filter(Boolean) : []);
  const resumed = arg('--resume');
  const conversation = resumed ?? arg('--session-id');
  if (resumed && !known().includes(resumed)) {
    process.stderr.write(`Error: No conversation found with session ID: ${resumed}\n`);
    process.exit(1);
  }
  const model = arg('--model') ?? 'claude-fable-5-1';
  const mcp = JSON.parse(readFileSync(arg('--mcp-config'), 'utf8')).mcpServers.corvane;
  const token = mcp.headers.Authorization.replace(/^Bearer /, '');
  const out = (value) => process.stdout.write(JSON.stringify(value) + '\n');
  const tail = { parent_tool_use_id: null, session_id: conversation };
  const stream = (event) => out({ type: 'stream_event', event, ...tail, uuid: randomId() });

  let client;
  const connect = async () => {
    if (client) return client;
    const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
    const { StreamableHTTPClientTransport } = await import('@modelcontextprotocol/sdk/client/streamableHttp.js');
    const c = new Client({ name: 'claude-fake', version: '1.0.0' });
    await c.connect(new StreamableHTTPClientTransport(new URL(mcp.url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
    client = c;
    return c;
  };

  let ignoreInterrupts = false;
  let messages = 0;
  let turn = null; // {interrupted, steers: [], wake}
  const pending = [];
  const asks = new Map();
  let ended = false;
  let wakeIdle = null;

  const input = createInterface({ input: process.stdin });
  input.on('line', (line) => {
    record('inputs.jsonl', { line });
    let msg;
    try {
      msg = JSON.parse(line);
    } catch {
      return;
    }
    if (msg.type === 'control_request') {
      out({ type: 'control_response', response: { subtype: 'success', request_id: msg.request_id } });
      if (msg.request?.subtype === 'interrupt' && turn && !ignoreInterrupts) {
        turn.interrupted = true;
        turn.wake?.();
      }
    } else if (msg.type === 'control_response') {
      asks.get(msg.response?.request_id)?.(msg.response);
    } else if (msg.type === 'user') {
      if (msg.priority === 'now' && turn) {
        turn.steers.push(msg);
        turn.wake?.();
      } else if (msg.priority === 'now' && pending.length) {
        (pending.at(-1).steers ??= []).push(msg);
      } else {
        pending.push(msg);
        wakeIdle?.();
      }
    }
  });
  input.on('close', () => {
    ended = true;
    wakeIdle?.();
  });

  const scriptOf = (msg) => {
    const text = (msg.message?.content ?? []).filter((b) => b.type === 'text').map((b) => b.text).join('\n');
    const lines = text.split('\n').filter((l) => l.startsWith('@'));
    if (lines.length) return lines;
    const reply = (state.replies ?? []).find((r) => text.includes(r.contains));
    return reply ? reply.script : ['@say OK'];
  };
  const usage = { input_tokens: 10, cache_read_input_tokens: 0, cache_creation_input_tokens: 0, output_tokens: 5 };
  const sleep = (ms) =>
    new Promise((resolve) => {
      const timer = setTimeout(resolve, ms);
      turn.wake = () => {
        clearTimeout(timer);
        resolve();
      };
    });

  const say = (text) => {
    const id = `msg_${process.pid}_${++messages}`;
    stream({ type: 'message_start', message: { id, type: 'message', role: 'assistant', model, content: [] } });
    stream({ type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } });
    for (const piece of text.match(/\S+\s*/g) ?? []) stream({ type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: piece } });
    stream({ type: 'content_block_stop', index: 0 });
    out({ type: 'assistant', message: { id, role: 'assistant', model, content: [{ type: 'text', text }] }, ...tail });
    return text;
  };
  const think = (text) => {
    const id = `msg_${process.pid}_${++messages}`;
    stream({ type: 'message_start', message: { id, type: 'message', role: 'assistant', model, content: [] } });
    stream({ type: 'content_block_start', index: 0, content_block: { type: 'thinking', thinking: '' } });
    stream({ type: 'content_block_delta', index: 0, delta: { type: 'thinking_delta', thinking: text } });
    stream({ type: 'content_block_stop', index: 0 });
  };
  const callTool = async (name, argsText) => {
    const id = `toolu_${process.pid}_${++messages}`;
    stream({ type: 'content_block_start', index: 1, content_block: { type: 'tool_use', id, name: `mcp__corvane__${name}`, input: {} } });
    stream({ type: 'content_block_stop', index: 1 });
    let result;
    try {
      result = await (await connect()).callTool({ name, arguments: argsText ? JSON.parse(argsText) : {} });
    } catch (e) {
      result = { error: String(e?.message ?? e) };
    }
    record('tools.jsonl', { name, result });
    out({ type: 'user', message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: id, content: JSON.stringify(result) }] }, ...tail });
  };
  const ask = (name) =>
    new Promise((resolve) => {
      const request_id = `ask_${process.pid}_${++messages}`;
      asks.set(request_id, (answer) => {
        record('answers.jsonl', { name, answer });
        resolve();
      });
      out({ type: 'control_request', request_id, request: { subtype: 'can_use_tool', tool_name: name, input: { probe: true } } });
    });
  const result = (fields) =>
    out({ type: 'result', duration_ms: 1, num_turns: 1, usage, uuid: randomId(), ...tail, ...fields });

  const runScript = async (script) => {
    let said = '';
    for (const line of script) {
      if (turn.interrupted || turn.steers.length) return { said, cut: true };
      const [command, ...rest] = line.split(' ');
      const text = rest.join(' ');
      if (command === '@say') said = say(text);
      else if (command === '@think') think(text);
      else if (command === '@tool') await callTool(rest[0], rest.slice(1).join(' '));
      else if (command === '@list') record('lists.jsonl', { tools: (await (await connect()).listTools()).tools.map((t) => t.name) });
      else if (command === '@ask') await ask(text);
      else if (command === '@sleep') await sleep(Number(text));
      else if (command === '@stderr') process.stderr.write(text.replaceAll('$TOKEN', token) + '\n');
      else if (command === '@exit') process.exit(Number(text || 0));
      else if (command === '@ignore-interrupts') ignoreInterrupts = true;
      else if (command === '@flood') process.stdout.write('{"type":"flood","x":"' + 'x'.repeat(Number(text)) + '"}\n');
      else if (command === '@grandchild') {
        const child = spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)'], { stdio: 'ignore' });
        child.unref();
        record('grandchildren.jsonl', { child: child.pid });
      } else if (command === '@fail') return { said, failed: text };
      else if (command === '@error') out({ type: 'assistant', error: text, message: { id: `msg_${process.pid}_${++messages}`, content: [] }, ...tail });
    }
    return { said, cut: turn.interrupted || turn.steers.length > 0 };
  };

  const runTurn = async (msg) => {
    turn = { interrupted: false, steers: msg.steers ?? [], wake: null };
    let status = 'connected';
    let tools = [];
    try {
      tools = (await (await connect()).listTools()).tools.map((t) => `mcp__corvane__${t.name}`);
    } catch {
      status = 'failed';
    }
    out({ type: 'system', subtype: 'init', cwd: process.cwd(), session_id: conversation, model, tools, mcp_servers: [{ name: 'corvane', status }], permissionMode: 'dontAsk', ...tail });
    let script = scriptOf(msg);
    for (;;) {
      const done = await runScript(script);
      if (turn.interrupted) {
        result({ subtype: 'error_during_execution', is_error: true, terminal_reason: 'aborted_streaming', errors: ['Request interrupted by user'] });
        break;
      }
      if (done.failed !== undefined) {
        result({ subtype: 'error_during_execution', is_error: true, errors: [done.failed] });
        break;
      }
      if (turn.steers.length) {
        if (done.cut) result({ subtype: 'success', is_error: false, terminal_reason: 'aborted_streaming', result: done.said });
        script = scriptOf(turn.steers.shift());
        continue;
      }
      result({ subtype: 'success', is_error: false, result: done.said });
      if (conversationsPath && !known().includes(conversation)) appendFileSync(conversationsPath, conversation + '\n');
      break;
    }
    turn = null;
  };

  for (;;) {
    if (pending.length) {
      await runTurn(pending.shift());
      continue;
    }
    if (ended) break;
    await new Promise((resolve) => (wakeIdle = resolve));
    wakeIdle = null;
  }
  await client?.close().catch(() => {});
  process.exit(0);
}

function randomId() {
  return globalThis.crypto.randomUUID();
}
