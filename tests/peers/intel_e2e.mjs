// The intel tools and topic through a running serve on the fake R|Protocol server, with
// no market-intelligence provider connected: the four reading tools, the dry run, the
// three draft tools and the level history tools bound so far as tools.list shows them, what each reading tool answers for an empty
// hub, their refusals and summary lines, a draft kept and discarded, and the topic
// intel.levels, which is not offered while nothing offers levels. The dry run itself is
// level_sources_e2e.mjs's.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite, startFakeRithmic, startServeOnFake, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-intel-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-intel-e2e-config-'));
const children = [];

try {
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const serve = startServeOnFake(runtimeBin, (await fake.ready).port, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const { call, close, hello } = await openSession(ready, 'intel-e2e');
  assert.deepEqual(hello.capabilities.intel, [], JSON.stringify(hello.capabilities));
  assert.ok(!hello.capabilities.topics.includes('intel.levels'), JSON.stringify(hello.capabilities.topics));

  // The four reading tools, the dry run, the draft tools and the level history tools, as
  // the window and the analyst see them.
  const listed = (await call('tools.list', {})).result;
  const intel = listed.filter((t) => t.category === 'intel');
  assert.deepEqual(intel.map((t) => t.name).sort(), [
    'intel.backfill_level_history', 'intel.discard_source_draft', 'intel.draft_source', 'intel.get_conversion',
    'intel.get_level_history', 'intel.get_levels', 'intel.import_level_history', 'intel.list_level_history',
    'intel.list_providers', 'intel.list_source_drafts',
    'intel.list_sources', 'intel.preview_file', 'intel.test_source', 'intel.undo_level_import']);
  for (const [name, title, resultView, activityLabel] of [
    ['intel.get_levels', 'Get levels', 'levels', 'Loaded levels'],
    ['intel.get_conversion', 'Get price conversion', 'conversion', 'Loaded conversion'],
    ['intel.list_providers', 'List intelligence providers', 'table', 'Listed intelligence providers'],
    ['intel.list_sources', 'List level sources', 'table', 'Listed level sources'],
    ['intel.test_source', 'Try a level source spec', null, 'Tried a level source'],
    ['intel.get_level_history', 'Get level history', 'table', 'Read level history'],
    ['intel.list_level_history', 'List level history', 'table', 'Listed level history'],
  ]) {
    const t = intel.find((x) => x.name === name);
    assert.equal(t.title, title);
    assert.equal(t.risk, 'read');
    assert.equal(t.mcpName, name.replace('.', '_'));
    assert.equal(t.idempotent, true);
    assert.equal(t.userOnly, false);
    assert.equal(t.uiHints.resultView, resultView, JSON.stringify(t.uiHints));
    assert.equal(t.uiHints.activityLabel, activityLabel);
    assert.equal(t.uiHints.icon, null);
    assert.equal(t.inputSchema.$schema, 'https://json-schema.org/draft/2020-12/schema');
    assert.ok(!JSON.stringify([t.inputSchema, t.outputSchema]).includes('$defs'), name);
  }
  const providersTool = intel.find((t) => t.name === 'intel.list_providers');
  assert.deepEqual(Object.keys(providersTool.inputSchema),
    ['$schema', 'additionalProperties', 'description', 'title', 'type']);
  assert.equal(providersTool.inputSchema.title, 'ListIntelProvidersInput');
  assert.equal(intel.find((t) => t.name === 'intel.get_levels').outputSchema.title, 'LevelsUpdate');
  assert.equal(intel.find((t) => t.name === 'intel.get_conversion').outputSchema.title, 'ConversionRecord');

  const invoke = async (name, input) => {
    const answer = await call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  const summaryOf = (callId) =>
    eventually(async () =>
      sqlite(join(dataDir, 'corvane.db'), `SELECT summary FROM tool_calls WHERE call_id = '${callId}'`) || null,
    `the summary of ${callId}`);

  const providers = await invoke('intel.list_providers', {});
  assert.equal(providers.ok, true, JSON.stringify(providers));
  assert.deepEqual(providers.output, { providers: [] });
  assert.equal(await summaryOf(providers.callId), '0 providers');
  const sources = await invoke('intel.list_sources', []);
  assert.deepEqual(sources.output, { sources: [] });
  assert.equal(await summaryOf(sources.callId), '0 level sources');

  const refused = async (name, input, code, message, retryable = false) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, false, JSON.stringify(r));
    assert.deepEqual(r.error, { code, message, details: null, retryable }, JSON.stringify(r));
  };
  await refused('intel.list_sources', { a: 1 }, 'invalid_input', 'invalid input: unknown field `a`, there are no fields');
  await refused('intel.list_providers', { a: 1 }, 'invalid_input', 'invalid input: unknown field `a`, there are no fields');
  await refused('intel.get_levels', {}, 'invalid_input', 'invalid input: missing field `instrument`');
  await refused('intel.get_conversion', { from: 'NDX' }, 'invalid_input', 'invalid input: missing field `to`');

  // The instrument is resolved first (NQ to its front month), then no provider offers
  // what is asked.
  await eventually(async () => (await invoke('market.get_quote', { instrument: 'NQ' })).ok, 'a quote from the fake');
  await refused('intel.get_levels', { instrument: 'NQ' }, 'unsupported',
    'no connected intelligence provider offers levels; intel.list_providers shows what is connected');
  await refused('intel.get_levels', { instrument: 'NQ', provider: 'acme' }, 'not_found',
    'provider acme is not connected; intel.list_providers shows what is connected');
  await refused('intel.get_conversion', { from: ' NDX ', to: 'NQ' }, 'unsupported',
    'no connected intelligence provider offers conversions; intel.list_providers shows what is connected');
  const unknown = await invoke('intel.get_levels', { instrument: 'ZZZ' });
  assert.equal(unknown.error.code, 'not_found', JSON.stringify(unknown));
  assert.match(unknown.error.message, /^no intelligence for .*ZZZ.* \(unknown instrument\); intel\.list_providers shows what is connected$/);

  // A draft waits, with its problems, until it is discarded; a header with a key is no draft.
  const draftSpec = {
    version: 1, id: ' acme ', name: 'Acme levels', vendor: 'Acme', baseUrl: 'https://api.acme.example/v1',
    instruments: [{ root: 'NQ', ticker: 'NDX' }],
    requests: [{ id: 'classic', package: 'Classic', path: '/{ticker}/classic', fields: [{ field: 'zero_gamma' }] }],
  };
  const drafted = await invoke('intel.draft_source', { spec: draftSpec, note: '  ' });
  assert.equal(drafted.ok, true, JSON.stringify(drafted));
  assert.equal(drafted.output.id, 'acme');
  assert.equal(drafted.output.note, null);
  assert.match(await summaryOf(drafted.callId), new RegExp(`^Drafted Acme levels \\(${drafted.output.problems.length} problems\\)$`));
  assert.deepEqual((await invoke('intel.list_source_drafts', {})).output.drafts.map((d) => d.id), ['acme']);
  const keyed = await invoke('intel.draft_source', { spec: { ...draftSpec, headers: { 'X-Api-Key': 'sk-1234567890' } } });
  assert.equal(keyed.ok, false);
  assert.equal(keyed.error.code, 'invalid_input');
  assert.match(keyed.error.message, /^header X-Api-Key: the secret belongs in auth/);
  assert.equal((await invoke('intel.discard_source_draft', { id: 'acme' })).output.discarded, true);
  assert.equal((await invoke('intel.discard_source_draft', { id: 'acme' })).output.discarded, false);
  assert.ok(!sqlite(join(dataDir, 'corvane.db'), 'SELECT body FROM documents').includes('sk-1234567890'));

  // The topic: parameters first, then the instrument; a subscription with no provider
  // gets no event and is taken anyway.
  const bare = await call('subscribe', { topic: 'intel.levels' });
  assert.deepEqual(bare.error, { code: -32602, message: 'invalid params: missing field `instrument`' }, JSON.stringify(bare));
  const other = await call('subscribe', { topic: 'intel.levels', params: { instrument: 'ZZZ' } });
  assert.equal(other.error?.code, -32602, JSON.stringify(other));
  assert.match(other.error.message, /^no intelligence for .*ZZZ.* \(unknown instrument\)$/);
  const sub = await call('subscribe', { topic: 'intel.levels', params: { instrument: 'NQ', extra: 1 } });
  assert.ok(sub.result?.subscriptionId, JSON.stringify(sub));
  const gone = await call('unsubscribe', { subscriptionId: sub.result.subscriptionId });
  assert.ok(gone.result, JSON.stringify(gone));
  close();
  // A later window is told the same: no provider, the topic not offered.
  const later = await openSession(ready, 'intel-e2e-later');
  assert.deepEqual(later.hello.capabilities.intel, []);
  assert.ok(!later.hello.capabilities.topics.includes('intel.levels'));
  later.close();
  console.log('intel e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
