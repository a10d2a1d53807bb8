// Orders to a Rithmic account through a real `corvane-runtime serve`, over the window's
// WebSocket, with the fake R|Protocol server as Rithmic: placing, cancelling, brackets,
// linked exits, the guards against sending one order twice, an order that fills while
// the order plant is away, and a bracket stop moved by its breakeven rule. Usage:
// node rithmic_orders_e2e.mjs <corvane-runtime> <fake-rithmic>
//   orders|reconnect|rules|unconfirmed-{closed,silent,late,dropped,changes}
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import {
  addRithmicLogin, eventually, fakeControl, openSession, sqlite, startFakeRithmic, startServe, stopChildren,
} from './serve.mjs';

const [runtimeBin, fakeBin, part] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-rorders-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-rorders-e2e-config-'));
const children = [];
const instrument = 'NQZ6.CME-RITHMIC';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));


// A logged-in Rithmic 01 login on the fake with order entry on for its one account.
async function setUp() {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  const { port } = await fake.ready;
  const control = (cmd) => fakeControl(port, cmd);
  const serve = startServe(runtimeBin, ['--data-dir', dataDir], {
    XDG_CONFIG_HOME: configHome,
    CORVANE_SECRET_STORE: 'file',
  });
  children.push(serve.child);
  const ready = await serve.ready;
  const session = await openSession(ready, 'rithmic-orders-e2e');
  // Orders go as the user's confirmed hold sends them: a live account's orders otherwise
  // wait for the user's approval.
  const surface = (name) => (name.startsWith('orders.') ? { surface: { holdConfirmed: true } } : {});
  const invokeOn = async (s, name, input) => (await s.call('tools.invoke', { name, input, ...surface(name) })).result;
  const invoke = (name, input) => invokeOn(session, name, input);
  // A second window: one session answers one call at a time.
  const other = await openSession(ready, 'rithmic-orders-e2e-2');
  const invokeElsewhere = (name, input) => invokeOn(other, name, input);
  const { connectionId, account } = await addRithmicLogin(invoke, {
    system: 'Rithmic 01', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
  });

  const order = (extra) => ({ accountId: account, instrument, side: 'buy', qty: 1, orderType: 'limit', limitPrice: 20990, ...extra });
  // Before the user switches order entry on, the preview says so and a submit is refused.
  const blocked = await invoke('orders.preview', order({}));
  assert.equal(blocked.ok, true, JSON.stringify(blocked));
  assert.equal(blocked.output.checks[0].code, 'order_entry_off', JSON.stringify(blocked.output));
  const on = await invoke('connections.set_order_entry', { connectionId, accountId: account, enabled: true });
  assert.equal(on.ok, true, JSON.stringify(on));
  const previewed = await invoke('orders.preview', order({}));
  assert.deepEqual(previewed.output.checks, [], JSON.stringify(previewed.output));
  assert.equal(Number(previewed.output.positionAfter), 1);

  const sub = await session.call('subscribe', { topic: 'orders', params: { accountId: account } });
  assert.ok(sub.result, JSON.stringify(sub));
  const fills = await session.call('subscribe', { topic: 'fills', params: { accountId: account } });
  assert.ok(fills.result, JSON.stringify(fills));
  const sent = async (template) => (await control({ cmd: 'requests' })).requests.filter((r) => r.template === template).length;
  const fakeOrders = async () => (await control({ cmd: 'orders' })).orders;
  // Events of one topic so far; a short read keeps the socket's frames flowing in.
  const events = async (topic) => {
    await session.call('tools.list', {});
    return session.events.filter((e) => e.topic === topic).map((e) => e.data);
  };
  const orderNow = async (id) => {
    const all = await invoke('portfolio.get_orders', { accountId: account });
    return all.output.orders.find((o) => o.id === id);
  };
  return { port, control, invoke, invokeElsewhere, session, account, order, sent, fakeOrders, events, orderNow, serve };
}

async function orders() {
  const t = await setUp();
  // A limit order goes working, then cancelled.
  const placed = await t.invoke('orders.submit', t.order({ clientOrderId: 'e2e-1' }));
  assert.equal(placed.ok, true, JSON.stringify(placed));
  const id = placed.output.order.id;
  await eventually(async () => (await t.orderNow(id))?.status === 'working', 'the order working');
  const cancelled = await t.invoke('orders.cancel', { accountId: t.account, orderId: id });
  assert.equal(cancelled.ok, true, JSON.stringify(cancelled));
  await eventually(async () => (await t.orderNow(id))?.status === 'cancelled', 'the order cancelled');
  // The subscription's updates come on a pump of their own: a read may show the cancel
  // before its update has reached the window, so the updates are waited for.
  const statuses = async () => (await t.events('orders')).filter((e) => e.order.id === id).map((e) => e.order.status);
  const seen = await eventually(async () => {
    const got = await statuses();
    return got.at(-1) === 'cancelled' && got;
  }, 'the cancel published');
  assert.ok(seen.includes('working'), JSON.stringify(seen));

  // An entry with a bracket: one bracket order, published entry first, then its legs.
  const before = (await t.events('orders')).length;
  const bracket = await t.invoke('orders.submit', t.order({ clientOrderId: 'e2e-b', bracket: { stopTicks: 8, targetTicks: 16 } }));
  assert.equal(bracket.ok, true, JSON.stringify(bracket));
  const entry = bracket.output.order.id;
  assert.deepEqual(bracket.output.bracket.map((o) => o.id), [`${entry}-sl`, `${entry}-tp`]);
  assert.equal(await t.sent(330), 1);
  const published = await eventually(async () => {
    const got = (await t.events('orders')).slice(before).map((e) => e.order.id);
    return got.length >= 3 && got;
  }, 'the bracket published');
  assert.deepEqual(published.slice(0, 3), [entry, `${entry}-sl`, `${entry}-tp`], JSON.stringify(published));

  // Two sends of one order at once (Rithmic slow to answer): one goes out, the other is
  // told it is on its way. The fake holds its answer until the second send has been told,
  // so the first is still waiting however slowly the second arrives.
  await t.control({ cmd: 'order_faults', hold_answers: true });
  const twice = t.order({ clientOrderId: 'e2e-twice', limitPrice: 20980 });
  const sends = [t.invoke('orders.submit', twice), t.invokeElsewhere('orders.submit', twice)];
  await Promise.race(sends);
  await t.control({ cmd: 'order_faults' });  // answers what it held, and answers at once from here
  const pair = await Promise.all(sends);
  const texts = pair.map((r) => (r.ok ? 'ok' : r.error.message));
  assert.ok(texts.includes('ok'), JSON.stringify(pair));
  assert.ok(texts.some((m) => m.endsWith('This order is being sent already.')), JSON.stringify(texts));

  // A linked exit: a long position with a working stop, then a target for it.
  const long = await t.invoke('orders.submit', t.order({ clientOrderId: 'e2e-m' }));
  assert.equal(long.ok, true, JSON.stringify(long));
  await t.control({ cmd: 'fill', basket: (await t.fakeOrders()).find((o) => o.tag === 'e2e-m').basket });
  await eventually(async () => (await t.orderNow(long.output.order.id))?.status === 'filled', 'the entry filled');
  const exit = { side: 'sell', reduceOnly: true };
  const stop = await t.invoke('orders.submit', t.order({ ...exit, clientOrderId: 'x0', orderType: 'stop', limitPrice: undefined, stopPrice: 20900 }));
  assert.equal(stop.ok, true, JSON.stringify(stop));
  await eventually(async () => (await t.orderNow(stop.output.order.id))?.status === 'working', 'the stop working');
  const beforeLink = (await t.control({ cmd: 'requests' })).requests.length;
  const target = await t.invoke('orders.submit', t.order({ ...exit, clientOrderId: 'x1', limitPrice: 21100 }));
  assert.equal(target.ok, true, JSON.stringify(target));
  const linkRequests = (await t.control({ cmd: 'requests' })).requests.slice(beforeLink).map((r) => r.template);
  assert.deepEqual(linkRequests.filter((n) => n === 316 || n === 328), [316, 328], JSON.stringify(linkRequests));
  const tags = (await t.fakeOrders()).map((o) => o.tag);
  assert.ok(tags.includes('x1-ro-oco-sl-ro') && tags.includes('x1-ro-oco-tp-ro'), JSON.stringify(tags));
}

// Sends that may have reached Rithmic unanswered (the fake's faults): each is
// `outcome_unknown`, never retryable, and never goes out a second time, neither on a plain
// retry (a fresh tag) nor as a repeated change; once Rithmic reports the order, it shows
// as it truly stands.
const inDoubt = "An order sent as the connection dropped is not confirmed yet; check the firm's platform before adding to it.";
const changeInDoubt = 'The last change of this order was sent as the connection dropped and is not confirmed yet; it can be ' +
  'changed again once Rithmic reports the order. Check the firm\'s platform meanwhile.';

function assertUnknown(answer) {
  assert.equal(answer.ok, false, JSON.stringify(answer));
  assert.equal(answer.error.code, 'outcome_unknown', JSON.stringify(answer));
  assert.equal(answer.error.retryable, false, JSON.stringify(answer));
  assert.deepEqual(answer.error.details, { sent: 'unknown' }, JSON.stringify(answer));
}

// A plain retry of the same intent is refused and sends nothing. Once Rithmic shows the
// first one working the refusal names it: with `working` (its id) it must; without, it
// may already (Rithmic's report can come before the retry).
async function assertRetryRefused(t, order, working) {
  const again = await t.invoke('orders.submit', order);
  assert.equal(again.ok, false, JSON.stringify(again));
  assert.equal(again.error.code, 'rejected', JSON.stringify(again));
  const message = again.error.message;
  if (working) assert.ok(message.endsWith(`: ${inDoubt} It is working at Rithmic as order ${working}.`), message);
  else assert.match(message, new RegExp(`: ${inDoubt.replace(/[.]/g, '\\.')}( It is working at Rithmic as order \\S+\\.)?$`), message);
  assert.equal(await t.sent(312), 1);
}

const sqliteRow = (query) => sqlite(join(dataDir, 'corvane.db'), query);

async function unconfirmed(kind) {
  const t = await setUp();
  const order = t.order({ limitPrice: 20975 });
  if (kind === 'closed') {
    // The order plant closes after taking the order, before its answer; an approved
    // draft of it ends unconfirmed, and its audit row says why.
    await t.control({ cmd: 'order_faults', close_plant: 'before_answer' });
    const drafted = (await t.session.call('tools.invoke', { name: 'orders.create_draft', input: order, surface: { armed: true } })).result;
    assert.equal(drafted.status, 'pending_approval', JSON.stringify(drafted));
    const resolved = await t.session.call('approvals.resolve', {
      approvalId: drafted.approval.approvalId, decision: 'approve', previewHash: drafted.approval.previewHash,
    });
    assert.ok(resolved.result, JSON.stringify(resolved));
    assertUnknown(resolved.result.result);
    await t.control({ cmd: 'order_faults' });
    await assertRetryRefused(t, order);
    const draft = await eventually(async () => {
      const body = sqliteRow(`SELECT body FROM drafts WHERE draft_id = '${drafted.approval.draftId}'`);
      return body && JSON.parse(body).status === 'unconfirmed' && JSON.parse(body);
    }, 'the draft unconfirmed');
    assert.equal(draft.status, 'unconfirmed');
    const row = await eventually(async () =>
      sqliteRow(`SELECT status || ' ' || error FROM tool_calls WHERE approval_id = '${drafted.approval.approvalId}' AND status = 'error'`) || null,
    'the audit row');
    assert.match(row, /"code":"outcome_unknown"/, row);
    // Rithmic had it: after the reconnect it shows working, once.
    const shown = await eventually(async () => {
      const all = (await t.invoke('portfolio.get_orders', { accountId: t.account })).output.orders;
      return all.some((o) => o.status === 'working') && all;
    }, 'the order after the reconnect');
    const working = shown.filter((o) => o.status === 'working');
    assert.equal(working.length, 1, JSON.stringify(shown));
    await assertRetryRefused(t, order, working[0].id);
  } else if (kind === 'silent' || kind === 'late') {
    // No answer at all, or one after the wait is over.
    if (kind === 'silent') await t.control({ cmd: 'stall', template: 312 });
    else await t.control({ cmd: 'order_faults', answer_delay_ms: 25000 });
    assertUnknown(await t.invoke('orders.submit', order));
    await assertRetryRefused(t, order);
    if (kind === 'late') {
      // The fake took it: its reports show it working.
      await eventually(async () => {
        const all = (await t.invoke('portfolio.get_orders', { accountId: t.account })).output.orders;
        return all.length === 1 && all[0].status === 'working';
      }, 'the order Rithmic took');
    }
    // The preview of the same order warns of it meanwhile.
    const previewed = await t.invoke('orders.preview', order);
    assert.ok(previewed.output.checks.some((c) => c.code === 'order_in_doubt'), JSON.stringify(previewed.output));
  } else if (kind === 'dropped') {
    // Every plant drops while the order waits for its answer.
    await t.control({ cmd: 'stall', template: 312 });
    const pending = t.invoke('orders.submit', order);
    await eventually(async () => (await t.sent(312)) === 1, 'the order sent');
    await t.control({ cmd: 'drop' });
    assertUnknown(await pending);
    await t.control({ cmd: 'stall', template: 312, on: false });
    await assertRetryRefused(t, order);
    // Back after the reconnect: Rithmic never had it, and nothing was sent again.
    await eventually(async () => (await t.invoke('portfolio.get_accounts', {})).ok, 'the accounts again');
    await sleep(1500);
    assert.equal(await t.sent(312), 1);
  } else if (kind === 'changes') {
    // A modify and a cancel left unanswered: neither goes out twice, and nothing goes on
    // top of them until Rithmic reports the order.
    const placed = await t.invoke('orders.submit', t.order({ clientOrderId: 'e2e-m2', qty: 2 }));
    assert.equal(placed.ok, true, JSON.stringify(placed));
    const id = placed.output.order.id;
    await eventually(async () => (await t.orderNow(id))?.status === 'working', 'the order working');
    await t.control({ cmd: 'stall', template: 314 });
    const modify = { accountId: t.account, orderId: id, limitPrice: 20970 };
    assertUnknown(await t.invoke('orders.modify', modify));
    for (const [name, input] of [['orders.modify', modify], ['orders.cancel', { accountId: t.account, orderId: id }]]) {
      const held = await t.invoke(name, input);
      assert.equal(held.ok, false, JSON.stringify(held));
      assert.ok(held.error.message.endsWith(`: ${changeInDoubt}`), JSON.stringify(held));
    }
    assert.equal(await t.sent(314), 1);
    assert.equal(await t.sent(316), 0);
    // Rithmic's next report of the order (a partial fill) makes it known again.
    await t.control({ cmd: 'stall', template: 314, on: false });
    await t.control({ cmd: 'fill', basket: (await t.fakeOrders()).find((o) => o.tag === 'e2e-m2').basket, qty: 1 });
    await eventually(async () => Number((await t.orderNow(id))?.filledQty) === 1, 'the partial fill');
    await t.control({ cmd: 'stall', template: 316 });
    assertUnknown(await t.invoke('orders.cancel', { accountId: t.account, orderId: id }));
    const again = await t.invoke('orders.cancel', { accountId: t.account, orderId: id });
    assert.ok(again.error?.message?.endsWith(`: ${changeInDoubt}`), JSON.stringify(again));
    assert.equal(await t.sent(316), 1);
  } else {
    throw new Error(`unknown case ${kind}`);
  }
}

// The order plant drops right after it took an order and fills it while the client is
// away: the account reconnects after its back-off, and the order then shows filled, with
// exactly one fill.
async function reconnect() {
  const t = await setUp();
  await t.control({ cmd: 'order_faults', close_plant: 'after_answer' });
  const placed = await t.invoke('orders.submit', t.order({ clientOrderId: 'e2e-r' }));
  assert.equal(placed.ok, true, JSON.stringify(placed));
  await t.control({ cmd: 'order_faults' });
  const basket = (await t.fakeOrders()).find((o) => o.tag === 'e2e-r').basket;
  await t.control({ cmd: 'fill', basket });
  const filledAt = Date.now();
  const id = placed.output.order.id;
  await eventually(async () => (await t.orderNow(id))?.status === 'filled', 'the order filled after the reconnect');
  await sleep(500);
  const fills = (await t.events('fills')).filter((e) => e.fill.orderId === id);
  assert.equal(fills.length, 1, JSON.stringify(fills));

  // The log has the loss and the reconnect; the first back-off is 1 s less at most a fifth.
  const lines = readFileSync(join(dataDir, 'logs', 'runtime.log'), 'utf8').split('\n');
  const at = (line) => Date.parse(`${line.slice(0, 23)}Z`);
  const lost = lines.find((l) => l.includes('rithmic account plants connection lost'));
  const back = lines.find((l) => /rithmic account plants reconnected provider=\S+ attempt=1/.test(l));
  assert.ok(lost && back, lines.filter((l) => l.includes('rithmic account')).join('\n'));
  assert.ok(at(back) - at(lost) >= 800, `${lost}\n${back}`);
  assert.ok(filledAt < at(back) + 1, 'the fill came while the order plant was away');
  console.log(`reconnected ${at(back) - at(lost)} ms after the loss`);
}

// A bracket stop with a breakeven rule at Rithmic, which does not move stops itself: once
// the entry has filled, the market's trades move the stop to the entry + 2 ticks.
async function rules() {
  const t = await setUp();
  const placed = await t.invoke('orders.submit', t.order({
    clientOrderId: 'e2e-rules', limitPrice: 20900,
    bracket: { stopTicks: 400, targetTicks: 4000, breakeven: { triggerTicks: 8, offsetTicks: 2 } },
  }));
  assert.equal(placed.ok, true, JSON.stringify(placed));
  const entry = placed.output.order.id;
  const basket = (await t.fakeOrders()).find((o) => o.tag === 'e2e-rules').basket;
  await t.control({ cmd: 'fill', basket, price: 20900 });
  await eventually(async () => (await t.orderNow(`${entry}-sl`))?.status === 'working', 'the stop working');
  // The tape trades around 21,000: far enough up for breakeven.
  await eventually(async () => {
    await t.control({ cmd: 'emit', steps: 1 });
    return Number((await t.orderNow(`${entry}-sl`))?.request?.stopPrice) === 20900.5;
  }, 'the stop at breakeven');
  // Corvane moved it: one modification of the stop, on the trades it subscribed to.
  assert.ok(await t.sent(100) >= 1, 'market data subscribed');
  assert.equal(await t.sent(314), 1);
}

try {
  if (part === 'orders') await orders();
  else if (part === 'rules') await rules();
  else if (part.startsWith('unconfirmed-')) await unconfirmed(part.slice('unconfirmed-'.length));
  else if (part === 'reconnect') await reconnect();
  else throw new Error(`unknown part ${part}`);
  console.log(`rithmic orders e2e ${part}: ok`);
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
