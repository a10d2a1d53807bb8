// The README's "First run" section, done as written: it starts from the one build that
// `make build` (and so `make run`) makes, its commands start the fake Rithmic server and
// `serve`, its JSON-RPC lines go over the window's WebSocket in their order (placeholders
// filled from the answers, as a reader would), and the MCP client it connects is used
// with the official SDK over HTTP and through `mcp-stdio`, started with the launch line
// of the setup that mcp.add_client gave. It names no contract month: the root stands for
// the front month on whatever date the run's clock shows. With `any-hours` a market order
// refused outside CME hours (a run on the real clock at the weekend) passes as the section
// says; without it the order must fill.
// Usage: node first_run_e2e.mjs <corvane-runtime> <fake-rithmic> [any-hours]
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { eventually, firstJsonLine, openSession, stopChildren } from './serve.mjs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [runtimeBin, fakeBin, hours] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const readme = readFileSync(join(here, '..', '..', 'README.md'), 'utf8');
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-first-run-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-first-run-config-'));
const children = [];

// The section, and its fenced blocks in order: {lang, text}.
const section = readme.split(/^## /m).find((s) => s.startsWith('First run\n'));
assert.ok(section, 'the README has a First run section');
const blocks = [...section.matchAll(/^ *```(\w*)\n([\s\S]*?)^ *```$/gm)].map((m) => ({
  lang: m[1],
  text: m[2].split('\n').map((l) => l.trim()).filter(Boolean),
}));
// Where the section's programs are: the release build's, as `make build` makes them.
const programPath = (bin) => bin.replace(/^.*\/build\/[^/]+\//, 'build/release/');
const commandLine = (pattern) => {
  const line = blocks.filter((b) => b.lang === 'sh').flatMap((b) => b.text).find((l) => pattern.test(l));
  assert.ok(line, `the section has a command matching ${pattern}`);
  return line.split(/\s+/);
};
const requests = blocks.filter((b) => b.lang === 'json').flatMap((b) => b.text);

// Starts a program and answers its first stdout line that passes `test`.
function start(bin, args, env, test) {
  const child = spawn(bin, args, { stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, ...env } });
  children.push(child);
  return firstJsonLine(child, test);
}

try {
  // One build: the section builds with `make build` alone, whose targets are the two
  // programs it runs, where the release preset puts them.
  const builds = blocks.filter((b) => b.lang === 'sh').flatMap((b) => b.text).filter((l) => /\bmake\b|cmake/.test(l));
  assert.deepEqual(builds, ['make build'], 'the section builds once, with make build');
  assert.ok(section.indexOf('scripts/setup') < section.indexOf('```'), 'set-up is named before the first command');
  const makefile = readFileSync(join(here, '..', '..', 'Makefile'), 'utf8');
  assert.match(makefile, /^build: setup\n\tcmake --preset release\n\tcmake --build --preset release --target corvane-runtime fake-rithmic$/m);
  assert.match(makefile, /^run: build$/m);

  // Step 1: the fake, as the section starts it.
  const fakeWords = commandLine(/fake-rithmic --port/);
  assert.equal(fakeWords[0], programPath(fakeBin));
  const fake = await start(fakeBin, fakeWords.slice(1), {}, (m) => m.port);

  // Step 2: serve with the section's environment and options; the data directory is ours.
  // Its data directory is a private one of mktemp's, as the section makes it.
  assert.ok(commandLine(/^D=\$\(mktemp -d\)/));
  const serveWords = commandLine(/corvane-runtime serve/);
  const env = { XDG_CONFIG_HOME: configHome };
  let i = 0;
  for (; serveWords[i].includes('='); i++) {
    const [key, value] = serveWords[i].split('=');
    env[key] = value;
  }
  assert.equal(env.CORVANE_SECRET_STORE, 'file');
  assert.equal(serveWords[i], programPath(runtimeBin));
  const serveArgs = serveWords.slice(i + 1).map((w) => (w === '"$D"' ? dataDir : w));
  assert.deepEqual(serveArgs.slice(0, 3), ['serve', '--data-dir', dataDir]);
  const ready = await start(runtimeBin, serveArgs, env, (m) => m.event === 'ready');

  // Step 3: the section's own WebSocket client prints one message per line, the tool
  // list as the tools' names.
  const clientCode = /node --input-type=module -e "([\s\S]*?)"\n/.exec(section)?.[1];
  assert.ok(clientCode, 'the section has a WebSocket one-liner');
  const printer = spawn(process.execPath, ['--input-type=module', '-e', clientCode], {
    cwd: here, env: { ...process.env, P: String(ready.port) }, stdio: ['pipe', 'pipe', 'inherit'],
  });
  children.push(printer);
  const printed = [];
  createInterface({ input: printer.stdout }).on('line', (l) => printed.push(l));
  printer.stdin.write(requests[0].replace('<T>', ready.token) + '\n');
  printer.stdin.write(requests.find((r) => r.includes('"tools.list"')) + '\n');
  const toolNames = await eventually(async () => printed.map((l) => JSON.parse(l)).find((m) => m.tools), 'the printed tool list');
  assert.ok(toolNames.tools.includes('risk.unlock_account'), JSON.stringify(toolNames).slice(0, 300));
  assert.ok(printed.every((l) => l.length < 20_000), 'each message on a short line');
  printer.stdin.end();

  // Steps 3 to 11: each line of the section in order, over one WebSocket. The hello is
  // the first line; openSession sends the same request itself.
  assert.match(requests[0], /"method":"session.hello"/);
  const hello = JSON.parse(requests[0].replace('<T>', ready.token));
  const user = await openSession(ready, hello.params.client.name);
  assert.ok(user.hello.capabilities.topics.includes('market.quotes'), JSON.stringify(user.hello.capabilities));
  const filled = { '<T>': ready.token, '<N>': String(fake.port) };
  const answers = {};
  const submits = [];
  for (const line of requests.slice(1)) {
    let text = line;
    for (const [k, v] of Object.entries(filled)) text = text.replaceAll(k, v);
    assert.ok(!/<\w+>/.test(text), `every placeholder is filled: ${text}`);
    const request = JSON.parse(text);
    const name = request.params?.name;
    if (name === 'orders.submit' && submits.length === 0) {
      // A reader orders once the quotes are there (step 5).
      await eventually(async () => {
        await user.call('tools.list', {});
        return user.events.some((e) => e.topic === 'market.quotes' && e.seq > 0);
      }, 'a live quote');
    }
    if (name === 'orders.contract_for') {
      // The login comes up in the background (step 4): a reader asks again until it names one.
      await eventually(async () => (await user.call(request.method, request.params)).result?.ok, 'the front month');
    }
    const answer = await user.call(request.method, request.params);
    assert.ok(answer.result, `${text}: ${JSON.stringify(answer)}`);
    if (name === 'orders.submit') submits.push(answer.result);
    else answers[name ?? request.method] = answer.result;
    const closed = name === 'orders.submit' && request.params.input.orderType === 'market' && hours === 'any-hours' &&
      answer.result.ok === false && / is closed\. Opens .+\. Nothing sent\.$/.test(answer.result.error?.message);
    if (closed) console.log(`first run: outside CME hours, as the README says: ${answer.result.error.message}`);
    if (request.method === 'tools.invoke' && name !== 'orders.create_draft' && !closed)
      assert.equal(answer.result.ok, true, `${text}: ${JSON.stringify(answer.result)}`);
    if (name === 'orders.create_draft') {
      assert.equal(answer.result.status, 'pending_approval', JSON.stringify(answer.result));
      filled['<approvalId>'] = answer.result.approval.approvalId;
      filled['<previewHash>'] = answer.result.approval.previewHash;
      answers.draftId = answer.result.approval.draftId;
    }
  }

  assert.equal(answers['connections.add_rithmic'].output.storedIn, 'dev_file');
  assert.ok(answers.subscribe.subscriptionId, JSON.stringify(answers.subscribe));
  // The root stands for the front month the fake lists on the run's date.
  const front = answers['orders.contract_for'].output.instrument.id;
  const listed = (await (await fetch(`http://127.0.0.1:${fake.port}/control`, {
    method: 'POST', body: JSON.stringify({ cmd: 'contracts' }),
  })).json()).contracts;
  assert.equal(front, `${listed.find((c) => c.root === 'NQ' && c.front).symbol}.CME-RITHMIC`);
  assert.ok(user.events.some((e) => e.topic === 'market.quotes' && e.data.instrument === front), 'quotes of the front month');
  assert.ok(answers['tools.list'].some((t) => t.name === 'risk.unlock_account'), 'includeHidden lists hidden tools');
  // Step 7: the market order fills and the position holds it.
  const [market, limit] = submits;
  if (market.ok) {
    assert.equal(market.output.order.status, 'filled', JSON.stringify(market));
    assert.equal(market.output.order.request.instrument, front);
    const price = market.output.order.avgFillPrice;
    assert.ok(price > 0, JSON.stringify(market));
    const positions = answers['portfolio.get_positions'].output.positions;
    assert.deepEqual(positions.map((p) => [p.instrument, Number(p.qty), Number(p.avgPrice)]), [[front, 1, Number(price)]]);
  } else {
    assert.deepEqual(answers['portfolio.get_positions'].output.positions, []);
  }
  assert.equal(limit.output.order.status, 'working', JSON.stringify(limit));
  const orders = await user.call('tools.invoke', { name: 'portfolio.get_orders', input: { accountId: 'paper-main' } });
  assert.ok(answers.draftId, 'the draft names its draft');
  assert.equal(answers['approvals.resolve'].result?.ok, true, JSON.stringify(answers['approvals.resolve']));
  assert.ok(orders.result.output.orders.some((o) => o.draftId === answers.draftId), 'the approved draft is an order');

  // Step 11: the agent, over HTTP and through the bridge of its setup.
  const { token, snippets } = answers['mcp.add_client'].output;
  assert.match(token, /^tsk_/);
  const useAgent = async (transport) => {
    const client = new Client({ name: 'first-run', version: '1.0.0' });
    await client.connect(transport);
    try {
      const names = (await client.listTools()).tools.map((t) => t.name);
      assert.ok(names.includes('market_get_quote'), names.join(' '));
      const quote = await client.callTool({ name: 'market_get_quote', arguments: { instrument: 'NQ' } });
      assert.equal(quote.isError, false, JSON.stringify(quote));
      assert.equal(quote.structuredContent.instrument, front, JSON.stringify(quote));
    } finally {
      await client.close();
    }
  };
  await useAgent(
    new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
      requestInit: { headers: { Authorization: `Bearer ${token}` } },
    }),
  );
  const server = JSON.parse(snippets[0].text).mcpServers.corvane;
  assert.equal(server.env.CORVANE_MCP_TOKEN, token);
  await useAgent(
    new StdioClientTransport({
      command: server.command,
      args: server.args,
      env: { ...process.env, ...server.env },
      stderr: 'inherit',
    }),
  );
  user.close();
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
