// The `discord` part of bad_values_e2e.mjs: a sink that refuses, as Discord does, any
// content over 2,000 characters receives every firing of an alert whose target's label
// and message are at their bounds (120 and 500 characters), whole; a label over its bound
// (the 3,000 characters that once made a post Discord refused) is refused at create and
// update; and a firing whose post the sink refuses shows the refusal on its record.
import assert from 'node:assert/strict';
import { eventually } from './serve.mjs';
import { startWebhookSink } from './webhook_sink.mjs';

const URL_PATH = '/api/webhooks/112233445566778899/tok_abc-DEF0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU';
const LABEL = 'L'.repeat(119) + '\u00e9';  // 120 characters, 121 bytes
const MESSAGE = 'M'.repeat(499) + '\u00b7';
const TOO_LONG = 'step 1: the target\'s name is at most 120 characters (its label, key, name or value as the title reads it)';

export async function run(ctx) {
  const sink = await startWebhookSink({ maxContent: 2000 });
  try {
    const fake = await ctx.fake();
    const s = await ctx.serve({ dataDir: ctx.dir('data'), configHome: ctx.dir('config'), fakePort: fake.port,
      env: { CORVANE_DISCORD_ORIGIN: sink.origin } });
    const ok = async (name, input) => {
      const r = await s.invoke(name, input);
      assert.equal(r.ok, true, `${name}: ${JSON.stringify(r)}`);
      return r.output;
    };
    const refused = async (name, input, message) => {
      const r = await s.invoke(name, input);
      assert.equal(r.ok, false, `${name} was taken: ${JSON.stringify(r).slice(0, 300)}`);
      assert.deepEqual([r.error.code, r.error.message], ['invalid_input', message]);
    };
    await ok('settings.set', { key: 'display.timeZone', value: 'UTC' });
    await ok('alerts.set_discord', { url: `https://discord.com${URL_PATH}` });
    // The sink refuses what Discord refuses.
    const tooBig = await fetch(`${sink.origin}${URL_PATH}`, {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ content: 'x'.repeat(2001) }),
    });
    assert.equal(tooBig.status, 400);
    sink.requests.length = 0;

    const watcher = s.user;
    assert.ok((await watcher.call('subscribe', { topic: 'alerts' })).result);
    const quote = await eventually(async () => {
      const r = await s.invoke('market.get_quote', { instrument: 'NQ' });
      return r.ok && typeof r.output.last === 'number' ? r : null;
    }, 'a quote of NQ');
    const [symbol, venue] = quote.output.instrument.split('.');
    const exchange = venue.replace(/-RITHMIC$/, '');
    const trade = (price) => fake.control({ cmd: 'trade', symbol, exchange, price, size: 1, aggressor: 'buy' });
    const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const events = async (test) => {
      await watcher.call('tools.list', {});
      return watcher.events.filter((e) => e.topic === 'alerts' && test(e.data));
    };
    const P = Math.round(quote.output.last * 4) / 4;
    const line = (await ok('chart.add_drawing', { kind: 'horizontal_line', points: [{ price: P + 100 }] })).drawing;
    const steps = (label) => [{ op: 'crosses_above', target: { kind: 'drawing', drawingId: line.id, label } }];

    // Over the bound: refused where it is set.
    for (const label of ['L'.repeat(121), 'L'.repeat(3000)])
      await refused('alerts.create', { instrument: 'NQ', steps: steps(label), message: MESSAGE }, TOO_LONG);
    await refused('alerts.create', { instrument: 'NQ', steps: steps(LABEL), message: MESSAGE + 'x' },
      'a message is at most 500 characters');

    // At the bounds: every firing reaches the sink, whole.
    const alert = await ok('alerts.create', {
      instrument: 'NQ', steps: steps(LABEL), message: MESSAGE, repeat: 'every', cooldownSecs: 1,
      deliver: { sound: false, desktop: false, discord: true },
    });
    await refused('alerts.update', { id: alert.id, steps: steps('L'.repeat(3000)) }, TOO_LONG);
    await eventually(async () => (await events((d) => d.type === 'changed' && d.alert.id === alert.id &&
      d.alert.live.price === P + 100)).length > 0, 'the alert armed');
    const FIRINGS = 3;
    for (let i = 0; i < FIRINGS; i++) {
      await trade(P + 90);
      await pause(1200);
      await trade(P + 110);
      await eventually(async () => (await events((d) => d.type === 'delivered' && d.fire.alertId === alert.id)).length > i,
        `firing ${i + 1} delivered`);
    }
    const delivered = await events((d) => d.type === 'delivered' && d.fire.alertId === alert.id);
    assert.deepEqual(delivered.map((e) => e.data.fire.discord), Array(FIRINGS).fill('sent'));
    assert.equal(sink.requests.length, FIRINGS);
    for (const r of sink.requests) {
      const content = JSON.parse(r.body).content;
      assert.ok(!r.refused);
      assert.ok([...content].length <= 2000, `${[...content].length} characters`);
      assert.ok(content.startsWith(`**NQ crosses above ${LABEL}** at `), content.slice(0, 200));
      assert.ok(content.endsWith(`\n${MESSAGE}`), 'the message is whole');
    }

    // A post the sink refuses shows the refusal on the firing.
    sink.answer(400);
    await trade(P + 90);
    await pause(1200);
    await trade(P + 110);
    await eventually(async () => (await events((d) => d.type === 'delivered' && d.fire.alertId === alert.id)).length > FIRINGS,
      'the refused firing');
    const history = (await ok('alerts.history', { alertId: alert.id })).fires;
    assert.equal(history[0].discord, 'Discord answered 400', JSON.stringify(history[0]));
    assert.deepEqual(history.slice(1).map((f) => f.discord), Array(FIRINGS).fill('sent'));
    console.log(`bad values discord: ${FIRINGS} firings posted whole, longest ${Math.max(...sink.requests.slice(0, FIRINGS).map((r) => [...JSON.parse(r.body).content].length))} characters`);
    await s.stop();
  } finally {
    await sink.close();
  }
}
