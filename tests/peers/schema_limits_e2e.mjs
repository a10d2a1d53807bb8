// Each limit that a tool's published input schema or description states, tried just
// inside and just outside on a running `corvane-runtime serve` (the fake R|Protocol
// server as its login): Ajv's draft 2020-12 build judges the input against the schema,
// and the runtime takes exactly what the schema and the description together allow.
// Usage: node schema_limits_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import Ajv2020 from 'ajv/dist/2020.js';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { eventually, fakeLoginFile, openSession, startFakeRithmic, startServe, stopAll } from './serve.mjs';

const NQ = 'NQZ5.CME-RITHMIC';
const order = { accountId: 'paper-main', instrument: 'MNQZ5.CME', side: 'buy', qty: 1, orderType: 'limit', limitPrice: 1000 };
const trail = (t) => ({ ...order, bracket: { stopTicks: 8, trail: { distanceTicks: 4, stepTicks: 1, triggerTicks: 0, ...t } } });
const breakeven = (b) => ({ ...order, bracket: { stopTicks: 8, breakeven: { triggerTicks: 4, offsetTicks: 0, ...b } } });
const lock = (minutes) => ({ accountId: 'paper-main', span: { kind: 'minutes', minutes } });

// `stated`: the text of the description (the tool's or the field's) that states the limit,
// so a changed description cannot leave its rows behind. `ok`: the runtime takes the input
// (false: refused as invalid input). `schema` false: the schema itself refuses it.
// `via` "mcp": sent by an outside client, whose limits may be tighter.
const rows = [
  { tool: 'market.get_candles', stated: '1 to 5000 (to 50000 when the user asks from the app)', field: 'limit',
    cases: [
      { input: { instrument: NQ, tf: '1m', limit: -1 }, ok: false, schema: false },
      { input: { instrument: NQ, tf: '1m', limit: 0 }, ok: false },
      { input: { instrument: NQ, tf: '1m', limit: 1 }, ok: true },
      { input: { instrument: NQ, tf: '1m', limit: 50000 }, ok: true },
      { input: { instrument: NQ, tf: '1m', limit: 50001 }, ok: false },
      { input: { instrument: NQ, tf: '1m', limit: 5000 }, ok: true, via: 'mcp' },
      { input: { instrument: NQ, tf: '1m', limit: 5001 }, ok: false, via: 'mcp' },
    ] },
  { tool: 'market.get_depth_history', stated: '(default 10, 1 to 50)', field: 'top',
    cases: [
      { input: { instrument: NQ, top: 0 }, ok: false },
      { input: { instrument: NQ, top: 1 }, ok: true },
      { input: { instrument: NQ, top: 50 }, ok: true },
      { input: { instrument: NQ, top: 51 }, ok: false },
    ] },
  { tool: 'market.get_depth', field: 'levels',
    cases: [
      { input: { instrument: NQ, levels: -1 }, ok: false, schema: false },
      { input: { instrument: NQ, levels: 0 }, ok: true },
    ] },
  { tool: 'orders.preview', stated: 'How far behind the best price the stop follows, in ticks (at least 1).',
    field: 'bracket.trail.distanceTicks',
    cases: [
      { input: trail({ distanceTicks: 0 }), ok: false },
      { input: trail({ distanceTicks: 1 }), ok: true },
    ] },
  { tool: 'orders.preview', stated: '(at least 1; 1 is every tick)', field: 'bracket.trail.stepTicks',
    cases: [
      { input: trail({ stepTicks: 0 }), ok: false },
      { input: trail({ stepTicks: 1 }), ok: true },
      { input: trail({ stepTicks: -1 }), ok: false, schema: false },
    ] },
  { tool: 'orders.preview', stated: 'that fires the move (at least 1).', field: 'bracket.breakeven.triggerTicks',
    cases: [
      { input: breakeven({ triggerTicks: 0 }), ok: false },
      { input: breakeven({ triggerTicks: 1 }), ok: true },
    ] },
  { tool: 'mcp.add_client', stated: '1\u201360 characters', field: 'name',
    cases: [
      { input: { kind: 'other', name: 'n'.repeat(60) }, ok: true },
      { input: { kind: 'other', name: 'n'.repeat(61) }, ok: false },
    ] },
  // Last: a lock that holds stops the orders above.
  { tool: 'risk.lock_account', stated: 'A number of minutes from now, 1 to 1440', field: 'span.minutes',
    cases: [
      { input: lock(0), ok: false },
      { input: lock(1441), ok: false },
      { input: lock(-1), ok: false, schema: false },
      { input: lock(1440), ok: true },
      { input: lock(1), ok: true },
    ] },
];

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-schema-limits-e2e-'));
const configHome = join(dataDir, 'config');
const children = [];
try {
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const { port } = await fake.ready;
  const file = fakeLoginFile(dataDir, port);
  const serve = startServe(runtimeBin, ['--data-dir', dataDir, '--rithmic-credentials', file], {
    XDG_CONFIG_HOME: configHome,
    CORVANE_SECRET_STORE: 'file',
  });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'schema-limits-e2e');
  const invoke = async (name, input) => (await user.call('tools.invoke', { name, input, surface: { armed: true } })).result;
  await eventually(async () => (await invoke('market.get_quote', { instrument: NQ })).ok, 'a quote from the fake');

  const listed = (await user.call('tools.list', { includeHidden: true })).result;
  const ajv = new Ajv2020({ strict: false, allErrors: true });
  const added = await invoke('mcp.add_client', { kind: 'other', name: 'limits' });
  assert.equal(added.ok, true, JSON.stringify(added));
  const agent = new Client({ name: 'schema-limits-e2e', version: '1.0.0' });
  await agent.connect(
    new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
      requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } },
    }),
  );
  // An outside client's call: its structured answer, or its error text.
  const viaMcp = async (name, input) => {
    const answer = await agent.callTool({ name: name.replaceAll('.', '_'), arguments: input });
    return answer.isError ? { ok: false, error: { code: answer.content[0].text.split(':')[0], message: answer.content[0].text } } : { ok: true };
  };

  try {
    for (const row of rows) {
      const tool = listed.find((t) => t.name === row.tool);
      assert.ok(tool, `${row.tool} is listed`);
      if (row.stated)
        assert.ok(JSON.stringify(tool).includes(JSON.stringify(row.stated).slice(1, -1)), `${row.tool} states "${row.stated}"`);
      const validate = ajv.compile(tool.inputSchema);
      for (const c of row.cases) {
        const what = `${row.tool} ${row.field} ${c.via ?? 'user'}: ${JSON.stringify(c.input).slice(0, 160)}`;
        assert.equal(validate(c.input), c.schema ?? true, `${what}: the schema ${JSON.stringify(validate.errors)}`);
        const result = c.via === 'mcp' ? await viaMcp(row.tool, c.input) : await invoke(row.tool, c.input);
        if (c.ok) {
          assert.notEqual(result.error?.code, 'invalid_input', `${what}: ${JSON.stringify(result)}`);
          assert.notEqual(result.error?.code, 'InvalidInput', `${what}: ${JSON.stringify(result)}`);
        } else {
          assert.equal(result.ok, false, `${what}: taken: ${JSON.stringify(result).slice(0, 300)}`);
          assert.ok(['invalid_input', 'InvalidInput'].includes(result.error.code), `${what}: ${JSON.stringify(result)}`);
        }
      }
    }
  } finally {
    await agent.close();
  }
  user.close();
} finally {
  await stopAll(children);
  rmSync(dataDir, { recursive: true, force: true });
}
