// Alerts reaching the trader's Discord on a running `corvane-runtime serve` (fake
// R|Protocol server as its Rithmic login, no scripted feed), with CORVANE_DISCORD_ORIGIN
// pointing its posts at a local sink standing in for Discord: setting and trying the
// webhook, a firing posted once with its `delivered` outcome, Discord's refusals, the
// flag after a restart, the refusals of the tools, the tools kept from MCP clients, and
// the webhook's token found nowhere it must not be.
// Usage: node alerts_discord_e2e.mjs <corvane-runtime> <fake-rithmic>
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import {
  eventually, fakeControl, openSession, startFakeRithmic, startServeOnFake, stopChildren,
} from './serve.mjs';
import { startWebhookSink } from './webhook_sink.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-discord-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-discord-e2e-config-'));
// A webhook as Discord makes it: a snowflake id and a token of 68 URL-safe characters.
const ID = '112233445566778899';
const TOKEN = 'tok_abc-DEF0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU';
const URL_TEXT = `https://discord.com/api/webhooks/${ID}/${TOKEN}`;
const NOT_A_WEBHOOK = 'that is not a Discord webhook URL (https://discord.com/api/webhooks/…)';
const children = [];
// Every answer and event the user's side saw, for the token check at the end.
const seen = [];
let sink;

const cross = (value) => [{ op: 'crosses_above', target: { kind: 'value', value } }];

async function start() {
  const serve = startServeOnFake(runtimeBin, fakePort, { dataDir, configHome, env: { CORVANE_DISCORD_ORIGIN: sink.origin } });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'discord-e2e');
  const invoke = async (name, input) => {
    const answer = await user.call('tools.invoke', { name, input });
    seen.push(JSON.stringify(answer));
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  // A window following the alerts: the snapshot first, then every message.
  const watcher = await openSession(ready, 'discord-e2e-watcher');
  const sub = await watcher.call('subscribe', { topic: 'alerts' });
  assert.ok(sub.result, JSON.stringify(sub));
  const snapshot = await watcher.next();
  seen.push(snapshot.params.rawData);
  const nextEvent = async (test, what) => {
    const deadline = Date.now() + 10000;
    for (;;) {
      const left = deadline - Date.now();
      assert.ok(left > 0, `timed out waiting for ${what}`);
      const msg = await Promise.race([watcher.next(), new Promise((r) => setTimeout(() => r(null), left))]);
      assert.ok(msg, `timed out waiting for ${what}`);
      seen.push(msg.params.rawData);
      if (test(msg.params.data, msg.params.rawData)) return msg.params;
    }
  };
  // The tool-call events, kept as they come.
  const calls = await openSession(ready, 'discord-e2e-calls');
  assert.ok((await calls.call('subscribe', { topic: 'tool.calls' })).result);
  (async () => {
    for (;;) seen.push(JSON.stringify(await calls.next()));
  })();
  return { serve, ready, user, invoke, snapshot, nextEvent, closeAll: () => [user, watcher, calls].forEach((s) => s.close()) };
}

let fakePort;
try {
  sink = await startWebhookSink();
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  fakePort = (await fake.ready).port;
  let run = await start();
  let { serve, invoke, nextEvent } = run;
  const ok = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
    return r;
  };
  const refused = async (name, input, code, message) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, false, `${name} ${JSON.stringify(input)} was accepted`);
    assert.equal(r.error.code, code, JSON.stringify(r.error));
    assert.equal(r.error.message, message);
    return r;
  };
  const discordEvent = (configured) => (d, raw) => raw === `{"type":"discord","configured":${configured}}`;
  assert.equal(JSON.parse(run.snapshot.params.rawData).discord, false);
  await ok('settings.set', { key: 'display.timeZone', value: 'UTC' });

  // Setting the webhook.
  const set = await ok('alerts.set_discord', { url: ` ${URL_TEXT} ` });
  assert.deepEqual(set.output, { configured: true, sent: false });
  await nextEvent(discordEvent(true), 'the discord message');
  const late = await openSession(run.ready, 'discord-e2e-late');
  await late.call('subscribe', { topic: 'alerts' });
  assert.equal(JSON.parse((await late.next()).params.rawData).discord, true);
  late.close();
  assert.equal((await ok('alerts.list', {})).output.discord, true);
  // Only the secret store holds it (the development file here).
  const secretPath = join(configHome, 'corvane', 'secrets', 'corvane.alerts.discord-webhook.secret');
  assert.equal(readFileSync(secretPath, 'utf8'), URL_TEXT);

  // Trying it: one POST of the test message at the webhook's path.
  const tried = await ok('alerts.test_discord', {});
  assert.deepEqual(tried.output, { configured: true, sent: true });
  assert.equal(sink.requests.length, 1);
  const test = sink.requests[0];
  assert.equal(test.method, 'POST');
  assert.equal(test.path, `/api/webhooks/${ID}/${TOKEN}`);
  assert.equal(test.headers['content-type'], 'application/json');
  assert.equal(test.body, '{"allowed_mentions":{"parse":[]},"content":"Corvane alerts will post here.","username":"Corvane"}');

  // A firing with Discord on: one post, `fired` with the deliver, then `delivered`.
  const quote = await eventually(async () => {
    const r = await invoke('market.get_quote', { instrument: 'NQ' });
    return r.ok && typeof r.output.last === 'number' ? r : null;
  }, 'a quote of NQ');
  const instrument = quote.output.instrument;
  const [symbol, venue] = instrument.split('.');
  const exchange = venue.replace(/-RITHMIC$/, '');
  const trade = (price) => fakeControl(fakePort, { cmd: 'trade', symbol, exchange, price, size: 2, aggressor: 'buy' });
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const P = Math.round(quote.output.last * 4) / 4;
  const deliver = { sound: true, desktop: false, discord: true };
  // The engine has taken an alert up (and follows the prints) once its live view shows the target.
  const armed = (id, target) =>
    nextEvent((d) => d.type === 'changed' && d.alert.id === id && d.alert.live.price === target, `${id} armed`);
  const live = await ok('alerts.create', { instrument: 'NQ', steps: cross(P + 50), deliver });
  await armed(live.output.id, P + 50);
  await trade(P);
  await pause(300);
  const window = { sounds: 0, notices: 0 };
  const sentAt = performance.now();
  await trade(P + 60);
  const fired = await nextEvent((d) => d.type === 'fired' && d.fire.alertId === live.output.id, 'the firing');
  assert.deepEqual(fired.data.fire.deliver, deliver);
  if (fired.data.fire.deliver.sound) window.sounds += 1;
  if (fired.data.fire.deliver.desktop) window.notices += 1;
  assert.deepEqual(window, { sounds: 1, notices: 0 });
  const delivered = await nextEvent((d) => d.type === 'delivered' && d.fire.alertId === live.output.id, 'the delivery');
  assert.equal(delivered.data.fire.discord, 'sent');
  assert.equal(delivered.data.fire.analyst, null);
  assert.equal(sink.requests.length, 2);
  const at = BigInt(/"at":(\d+)/.exec(fired.rawData)[1]);
  const clock = new Date(Number(at / 1000000000n) * 1000).toISOString().slice(11, 19);
  assert.equal(JSON.parse(sink.requests[1].body).content, `**NQ crosses above ${P + 50}** at ${P + 60} · ${clock} UTC`);
  console.log(`alerts discord e2e: print to the sink in ${(sink.requests[1].at - sentAt).toFixed(1)} ms`);
  const history = (await ok('alerts.history', { alertId: live.output.id })).output.fires;
  assert.equal(history.length, 1);
  assert.equal(history[0].discord, 'sent');
  await trade(P + 70);
  await pause(500);
  assert.equal(sink.requests.length, 2, 'a further print posted again');

  // Discord's refusals, one request each.
  let price = P + 70;
  for (const [status, outcome] of [
    [404, 'Discord does not know this webhook any more; paste a new one'],
    [429, 'Discord is rate limiting the webhook'],
    [500, 'Discord answered 500'],
  ]) {
    sink.answer(status);
    const before = sink.requests.length;
    const alert = await ok('alerts.create', { instrument: 'NQ', steps: cross(price + 10), deliver });
    await armed(alert.output.id, price + 10);
    await trade(price + 5);  // below: the alert's side
    await pause(300);
    price += 15;
    await trade(price);
    const got = await nextEvent((d) => d.type === 'delivered' && d.fire.alertId === alert.output.id, `the ${status}`);
    assert.equal(got.data.fire.discord, outcome);
    assert.equal(sink.requests.length, before + 1, `${status}: one request`);
    if (status === 404) {
      const line = `Discord did not take the alert; alert=${alert.output.id} error=${outcome}`;
      await eventually(async () => readFileSync(join(dataDir, 'logs', 'runtime.log'), 'utf8').includes(line), 'the warning');
      const told = readFileSync(join(dataDir, 'logs', 'runtime.log'), 'utf8').split(`Discord posts go to ${sink.origin}`);
      assert.equal(told.length, 2, 'the origin is logged once at start');
    }
  }
  sink.answer(204);

  // A restart knows the webhook is set.
  run.closeAll();
  serve.child.kill('SIGTERM');
  await new Promise((resolve) => serve.child.once('exit', resolve));
  run = await start();
  ({ serve, invoke, nextEvent } = run);
  const flagged = JSON.parse(run.snapshot.params.rawData).discord
    ? true
    : await eventually(async () => (await ok('alerts.list', {})).output.discord, 'the flag after a restart');
  assert.equal(flagged, true);

  // The tools' refusals leave the webhook as it was.
  for (const bad of [
    `http://discord.com/api/webhooks/${ID}/${TOKEN}`, `HTTPS://discord.com/api/webhooks/${ID}/${TOKEN}`,
    `https://Discord.com/api/webhooks/${ID}/${TOKEN}`, `${URL_TEXT}?wait=true`,
    `https://discord.com/api/webhooks/12a/${TOKEN}`, `${URL_TEXT}/more`,
    `https://discord.com/api/webhooks/123/${TOKEN}`, `https://discord.com/api/webhooks/${ID}/tok_abc-DEF`,
  ]) {
    await refused('alerts.set_discord', { url: bad }, 'invalid_input', NOT_A_WEBHOOK);
  }
  assert.equal((await ok('alerts.list', {})).output.discord, true);
  // A final "/" is kept as given.
  await ok('alerts.set_discord', { url: `${URL_TEXT}/` });
  await ok('alerts.test_discord', {});
  assert.equal(sink.requests.at(-1).path, `/api/webhooks/${ID}/${TOKEN}/`);
  // Removal, four ways.
  for (const input of [{}, { url: null }, { url: '' }, { url: '   ' }]) {
    assert.deepEqual((await ok('alerts.set_discord', input)).output, { configured: false, sent: false });
    await nextEvent(discordEvent(false), `the removal by ${JSON.stringify(input)}`);
  }
  assert.equal((await ok('alerts.list', {})).output.discord, false);
  const none = await refused('alerts.test_discord', {}, 'unavailable', 'no Discord webhook is set (Settings › Alerts and sounds)');
  assert.equal(none.error.retryable, true);
  // A secret store that cannot write: a folder stands where the secret's file goes.
  assert.ok(!existsSync(secretPath));
  mkdirSync(secretPath, { recursive: true });
  writeFileSync(join(secretPath, 'keep'), 'x');
  const failed = await invoke('alerts.set_discord', { url: URL_TEXT });
  assert.equal(failed.ok, false, JSON.stringify(failed));
  assert.equal(failed.error.code, 'unavailable');
  assert.equal(failed.error.retryable, true);
  assert.ok(failed.error.message.startsWith('the secret store: '), failed.error.message);
  assert.equal((await ok('alerts.list', {})).output.discord, false);
  rmSync(secretPath, { recursive: true, force: true });

  // Only the user: hidden from listings without includeHidden and kept from MCP clients.
  const shown = (await run.user.call('tools.list', {})).result.map((t) => t.name);
  assert.ok(!shown.includes('alerts.set_discord') && !shown.includes('alerts.test_discord'), JSON.stringify(shown));
  const all = (await run.user.call('tools.list', { includeHidden: true })).result.map((t) => t.name);
  assert.ok(all.includes('alerts.set_discord') && all.includes('alerts.test_discord'));
  const client = await ok('mcp.add_client', { kind: 'other', name: 'discord e2e' });
  const mcp = new Client({ name: 'discord-e2e', version: '1.0.0' });
  await mcp.connect(
    new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${run.ready.port}/mcp`), {
      requestInit: { headers: { Authorization: `Bearer ${client.output.token}` } },
    }),
  );
  const offered = (await mcp.listTools()).tools.map((t) => t.name);
  assert.ok(offered.includes('alerts_list'), JSON.stringify(offered));
  assert.ok(!offered.some((n) => n.includes('discord')), JSON.stringify(offered));
  for (const name of ['alerts_set_discord', 'alerts_test_discord']) {
    await assert.rejects(mcp.callTool({ name, arguments: { url: URL_TEXT } }), (e) => {
      seen.push(String(e.message));
      return /no tool/.test(e.message);
    });
  }
  await mcp.close();
  assert.equal((await ok('alerts.list', {})).output.discord, false);

  // The token is nowhere but the secret store.
  run.closeAll();
  serve.child.kill('SIGTERM');
  await new Promise((resolve) => serve.child.once('exit', resolve));
  for (const name of readdirSync(dataDir).filter((n) => n.startsWith('corvane.db'))) {
    assert.ok(!readFileSync(join(dataDir, name)).includes(TOKEN), `${name} holds the token`);
  }
  const logs = join(dataDir, 'logs');
  for (const name of readdirSync(logs)) {
    assert.ok(!readFileSync(join(logs, name)).includes(TOKEN), `logs/${name} holds the token`);
  }
  assert.ok(existsSync(join(logs, 'runtime.log')));
  assert.ok(seen.length > 20, `only ${seen.length} answers and events seen`);
  for (const text of seen) assert.ok(!text.includes(TOKEN), `the token was shown: ${text}`);
  console.log('alerts discord e2e: ok');
} finally {
  await stopChildren(children);
  if (sink) await sink.close();
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
