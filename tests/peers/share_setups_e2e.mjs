// Shared setups between two desks through one fake cloud, over each window's WebSocket:
// desk A (signed in, no market data) shares the built-in order-flow template and a
// workspace of two charts; desk B (signed out, on the fake R|Protocol server) opens the
// links and adds them. Then the links B refuses, the cloud's failures, and what every
// setup the cloud received leaves out.
// Usage: node share_setups_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, stopChildren } from './serve.mjs';
import { startFakeCloud } from './fake-cloud.mjs';
import { runtimeLogIn, seedKeptSession, startWindowRun, untilSignedIn } from './cloud_serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const root = mkdtempSync(join(tmpdir(), 'corvane-share-setups-e2e-'));
const children = [];

const NOT_A_SHARE = 'That link isn\u2019t a Corvane share.';
const EMA_CROSS = `export const indicator = {
  title: 'EMA cross', placement: 'pane',
  inputs: { fast: { type: 'int', default: 9, min: 1, max: 500 }, slow: { type: 'int', default: 21, min: 1, max: 500 } },
  plots: [{ name: 'diff' }],
};
export function compute(bars, inputs) {
  const f = ta.ema(bars.close, inputs.fast), s = ta.ema(bars.close, inputs.slow);
  return { diff: f.map((v, i) => v - s[i]) };
}
`;

function desk(name) {
  const home = join(root, name);
  const dataDir = join(home, 'data');
  const configHome = join(home, 'config');
  mkdirSync(dataDir, { recursive: true });
  mkdirSync(configHome, { recursive: true });
  return { home, dataDir, configHome };
}

const ok = (result, what) => {
  assert.equal(result.ok, true, `${what}: ${JSON.stringify(result)}`);
  return result.output;
};
const refused = (result, code, message, retryable) => {
  assert.equal(result.ok, false, JSON.stringify(result));
  assert.deepEqual(result.error, { code, message, details: null, retryable });
};

// Every key of a value at any depth.
const keysOf = (v, out = new Set()) => {
  if (Array.isArray(v)) for (const x of v) keysOf(x, out);
  else if (v && typeof v === 'object') for (const [k, x] of Object.entries(v)) { out.add(k); keysOf(x, out); }
  return out;
};

let cloud;
try {
  cloud = await startFakeCloud();
  const a = desk('a');
  const b = desk('b');
  const session = seedKeptSession(cloud, a.configHome);
  const runA = await startWindowRun({ runtimeBin, fakeBin, ...a, cloudUrl: cloud.origin, withRithmic: true, children, clientName: 'desk-a' });
  const runB = await startWindowRun({ runtimeBin, fakeBin, ...b, cloudUrl: cloud.origin, withRithmic: true, children, clientName: 'desk-b' });
  await untilSignedIn(runA.invoke);
  assert.ok((await runB.session.call('subscribe', { topic: 'layout' })).result);
  assert.ok((await runA.session.call('subscribe', { topic: 'layout' })).result);
  // Events are taken in while a call waits for its answer.
  const pumpOf = (run) => () => run.invoke('settings.get', { keys: ['ui.area'] });
  const pump = pumpOf(runB);
  const placedOn = (run) => eventually(async () => {
    await pumpOf(run)();
    return run.session.events.find((e) => e.topic === 'layout' && e.data.layout?.charts?.['chart-2']);
  }, 'the default charts placed');
  const placedA = await placedOn(runA);
  const placed = await placedOn(runB);
  const tileB = 'chart-1';
  assert.ok(placed);

  // ---- A template: shared by A, opened and added twice by B ----
  const shared = ok(await runA.invoke('share.setup', { kind: 'template', id: 'order-flow' }), 'share.setup template');
  assert.equal(shared.kind, 'template');
  assert.equal(shared.title, 'Order flow');
  const post = JSON.parse(cloud.requests.filter((r) => r.method === 'POST' && r.path === '/v1/shares').at(-1).body);
  assert.equal(post.kind, 'template');
  assert.equal(post.display.about, 'Chart template \u00b7 4 indicators');
  assert.equal(post.setup.kind, 'template');
  assert.equal(post.setup.v, 1);
  assert.equal(post.setup.name, 'Order flow');
  assert.deepEqual(post.setup.layers.map((l) => l.kind), ['footprint', 'volume_profile', 'big_trades', 'delta']);

  const pasted = `  ${shared.url}/?utm=x#top `;
  const opened = ok(await runB.invoke('share.open', { url: pasted }), 'share.open');
  assert.deepEqual(Object.keys(opened).sort(), ['display', 'id', 'kind', 'title', 'url']);
  assert.equal(opened.url, `${cloud.origin}/s/${shared.id}`);
  assert.equal(opened.id, shared.id);
  assert.equal(opened.kind, 'template');
  assert.equal(opened.display.name, 'Order flow');
  assert.equal(opened.display.parts.length, 4);
  assert.deepEqual(opened.display.code, []);

  const before = runB.session.events.length;
  const added = ok(await runB.invoke('share.add', { url: pasted, tileId: tileB }), 'share.add template');
  assert.equal(added.kind, 'template');
  const saved = added.templates.templates.find((t) => t.id === added.templateId);
  assert.equal(saved.name, 'Order flow');
  assert.deepEqual(added.applied.chart.layers.filter((l) => l.kind !== 'sessions' && l.kind !== 'levels').map((l) => l.kind),
    ['footprint', 'volume_profile', 'big_trades', 'delta']);
  await eventually(async () => {
    await pump();
    return runB.session.events.slice(before).find((e) => e.topic === 'layout' && e.data.reason === 'chart.apply_template');
  },
    'the applied template on topic layout');
  const again = ok(await runB.invoke('share.add', { url: shared.url }), 'share.add template again');
  assert.equal(again.templates.templates.find((t) => t.id === again.templateId).name, 'Order flow (2)');
  assert.equal(again.applied, undefined);

  // ---- A workspace with a custom indicator, an analyst's layer and drawings ----
  const custom = ok(await runA.invoke('indicators.create_custom', { code: EMA_CROSS }), 'indicators.create_custom');
  const customId = custom.custom.id;
  const chart = (tile, instrument, layers) => ({
    tileId: tile, title: `${tile} of ${session.user.name} on paper-main`, instrument, timeframe: '5m', layers, annotations: [],
    viewport: null, linkGroup: '1',
  });
  const layer = (id, kind, params, extra = {}) => ({ id, kind, params, visible: true, namespace: 'user', sessionId: null, ...extra });
  ok(await runA.invoke('layout.save', {
    layoutId: 'ws-share', name: 'Scalping desk',
    charts: {
      'chart-1': chart('chart-1', placedA.data.layout.charts['chart-1'].instrument, [
        layer('rsi-1', 'rsi', { inputs: { length: 14 } }),
        layer('ema-1', 'ema', null, { namespace: 'agent', sessionId: 'S1' }),
        layer('custom-1', 'custom', { indicator: customId }),
      ]),
      'chart-2': chart('chart-2', placedA.data.layout.charts['chart-2'].instrument, [layer('custom-1', 'custom', { indicator: customId })]),
    },
    activeChartId: 'chart-1',
    dock: {
      panels: { 'chart-1': { id: 'chart-1', params: { layoutId: 'ws-share', tileId: 'chart-1', secret: 'x' } },
        'chart-2': { id: 'chart-2', params: { layoutId: 'ws-share', tileId: 'chart-2' } } },
      corvane: { syncInterval: true, ticket: { revision: 3 } }, viewport: { zoom: 2 },
    },
  }), 'layout.save on A');
  ok(await runA.invoke('chart.add_drawing', { layoutId: 'ws-share', tileId: 'chart-1', kind: 'horizontal_line', points: [{ price: 21000 }] }), 'a drawing');
  const workspace = ok(await runA.invoke('share.setup', { kind: 'layout', layoutId: 'ws-share' }), 'share.setup layout');
  const wsPost = JSON.parse(cloud.requests.filter((r) => r.method === 'POST' && r.path === '/v1/shares').at(-1).body);
  const setup = wsPost.setup;
  assert.equal(setup.kind, 'layout');
  assert.equal(setup.name, 'Scalping desk');
  assert.deepEqual(setup.charts.map((c) => c.tileId), ['chart-1', 'chart-2']);
  assert.deepEqual(setup.charts[0].layers.map((l) => [l.kind, l.params.indicator ?? null]), [['rsi', null], ['custom', 'custom:0']]);
  assert.deepEqual(setup.charts[1].layers.map((l) => l.params.indicator), ['custom:0']);
  assert.deepEqual(setup.custom, [{ name: 'EMA cross', code: EMA_CROSS }]);
  // No id of desk A but the dock panels' workspace, which the adding desk replaces.
  const text = JSON.stringify({ ...setup, dock: null });
  assert.equal(text.includes('ws-share') || text.includes(customId) || JSON.stringify(setup.dock).includes(customId), false, text);
  assert.deepEqual(setup.charts[0].layers.map((l) => Object.keys(l).sort()), [['kind', 'params', 'visible'], ['kind', 'params', 'visible']]);
  assert.equal(wsPost.display.about, 'Workspace \u00b7 2 charts');

  const addedWs = ok(await runB.invoke('share.add', { url: workspace.url }), 'share.add layout');
  assert.equal(addedWs.kind, 'layout');
  const ws = addedWs.layout;
  assert.match(ws.id, /^ws-[0-9a-z]+$/);
  assert.equal(ws.name, 'Scalping desk');
  for (const panel of Object.values(ws.dock.panels)) assert.equal(panel.params.layoutId, ws.id);
  const customB = ws.charts['chart-1'].layers.find((l) => l.kind === 'custom').params.indicator;
  assert.match(customB, /^ci_[0-9a-f]{32}$/);
  assert.equal(ws.charts['chart-2'].layers[0].params.indicator, customB);
  assert.equal(ws.charts['chart-2'].instrument, placedA.data.layout.charts['chart-2'].instrument);
  // A chart whose instrument does not resolve here opens on this desk's; the custom
  // indicator, of equal name and code, is used again.
  const elsewhere = structuredClone(setup);
  elsewhere.charts[1].instrument = 'ZZZ9.CME';
  cloud.script(`/s/${workspace.id}/setup`, [{ body: { id: workspace.id, kind: 'layout', title: 'x', display: wsPost.display, setup: elsewhere } }]);
  const secondWs = ok(await runB.invoke('share.add', { url: workspace.url }), 'share.add layout again');
  assert.equal(secondWs.layout.name, 'Scalping desk (2)');
  assert.equal(secondWs.layout.charts['chart-2'].instrument, placed.data.layout.charts['chart-1'].instrument);
  assert.equal(secondWs.layout.charts['chart-1'].layers.find((l) => l.kind === 'custom').params.indicator, customB);
  await eventually(() => runtimeLogIn(b.dataDir).includes("a shared chart opens on this desk's instrument instrument=ZZZ9.CME"),
    'the info line of the chart that opens on the desk instrument');
  const customs = ok(await runB.invoke('indicators.list', {}), 'indicators.list').custom;
  assert.equal(customs.filter((c) => c.spec.title === 'EMA cross').length, 1);

  // ---- Links B refuses, and the cloud's failures ----
  const base = cloud.origin;
  const host = new URL(base);
  for (const url of [
    `${shared.url}//`, `${base.replace('127.0.0.1', '127.0.0.2')}/s/${shared.id}`,
    `http://127.0.0.1:${Number(host.port) + 1}/s/${shared.id}`, `${base}/s/${shared.id.slice(0, 11)}`,
    `${base}/s/${shared.id}x`, `${base}/s/${shared.id.slice(0, 11)}-`, `${base}/s/${shared.id.slice(0, 11)}_`,
  ])
    refused(await runB.invoke('share.open', { url }), 'invalid_input', NOT_A_SHARE, false);
  ok(await runB.invoke('share.open', { url: `HTTP://127.0.0.1:${host.port}/s/${shared.id}` }), 'host and scheme in capitals');
  refused(await runB.invoke('share.open', { url: `${base}/s/AAAAAAAAAAAA` }), 'not_found', 'That link doesn\u2019t work any more.', false);
  cloud.script(`/s/${shared.id}/setup`, [{ status: 502, body: { error: 'down' } }]);
  refused(await runB.invoke('share.open', { url: shared.url }), 'unavailable',
    'Corvane Cloud can\u2019t be reached. Try again in a moment.', true);
  cloud.script(`/s/${shared.id}/setup`, [{ body: { id: shared.id, kind: 'template', title: 'x', display: {}, setup: { kind: 'template', v: 2 } } }]);
  refused(await runB.invoke('share.open', { url: shared.url }), 'invalid_input', NOT_A_SHARE, false);
  cloud.script(`/s/${workspace.id}/setup`, [{ body: { id: workspace.id, kind: 'template', title: 'x', display: wsPost.display, setup } }]);
  refused(await runB.invoke('share.add', { url: workspace.url }), 'invalid_input', NOT_A_SHARE, false);
  await eventually(() => runtimeLogIn(b.dataDir).includes('a shared link was refused why=a template link holds a layout'),
    'the why of a refused link in the log');
  // The code shown is the link's own, whatever the display claims.
  cloud.script(`/s/${workspace.id}/setup`, [{ body: { id: workspace.id, kind: 'layout', title: 'x',
    display: { ...wsPost.display, code: [{ name: 'EMA cross', code: 'harmless()' }] }, setup } }]);
  assert.deepEqual(ok(await runB.invoke('share.open', { url: workspace.url }), 'share.open').display.code, setup.custom);

  // ---- One indicator, and a custom indicator alone ----
  const rsi = ok(await runA.invoke('share.setup', { kind: 'indicator', layoutId: 'ws-share', tileId: 'chart-1', layerId: 'rsi-1' }), 'share.setup indicator');
  assert.equal(rsi.kind, 'indicator');
  assert.equal(rsi.title, 'RSI');
  const onB = ok(await runB.invoke('share.add', { url: rsi.url, tileId: tileB }), 'share.add indicator');
  assert.equal(onB.kind, 'indicator');
  assert.ok(onB.chart.chart.layers.some((l) => l.kind === 'rsi' && /^rsi-\d+$/.test(l.id) && l.params.inputs.length === 14));
  refused(await runA.invoke('share.setup', { kind: 'indicator', layoutId: 'ws-share', tileId: 'chart-1', layerId: 'rsi-9' }),
    'not_found', 'That indicator is gone.', false);
  const alone = ok(await runA.invoke('share.setup', { kind: 'custom_indicator', id: customId }), 'share.setup custom_indicator');
  const alonePost = JSON.parse(cloud.requests.filter((r) => r.method === 'POST' && r.path === '/v1/shares').at(-1).body);
  assert.equal(alone.kind, 'indicator');
  assert.equal(alonePost.display.name, 'EMA cross');
  assert.equal(alonePost.display.about, 'Custom indicator');
  assert.deepEqual(alonePost.setup.custom, [{ name: 'EMA cross', code: EMA_CROSS }]);

  // ---- Packing and adding, as a table of scripted links ----
  refused(await runB.invoke('share.setup', { kind: 'template', id: 'order-flow' }), 'unavailable', 'Sign in to Corvane to share.', true);
  ok(await runA.invoke('chart.save_template', { name: 'Scalp' }), 'chart.save_template on A');
  // Five uploads went up at once, the limit's burst; the next token comes after 5 s.
  await new Promise((resolve) => setTimeout(resolve, 5200));
  assert.equal(ok(await runA.invoke('share.setup', { kind: 'template', id: ' SCALP ' }), 'a template by its name').title, 'Scalp');
  const scripted = (setupOf, kind = setupOf.kind) => {
    cloud.script(`/s/${shared.id}/setup`, [{ body: { id: shared.id, kind, title: 't', display: post.display, setup: setupOf } }]);
    return shared.url;
  };
  const long = 'L'.repeat(48);
  const template = (name) => ({ kind: 'template', v: 1, name, chartType: 'bars', layers: [{ kind: 'rsi', visible: true, params: null }], custom: [] });
  const first = ok(await runB.invoke('share.add', { url: scripted(template(long)) }), 'a 48-character name');
  assert.equal(first.templates.templates.find((t) => t.id === first.templateId).name, long);
  const clash = ok(await runB.invoke('share.add', { url: scripted(template(long.toLowerCase())) }), 'a clashing 48-character name');
  assert.equal(clash.templates.templates.find((t) => t.id === clash.templateId).name, `${'l'.repeat(44)} (2)`);
  refused(await runB.invoke('share.add', { url: scripted(template('Gone chart')), tileId: 'chart-99' }), 'not_found', 'That chart is gone.', false);
  const listed = ok(await runB.invoke('chart.list_templates', {}), 'chart.list_templates').templates;
  assert.ok(listed.some((t) => t.name === 'Gone chart'), 'the template stays saved');
  const broken = { kind: 'indicator', v: 1, layer: { kind: 'custom', visible: true, params: { indicator: 'custom:0' } },
    custom: [{ name: 'Broken', code: 'this is not ( javascript' }] };
  refused(await runB.invoke('share.add', { url: scripted(broken), tileId: tileB }), 'invalid_input',
    'That indicator\u2019s code doesn\u2019t run here.', false);
  const many = Array.from({ length: 100 }, (_, i) => ({ id: `t${i}`, name: `T${i}`, layers: [] }));
  ok(await runB.invoke('settings.set', { key: 'chart.templates', value: { templates: many } }), 'a hundred templates');
  refused(await runB.invoke('share.add', { url: scripted(template('One more')) }), 'invalid_input',
    'You have 100 templates. Delete one first.', false);

  // ---- What the cloud received ----
  const bodies = cloud.requests.filter((r) => r.method === 'POST' && r.path === '/v1/shares').map((r) => JSON.parse(r.body));
  assert.equal(bodies.length, 5);
  for (const body of bodies) {
    const keys = keysOf(body.setup);
    for (const k of ['drawings', 'annotations', 'viewport', 'trade', 'revision']) assert.equal(keys.has(k), false, `${k} in ${JSON.stringify(body.setup)}`);
    const all = JSON.stringify(body);
    for (const secret of [session.refresh_token, session.access_token, runA.ready.token, a.home, 'secret', session.user.name, 'paper-main'])
      assert.equal(all.includes(secret), false, `${secret} in ${all}`);
  }

  await runA.stop();
  await runB.stop();
  console.log('share setups e2e ok');
} finally {
  await stopChildren(children);
  await cloud?.close();
  rmSync(root, { recursive: true, force: true });
}
