// Saved prints through a real `corvane-runtime serve` and the fake R|Protocol server:
// the keeping limit of market.savedTradeSessions on a seeded tick store, the read of
// the trading day before a recording through tick replays (and a refused replay that
// is not asked again, also after a restart), and the depth stream's deltas.
// Usage: node saved_prints_e2e.mjs <corvane-runtime> <fake-rithmic> <part>
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, eventuallyProgressing, openSession, sqlite, startFakeRithmic, startServe, writeFakeRithmicCredentials, frontMonth } from './serve.mjs';

const [runtimeBin, fakeBin, part] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-saved-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-saved-e2e-config-'));
const children = [];
let NQ; // NQ's front month, as the runtime names it once it is up
const ticksDb = join(dataDir, 'ticks', 'ticks.db');
const sql = (query) => sqlite(ticksDb, query);
const logged = () => {
  const log = join(dataDir, 'logs', 'runtime.log');
  return existsSync(log) ? readFileSync(log, 'utf8') : '';
};

async function startFake() {
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  return fake.ready;
}

async function serveWith(fake) {
  const args = ['--data-dir', dataDir];
  if (fake) {
    args.push('--rithmic-credentials', writeFakeRithmicCredentials(join(configHome, 'rithmic.env'), fake.port));
  }
  const serve = startServe(runtimeBin, args, { XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file' });
  children.push(serve.child);
  const session = await openSession(await serve.ready, 'saved-prints-e2e');
  const invoke = async (name, input) => {
    const answer = await session.call('tools.invoke', { name, input });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  const stop = async () => {
    session.close();
    const exited = new Promise((resolve) => serve.child.on('exit', resolve));
    serve.child.kill('SIGTERM');
    await exited;
  };
  // The Rithmic login comes up in the background: wait for a quote of the fake's contract.
  if (fake) {
    NQ = await frontMonth(session.call, 'NQ');
    await eventually(async () => (await invoke('market.get_quote', { instrument: NQ })).ok, 'a quote from the fake');
  }
  return { ...session, invoke, stop };
}

const control = async (fake, cmd) => {
  const answer = await fetch(`http://127.0.0.1:${fake.port}/control`, { method: 'POST', body: JSON.stringify(cmd) });
  return answer.json();
};
const tickReplays = async (fake) => (await control(fake, { cmd: 'requests' })).requests.filter((r) => r.template === 206);

// 65 saved dates of one series, seeded into a store the runtime made: the limit
// follows the setting at once (1 is below the setting's range: 2 is its floor).
async function sessions() {
  let s = await serveWith(null);
  await s.stop();
  const rows = [];
  for (let i = 0; i < 65; i++) {
    const day = new Date(Date.UTC(2026, 11, 16) - i * 86_400_000).toISOString().slice(0, 10);
    const t = 1797433200000000000n - BigInt(i) * 86400000000000n;
    rows.push(`('rithmic-test','NQZ5.CME-RITHMIC',${t},${t + 1n},'${day}')`);
  }
  sql(`INSERT INTO tick_coverage (source, instrument, start, "end", trade_date) VALUES ${rows.join(',')}`);
  const dates = () => Number(sql('SELECT count(DISTINCT trade_date) FROM tick_coverage'));
  s = await serveWith(null);
  await eventually(async () => dates() === 60, 'the start-up prune to the default 60 dates');
  const low = await s.invoke('settings.set', { key: 'market.savedTradeSessions', value: 1 });
  assert.equal(low.error?.code, 'invalid_input', JSON.stringify(low));
  const text = await s.invoke('settings.set', { key: 'market.savedTradeSessions', value: 'x' });
  assert.equal(text.error?.code, 'invalid_input', JSON.stringify(text));
  assert.equal(dates(), 60);
  const two = await s.invoke('settings.set', { key: 'market.savedTradeSessions', value: 2 });
  assert.ok(two.ok, JSON.stringify(two));
  await eventually(async () => dates() === 2, 'two saved dates left');
  // The prune logs after its delete is committed: the line may trail the rows by a moment.
  await eventually(async () => /old saved trades pruned; instrument=NQZ5\.CME-RITHMIC days=58/.test(logged()),
    'the prune of 58 dates logged');
  await s.stop();
}

// The trading day before the recording is read through tick replays, newest piece
// first, none longer than 30 minutes, and saved.
async function older() {
  const fake = await startFake();
  const s = await serveWith(fake);
  const sub = await s.call('subscribe', { topic: 'market.trades', params: { instruments: [NQ] } });
  assert.ok(sub.result, JSON.stringify(sub));
  // The session opened at 18:00 New York the evening before (23:00 UTC).
  const open = 1797433200n - 16n * 3600n;
  const covered = () =>
    Number(sql(`SELECT coalesce(min(start), 0) FROM tick_coverage WHERE instrument = '${NQ}'`)) / 1e9;
  // Its length is the connection's pacing, not a wait of ours: 32 half-hour pieces whose
  // tick replays each start from a two-minute window take about 97 requests at least
  // 250 ms apart (over 24 s before any round trip), so the wait lasts while the saved
  // span keeps reaching back and fails only on a stall.
  await eventuallyProgressing(
    async () => covered() !== 0 && covered() <= Number(open),
    covered,
    'the session saved from its open',
  );
  const replays = await tickReplays(fake);
  assert.ok(replays.length >= 32, JSON.stringify(replays));
  for (const r of replays) assert.ok(r.finish - r.start <= 1800, JSON.stringify(r));
  // Newest first, one after another (a request names whole seconds: neighbours share one).
  for (let i = 1; i < replays.length; i++)
    assert.ok(replays[i].finish <= replays[i - 1].start + 1, JSON.stringify(replays.slice(i - 1, i + 1)));
  const gaps = sql(`SELECT count(*) FROM tick_coverage a WHERE instrument = '${NQ}' AND start > ${open * 1000000000n}
                    AND NOT EXISTS (SELECT 1 FROM tick_coverage b WHERE b.instrument = a.instrument AND b."end" = a.start)`);
  assert.equal(Number(gaps), 0, 'the saved spans join up');
  await s.stop();
}

// A refused tick replay is remembered: no 206 for that span or older follows, not even
// after a restart within the same trading day. (What lies after the refused span may
// still be asked: the moments between the refused piece and the first recorded print.)
async function refused() {
  const fake = await startFake();
  await control(fake, { cmd: 'refuse', template: 206, rp_code: ['7', 'no tick replay for you'] });
  let s = await serveWith(fake);
  const sub = await s.call('subscribe', { topic: 'market.trades', params: { instruments: [NQ] } });
  assert.ok(sub.result, JSON.stringify(sub));
  const rows = () =>
    sql(`SELECT start, "end" FROM tick_refusals WHERE instrument = '${NQ}' ORDER BY start`)
      .split('\n')
      .filter((l) => l)
      .map((l) => l.split('|').map(BigInt));
  await eventually(async () => rows().length >= 1, 'a refusal row');
  const [refusedStart, refusedEnd] = rows()[0];
  const asked = await tickReplays(fake);
  assert.equal(asked.length, 1, JSON.stringify(asked));
  // Reads of the trades, before and after a restart, ask nothing of that span or older.
  await s.invoke('market.get_trades', { instrument: NQ, limit: 1000 });
  await s.stop();
  s = await serveWith(fake);
  const again = await s.call('subscribe', { topic: 'market.trades', params: { instruments: [NQ] } });
  assert.ok(again.result, JSON.stringify(again));
  await s.invoke('market.get_trades', { instrument: NQ, limit: 1000 });
  await s.stop();
  const endSecond = Number(refusedEnd / 1000000000n);
  const later = (await tickReplays(fake)).slice(1);
  for (const r of later) assert.ok(r.start >= endSecond, JSON.stringify(r));
  const spans = rows();
  assert.equal(spans.filter(([start]) => start < refusedEnd).length, 1, JSON.stringify(spans.map(String)));
  assert.equal(spans[0][0], refusedStart);
}

// market.depth: a snapshot, then only deltas whose removed levels follow every changed
// row; subscribing again gives a fresh snapshot.
async function depth() {
  const fake = await startFake();
  const s = await serveWith(fake);
  const sub = await s.call('subscribe', { topic: 'market.depth', params: { instrument: NQ, levels: 10 } });
  assert.ok(sub.result, JSON.stringify(sub));
  const mine = (id) => s.events.filter((e) => e.subscriptionId === id && e.data?.kind !== 'heartbeat');
  const removing = await eventually(async () => {
    await s.call('tools.list', {});
    return mine(sub.result.subscriptionId).find((e) => e.data.kind === 'delta' &&
      [...e.data.bids, ...e.data.asks].some((row) => row[1] === 0));
  }, 'a delta that removes a level');
  const seen = mine(sub.result.subscriptionId);
  assert.equal(seen[0].data.kind, 'snapshot', JSON.stringify(seen[0]));
  for (const e of seen.slice(1)) assert.equal(e.data.kind, 'delta', JSON.stringify(e.data));
  for (const e of seen.slice(1)) {
    for (const side of [e.data.bids, e.data.asks]) {
      const firstRemoved = side.findIndex((row) => row[1] === 0);
      if (firstRemoved < 0) continue;
      assert.ok(side.slice(firstRemoved).every((row) => row.length === 2 && row[1] === 0), JSON.stringify(side));
    }
  }
  assert.ok(removing);
  const again = await s.call('subscribe', { topic: 'market.depth', params: { instrument: NQ, levels: 10 } });
  assert.ok(again.result, JSON.stringify(again));
  const fresh = await eventually(async () => {
    await s.call('tools.list', {});
    return mine(again.result.subscriptionId)[0];
  }, 'the second subscription\'s first event');
  assert.equal(fresh.data.kind, 'snapshot', JSON.stringify(fresh.data));
  await s.stop();
}

try {
  await { sessions, older, refused, depth }[part]();
  console.log(`saved prints e2e ${part}: ok`);
} finally {
  for (const c of children) if (c.exitCode === null) c.kill('SIGKILL');
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
