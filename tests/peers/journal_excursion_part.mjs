// The `excursion` part of journal_e2e.mjs: on a running `serve` whose Rithmic login is the
// fake R|Protocol server, the prints of NQ are recorded (a trades subscription) while a
// long is opened on the account just after a spike, rides down and is closed before the
// price comes back. The journal measures its MAE and MFE from those saved prints: MFE 0
// though the spike and the return print in the trade's own minutes, and journal.get_stats
// follows.
import assert from 'node:assert/strict';
import { addRithmicLogin, eventually, fakeControl, openSession, startFakeRithmic, startServe } from './serve.mjs';

const NQ = 'NQZ6.CME-RITHMIC';
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function excursionPart({ runtimeBin, fakeBin, newDir, children }) {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  const { port } = await fake.ready;
  const control = (cmd) => fakeControl(port, cmd);
  const serve = startServe(runtimeBin, ['--data-dir', newDir('excursion')],
    { XDG_CONFIG_HOME: newDir('excursion-config'), CORVANE_SECRET_STORE: 'file' });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'journal-e2e-excursion');
  const surface = (tool) => (tool.startsWith('orders.') ? { surface: { holdConfirmed: true } } : {});
  const invoke = async (tool, input) => (await user.call('tools.invoke', { name: tool, input, ...surface(tool) })).result;
  const ok = async (tool, input) => {
    const r = await invoke(tool, input);
    assert.equal(r.ok, true, `${tool}: ${JSON.stringify(r)}`);
    return r.output;
  };
  const { connectionId, account } = await addRithmicLogin(invoke, {
    system: 'Rithmic 01', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  });
  await ok('connections.set_order_entry', { connectionId, accountId: account, enabled: true });
  const quote = await eventually(async () => {
    const r = await invoke('market.get_quote', { instrument: NQ });
    return r.ok && typeof r.output.last === 'number' ? r.output : null;
  }, 'a quote of NQ');
  const [symbol, venue] = NQ.split('.');
  const exchange = venue.replace(/-RITHMIC$/, '');
  const trade = (price) => control({ cmd: 'trade', symbol, exchange, price, size: 1, aggressor: 'buy' });
  // Recording the instrument's prints.
  const sub = await user.call('subscribe', { topic: 'market.trades', params: { instruments: [NQ] } });
  assert.ok(sub.result, JSON.stringify(sub));
  await pause(500);

  const P = Math.round(quote.last * 4) / 4;
  await trade(P + 20);  // the spike
  await trade(P);
  await pause(1500);
  const fillsOf = async () => (await ok('portfolio.get_fills', { accountId: account })).fills;
  await ok('orders.submit', { accountId: account, instrument: NQ, side: 'buy', qty: 1, orderType: 'market' });
  const [entry] = await eventually(async () => {
    const f = await fillsOf();
    return f.length === 1 ? f : null;
  }, 'the entry filled');
  const E = Number(entry.price);
  await trade(E - 1);
  await trade(E - 2);
  await pause(500);
  await ok('orders.submit', { accountId: account, instrument: NQ, side: 'sell', qty: 1, orderType: 'market', reduceOnly: true });
  await eventually(async () => (await fillsOf()).length === 2, 'the exit filled');
  await trade(P + 20);  // the price back, after the exit

  const measured = await eventually(async () => {
    const trades = (await ok('journal.list_trades', { filter: { accounts: [account] } })).trades;
    return trades.length === 1 && trades[0].status === 'closed' && trades[0].mfe !== null ? trades[0] : null;
  }, 'the trade measured');
  assert.equal(measured.excursionBasis, 'prints', JSON.stringify(measured));
  assert.equal(measured.mfe, 0, JSON.stringify(measured));
  assert.equal(measured.mfePrice, measured.entryPrice);
  assert.ok(measured.mae <= -40, JSON.stringify(measured));  // 2 points of NQ at least
  const stats = await ok('journal.get_stats', { filter: { accounts: [account] } });
  assert.deepEqual([stats.overview.nExcursion, stats.overview.avgMfe], [1, 0], JSON.stringify(stats.overview));
  console.log(`journal excursion: entry ${measured.entryPrice}, MFE ${measured.mfe}, MAE ${measured.mae} from ${measured.excursionBasis}`);
  user.close();
  serve.child.kill('SIGTERM');
  await new Promise((resolve) => serve.child.once('exit', resolve));
}
