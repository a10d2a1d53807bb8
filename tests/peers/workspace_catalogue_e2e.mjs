// The workspace module's catalogue as a running `serve` publishes it: tools.list (hidden
// tools included) against the golden table of its 58 tools (texts byte for byte, risk,
// flags, result view, the records of each schema), root schemas complete by themselves,
// one output schema for every tool answering WorkspaceDockOutput, and an outside client
// that never sees the window's own viewport report and is refused it.
// Usage: node workspace_catalogue_e2e.mjs <corvane-runtime>
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { openSession, startServe, stopChildren } from './serve.mjs';

const [runtimeBin] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const golden = JSON.parse(readFileSync(join(here, '..', 'runtime', 'golden', 'workspace_tools.json'), 'utf8'));
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-workspace-catalogue-e2e-'));
const children = [];

// Whether a schema names a shared definition anywhere.
const refers = (v) =>
  Array.isArray(v) ? v.some(refers) : v !== null && typeof v === 'object'
    ? Object.entries(v).some(([k, child]) => k === '$defs' || k === '$ref' || refers(child)) : false;

try {
  const serve = startServe(runtimeBin, ['--data-dir', dataDir, '--no-rithmic'], {});
  children.push(serve.child);
  const ready = await serve.ready;
  const window = await openSession(ready, 'workspace-catalogue-e2e');
  const invoke = async (name, input) => (await window.call('tools.invoke', { name, input })).result;
  const listed = (await window.call('tools.list', { includeHidden: true })).result;
  const byName = new Map(listed.map((t) => [t.name, t]));

  // ---- the module's tools are exactly the table's, each as the table has it ----
  const workspaceTools = listed.filter((t) => ['chart', 'layout', 'workspace', 'trade', 'ui'].includes(t.category));
  assert.deepEqual(workspaceTools.map((t) => t.name).sort(), golden.map((g) => g.name).sort());
  assert.equal(golden.length, 58);
  for (const g of golden) {
    const t = byName.get(g.name);
    const seen = {
      name: t.name, title: t.title, description: t.description, activityLabel: t.uiHints.activityLabel,
      risk: t.risk, idempotent: t.idempotent, userOnly: t.userOnly, resultView: t.uiHints.resultView,
      hidden: t.uiHints.hidden, input: t.inputSchema.title, output: t.outputSchema.title,
    };
    assert.deepEqual(seen, g, g.name);
    assert.equal(t.mcpName, g.name.replaceAll('.', '_'));
    assert.equal(t.uiHints.icon, null, g.name);
    // Root schemas complete by themselves: inputs closed, outputs open.
    assert.ok(!refers(t.inputSchema) && !refers(t.outputSchema), `${g.name} refers to a definition`);
    assert.equal(t.inputSchema.additionalProperties, false, g.name);
    assert.ok(!('additionalProperties' in t.outputSchema), g.name);
  }
  for (const [name, bytes, chars] of [
    ['chart.add_layer', 1366, 1365], ['chart.set_link', 516, 514], ['chart.save_indicator_preset', 477, 475],
    ['chart.add_drawing', 2594, 2588], ['chart.undo_drawing', 392, 390], ['chart.redo_drawing', 135, 129],
  ]) {
    const d = byName.get(name).description;
    assert.deepEqual([Buffer.byteLength(d), [...d].length], [bytes, chars], name);
  }
  assert.ok(byName.get('chart.add_drawing').description.includes('text (\\n breaks lines)'));

  // ---- one output schema for the ten tools that answer a desk request ----
  const dock = listed.filter((t) => t.outputSchema.title === 'WorkspaceDockOutput');
  assert.equal(dock.length, 10, dock.map((t) => t.name).join(' '));
  for (const t of dock) assert.deepEqual(t.outputSchema, dock[0].outputSchema, t.name);

  // ---- root schemas named by their records ----
  const inputOf = (title) => listed.find((t) => t.inputSchema.title === title).inputSchema;
  assert.deepEqual(inputOf('ChartSetSymbolInput').required, ['instrument']);
  for (const title of ['McpListClientsInput', 'ThemeGetInput', 'LayoutListInput']) {
    assert.deepEqual(Object.keys(inputOf(title)).sort(), ['$schema', 'additionalProperties', 'description', 'title', 'type'], title);
  }
  for (const t of listed) {
    assert.ok(!refers(t.inputSchema) && !refers(t.outputSchema), `${t.name} refers to a definition`);
    for (const schema of [t.inputSchema, t.outputSchema]) assert.match(schema.title, /^[A-Z][A-Za-z0-9]+$/, t.name);
  }

  // ---- the window's viewport report: never offered to an outside client, refused to it ----
  assert.ok(!(await window.call('tools.list', {})).result.some((t) => t.name === 'chart.report_viewport'));
  const added = await invoke('mcp.add_client', { kind: 'other', name: 'workspace-catalogue-e2e' });
  assert.equal(added.ok, true, JSON.stringify(added));
  const client = new Client({ name: 'workspace-catalogue-e2e', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } },
  }));
  try {
    const names = (await client.listTools()).tools.map((t) => t.name);
    assert.ok(names.includes('trade_set_panel') && names.includes('chart_get_state'), names.join(' '));
    assert.ok(!names.includes('chart_report_viewport'));
    await assert.rejects(
      client.callTool({ name: 'chart_report_viewport', arguments: { tileId: 'chart-1', viewport: {} } }),
      (e) => e.code === -32602 && /no tool chart_report_viewport/.test(e.message));
    // workspace.revert asks the user too.
    const revert = await client.callTool({ name: 'workspace_revert', arguments: {} });
    assert.equal(revert.isError, false, JSON.stringify(revert));
    assert.match(revert.content[0].text, /approves or rejects it in Corvane/);
  } finally {
    await client.close();
  }
  console.log('workspace catalogue e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
}
