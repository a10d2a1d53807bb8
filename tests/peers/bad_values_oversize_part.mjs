// The `oversize` part of bad_values_e2e.mjs: inputs that would grow the store, over the
// window's WebSocket of a `serve` whose Rithmic login is the fake R|Protocol server.
// - Every text key of every tool's input (and texts inside lists and nested records of
//   the tools that keep them) given 1 MiB: each call is refused as invalid input by the
//   text's bound (an id 256 bytes, any other text 64 KiB, a file or a script's code its
//   own), its error quotes at most 200 characters of the text, and `tool_calls` keeps
//   each such input as its size and hash: corvane.db stays under 5 MB after the table.
// - A `copy.status` of a 100,000-byte group id: refused in a short answer.
// - Ten previews of a script that throws an error of 30 MB: each answer carries at most
//   4 KiB of it, and the ten leave the store less than 2 MB bigger.
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, sqlite } from './serve.mjs';
import { sampleOf, textKeys } from './schema_samples.mjs';

const MiB = 1024 * 1024;
const big = 'x'.repeat(MiB);
// Keys whose texts are larger than a text by design: a file's or a script's own bound
// refuses 1 MiB of "x" in words of its own, or takes it and finds no rows or no image.
const contents = new Set([
  'journal.import_csv csv', 'journal.preview_import csv', 'journal.add_attachment dataBase64',
  'indicators.create_custom code', 'indicators.update_custom code', 'indicators.preview code',
  'agent.upload_attachment dataBase64', 'intel.import_level_history text',
]);
// Stand-ins for the keys whose texts the runtime reads further, so that the oversize text
// is the input's one fault.
const hints = {
  tf: ['1m'], timeframe: ['1m'], interval: ['1m'], from: [1797400000000000000, '2026-12-14'],
  to: [1797433200000000000, '2026-12-15'], date: ['2026-12-16'], timezone: ['America/New_York'], kind: ['chart'],
};
// Texts inside the inputs of tools that keep them, beside the top-level keys.
const nested = [
  ['copy.create', { leaderId: 'paper-main', followers: [{ accountId: big }] }],
  ['journal.save_checklist', { items: [{ id: 'c1', text: big }] }],
  ['journal.save_setup', { name: 'Setup', rules: [{ id: 'r1', text: big }] }],
  ['watchlists.create', { name: 'Big', symbols: [big] }],
  ['watchlists.add', { instruments: [big] }],
  ['settings.set', { key: 'ui.area', value: big }],
  ['journal.save_filter', { name: 'Big', filter: { tags: [big] } }],
];

// The size of corvane.db as its pages stand, the write-ahead log's included.
function storeBytes(dataDir) {
  return Number(sqlite(join(dataDir, 'corvane.db'),
    'SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()'));
}

export async function run(ctx) {
  const fake = await ctx.fake(50);
  const dataDir = ctx.dir('data');
  const s = await ctx.serve({ dataDir, configHome: ctx.dir('config'), fakePort: fake.port });
  const { invoke, user } = s;
  await eventually(async () => (await invoke('market.get_quote', { instrument: 'NQ' })).ok, 'a quote from the fake');

  const atStart = storeBytes(dataDir);
  const listed = (await user.call('tools.list', { includeHidden: true })).result;
  const table = [];
  for (const t of listed) {
    const base = sampleOf(t.inputSchema, t.inputSchema, hints);
    for (const key of textKeys(t.inputSchema)) table.push([t.name, key, { ...base, [key]: big }]);
  }
  for (const [tool, input] of nested) table.push([tool, 'nested', input]);
  assert.ok(table.length > 300, `${table.length} oversize inputs`);

  for (const [tool, key, input] of table) {
    const what = `${tool} ${key}`;
    const answer = await invoke(tool, input);
    assert.equal(answer.ok, false, `${what} took 1 MiB: ${JSON.stringify(answer).slice(0, 300)}`);
    const { code, message } = answer.error;
    if (!contents.has(what)) {
      assert.equal(code, 'invalid_input', `${what}: ${message.slice(0, 300)}`);
      assert.match(message, /a text of \d+ bytes, expected at most \d+ bytes/, what);
    }
    // At most 200 characters of any text quoted: no run of the text longer than that.
    assert.ok(message.length < 1024, `${what}: an error of ${message.length} characters`);
    assert.ok(!message.includes('x'.repeat(201)), `${what} quotes more than 200 characters`);
  }
  const status = await invoke('copy.status', { groupId: 'g'.repeat(100_000) });
  assert.equal(status.ok, false, JSON.stringify(status).slice(0, 300));
  assert.ok(status.error.message.length < 300, status.error.message.slice(0, 300));

  // The audit keeps each oversize input as its size and hash.
  const db = join(dataDir, 'corvane.db');
  const kept = JSON.parse(
    await eventually(
      async () => sqlite(db, "SELECT input FROM tool_calls WHERE tool = 'copy.status' AND length(input) < 200 " +
                             "AND input LIKE '%inputBytes%' LIMIT 1") || null,
      'the audit row of the oversize copy.status'));
  assert.deepEqual(Object.keys(kept), ['inputBytes', 'inputSha256']);
  assert.ok(kept.inputBytes > 100_000, JSON.stringify(kept));
  assert.match(kept.inputSha256, /^[0-9a-f]{64}$/);
  const largest = Number(sqlite(db, 'SELECT max(length(input)) FROM tool_calls'));
  assert.ok(largest <= 65_536, `an audit input of ${largest} bytes`);
  const afterTable = storeBytes(dataDir);
  assert.ok(afterTable < 5 * MiB, `corvane.db is ${afterTable} bytes after ${table.length} oversize inputs`);

  // Ten script errors of 30 MB each.
  const code = "export const indicator = { plots: ['v'] };\n" +
    "export function compute(bars) {\n  throw new Error('e'.repeat(30000000));\n}\n";
  const before = storeBytes(dataDir);
  for (let i = 0; i < 10; i++) {
    const answer = await invoke('indicators.preview', { code, instrument: 'NQ', tf: '1m', limit: 10 });
    assert.equal(answer.ok, false, JSON.stringify(answer).slice(0, 300));
    assert.equal(answer.error.details?.kind, 'Error', JSON.stringify(answer).slice(0, 500));
    assert.equal(answer.error.details.line, 3, JSON.stringify(answer).slice(0, 500));
    assert.ok(JSON.stringify(answer).length < 16 * 1024, `an answer of ${JSON.stringify(answer).length} bytes`);
    assert.ok(answer.error.message.length <= 4200, `a message of ${answer.error.message.length} characters`);
  }
  await eventually(async () => Number(sqlite(db, "SELECT count(*) FROM tool_calls WHERE tool = 'indicators.preview' " +
                                                 "AND status = 'error'")) >= 10 || null,
                   'the ten previews in the audit');
  const grown = storeBytes(dataDir) - before;
  assert.ok(grown < 2 * MiB, `ten script errors grew the store by ${grown} bytes`);
  console.log(`bad values oversize: ${table.length} oversize inputs refused, corvane.db ${atStart} bytes before ` +
              `them and ${afterTable} after, ten script errors added ${grown} bytes`);
  await s.stop();
}
