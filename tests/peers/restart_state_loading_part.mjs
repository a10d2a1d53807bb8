// The `loading` part of restart_state_e2e.mjs: a Rithmic login whose account holds 300
// working orders at the fake R|Protocol server, started again and again. Right after the
// ready line portfolio.get_orders is asked over and over, for the account and for every
// account: an answer that is ok always holds all 300 orders of the account; until they
// are in, the answer is an error that says why (still loading, connecting), never a
// shorter list. Its positions and fills are asked for alongside: ok, or such an error.
// Its history also holds an order on a month the fake no longer lists (NQZ5, refused):
// it holds up nothing, and the account's whole list (not only the open ones) has it.
import assert from 'node:assert/strict';
import { fakeControl, fakeFront, invoker, openSession, startFakeRithmic, startServeOnFake } from './serve.mjs';

const kOrders = 300;
const kRounds = 5;

export async function run({ runtimeBin, fakeBin, newDir, track }) {
  const fake = startFakeRithmic(fakeBin);
  track(fake.child);
  const fakePort = (await fake.ready).port;
  // Placed elsewhere (R Trader) before the login: limit buys of NQ's front month that rest.
  const symbol = (await fakeFront(fakePort, 'NQ')).split('.')[0];
  for (let i = 0; i < kOrders; i++)
    await fakeControl(fakePort, { cmd: 'foreign_order', account: 'ACC-1', symbol, exchange: 'CME', side: 1,
      qty: 1, price_type: 1, price: 20000 - i });
  const { contracts } = await fakeControl(fakePort, { cmd: 'contracts' });
  assert.ok(!contracts.some((c) => c.symbol === 'NQZ5'), 'the fake still lists NQZ5');
  await fakeControl(fakePort, { cmd: 'foreign_order', account: 'ACC-1', symbol: 'NQZ5', exchange: 'CME', side: 1,
    qty: 1, price_type: 1, price: 19000 });
  const dataDir = newDir('data');
  const configHome = newDir('config');

  let account;  // the Rithmic account's id, learnt in the first round
  const tally = { whole: 0, loading: 0, slowest: 0 };  // slowest: ms from the ready line to the whole list
  for (let round = 0; round < kRounds; round++) {
    const serve = startServeOnFake(runtimeBin, fakePort, { dataDir, configHome });
    track(serve.child);
    const ready = await serve.ready;
    const started = Date.now();
    const user = await openSession(ready, `restart-state-loading-${round}`);
    const invoke = invoker(user);
    // An answer that is not ok names why, in words, and may be asked again.
    const notYet = (r, what) => {
      assert.ok(['unavailable', 'not_found'].includes(r.error.code), `${what}: ${JSON.stringify(r.error)}`);
      assert.ok(r.error.message.length > 0, what);
      tally.loading++;
    };
    const ownOrders = (orders) => orders.filter((o) => o.request.accountId === account);

    let whole = false;
    for (let asked = 0; !whole; asked++) {
      if (asked > 0) await new Promise((resolve) => setTimeout(resolve, 20));
      assert.ok(Date.now() - started < 30000, `round ${round}: the orders never came in whole`);
      // The account is learnt from the account list as well as from its orders: a list
      // that lacked every one of them must fail the checks below, not go unasked.
      if (account === undefined) {
        const listed = await invoke('portfolio.get_accounts', {});
        if (listed.ok)
          account = listed.output.accounts.map((a) => a.account.id).find((id) => id.startsWith('rithmic-'));
      }
      const all = await invoke('portfolio.get_orders', { openOnly: true });
      if (all.ok) {
        const rithmic = all.output.orders.filter((o) => o.request.accountId.startsWith('rithmic-'));
        if (account === undefined && rithmic.length > 0) account = rithmic[0].request.accountId;
        // Every account: the Rithmic account's orders are all there, or it is not listed yet
        // (its login not attached), never a part of them.
        if (rithmic.length > 0) {
          assert.equal(ownOrders(all.output.orders).length, kOrders, `round ${round}: every account, an incomplete list`);
          tally.whole++;
        }
      } else {
        notYet(all, `round ${round} every account`);
      }
      if (account === undefined) continue;
      const one = await invoke('portfolio.get_orders', { accountId: account, openOnly: true });
      if (one.ok) {
        assert.equal(one.output.orders.length, kOrders, `round ${round}: the account's orders, an incomplete list`);
        tally.whole++;
        tally.slowest = Math.max(tally.slowest, Date.now() - started);
        whole = true;
        const history = await invoke('portfolio.get_orders', { accountId: account });
        assert.ok(history.ok, `round ${round}: the account's history: ${JSON.stringify(history.error)}`);
        const expired = history.output.orders.filter((o) => o.request.instrument.startsWith('NQZ5.'));
        assert.equal(history.output.orders.length, kOrders + 1, `round ${round}: the account's history`);
        assert.deepEqual(expired.map((o) => o.status), ['rejected'], `round ${round}: the order on NQZ5`);
      } else {
        notYet(one, `round ${round} the account`);
      }
      for (const name of ['portfolio.get_positions', 'portfolio.get_fills']) {
        const r = await invoke(name, { accountId: account });
        if (!r.ok) notYet(r, `round ${round} ${name}`);
      }
    }
    user.close();
    serve.child.kill('SIGTERM');
    await new Promise((resolve) => serve.child.once('exit', resolve));
  }
  console.log(`restart_state loading: ${kRounds} starts, ${tally.whole} whole answers, ${tally.loading} not yet, ` +
    `the slowest whole after ${tally.slowest} ms`);
}
