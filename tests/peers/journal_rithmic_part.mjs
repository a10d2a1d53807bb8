// The journal recorder on a Rithmic account of the fake R|Protocol server, on a running
// `serve`: a market entry filled on the fake is kept with its role; an exit filled while
// `serve` is stopped is kept by the sweep after the restart that reads the account.
// Run by journal_e2e.mjs as its `rithmic` part.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { addRithmicLogin, eventually, fakeControl, openSession, sqlite, startFakeRithmic, startServe } from './serve.mjs';

// As `eventually`, for what the recorder's one-minute sweep brings: asks for up to 150 s.
async function afterSweeps(test, what) {
  for (let i = 0; i < 1500; i++) {
    const r = await test();
    if (r) return r;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

export async function rithmicPart({ runtimeBin, fakeBin, newDir, children }) {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  const { port } = await fake.ready;
  const control = (cmd) => fakeControl(port, cmd);
  const dir = newDir('rithmic');
  const configHome = newDir('rithmic-config');
  const db = join(dir, 'corvane.db');
  const run = async (name) => {
    const serve = startServe(runtimeBin, ['--data-dir', dir], { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file' });
    children.push(serve.child);
    const ready = await serve.ready;
    const user = await openSession(ready, name);
    const surface = (tool) => (tool.startsWith('orders.') ? { surface: { holdConfirmed: true } } : {});
    const invoke = async (tool, input) => (await user.call('tools.invoke', { name: tool, input, ...surface(tool) })).result;
    const stop = async () => {
      serve.child.kill('SIGTERM');
      await new Promise((resolve) => serve.child.once('exit', resolve));
    };
    return { invoke, stop };
  };
  const basketOf = async (tag) => (await control({ cmd: 'orders' })).orders.find((o) => o.tag === tag).basket;

  const first = await run('journal-e2e-rithmic');
  const { connectionId, account } = await addRithmicLogin(first.invoke, {
    system: 'Rithmic 01', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  });
  const on = await first.invoke('connections.set_order_entry', { connectionId, accountId: account, enabled: true });
  assert.equal(on.ok, true, JSON.stringify(on));
  const instrument = 'NQZ6.CME-RITHMIC';
  const entry = await first.invoke('orders.submit',
    { accountId: account, instrument, side: 'buy', qty: 1, orderType: 'market', clientOrderId: 'j-entry' });
  assert.equal(entry.ok, true, JSON.stringify(entry));
  // A market order fills on the fake at once.
  const kept = await eventually(async () => sqlite(db,
    `SELECT fill_id, json_extract(body, '$.role') FROM journal_fills WHERE account_id = '${account}'`), 'the entry kept');
  assert.equal(kept.split('\n').length, 1, kept);
  assert.equal(kept.split('|')[1], 'entry', kept);

  // The exit works on the fake and fills while serve is stopped.
  const exit = await first.invoke('orders.submit',
    { accountId: account, instrument, side: 'sell', qty: 1, orderType: 'limit', limitPrice: 30000, clientOrderId: 'j-exit' });
  assert.equal(exit.ok, true, JSON.stringify(exit));
  const exitBasket = await eventually(async () => basketOf('j-exit'), 'the exit on the fake');
  await first.stop();
  await control({ cmd: 'fill', basket: exitBasket, price: 21000 });

  const second = await run('journal-e2e-rithmic-again');
  // At the start the account is not logged in yet, so the sweep that reads its fills may
  // be the next one, a minute later.
  const rows = await afterSweeps(async () => {
    const r = sqlite(db, `SELECT json_extract(body, '$.fill.side') FROM journal_fills WHERE account_id = '${account}' ORDER BY ts`);
    return r.split('\n').length === 2 ? r : null;
  }, 'the exit kept by the first sweep');
  assert.equal(rows, 'buy\nsell');

  await second.stop();
}
