// Resync when the broker misbehaves, on a real `corvane-runtime serve` with the fake
// R|Protocol server (two accounts, order entry on for ACC-1) and two more paper accounts:
// - reconnect: ACC-1's resync order is answered and the order plant drops at once; a
//   second resync within the minute passes the contract over, and the fake holds exactly
//   one resync order for ACC-1.
// - restart: with the fake's answers 3 s late the runtime is killed (SIGKILL) once the
//   paper followers' copies exist and started again; each follower reads in sync, or out
//   of sync when its copy never went out; one resync sends exactly what is missing, and a
//   working leader limit entry's follower copies are not cancelled by it.
// - locked: a follower under a trading lock skips the leader's entry, reads settling and
//   then out of sync with why and its skipped copy; unlocked, a resync copies the entry
//   with the leader's stop and target as its bracket.
// - drift: followers moved by hand; a named resync while it settles is refused, then
//   buys what is missing, closes what is over, and flattens a follower on the wrong side
//   before it opens.
// - verdicts: a paused follower is passed over by a group resync and resynced on its own;
//   with the leader locked, a resync that would open refuses.
// - flatten: a group flatten closes a follower's two positions and cancels its working
//   order, and flattens a paused follower too.
// - leader-flatten: the leader flattens from a second window while a resync waits on
//   ACC-1's late answer; the flatten waits for the group's copy lock, so it closes what
//   the resync opened and every account ends flat.
// - refused-close: the paper leader's close is refused (its prices gone stale) and still
//   copied to ACC-1, which closes; an order that would open is refused with no copies.
// Usage: node copy_faults_e2e.mjs <corvane-runtime> <fake-rithmic> reconnect|restart|locked|drift|verdicts|flatten|leader-flatten|refused-close
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, fakeControl, frontMonth, sqlite, startFakeRithmic, stopChildren } from './serve.mjs';
import { copyPeer, ES } from './copy_peer.mjs';

const [runtimeBin, fakeBin, part] = process.argv.slice(2);
const { dataDir, configHome, children, serveWith, session, setUp } = copyPeer({ runtimeBin, name: 'copy-faults-e2e', held: (tool) => tool.startsWith('orders.') || tool === 'copy.resync' || tool === 'copy.flatten' });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const follower = async (w, accountId) =>
  (await w.ok('copy.status', { groupId: 'cg1' })).output.groups[0].followers.find((f) => f.accountId === accountId);
const netQty = async (w, accountId) => {
  const p = (await w.ok('portfolio.get_positions', { accountId })).output.positions.filter((x) => x.instrument === ES);
  return p.reduce((n, x) => n + Number(x.qty), 0);
};
const textOf = (report, accountId) => report.output.report.results.find((r) => r.accountId === accountId);

async function reconnect() {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const control = (cmd) => fakeControl(port, cmd);
  const w = await setUp(port);
  // The leader is long 1 before the group is on, so ACC-1 starts out of sync.
  await w.ok('copy.create', { leaderId: 'paper-main', enabled: false, followers: [{ accountId: w.acc1, multiplier: 1 }] });
  await w.ok('orders.submit', { accountId: 'paper-main', instrument: ES, side: 'buy', qty: 1, orderType: 'market' });
  await eventually(async () => (await netQty(w, 'paper-main')) === 1, 'the leader long 1');
  await w.ok('copy.enable', { groupId: 'cg1' });
  const drifted = await eventually(async () => {
    const f = await follower(w, w.acc1);
    return f?.state === 'out_of_sync' ? f : null;
  }, 'ACC-1 out of sync');
  assert.equal(drifted.why, `holds no ${ES.split('.')[0]}, should hold Long 1`);

  // The resync order is answered, then the order plant drops; it stays working at the
  // fake until the test fills it.
  await control({ cmd: 'order_faults', close_plant: 'after_answer', market_rests: true });
  const first = await w.ok('copy.resync', { groupId: 'cg1' });
  await control({ cmd: 'order_faults', market_rests: true });
  assert.equal(textOf(first, w.acc1)?.text, `Buy 1 ${ES.split('.')[0]} market · working`, JSON.stringify(first.output.report));
  const second = await w.ok('copy.resync', { groupId: 'cg1' });
  const passed = textOf(second, w.acc1);
  assert.equal(passed?.outcome, 'nothing', JSON.stringify(second.output.report));
  assert.match(passed.text, /an order is on its way there; resync once it fills/);

  // Back after the reconnect: one resync order at the fake; filled, ACC-1 is at its size.
  const sent = (await control({ cmd: 'orders' })).orders.filter((o) => o.account === 'ACC-1' && o.tag.startsWith('rs_'));
  assert.equal(sent.length, 1, JSON.stringify(sent));
  await control({ cmd: 'order_faults' });
  await control({ cmd: 'fill', basket: sent[0].basket });
  await eventually(async () => (await follower(w, w.acc1))?.state === 'in_sync', 'ACC-1 in sync after the fill');
  assert.equal(await netQty(w, w.acc1), 1);
  const after = await w.ok('copy.resync', { groupId: 'cg1' });
  assert.equal(textOf(after, w.acc1), undefined, JSON.stringify(after.output.report));
  assert.equal((await control({ cmd: 'orders' })).orders.filter((o) => o.account === 'ACC-1').length, 1);
}

async function restart() {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const control = (cmd) => fakeControl(port, cmd);
  let w = await setUp(port);
  const followers = ['paper-2', 'paper-3', w.acc1];
  await w.ok('copy.create', {
    leaderId: 'paper-main', enabled: true, followers: followers.map((accountId) => ({ accountId, multiplier: 1 })),
  });
  // A working leader entry far under the market, copied to every follower.
  const last = Number((await w.ok('market.get_quote', { instrument: ES })).output.last);
  const limitPrice = Math.round(last * 0.8);
  const entry = await w.ok('orders.submit', {
    accountId: 'paper-main', instrument: ES, side: 'buy', qty: 1, orderType: 'limit', limitPrice,
  });
  assert.deepEqual(entry.output.copies.results.map((r) => r.outcome), ['copied', 'copied', 'copied'],
    JSON.stringify(entry.output.copies));
  const workingEntries = async (accountId) => (await w.ok('portfolio.get_orders', { accountId })).output.orders
    .filter((o) => o.status === 'working' && o.request?.orderType === 'limit').length;

  // ACC-1's answers come 3 s late; the leader buys 1 from a second window, and the
  // runtime is killed once both paper followers hold their copies.
  await control({ cmd: 'order_faults', answer_delay_ms: 3000 });
  const other = await session(w.ready, 'copy-faults-e2e-2');
  const buying = other.invoke('orders.submit', { accountId: 'paper-main', instrument: ES, side: 'buy', qty: 1, orderType: 'market' });
  buying.catch(() => {});
  await eventually(async () => (await netQty(w, 'paper-2')) === 1 && (await netQty(w, 'paper-3')) === 1,
    'the paper followers\' copies');
  // The paper broker stores its fills in the background: the kill waits for the copies'
  // rows, else a kill just after the fill loses it, as it would any paper order.
  await eventually(async () => sqlite(join(dataDir, 'corvane.db'), 'SELECT count(*) FROM positions WHERE ' +
    `connection = 'paper' AND account_id IN ('paper-2', 'paper-3') AND instrument = '${ES}'`) === '2',
  'the paper followers\' copies stored');
  children[children.length - 1].kill('SIGKILL');
  await sleep(200);
  await control({ cmd: 'order_faults' });
  const sentBefore = (await control({ cmd: 'orders' })).orders.filter((o) => o.account === 'ACC-1').length;

  // Started again: every follower settles in sync, or out of sync when its copy never went out.
  const ready = await serveWith().ready;
  w = { ready, ...(await session(ready, 'copy-faults-e2e-3')), acc1: w.acc1 };
  const states = await eventually(async () => {
    const group = (await w.ok('copy.status', { groupId: 'cg1' })).output.groups[0];
    const s = group.followers.map((f) => [f.accountId, f.state]);
    return s.every(([, state]) => state === 'in_sync' || state === 'out_of_sync') ? s : null;
  }, 'each follower settled after the restart');
  console.log(`after the restart: ${JSON.stringify(states)}`);
  for (const [accountId, state] of states) {
    if (accountId !== w.acc1) assert.equal(state, 'in_sync', accountId);
    else assert.equal(state, (await netQty(w, w.acc1)) === 1 ? 'in_sync' : 'out_of_sync');
  }
  // Paper 2 drifts by hand in the contract of the working entry's copy.
  await w.ok('orders.submit', { accountId: 'paper-2', instrument: ES, side: 'sell', qty: 1, orderType: 'market' });
  await eventually(async () => (await follower(w, 'paper-2'))?.state === 'out_of_sync', 'paper-2 out of sync');

  // One resync sends exactly what is missing and leaves the entry's copies working.
  const resynced = await w.ok('copy.resync', { groupId: 'cg1' });
  const results = resynced.output.report.results;
  console.log(`resync: ${JSON.stringify(results.map((r) => [r.accountId, r.outcome, r.text]))}`);
  const missing = states.filter(([, state]) => state === 'out_of_sync').map(([a]) => a);
  assert.deepEqual(results.filter((r) => r.outcome === 'copied').map((r) => r.accountId).sort(),
    ['paper-2', ...missing].sort(), JSON.stringify(results));
  assert.equal(textOf(resynced, 'paper-2').text, `Buy 1 ${ES.split('.')[0]} market · filled`);
  await eventually(async () => (await w.ok('copy.status', { groupId: 'cg1' })).output.groups[0].followers
    .every((f) => f.state === 'in_sync'), 'the group in sync');
  for (const accountId of followers) {
    assert.equal(await netQty(w, accountId), 1, accountId);
    assert.equal(await workingEntries(accountId), 1, `${accountId} keeps the copy of the working entry`);
  }
  const acc1Orders = (await control({ cmd: 'orders' })).orders.filter((o) => o.account === 'ACC-1');
  assert.equal(acc1Orders.length, sentBefore + (missing.includes(w.acc1) ? 1 : 0), JSON.stringify(acc1Orders));
}

async function locked() {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const w = await setUp(port);
  await w.ok('copy.create', {
    leaderId: 'paper-main', enabled: true,
    followers: [{ accountId: 'paper-2', multiplier: 1 }, { accountId: 'paper-3', fixedQty: 2 }],
  });
  const armed = async (tool, input) =>
    (await w.s.call('tools.invoke', { name: tool, input, surface: { armed: true } })).result;
  const early = await armed('settings.set', { key: 'risk.limits', value: { allowEarlyUnlock: true } });
  assert.equal(early.ok, true, JSON.stringify(early));
  const lock = await armed('risk.lock_account', { accountId: 'paper-3', span: { kind: 'minutes', minutes: 60 } });
  assert.equal(lock.ok, true, JSON.stringify(lock));

  const bought = await w.ok('orders.submit', {
    accountId: 'paper-main', instrument: ES, side: 'buy', qty: 2, orderType: 'market',
    bracket: { stopTicks: 40, targetTicks: 40 },
  });
  assert.deepEqual(bought.output.copies.results.map((r) => [r.accountId, r.outcome]),
    [['paper-2', 'copied'], ['paper-3', 'skipped']], JSON.stringify(bought.output.copies));
  const settling = await eventually(async () => {
    const f = await follower(w, 'paper-3');
    return f?.state === 'settling' ? f : null;
  }, 'paper-3 settling');
  const drifted = await eventually(async () => {
    const g = (await w.ok('copy.status', { groupId: 'cg1' })).output.groups[0];
    const f = g.followers.find((x) => x.accountId === 'paper-3');
    return f.state === 'out_of_sync' ? { g, f } : null;
  }, 'paper-3 out of sync');
  assert.equal(drifted.f.why, `holds no ${ES.split('.')[0]}, should hold Long 2`);
  assert.equal(drifted.f.since, settling.since);
  assert.equal(drifted.f.last?.what, `Buy 2 ${ES.split('.')[0]} market`, JSON.stringify(drifted.f.last));
  assert.equal(drifted.f.last.outcome, 'skipped');
  assert.equal(drifted.g.outOfSync, 1);
  assert.equal(drifted.g.followers.find((x) => x.accountId === 'paper-2').state, 'in_sync');

  const unlocked = await armed('risk.unlock_account', { accountId: 'paper-3', confirm: 'RELENT' });
  assert.equal(unlocked.ok, true, JSON.stringify(unlocked));
  const resynced = await w.ok('copy.resync', { groupId: 'cg1' });
  assert.deepEqual(resynced.output.report.results.map((r) => [r.accountId, r.outcome, r.text]),
    [['paper-3', 'copied', `Buy 2 ${ES.split('.')[0]} market · filled · bracket`]]);
  await eventually(async () => (await w.ok('copy.status', { groupId: 'cg1' })).output.groups[0].followers
    .every((f) => f.state === 'in_sync'), 'the group in sync');
  const legs = (await w.ok('portfolio.get_orders', { accountId: 'paper-3' })).output.orders
    .filter((o) => o.status === 'working').map((o) => o.role).sort();
  assert.deepEqual(legs, ['stop_loss', 'take_profit']);
}

async function drift() {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const w = await setUp(port);
  await w.ok('copy.create', {
    leaderId: 'paper-main', enabled: true,
    followers: [{ accountId: 'paper-2', multiplier: 1 }, { accountId: 'paper-3', fixedQty: 2 }],
  });
  const bought = await w.ok('orders.submit', { accountId: 'paper-main', instrument: ES, side: 'buy', qty: 1, orderType: 'market' });
  assert.deepEqual(bought.output.copies.results.map((r) => r.outcome), ['copied', 'copied']);
  await eventually(async () => (await w.ok('copy.status', { groupId: 'cg1' })).output.groups[0].followers
    .every((f) => f.state === 'in_sync'), 'the group in sync');
  const byHand = (accountId, side, qty) => w.ok('orders.submit', { accountId, instrument: ES, side, qty, orderType: 'market' });
  const outOfSync = (accountId) => eventually(async () => (await follower(w, accountId))?.state === 'out_of_sync',
    `${accountId} out of sync`);
  const resyncText = async (input, accountId) => textOf(await w.ok('copy.resync', { groupId: 'cg1', ...input }), accountId)?.text;

  // paper-2 sells its one contract: named while it settles, then bought back.
  await byHand('paper-2', 'sell', 1);
  await eventually(async () => (await follower(w, 'paper-2'))?.state === 'settling', 'paper-2 settling');
  assert.equal(await resyncText({ accountId: 'paper-2' }, 'paper-2'), 'copies are on their way; resync once it settles');
  await outOfSync('paper-2');
  assert.equal(await resyncText({ accountId: 'paper-2' }, 'paper-2'), `Buy 1 ${ES.split('.')[0]} market · filled`);
  assert.equal(await netQty(w, 'paper-2'), 1);

  // paper-3 long 3 where it should hold 2.
  await byHand('paper-3', 'buy', 1);
  await outOfSync('paper-3');
  assert.equal(await resyncText({}, 'paper-3'), `Sell 1 ${ES.split('.')[0]} market (closes) · filled`);
  assert.equal(await netQty(w, 'paper-3'), 2);

  // paper-2 short where it should be long: flat first, then the open.
  await byHand('paper-2', 'sell', 2);
  await outOfSync('paper-2');
  const flipped = await resyncText({}, 'paper-2');
  assert.match(flipped, new RegExp(`^${ES.split('.')[0]} flat · closed 1 · cancelled 0 · Buy 1 ${ES.split('.')[0]} market · filled$`));
  assert.equal(await netQty(w, 'paper-2'), 1);
  await eventually(async () => (await w.ok('copy.status', { groupId: 'cg1' })).output.groups[0].followers
    .every((f) => f.state === 'in_sync'), 'the group in sync again');
}

async function verdicts() {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const w = await setUp(port);
  const created = await w.ok('copy.create', {
    leaderId: 'paper-main', enabled: true,
    followers: [{ accountId: 'paper-2', multiplier: 1 }, { accountId: 'paper-3', multiplier: 1, paused: true }],
  });
  assert.deepEqual(created.output.group.followers.map((f) => f.paused), [false, true], JSON.stringify(created.output));
  await w.ok('orders.submit', { accountId: 'paper-main', instrument: ES, side: 'buy', qty: 1, orderType: 'market' });
  assert.equal(await netQty(w, 'paper-3'), 0);
  await eventually(async () => (await follower(w, 'paper-3'))?.state === 'out_of_sync', 'paper-3 out of sync');
  const group = await w.ok('copy.resync', { groupId: 'cg1' });
  assert.deepEqual(textOf(group, 'paper-3'), { ...textOf(group, 'paper-3'), outcome: 'nothing', text: 'paused: resync it on its own' });
  assert.equal(await netQty(w, 'paper-3'), 0);
  const named = await w.ok('copy.resync', { groupId: 'cg1', accountId: 'paper-3' });
  assert.equal(textOf(named, 'paper-3')?.text, `Buy 1 ${ES.split('.')[0]} market · filled`, JSON.stringify(named.output.report));
  assert.equal(await netQty(w, 'paper-3'), 1);

  // The leader locked: paper-2, moved flat by hand, is not opened again.
  await w.ok('orders.submit', { accountId: 'paper-2', instrument: ES, side: 'sell', qty: 1, orderType: 'market' });
  await eventually(async () => (await follower(w, 'paper-2'))?.state === 'out_of_sync', 'paper-2 out of sync');
  const lock = await w.s.call('tools.invoke', {
    name: 'risk.lock_account', input: { accountId: 'paper-main', span: { kind: 'minutes', minutes: 60 } }, surface: { armed: true },
  });
  assert.equal(lock.result?.ok, true, JSON.stringify(lock));
  const refused = textOf(await w.ok('copy.resync', { groupId: 'cg1', accountId: 'paper-2' }), 'paper-2');
  assert.equal(refused?.outcome, 'skipped', JSON.stringify(refused));
  assert.match(refused.text, /^the leader is locked until \d\d:\d\d: entries are not copied$/);
  assert.equal(await netQty(w, 'paper-2'), 0);
}

async function flatten() {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const w = await setUp(port);
  const NQ = await frontMonth(w.s.call, 'NQ');
  await eventually(async () => (await w.invoke('market.get_quote', { instrument: NQ })).ok, 'an NQ quote');
  await w.ok('copy.create', {
    leaderId: 'paper-main', enabled: true,
    followers: [{ accountId: 'paper-2', multiplier: 1 }, { accountId: 'paper-3', multiplier: 1, paused: true }],
  });
  const last = Number((await w.ok('market.get_quote', { instrument: ES })).output.last);
  for (const instrument of [ES, NQ])
    await w.ok('orders.submit', { accountId: 'paper-2', instrument, side: 'buy', qty: 1, orderType: 'market' });
  await w.ok('orders.submit', {
    accountId: 'paper-2', instrument: ES, side: 'buy', qty: 1, orderType: 'limit', limitPrice: Math.round(last * 0.8),
  });
  await w.ok('orders.submit', { accountId: 'paper-3', instrument: ES, side: 'sell', qty: 1, orderType: 'market' });

  const flat = await w.ok('copy.flatten', { groupId: 'cg1' });
  assert.deepEqual(flat.output.report.results.map((r) => [r.accountId, r.outcome, r.text]), [
    ['paper-main', 'copied', 'flat already'],
    ['paper-2', 'copied', 'flat · closed 2 · cancelled 1'],
    ['paper-3', 'copied', 'flat · closed 1 · cancelled 0'],
  ]);
  for (const accountId of ['paper-2', 'paper-3']) {
    assert.deepEqual((await w.ok('portfolio.get_positions', { accountId })).output.positions
      .filter((p) => Number(p.qty) !== 0), [], accountId);
    assert.deepEqual((await w.ok('portfolio.get_orders', { accountId })).output.orders
      .filter((o) => o.status === 'working'), [], accountId);
  }
}

async function leaderFlatten() {
  const fake = startFakeRithmic(fakeBin, 50, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const control = (cmd) => fakeControl(port, cmd);
  const w = await setUp(port);
  const followers = ['paper-2', 'paper-3', w.acc1];
  // The leader is long 1 before the group is on, so every follower starts out of sync.
  await w.ok('copy.create', {
    leaderId: 'paper-main', enabled: false, followers: followers.map((accountId) => ({ accountId, multiplier: 1 })),
  });
  await w.ok('orders.submit', { accountId: 'paper-main', instrument: ES, side: 'buy', qty: 1, orderType: 'market' });
  await eventually(async () => (await netQty(w, 'paper-main')) === 1, 'the leader long 1');
  await w.ok('copy.enable', { groupId: 'cg1' });
  await eventually(async () => (await w.ok('copy.status', { groupId: 'cg1' })).output.groups[0].followers
    .every((f) => f.state === 'out_of_sync'), 'every follower out of sync');

  // ACC-1's answers come 3 s late: the resync holds the group's lock that long.
  await control({ cmd: 'order_faults', answer_delay_ms: 3000 });
  // Each window answers its calls in turn: the resync and the flatten go from two more.
  const done = [];
  const resyncWindow = await session(w.ready, 'copy-faults-e2e-2');
  const flattenWindow = await session(w.ready, 'copy-faults-e2e-3');
  const resyncing = resyncWindow.invoke('copy.resync', { groupId: 'cg1' }).then((out) => { done.push('resync'); return out; });
  await eventually(async () => (await netQty(w, 'paper-2')) === 1 && (await netQty(w, 'paper-3')) === 1,
    'the paper followers resynced');
  assert.deepEqual(done, [], 'the resync still waits on ACC-1');
  const flattening = flattenWindow.invoke('orders.flatten', { accountId: 'paper-main', instrument: ES })
    .then((out) => { done.push('flatten'); return out; });
  const [resynced, flat] = await Promise.all([resyncing, flattening]);
  assert.deepEqual(done, ['resync', 'flatten'], 'the flatten answers after the resync lets the lock go');
  assert.equal(resynced.ok, true, JSON.stringify(resynced));
  assert.deepEqual(resynced.output.report.results.map((r) => [r.accountId, r.outcome]),
    followers.map((a) => [a, 'copied']), JSON.stringify(resynced.output.report));
  assert.equal(flat.ok, true, JSON.stringify(flat));
  assert.deepEqual(flat.output.copies.results.map((r) => [r.accountId, r.outcome, r.text]),
    followers.map((a) => [a, 'copied', 'flat · closed 1 · cancelled 0']), JSON.stringify(flat.output.copies));
  await control({ cmd: 'order_faults' });

  // Every account flat; no follower keeps a position or a working order, and the group reads in sync.
  for (const accountId of ['paper-main', ...followers]) {
    await eventually(async () => (await w.ok('portfolio.get_positions', { accountId })).output.positions
      .every((p) => Number(p.qty) === 0), `${accountId} flat`);
    assert.deepEqual((await w.ok('portfolio.get_orders', { accountId })).output.orders
      .filter((o) => o.status === 'working'), [], accountId);
  }
  await eventually(async () => (await w.ok('copy.status', { groupId: 'cg1' })).output.groups[0].followers
    .every((f) => f.state === 'in_sync'), 'the group in sync when all are flat');
}

async function refusedClose() {
  // Market data only when the test steps it: once it stops, the paper leader's prices go
  // stale and paper refuses its market orders, while ACC-1's go to the fake as ever.
  const fake = startFakeRithmic(fakeBin, 0, ['--accounts', '2']);
  children.push(fake.child);
  const { port } = await fake.ready;
  const control = (cmd) => fakeControl(port, cmd);
  const pump = setInterval(() => control({ cmd: 'emit', steps: 1 }).catch(() => {}), 100);
  let w;
  try {
    w = await setUp(port);
    await w.ok('copy.create', { leaderId: 'paper-main', enabled: true, followers: [{ accountId: w.acc1, multiplier: 1 }] });
    const bought = await w.ok('orders.submit', { accountId: 'paper-main', instrument: ES, side: 'buy', qty: 1, orderType: 'market' });
    assert.equal(bought.output.copies?.results[0]?.outcome, 'copied', JSON.stringify(bought.output.copies));
    await eventually(async () => (await netQty(w, w.acc1)) === 1, 'ACC-1 long 1');
  } finally {
    clearInterval(pump);
  }
  const sell = { accountId: 'paper-main', instrument: ES, side: 'sell', qty: 1, orderType: 'market' };
  await eventually(async () => (await w.ok('orders.preview', sell)).output.checks
    .some((c) => c.code === 'stale_price' && c.severity === 'block'), 'the paper leader\'s price stale');
  const sentBefore = (await control({ cmd: 'orders' })).orders.filter((o) => o.account === 'ACC-1').length;

  // A close the broker refuses is still copied: ACC-1 closes its share, nothing is linked
  // to a leader order that never was, and the leader's refusal stands.
  const refused = await w.invoke('orders.submit', sell);
  assert.equal(refused.ok, false, JSON.stringify(refused));
  assert.equal(refused.error.code, 'rejected', JSON.stringify(refused.error));
  assert.match(refused.error.message, new RegExp(`No live price for ${ES.split('.')[0]}`));
  const copies = refused.error.details?.copies;
  assert.deepEqual(copies?.results.map((r) => [r.accountId, r.outcome]), [[w.acc1, 'copied']], JSON.stringify(refused.error));
  assert.match(copies.results[0].text, new RegExp(`^Sell 1 ${ES.split('.')[0]} market`));
  await eventually(async () => (await netQty(w, w.acc1)) === 0, 'ACC-1 flat');
  assert.equal(await netQty(w, 'paper-main'), 1);
  const closes = (await control({ cmd: 'orders' })).orders.filter((o) => o.account === 'ACC-1');
  assert.equal(closes.length, sentBefore + 1, JSON.stringify(closes));
  assert.match(closes.at(-1).tag, /^cp_[0-9a-f]{24}/);  // the copy client order id, as Rithmic tags it

  // An order that would open is refused with no copies.
  const adding = await w.invoke('orders.submit', { ...sell, side: 'buy' });
  assert.equal(adding.ok, false, JSON.stringify(adding));
  assert.equal(adding.error.details?.copies, undefined, JSON.stringify(adding.error));
  assert.equal((await control({ cmd: 'orders' })).orders.filter((o) => o.account === 'ACC-1').length, sentBefore + 1);
  assert.equal(await netQty(w, w.acc1), 0);
}

try {
  if (part === 'leader-flatten') await leaderFlatten();
  else if (part === 'refused-close') await refusedClose();
  else if (part === 'reconnect') await reconnect();
  else if (part === 'flatten') await flatten();
  else if (part === 'verdicts') await verdicts();
  else if (part === 'drift') await drift();
  else if (part === 'locked') await locked();
  else if (part === 'restart') await restart();
  else throw new Error(`unknown part ${part}`);
  console.log(`copy faults e2e ${part}: ok`);
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
