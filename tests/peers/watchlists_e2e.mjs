// The watchlists as a user reaches them on a running `corvane-runtime serve` (fake
// R|Protocol server as its Rithmic login, no scripted feed), over the window's
// WebSocket: the default list of a fresh data directory, the refusals of the tools with
// their exact texts, the one-line summaries the audit writer keeps, two concurrent adds,
// the id check of a whole value through settings.set, and one `changed` event on the
// `settings` topic per stored change.
// Usage: node watchlists_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite, startFakeRithmic, startServeOnFake, stopChildren } from './serve.mjs';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-watchlists-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-watchlists-e2e-config-'));
const children = [];

async function summaryOf(callId) {
  const read = () => sqlite(join(dataDir, 'corvane.db'), `SELECT summary FROM tool_calls WHERE call_id = '${callId}'`);
  return eventually(async () => read() || null, `the summary of ${callId}`);
}

try {
  const fake = startFakeRithmic(fakeBin);
  children.push(fake.child);
  const serve = startServeOnFake(runtimeBin, (await fake.ready).port, { dataDir, configHome });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'watchlists-e2e');
  const invoke = async (name, input) => {
    const answer = await user.call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  const ok = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, true, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
    return r;
  };
  const refused = async (name, input, code, message) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, false, `${name} ${JSON.stringify(input)} was accepted`);
    assert.equal(r.error.code, code, JSON.stringify(r.error));
    if (message !== undefined) assert.equal(r.error.message, message);
    return r;
  };

  // A fresh data directory: the default list.
  const listed = await ok('watchlists.list', {});
  assert.deepEqual(listed.output, {
    lists: [{ id: 'main', name: 'Watchlist', symbols: ['NQ', 'ES', 'MNQ', 'MES', 'RTY', 'YM', 'CL', 'GC'] }],
  });
  assert.equal(await summaryOf(listed.callId), '1 watchlist');
  await refused('watchlists.list', { x: 1 }, 'invalid_input');

  // Each stored change is one `changed` event for a window that follows the settings.
  const watcher = await openSession(ready, 'watchlists-e2e-watcher');
  const sub = await watcher.call('subscribe', { topic: 'settings' });
  assert.ok(sub.result, JSON.stringify(sub));
  const snapshot = await watcher.next();
  assert.equal(snapshot.params.data.type, 'snapshot');

  // The next change of the watchlists on the topic (other keys may change meanwhile).
  const nextWatchlists = async () => {
    for (;;) {
      const msg = await watcher.next();
      assert.equal(msg.params.topic, 'settings');
      assert.equal(msg.params.data.type, 'changed');
      if (msg.params.data.key === 'markets.watchlists') return msg.params.data.value;
    }
  };

  const futures = await ok('watchlists.create', { name: 'Futures', symbols: ['NQ'] });
  assert.equal(futures.output.list.id, 'futures');
  assert.equal(await summaryOf(futures.callId), 'Futures \u00b7 1 symbol');
  assert.deepEqual((await nextWatchlists()).lists.map((l) => l.id), ['main', 'futures']);
  // A call that changes nothing publishes nothing; the next event is the next change.
  await ok('watchlists.rename', { id: 'futures', name: 'Futures' });
  await ok('watchlists.rename', { id: 'main', name: 'Index' });
  assert.deepEqual((await nextWatchlists()).lists.map((l) => l.name), ['Index', 'Futures']);

  await refused('watchlists.create', { name: 'Futures' }, 'invalid_input',
    'a watchlist is already named Futures (id futures): pick another name');
  assert.equal((await ok('watchlists.create', { name: 'Futures!' })).output.list.id, 'futures-2');
  assert.equal((await ok('watchlists.create', { name: 'Futures?' })).output.list.id, 'futures-3');
  const energy = await ok('watchlists.create', { name: 'Energy', symbols: ['CL'] });
  assert.equal(energy.output.lists.length, 5);

  // A move answers the names of the lists in their new order.
  await ok('watchlists.delete', { id: 'main' });
  await ok('watchlists.delete', { id: 'futures-2' });
  const gone = await ok('watchlists.delete', { id: 'futures-3' });
  assert.equal(await summaryOf(gone.callId), '2 watchlists left');
  const moved = await ok('watchlists.move', { id: 'energy', to: 5 });
  assert.equal(await summaryOf(moved.callId), 'Futures, Energy');
  const symbol = await ok('watchlists.move', { id: 'futures', instrument: 'NQ', to: 0 });
  assert.equal(await summaryOf(symbol.callId), 'Futures, Energy');

  // Two concurrent adds from two windows both land.
  const other = await openSession(ready, 'watchlists-e2e-other');
  const [a, b] = await Promise.all([
    user.call('tools.invoke', { name: 'watchlists.add', input: { id: 'energy', instruments: ['NG'] } }),
    other.call('tools.invoke', { name: 'watchlists.add', input: { id: 'energy', instruments: ['RB'] } }),
  ]);
  assert.equal(a.result?.ok && b.result?.ok, true, JSON.stringify([a, b]));
  other.close();
  const afterAdds = (await ok('watchlists.list', {})).output.lists.find((l) => l.id === 'energy');
  assert.deepEqual([...afterAdds.symbols].sort(), ['CL', 'NG', 'RB']);

  // Limits: 500 symbols a list, 50 lists.
  const many = Array.from({ length: 498 }, (_, i) => `S${i}`);
  await ok('watchlists.add', { id: 'futures', instruments: many });
  await refused('watchlists.add', { id: 'futures', instruments: ['ES', 'YM'] }, 'invalid_input',
    'a watchlist holds at most 500 symbols; Futures would hold 501');
  for (let i = 2; i < 50; i++) await ok('watchlists.create', { name: `List ${i}` });
  await refused('watchlists.create', { name: 'One too many' }, 'invalid_input',
    'at most 50 watchlists: delete one first');

  // The whole value through settings.set: ids are checked too.
  await refused('settings.set', {
    key: 'markets.watchlists',
    value: { lists: [{ id: 'main', name: 'A' }, { id: 'main', name: 'B' }] },
  }, 'invalid_input', 'markets.watchlists: two watchlists have the id main');

  // The last list may go: nothing comes back in its place.
  const all = (await ok('watchlists.list', {})).output.lists;
  let last;
  for (const list of all) last = await ok('watchlists.delete', { id: list.id });
  assert.equal(await summaryOf(last.callId), '0 watchlists left');
  const none = await ok('watchlists.list', {});
  assert.deepEqual(none.output, { lists: [] });
  assert.equal(await summaryOf(none.callId), '0 watchlists');
  watcher.close();
  user.close();
  console.log('watchlists e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
