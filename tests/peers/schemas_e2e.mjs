// The tool catalogue's JSON Schemas against what a running `corvane-runtime serve`
// really reads and writes, as an outside client would check them: every input and output
// schema of `tools.list` (hidden tools too) compiles with Ajv's draft 2020-12 build in
// strict mode; every input schema is a closed, titled object document with no $defs or
// $ref but for a type that contains itself; each row of `rows` below runs through
// `tools.invoke`, its input validating against the input schema and its output (when the
// call succeeds) against the output schema; each limit that a schema or a description
// states is tried just inside and just outside, and the runtime takes exactly what they
// allow; for every tool an input with an undeclared key is refused by both the schema
// and the runtime; and in the mutated-input table every key of every tool's input, left
// out, null, empty, past its length, 0, -1 and 1e308, is taken or refused by Ajv (formats
// declared) and the runtime alike, but for the disagreements named with their reasons.
// The fake R|Protocol server is the serve's Rithmic login.
// Usage: node schemas_e2e.mjs <corvane-runtime> <fake-rithmic>
import { appendFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import Ajv2020 from 'ajv/dist/2020.js';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { eventually, openSession, startFakeRithmic, startServeOnFake } from './serve.mjs';
import { sampleOf } from './schema_samples.mjs';

// The fake R|Protocol server's front months of NQ and MNQ (the roots stand for them on
// any date), and a paper order on MNQ (a market buy with a bracket whose stop carries a
// breakeven rule): the paper broker prices it from the fake; the scripted feed answers
// only what no connection serves.
const NQ = 'NQ';
const paperOrder = {
  accountId: 'paper-main', instrument: 'MNQ', side: 'buy', qty: 1, orderType: 'market',
  bracket: { stopTicks: 40, breakeven: { triggerTicks: 8, offsetTicks: 2 } },
};
// A custom indicator's code that reads and runs.
const EMA_CODE = "export const indicator = { plots: ['v'] };\nexport function compute(bars) {\n" +
  '  return { v: ta.ema(bars.close, 3) };\n}\n';
// A far-off limit order and the stop rules, locks and candle pulls whose limits are tried.
const order = { accountId: 'paper-main', instrument: 'MNQ', side: 'buy', qty: 1, orderType: 'limit', limitPrice: 1000 };
const trail = (t) => ({ ...order, bracket: { stopTicks: 8, trail: { distanceTicks: 4, stepTicks: 1, triggerTicks: 0, ...t } } });
const breakeven = (b) => ({ ...order, bracket: { stopTicks: 8, breakeven: { triggerTicks: 4, offsetTicks: 0, ...b } } });
const lock = (minutes) => ({ accountId: 'paper-main', span: { kind: 'minutes', minutes } });
// Large pulls wait for the evening: the bars kept here answer at once whatever the hour.
const candles = (limit) => ({ instrument: NQ, tf: '1m', limit, ...(limit > 1 ? { cachedOnly: true } : {}) });
// A level-source spec that sends a secret, so its dry run reads the samples alone.
const levelSpec = {
  version: 1, id: 'acme-levels', name: 'Acme levels', vendor: 'Acme', baseUrl: 'https://api.acme.example/v1',
  auth: { in: 'header', name: 'Authorization', prefix: 'Bearer ' },
  instruments: [{ root: 'NQ', ticker: 'NDX', convert: { model: 'ratio', ratio: 41.2 } }],
  requests: [{ id: 'classic', package: 'Classic', path: '/{ticker}/classic', asOf: { path: 't' },
    fields: [{ field: 'zero_gamma' }, { field: 'vol_trigger', naIf: [0] }] }],
};
// The same source as an open API on a closed port of this machine: added and dry-run with
// or without a secret, and never answered.
const { auth: _auth, ...openLevelSpec } = { ...levelSpec, id: 'mutated-levels', name: 'Mutated levels', baseUrl: 'http://127.0.0.1:9/v1' };
const levelSample = { classic: { t: 1772636400, zero_gamma: 21000, vol_trigger: 0 } };
// A level file's text read by a mapping: a dry run, which stores nothing.
const levelImport = {
  text: 'time,instrument,zero_gamma\n2026-10-07T13:30:00Z,NDX,21000\n',
  adapter: { kind: 'mapping', mapping: { vendor: 'Acme', time: 'time', instrument: 'instrument', levels: [{ column: 'zero_gamma' }] } },
};

// Calls whose answers are checked against the schemas. `input` is sent as it stands;
// `code`, when given, is the error code the call must fail with (its input still has to
// validate, unless `schema` is false: the schema refuses it too); otherwise the call must
// succeed. `via` "mcp" sends it as an outside client, whose limits may be tighter.
// `until`, when given, asks again until the output passes it (a login or a feed still on
// its way), running `before` ahead of each try; `surface` goes with the call (an armed
// trade panel sends a paper order at once); `check` looks further at the output.
// `stated`, on a limit's rows, is the text of the tool's listing that states the limit, so
// a changed description cannot leave its rows behind. A tool's first row is a valid input.
// Add rows here; the checks below need no change.
const rows = [
  { tool: 'settings.get', input: {} },
  { tool: 'connections.list', input: {} },
  { tool: 'mcp.list_clients', input: {} },
  { tool: 'risk.get_limits', input: {} },
  { tool: 'portfolio.get_accounts', input: {} },
  { tool: 'cards.get', input: { cardId: 'no-such-card' }, code: 'not_found' },
  { tool: 'intel.list_providers', input: {} },
  { tool: 'intel.list_sources', input: {} },
  { tool: 'intel.list_sources', input: { a: 1 }, code: 'invalid_input', schema: false },
  { tool: 'intel.get_level_history', input: { instrument: 'NQZ6.CME', levels: null, limit: 0 } },
  { tool: 'intel.list_level_history', input: {} },
  { tool: 'intel.undo_level_import', input: { importId: 'imp-x' }, code: 'not_found' },
  { tool: 'intel.preview_file', input: { path: '~/no-such-level-file.csv' }, code: 'not_found' },
  { tool: 'intel.import_level_history', input: levelImport },
  { tool: 'intel.test_source', input: { spec: levelSpec, samples: { classic: { t: 1772636400, zero_gamma: 21000, vol_trigger: 0 } } },
    check: (out) => assert.equal(out.ok, true, JSON.stringify(out)) },
  { tool: 'intel.test_source', input: { spec: levelSpec, instrument: 'ES' },
    check: (out) => assert.deepEqual(out.problems, ['ES is not mapped to a ticker'], JSON.stringify(out)) },
  { tool: 'connections.rithmic_directory', input: {} },
  { tool: 'connections.rithmic_directory', input: { system: null } },
  { tool: 'mcp.add_client', input: { kind: 'claude-code', name: 'Schemas e2e', policy: 'read_only' } },
  { tool: 'mcp.add_client', input: { kind: 'other', policy: null } },
  { tool: 'mcp.set_client_policy', input: { id: 'no-such-client', policy: 'supervised' }, code: 'not_found' },
  { tool: 'settings.set', input: { key: 'ui.area', value: 'journal' } },
  // Against the fake R|Protocol server, once its login is up and it has quoted.
  { tool: 'market.get_quote', input: { instrument: NQ }, until: (out) => out.last !== null },
  { tool: 'market.get_contract_spec', input: { instrument: NQ } },
  { tool: 'market.get_sessions', input: { instrument: NQ } },
  { tool: 'market.get_sessions', input: { instrument: NQ, from: '2026-12-21', to: '2026-12-28' },
    check: (out) => assert.ok(out.holidays.length > 0, JSON.stringify(out.holidays)) },
  // A paper fill, then what the portfolio says of it.
  { tool: 'orders.preview', input: paperOrder, before: () => feedQuote(), until: (out) => out.referencePrice !== null },
  { tool: 'orders.submit', input: paperOrder, surface: { armed: true },
    check: (out) => assert.equal(out.order.status, 'filled', JSON.stringify(out)) },
  { tool: 'portfolio.get_orders', input: { accountId: 'paper-main' },
    check: (out) => assert.ok(out.orders.some((o) => o.stopRules), JSON.stringify(out)) },
  { tool: 'portfolio.get_fills', input: { accountId: 'paper-main' },
    check: (out) => assert.equal(out.fills.length, 1, JSON.stringify(out)) },
  { tool: 'portfolio.get_positions', input: { accountId: 'paper-main' },
    check: (out) => assert.equal(out.positions[0]?.qty, 1, JSON.stringify(out)) },
  // The market moves off the entry: the position's stop goes to breakeven.
  { tool: 'orders.breakeven', input: { accountId: 'paper-main', instrument: 'MNQ' },
    surface: { armed: true }, before: () => feedQuote(20010, 20010.25), until: () => true },
  { tool: 'risk.get_lock', input: { accountId: 'paper-main' }, check: (out) => assert.equal(out.lock, null, JSON.stringify(out)) },
  { tool: 'settings.set', input: { key: 'risk.limits', value: { every: { maxOrderQty: 5 } } } },

  // Limits, just inside and just outside.
  ...[
    { input: candles(1) },
    { input: candles(50000) },
    { input: candles(0), code: 'invalid_input', schema: false },
    { input: candles(50001), code: 'invalid_input', schema: false },
    { input: candles(-1), code: 'invalid_input', schema: false },
    { input: candles(5000), via: 'mcp' },
    { input: candles(5001), code: 'invalid_input', via: 'mcp' },
  ].map((r) => ({ tool: 'market.get_candles', stated: '1 to 5000 (to 50000 when the user asks from the app)', ...r })),
  ...[
    { input: { instrument: NQ, top: 1 } },
    { input: { instrument: NQ, top: 50 } },
    { input: { instrument: NQ, top: 0 }, code: 'invalid_input', schema: false },
    { input: { instrument: NQ, top: 51 }, code: 'invalid_input', schema: false },
  ].map((r) => ({ tool: 'market.get_depth_history', stated: '(default 10, 1 to 50)', ...r })),
  { tool: 'market.get_depth', input: { instrument: NQ, levels: 0 } },
  { tool: 'market.list_instruments', input: {} },
  { tool: 'market.search_instruments', input: { query: 'NQ' } },
  { tool: 'market.get_depth', input: { instrument: NQ, levels: -1 }, code: 'invalid_input', schema: false },
  ...[
    { input: trail({ distanceTicks: 1 }), stated: 'the stop follows, in ticks (at least 1).' },
    { input: trail({ distanceTicks: 0 }), code: 'invalid_input', stated: 'the stop follows, in ticks (at least 1).' },
    { input: trail({ stepTicks: 1 }), stated: '(at least 1; 1 is every tick)' },
    { input: trail({ stepTicks: 0 }), code: 'invalid_input', stated: '(at least 1; 1 is every tick)' },
    { input: trail({ stepTicks: -1 }), code: 'invalid_input', schema: false },
    { input: breakeven({ triggerTicks: 1 }), stated: 'that fires the move (at least 1).' },
    { input: breakeven({ triggerTicks: 0 }), code: 'invalid_input', stated: 'that fires the move (at least 1).' },
  ].map((r) => ({ tool: 'orders.preview', ...r })),
  ...[
    { input: { kind: 'other', name: 'n'.repeat(60) } },
    { input: { kind: 'other', name: 'n'.repeat(61) }, code: 'invalid_input', schema: false },
  ].map((r) => ({ tool: 'mcp.add_client', stated: '1\u201360 characters', ...r })),
  // The workspace and its charts: the default layout's charts are placed once the login
  // names the front months, so the first chart row waits for them.
  { tool: 'layout.save', input: { name: 'Day' } },
  { tool: 'chart.list_layer_kinds', input: {} },
  { tool: 'chart.list_layer_kinds', input: { kind: 'volume_profile' }, check: (out) => assert.ok(out.kinds[0].paramsSchema) },
  { tool: 'chart.list_layer_kinds', input: { kind: 'zz' }, code: 'not_found' },
  { tool: 'chart.set_timeframe', input: { tf: '5m' }, until: () => true },
  { tool: 'chart.set_timeframe', input: { tf: '1m', printBars: { kind: 'tick', size: 100000 } } },
  { tool: 'chart.set_timeframe', input: { tf: '1m', printBars: { kind: 'tick', size: 100001 } }, code: 'invalid_input' },
  { tool: 'chart.set_hours', input: { hours: 'rth' } },
  { tool: 'chart.set_chart_type', input: { chartType: 'none' } },
  { tool: 'chart.set_symbol', input: { instrument: 'NQ' } },
  { tool: 'chart.add_layer', input: { kind: 'sma', id: 'schemas-sma' } },
  { tool: 'chart.add_layer', input: { kind: 'sessions' }, code: 'unsupported' },
  { tool: 'chart.update_layer', input: { layerId: 'schemas-sma', params: { inputs: { length: 9 } }, visible: false } },
  { tool: 'chart.remove_layer', input: { layerId: 'schemas-sma' } },
  { tool: 'chart.remove_layer', input: { layerId: 'schemas-sma' }, code: 'not_found' },
  // The desk: the watchlists and the dock requests of the workspace tools, each with an
  // input that the reader refuses and the schema with it.
  { tool: 'watchlists.list', input: {} },
  { tool: 'watchlists.list', input: { id: 'main' }, code: 'invalid_input', schema: false },
  { tool: 'watchlists.create', input: { name: 'schemas', symbols: ['NQ', 'ES'] },
    check: (out) => assert.equal(out.list.id, 'schemas', JSON.stringify(out)) },
  { tool: 'watchlists.create', input: { name: 'Other', symbols: ['NQ', 5] }, code: 'invalid_input', schema: false },
  { tool: 'watchlists.rename', input: { id: 'schemas', name: 'Schemas' } },
  { tool: 'watchlists.rename', input: { id: 'schemas' }, code: 'invalid_input', schema: false },
  { tool: 'watchlists.add', input: { id: 'schemas', instruments: ['CL'], at: 0 } },
  { tool: 'watchlists.add', input: { instruments: ['GC'] } },
  { tool: 'watchlists.add', input: { instruments: null }, code: 'invalid_input', schema: false },
  { tool: 'watchlists.remove', input: { id: 'schemas', instruments: ['ES'] } },
  { tool: 'watchlists.remove', input: { id: 'schemas' }, code: 'invalid_input', schema: false },
  { tool: 'watchlists.move', input: { id: 'schemas', instrument: 'CL', to: 4294967295 } },
  { tool: 'watchlists.move', input: { id: 'schemas', to: 0 } },
  { tool: 'watchlists.move', input: { id: 'schemas', to: -1 }, code: 'invalid_input', schema: false },
  { tool: 'watchlists.move', input: { id: 'schemas', to: 4294967296 }, code: 'invalid_input', schema: false },
  { tool: 'watchlists.delete', input: { id: 'schemas' },
    check: (out) => assert.ok(!out.lists.some((l) => l.id === 'schemas'), JSON.stringify(out)) },
  { tool: 'watchlists.delete', input: { id: null }, code: 'invalid_input', schema: false },
  { tool: 'workspace.set_view', input: { left: false, shareInterval: true },
    check: (out) => assert.deepEqual(out.request.settings, { left: false, shareInterval: true }) },
  { tool: 'workspace.set_view', input: { left: 'no' }, code: 'invalid_input', schema: false },
  { tool: 'workspace.focus_tile', input: { kind: 'chart' },
    check: (out) => assert.equal(out.request.op, 'focus', JSON.stringify(out)) },
  { tool: 'workspace.focus_tile', input: { kind: 'markets' },
    check: (out) => assert.equal(out.request.id, 'area-markets', JSON.stringify(out)) },
  // The older word of a saved dock's panels is no kind of a call.
  { tool: 'workspace.focus_tile', input: { kind: 'watchlist' }, code: 'invalid_input', schema: false },
  { tool: 'workspace.close_tile', input: { kind: 'chart' },
    check: (out) => assert.equal(out.request.op, 'close', JSON.stringify(out)) },
  { tool: 'workspace.close_tile', input: { kind: 'Chart' }, code: 'invalid_input', schema: false },
  // Last: a lock that holds stops the orders of the rows above.
  ...[
    { input: lock(1) },
    { input: lock(1440) },
    { input: lock(0), code: 'invalid_input' },
    { input: lock(1441), code: 'invalid_input' },
    { input: lock(-1), code: 'invalid_input', schema: false },
  ].map((r) => ({ tool: 'risk.lock_account', stated: 'A number of minutes from now, 1 to 1440', ...r })),
  // The lock that holds now, as the lock and risk tools show it.
  { tool: 'risk.get_lock', input: { accountId: 'paper-main' }, check: (out) => assert.equal(out.lock?.kind, 'manual', JSON.stringify(out)) },
  { tool: 'portfolio.get_risk_status', input: { accountId: 'paper-main' },
    check: (out) => assert.equal(out.limits?.lockKind, 'manual', JSON.stringify(out)) },
];

// The key no tool declares: every input refuses it.
const undeclared = 'notDeclaredAnywhere';

// Tools whose handler refuses every call of the window's user as invalid input, for who
// calls or what the runtime stands at rather than for the input: there only the reader's
// refusal ("invalid input: ...") counts as the runtime refusing the input.
const handlerRefusesUser = new Map([
  ['agent.wake_at', "only the analyst of a running trading session sets a wake"],
  ['agent.start_trading_session', 'trading sessions are off in the run'],
]);
const readerRefused = (name, answer) =>
  !answer.ok && answer.error.code === 'invalid_input' &&
  (!handlerRefusesUser.has(name) || answer.error.message.startsWith('invalid input: '));

// The mutated-input table: each key of each tool's input, from a base input the runtime
// reads, left out, null, empty, one character past its stated length, 0, -1 and 1e308;
// Ajv's verdict on the mutated input and the runtime's (refused as invalid input, or
// not) must agree. The base is the tool's entry in `bases`, else its first row's input,
// else the least input its schema takes with the keys of `hints` standing in for texts
// the runtime reads further.
const hints = {
  instrument: [NQ], accountId: ['paper-main'], tf: ['1m'], timeframe: ['1m'], interval: ['1m'],
  from: [1797400000000000000], to: [1797433200000000000], date: ['2026-12-16'], timezone: ['America/New_York'],
  kind: ['chart'], code: [EMA_CODE], name: ['Mutated'],
};
const point = (t, price) => ({ t, price });
const importCsv = 'Id,ContractName,EnteredAt,ExitedAt,EntryPrice,ExitPrice,Fees,PnL,Size,Type\n' +
  '1,NQZ5,2025-11-03T15:00:00Z,2025-11-03T15:05:00Z,18000.00,18006.25,2.50,125.00,1,Long\n';
// A tool's base, where the least input its schema takes is not one the runtime reads; a
// function makes a new one for each call (a name that must be new each time).
let made = 0;
const bases = {
  'alerts.create': { instrument: 'NQ', steps: [{ op: 'crosses_above', target: { kind: 'value', value: 21000 } }] },
  'appearance.delete_theme': async (invoke) => ({ id: (await invoke('appearance.save_theme', { name: `gone ${++made}` })).output.id }),
  'appearance.rename_theme': async (invoke) =>
    ({ id: (await invoke('appearance.save_theme', { name: `kept ${++made}` })).output.id, name: 'Renamed' }),
  'agent.upload_attachment': { name: 'notes.txt', mimeType: 'text/plain', sizeBytes: 3, dataBase64: 'YWJj' },
  'agent.get_attachment': { id: `att_${'0'.repeat(32)}` },
  'agent.discard_attachment': { id: `att_${'0'.repeat(32)}` },
  'agent.install': { provider: 'claude-code' },
  'agent.sign_in': { provider: 'claude-code' },
  'agent.start_session': { preset: 'quant', provider: 'claude-code' },
  'agent.wake_at': { at: '2026-12-16T10:30:00-05:00', note: 'Check the open drive' },
  'connections.add_level_source': { spec: openLevelSpec },
  'connections.test_level_source': { spec: openLevelSpec, samples: levelSample },
  'chart.add_drawing': { kind: 'horizontal_line', points: [point(1797400000000000000, 20000)] },
  'chart.annotate': { kind: 'box', points: [point(1797400000000000000, 20000), point(1797401000000000000, 20010)] },
  'chart.edit_template': { template: 'Mutated', name: 'Mutated' },
  'chart.remove_drawing': { all: true },
  'chart.save_drawing_template': { name: 'Mutated', kind: 'horizontal_line' },
  'chart.save_indicator_preset': { name: 'Mutated', indicator: 'sma', params: { inputs: { length: 9 } } },
  'chart.set_default_drawing_template': { kind: 'horizontal_line' },
  'chart.set_drawing_sources': { from: [] },
  'chart.set_indicator_default': { indicator: 'sma', params: { inputs: { length: 9 } } },
  'chart.set_viewport': { lastBars: 100 },
  'indicators.create_custom': { code: EMA_CODE },
  'intel.get_level_history': { instrument: 'NQZ6.CME' },
  'intel.list_level_history': {},
  'intel.undo_level_import': { importId: 'imp-x' },
  'intel.preview_file': { path: '~/no-such-level-file.csv' },
  'intel.import_level_history': levelImport,
  'intel.backfill_level_history': { ticker: 'NDX', from: '2026-12-14' },
  'indicators.preview': { code: EMA_CODE, instrument: 'NQ', tf: '1m', limit: 20 },
  'indicators.update_custom': async (invoke) =>
    ({ id: (await invoke('indicators.create_custom', { code: EMA_CODE })).output.custom.id, code: EMA_CODE }),
  'journal.add_attachment': { date: '2026-12-16', filename: 'a.png', mediaType: 'image/png', dataBase64: 'cG5n' },
  'journal.import_csv': { csv: importCsv },
  'journal.preview_import': { csv: importCsv },
  'journal.log_trade': { account: 'Mutated', symbol: 'NQZ6', side: 'buy', qty: 1, entryPrice: 20000, entryTime: '2026-12-16T14:00:00Z' },
  'journal.save_setup': { name: 'Mutated' },
  'journal.search': { query: 'mutated' },
  'market.export_trades': { instrument: NQ, from: '2026-12-14', to: '2026-12-15', scope: 'rth', dir: '/tmp' },
  'market.get_print_bars': { instrument: NQ, bars: { kind: 'tick', size: 100 } },
  'market.pull_trades': { instrument: NQ, from: '2026-12-14', to: '2026-12-15', scope: 'rth' },
  'mcp.add_to_claude_desktop': () => ({ id: agentClient.id, token: agentClient.token }),
  'orders.contract_for': { accountId: 'paper-main', instrument: 'NQ' },
  'research.save_study': { name: 'Mutated', hypothesis: 'x', data: { instrument: 'NQ', tf: '1m' },
    strategy: { kind: 'rules', rule: { rule: 'ema_cross', fast: 9, slow: 21 } } },
  'research.study_trades': { name: 'Mutated', trades: [{ instrument: NQ, side: 'buy', qty: 1,
    openedAt: Date.parse('2026-12-15T14:00:00Z') * 1e6, closedAt: Date.parse('2026-12-15T16:00:00Z') * 1e6 }] },
  'orders.merge_brackets': { accountId: 'paper-main', instrument: 'MNQZ6.CME' },
  'orders.preview': order, 'orders.submit': order, 'orders.create_draft': order,
  'share.chart': { image: { type: 'image/png', data: 'iVBORw0KGgo=', width: 1, height: 1 }, instrument: 'NQZ6', timeframe: '5m' },
  'share.conversation': { sessionId: 'S1' },
  'share.delete': { id: 'abc123' },
  'share.preview_conversation': { sessionId: 'S1' },
  'share.setup': { kind: 'template', id: 'order-flow' },
  'share.open': { url: 'https://corvane.app/s/Ab3dEf6hIj9k' },
  'share.add': { url: 'https://corvane.app/s/Ab3dEf6hIj9k', layoutId: 'default', tileId: 'chart-1' },
  'trade.set_panel': { qty: 1 },
  'watchlists.create': () => ({ name: `Mutated ${++made}`, symbols: ['NQ'] }),
  'watchlists.rename': async (invoke) =>
    ({ id: (await invoke('watchlists.create', { name: `Renamed ${++made}` })).output.list.id, name: `Renamed ${++made}` }),
  'workspace.create': () => ({ name: `Mutated ${++made}` }),
  'workspace.maximize_tile': { kind: 'chart' },
  'workspace.move_tile': { kind: 'chart', to: 'left' },
};
const mutations = (maxLength) => [
  ['missing', undefined], ['null', null], ['empty', ''], ['over-long', 'y'.repeat((maxLength ?? 300) + 1)],
  ['zero', 0], ['negative', -1], ['huge', 1e308],
];
// Disagreements left, each with its reason: `tool key mutation`. Each is a rule between a
// value and the clock, or between two keys, that a JSON Schema does not state.
const named = (keys, what, reason) => keys.flatMap((k) => what.map((w) => [`${k} ${w}`, reason]));
const disagreements = new Map([
  ...named(['alerts.create expiresAt'], ['zero', 'negative'],
    'an expiry already past is refused; the past moves with the clock'),
  ...named(['indicators.reach from', 'market.get_candles from', 'market.get_delta from', 'market.get_footprint from'],
    ['zero', 'negative'], "a start before the connection's history reach (400 days before now) is refused; the reach moves with the clock"),
  ...named(['market.get_big_trades from'], ['zero', 'negative'],
    'big trades span at most a day: a bound on `to` less `from`'),
  ...named(['chart.add_drawing text'], ['empty'], 'only the kinds that carry words take a text: a horizontal line takes none, by its kind'),
  ...named(['chart.set_viewport from', 'chart.set_viewport to'], ['zero', 'negative'],
    "the time axis is placed one way: `from`/`to` beside the base's `lastBars` are two"),
  ...named(['chart.set_viewport priceMin', 'chart.set_viewport priceMax'], ['zero', 'negative', 'huge'],
    '`priceMin` and `priceMax` come together'),
  ...named(['orders.preview', 'orders.submit', 'orders.create_draft'].map((t) => `${t} limitPrice`), ['missing', 'null'],
    'a limit order needs its limit price: which prices an order takes follows its `orderType`'),
  ...named(['orders.preview', 'orders.submit', 'orders.create_draft'].map((t) => `${t} stopPrice`), ['zero', 'negative'],
    'a limit order takes no stop price: which prices an order takes follows its `orderType`'),
  ...named(['orders.submit', 'orders.create_draft'].map((t) => `${t} limitPrice`), ['zero', 'negative'],
    'a price not above zero is refused by submit and draft, and is a failed check of the preview, which reads ' +
    'the same input: its schema leaves the sign to the checks'),
  ...named(['orders.merge_brackets instrument'], ['missing', 'null', 'empty'],
    "the input is the account scope of flatten and cancel-all, whose instrument is optional; a merge needs one"),
  ...named(['settings.set value'], ['null', 'empty', 'over-long', 'zero', 'negative', 'huge'],
    "a setting's value has the type of the setting that `key` names"),
  ...named(['research.save_study name', 'research.save_study hypothesis', 'research.study_trades name'], ['empty'],
    "the study checks refuse a name or hypothesis that is blank, white space alone (an ideographic space " +
    'too) as much as empty: a rule no length bound can state'),
  ...named(['agent.rename_session title'], ['empty'],
    'a title of white space alone (an ideographic space too) is refused as much as an empty one: a rule no ' +
    'length bound can state'),
  ...named(['agent.send text'], ['empty'],
    'a message needs words or an upload: a blank text is taken beside an image or file attachment, a rule between ' +
    'two keys'),
  ...named(['agent.install provider', 'agent.sign_in provider', 'agent.start_session provider'], ['empty'],
    'a provider id names one of the providers this runtime runs: a list the schema does not hold'),
  ...named(['agent.search_sessions query'], ['empty'],
    'a search of white space alone (an ideographic space too) is refused as much as an empty one: a rule no ' +
    'length bound can state'),
]);

// The formats the schema generator writes. Integers must be whole and in range (an
// int64 or uint64 in range as far as a JS number tells); a date is YYYY-MM-DD.
const whole = (min, max) => (n) => Number.isInteger(n) && n >= min && n <= max;
const formats = {
  double: { type: 'number', validate: (n) => Number.isFinite(n) },
  int8: { type: 'number', validate: whole(-128, 127) },
  int16: { type: 'number', validate: whole(-32768, 32767) },
  int32: { type: 'number', validate: whole(-(2 ** 31), 2 ** 31 - 1) },
  int64: { type: 'number', validate: whole(-(2 ** 63), 2 ** 63) },
  uint8: { type: 'number', validate: whole(0, 255) },
  uint16: { type: 'number', validate: whole(0, 65535) },
  uint32: { type: 'number', validate: whole(0, 2 ** 32 - 1) },
  uint64: { type: 'number', validate: whole(0, 2 ** 64) },
  uint: { type: 'number', validate: whole(0, 2 ** 64) },
  date: {
    type: 'string',
    validate: (s) => {
      const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s);
      if (!m) return false;
      const d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
      return d.getUTCFullYear() === +m[1] && d.getUTCMonth() === +m[2] - 1 && d.getUTCDate() === +m[3];
    },
  },
};

function newAjv() {
  // Compact rows end with an optional element, which strict tuples forbid.
  const ajv = new Ajv2020({ strict: true, strictTuples: false, allErrors: true });
  for (const [name, format] of Object.entries(formats)) ajv.addFormat(name, format);
  return ajv;
}

// Where `$ref` or `$defs` shows in a schema, with its JSON pointer.
function refsIn(schema, path = '') {
  if (schema === null || typeof schema !== 'object') return [];
  const found = [];
  for (const [k, v] of Object.entries(schema)) {
    if (k === '$ref' || k === '$defs') found.push({ path: `${path}/${k}`, key: k, value: v });
    found.push(...refsIn(v, `${path}/${k}`));
  }
  return found;
}

// A $ref may only point back into the document (a type that contains itself): "#" or a
// "#/$defs/Name" whose definition refers to itself, directly or through another.
function checkRefs(tool, which, schema) {
  const found = refsIn(schema);
  const defs = schema.$defs ?? {};
  for (const { path, key, value } of found) {
    if (key === '$defs') {
      assert.equal(path, '/$defs', `${tool} ${which}: $defs only at the top (${path})`);
      continue;
    }
    assert.ok(value === '#' || value.startsWith('#/$defs/'), `${tool} ${which}: ${path} = ${value} leaves the document`);
  }
  for (const [name, def] of Object.entries(defs)) {
    // The definition must reach itself again through the $refs it holds.
    const seen = new Set();
    const walk = (n) => {
      for (const { key, value } of refsIn(defs[n] ?? {})) {
        if (key !== '$ref' || !value.startsWith('#/$defs/')) continue;
        const to = decodeURIComponent(value.slice('#/$defs/'.length)).replaceAll('~1', '/').replaceAll('~0', '~');
        if (to === name) return true;
        if (!seen.has(to)) {
          seen.add(to);
          if (walk(to)) return true;
        }
      }
      return false;
    };
    assert.ok(walk(name), `${tool} ${which}: $defs/${name} does not contain itself: ${JSON.stringify(def)}`);
  }
}

const errorsText = (validate) => JSON.stringify(validate.errors);

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-schemas-e2e-'));
// The paper broker's script for instruments no connection serves, followed from where its
// end stood when the follower started; the rows still write their quotes to it.
const feed = join(dataDir, 'feed.jsonl');
const feedQuote = (bid = 20000, ask = 20000.25) =>
  appendFileSync(feed, JSON.stringify({ type: 'quote', instrument: 'MNQZ6.CME', bid, ask, bidSize: 5, askSize: 5 }) + '\n');
const fake = startFakeRithmic(fakeBin, 50);
let serve;
let agent;
let agentClient;
try {
  // The fake is the Rithmic login of the development credentials file; the paper broker
  // prices what the fake lists from it, and anything else from the script.
  const { port } = await fake.ready;
  writeFileSync(feed, '');
  serve = startServeOnFake(runtimeBin, port, {
    dataDir,
    configHome: join(dataDir, 'config'),
    env: { CORVANE_PAPER_FEED: feed },
  });
  const ready = await serve.ready;
  const user = await openSession(ready, 'schemas-e2e');

  const listed = (await user.call('tools.list', { includeHidden: true })).result;
  assert.ok(Array.isArray(listed) && listed.length > 0, JSON.stringify(listed));
  const ajv = newAjv();
  const tools = new Map();
  for (const t of listed) {
    const input = t.inputSchema;
    assert.equal(typeof input, 'object', `${t.name} has an input schema`);
    assert.equal(input.$schema, 'https://json-schema.org/draft/2020-12/schema', `${t.name} input $schema`);
    assert.equal(typeof input.title, 'string', `${t.name} input title`);
    assert.ok(input.title.length > 0, `${t.name} input title`);
    assert.equal(input.type, 'object', `${t.name} input is an object`);
    assert.equal(input.additionalProperties, false, `${t.name} input refuses undeclared keys`);
    checkRefs(t.name, 'input', input);
    let validateInput, validateOutput;
    try {
      validateInput = ajv.compile(input);
    } catch (e) {
      assert.fail(`${t.name} input schema does not compile: ${e.message}\n${JSON.stringify(input)}`);
    }
    assert.equal(typeof t.outputSchema, 'object', `${t.name} has an output schema`);
    checkRefs(t.name, 'output', t.outputSchema);
    try {
      validateOutput = ajv.compile(t.outputSchema);
    } catch (e) {
      assert.fail(`${t.name} output schema does not compile: ${e.message}\n${JSON.stringify(t.outputSchema)}`);
    }
    tools.set(t.name, { validateInput, validateOutput });
  }

  // A desk tool's input is closed and leaves an optional field null by default.
  for (const t of listed.filter((t) => /^(ui|workspace|trade|watchlists)\./.test(t.name))) {
    const required = new Set(t.inputSchema.required ?? []);
    for (const [key, prop] of Object.entries(t.inputSchema.properties ?? {})) {
      if (!required.has(key)) assert.equal(prop.default, null, `${t.name} input ${key}: ${JSON.stringify(prop)}`);
    }
  }

  // The broker tools' documents: one order input for the three order tools, an input
  // without fields as a bare closed object, and every type written in place.
  const schemasOf = (name) => listed.find((t) => t.name === name);
  const orderInputs = ['orders.preview', 'orders.submit', 'orders.create_draft'].map((n) => schemasOf(n)?.inputSchema);
  for (const input of orderInputs) {
    assert.equal(input?.title, 'OrderInput', JSON.stringify(input));
    assert.deepEqual(input, orderInputs[0]);
  }
  assert.deepEqual(orderInputs[0].required, ['accountId', 'instrument', 'side', 'qty', 'orderType']);
  assert.deepEqual(Object.keys(schemasOf('portfolio.get_accounts').inputSchema).sort(),
    ['$schema', 'additionalProperties', 'description', 'title', 'type']);
  for (const t of listed.filter((t) => /^(orders|portfolio|risk|copy)\./.test(t.name))) {
    assert.deepEqual(refsIn(t.inputSchema), [], `${t.name} input`);
    assert.deepEqual(refsIn(t.outputSchema), [], `${t.name} output`);
  }

  const invoke = async (name, input, surface) => {
    const answer = await user.call('tools.invoke', surface ? { name, input, surface } : { name, input });
    assert.ok(answer.result, `${name}: ${JSON.stringify(answer)}`);
    return answer.result;
  };

  // The rows of a market tool need the login up; those of `via` "mcp" an outside client.
  await eventually(async () => (await invoke('market.get_quote', { instrument: NQ })).ok, 'a quote from the fake');
  const added = await invoke('mcp.add_client', { kind: 'other', name: 'schemas-e2e' });
  agentClient = { id: added.output.client.id, token: added.output.token };
  agent = new Client({ name: 'schemas-e2e', version: '1.0.0' });
  await agent.connect(
    new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
      requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } },
    }),
  );
  // An outside client's call in the shape of a tools.invoke answer.
  const viaMcp = async (name, input) => {
    const answer = await agent.callTool({ name: name.replaceAll('.', '_'), arguments: input });
    if (!answer.isError) return { ok: true, output: answer.structuredContent };
    // "InvalidInput: limit must be 1..=5000": the code's name as tools.invoke writes it.
    const text = answer.content[0].text;
    const code = text.slice(0, text.indexOf(':')).replace(/([a-z])([A-Z])/g, '$1_$2').toLowerCase();
    return { ok: false, error: { code, message: text } };
  };

  for (const row of rows) {
    const what = `${row.tool} ${row.via ?? 'user'} ${JSON.stringify(row.input).slice(0, 200)}`;
    const tool = tools.get(row.tool);
    assert.ok(tool, `${row.tool} is listed`);
    if (row.stated) {
      const listing = JSON.stringify(listed.find((t) => t.name === row.tool));
      assert.ok(listing.includes(JSON.stringify(row.stated).slice(1, -1)), `${row.tool} states "${row.stated}"`);
    }
    assert.equal(
      tool.validateInput(row.input),
      row.schema ?? true,
      `${what}: input against its schema: ${errorsText(tool.validateInput)}`,
    );
    const call = () => (row.via === 'mcp' ? viaMcp(row.tool, row.input) : invoke(row.tool, row.input, row.surface));
    const result = row.until
      ? await eventually(async () => {
          row.before?.();
          const r = await call();
          return r.ok && row.until(r.output) ? r : null;
        }, what)
      : await call();
    if (row.code) {
      assert.equal(result.ok, false, `${what}: ${JSON.stringify(result)}`);
      assert.equal(result.error?.code, row.code, `${what}: ${JSON.stringify(result)}`);
      continue;
    }
    assert.equal(result.ok, true, `${what}: ${JSON.stringify(result)}`);
    assert.ok(
      tool.validateOutput(result.output),
      `${what}: output against its schema: ${errorsText(tool.validateOutput)}\n${JSON.stringify(result.output)}`,
    );
    row.check?.(result.output);
  }

  // No tool of a fresh serve makes a card, so `cards.get` answers none; its output schema
  // still has to take the cards the runtime writes: a coverage card before and during a
  // download (counts, nulls and flags as written) and a trading session report.
  const { validateOutput: cardSchema } = tools.get('cards.get');
  const day = { date: '2026-12-14', contract: 'NQZ6', prints: 'partial', bars: 'saved', outOfReach: false, note: 'today' };
  const download = {
    pullId: 'p', state: 'running', days: 5, done: 1, failed: 0, outOfReach: 0, current: '2026-12-15', piecesDone: 3,
    pieces: 46, etaSeconds: 0, waitingFor: null, waitingWhy: null, fetching: 4, fetched: 1, later: 0, auto: true,
  };
  const coverage = { kind: 'data_coverage', symbol: 'NQ', scope: 'rth', from: '2026-12-14', to: '2026-12-18', days: [day] };
  const action = { label: 'Download 4 days', tool: 'market.pull_trades', input: { instrument: 'NQ' }, primary: true };
  const report = {
    kind: 'trading_session', date: '2026-12-16', accountId: 'paper-main', accountName: 'Paper', environment: 'paper',
    startedAt: 1, endedAt: 2, netPnl: -12.5, log: 'l',
    trades: [{ id: 't', symbol: 'MNQ', side: 'sell', qty: 1, entryPrice: 1.25, exitPrice: null, priceDecimals: 2,
               netPnl: 0, rMultiple: null, openedAt: 1, closedAt: null }],
    issues: [{ title: 't', detail: 'd', from: 'corvane', url: null, notFiled: 'no repository' }],
  };
  for (const card of [
    { id: 'card-p', body: { ...coverage, download: null }, actions: [action], updatedAt: 1 },
    { id: 'card-p', body: { ...coverage, download }, actions: [], updatedAt: 2 },
    { id: 'card-session-1', body: report, actions: [], updatedAt: 3 },
  ]) {
    assert.ok(cardSchema(card), `cards.get output schema: ${errorsText(cardSchema)}\n${JSON.stringify(card)}`);
  }
  assert.equal(cardSchema({ id: 'card-p', body: { ...coverage, kind: 'Data_coverage', download: null }, actions: [], updatedAt: 1 }),
               false, 'a card body of no kind');

  // One refused input per tool: the first row's input (or none) with the undeclared key.
  for (const [name, tool] of tools) {
    const base = rows.find((r) => r.tool === name)?.input ??
      (typeof bases[name] === 'object' ? bases[name] : {});
    const input = { ...base, [undeclared]: 1 };
    assert.equal(tool.validateInput(input), false, `${name}: the schema takes ${undeclared}`);
    assert.ok(
      tool.validateInput.errors.some((e) => e.keyword === 'additionalProperties' && e.params.additionalProperty === undeclared),
      `${name}: ${errorsText(tool.validateInput)}`,
    );
    const result = await invoke(name, input);
    assert.equal(result.ok, false, `${name} took ${undeclared}: ${JSON.stringify(result)}`);
    assert.equal(result.error?.code, 'invalid_input', `${name}: ${JSON.stringify(result)}`);
    assert.ok(
      result.error.message.startsWith(`invalid input: unknown field \`${undeclared}\``),
      `${name}: ${result.error.message}`,
    );
  }
  // The mutated-input table, on a chart that draws candles (a template keeps its type).
  assert.ok((await invoke('chart.set_chart_type', { chartType: 'candles' })).ok);
  // A financial call from the window waits for the user's approval: its draft is rejected,
  // so that the next call makes a draft of its own.
  const tryInput = async (name, input) => {
    const answer = await invoke(name, input);
    if (answer.status === 'pending_approval') {
      const { approvalId, previewHash } = answer.approval;
      assert.ok((await user.call('approvals.resolve', { approvalId, decision: 'reject', previewHash })).result);
    }
    return answer;
  };
  let tried = 0;
  const found = [];
  for (const t of listed) {
    const { validateInput } = tools.get(t.name);
    const given = bases[t.name];
    const baseOf = async () => structuredClone(
      typeof given === 'function' ? await given(invoke) : given ?? rows.find((r) => r.tool === t.name)?.input ??
        sampleOf(t.inputSchema, t.inputSchema, hints));
    const base = await baseOf();
    const took = await tryInput(t.name, base);
    assert.ok(validateInput(base), `${t.name} base ${JSON.stringify(base)}: ${errorsText(validateInput)}`);
    assert.ok(!readerRefused(t.name, took),
              `${t.name}: its base ${JSON.stringify(base)} is refused: ${JSON.stringify(took)}`);
    for (const [key, prop] of Object.entries(t.inputSchema.properties ?? {})) {
      for (const [what, value] of mutations(prop.maxLength)) {
        const input = typeof given === 'function' ? await baseOf() : { ...base };
        if (value === undefined) delete input[key];
        else input[key] = value;
        const schemaTakes = validateInput(input);
        const answer = await tryInput(t.name, input);
        // A call its rate limit stopped was read (an input that does not read fails first)
        // and says no more of it: the handler's own checks come after the limit.
        if (!answer.ok && answer.error.code === 'rate_limited') continue;
        const runtimeTakes = !readerRefused(t.name, answer);
        tried++;
        const which = `${t.name} ${key} ${what}`;
        if (schemaTakes !== runtimeTakes) {
          found.push(which);
          if (!disagreements.has(which))
            console.error(`${which}: the schema ${schemaTakes ? 'takes' : 'refuses'} it, the runtime ` +
                          `${runtimeTakes ? 'takes' : 'refuses'} it: ${answer.ok ? 'ok' : answer.error.message.slice(0, 200)}`);
        }
      }
    }
  }
  assert.deepEqual(found.filter((n) => !disagreements.has(n)), [], 'disagreements between Ajv and the runtime');
  assert.deepEqual([...disagreements.keys()].filter((n) => !found.includes(n)), [], 'named disagreements that agree now');
  user.close();
  console.log(`schemas e2e: ${tools.size} tools, ${rows.length} rows and ${tried} mutated inputs checked, ` +
              `${disagreements.size} named disagreements`);
} finally {
  await agent?.close();
  serve?.child.kill('SIGKILL');
  fake.child.kill('SIGKILL');
  rmSync(dataDir, { recursive: true, force: true });
}
