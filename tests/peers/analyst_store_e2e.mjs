// The analyst's stored sessions on a running `corvane-runtime serve`: a data directory
// seeded with sqlite3 (A `running` with two queued messages and five events, B `idle`
// with 10,001 events, P "Plan" with a long transcript) comes back reset, and its
// sessions are read over the WebSocket topics, the session readers and MCP; uploads go
// into agents/attachments over the WebSocket.
// Usage: node analyst_store_e2e.mjs <corvane-runtime>
import { mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, invoker, mcpClient, openSession, sqlite, startServe, stopChildren, stopServe } from './serve.mjs';

const [runtimeBin] = process.argv.slice(2);
const root = mkdtempSync(join(tmpdir(), 'corvane-analyst-e2e-'));
const dataDir = join(root, 'data');
const db = join(dataDir, 'corvane.db');
const children = [];

const summary = (id, title, status, updatedAt, extra = {}) => ({
  id, title, preset: 'Trader', provider: 'codex', model: null, mode: 'supervised', status,
  origin: { kind: 'user' }, sourceLabel: null, createdAt: 1, updatedAt, ...extra,
});
const q = (text) => `'${text.replaceAll("'", "''")}'`;
const putSession = (s, body = JSON.stringify(s)) =>
  `INSERT INTO sessions(session_id, title, preset, provider, model, mode, status, created_at, updated_at, body) ` +
  `VALUES(${q(s.id)}, ${q(s.title)}, 'Trader', 'codex', NULL, 'supervised', ${q(s.status)}, 1, ${s.updatedAt}, ${q(body)});`;
const envelope = (session, seq, event, turnId = null) =>
  JSON.stringify({ sessionId: session, seq, ts: seq, turnId, event });
const putEvent = (session, seq, event) =>
  `INSERT INTO agent_events(session_id, seq, ts, turn_id, type, body) ` +
  `VALUES(${q(session)}, ${seq}, ${seq}, NULL, ${q(event.type)}, ${q(envelope(session, seq, event))});`;
const userMessage = (text, attachments = []) => ({ type: 'user_message', text, attachments });
const status = { type: 'status', state: 'idle', text: null, step: null, totalSteps: null };

async function main() {
  // A first run makes the database; the seeds go in while nothing runs.
  const first = startServe(runtimeBin, ['--data-dir', dataDir], {});
  children.push(first.child);
  await first.ready;
  await stopServe(first.child);

  const queued = [
    { id: 'q1', text: 'one', attachments: [], queuedAt: 5 },
    { id: 'q2', text: 'two', attachments: [], queuedAt: 6 },
  ];
  const a = summary('A', 'Alpha', 'running', 3000, { queue: queued });
  // B's body is spaced out: a rewrite would make it compact.
  const b = summary('B', 'Bravo', 'idle', 2000);
  const bBody = JSON.stringify(b, null, 1);
  const p = summary('P', 'Plan', 'idle', 1000);
  const seed = ['BEGIN;', putSession(a), putSession(b, bBody), putSession(p)];
  for (let seq = 1; seq <= 5; ++seq) seed.push(putEvent('A', seq, userMessage(`a${seq}`)));
  seed.push(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10001) ` +
      `INSERT INTO agent_events(session_id, seq, ts, turn_id, type, body) SELECT 'B', i, i, NULL, 'status', ` +
      `'{"sessionId":"B","seq":' || i || ',"ts":' || i || ',"turnId":null,"event":${JSON.stringify(status)}}' FROM n;`,
  );
  let seq = 0;
  seed.push(putEvent('P', ++seq, userMessage('look at this', [{ kind: 'image', label: 'chart.png', id: 'att_1' }])));
  seed.push(putEvent('P', ++seq, { type: 'assistant_message', messageId: 'm', text: 'x'.repeat(2001), blocks: [] }));
  seed.push(putEvent('P', ++seq, userMessage('price reverted into the open')));
  for (let i = 0; i < 250; ++i) seed.push(putEvent('P', ++seq, userMessage(`note ${i}`)));
  seed.push(putEvent('P', ++seq, { type: 'reasoning_summary', text: 'r', durationMs: null }));
  seed.push(putEvent('P', ++seq, status));
  const pLast = seq;
  seed.push('COMMIT;');
  sqlite(db, seed.join('\n'));

  const serve = startServe(runtimeBin, ['--data-dir', dataDir], {});
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'analyst-e2e');
  const invoke = invoker(user);
  // A call's one-line summary, as the audit log keeps it.
  const summaryOf = (result) =>
    eventually(() => sqlite(db, `SELECT summary FROM tool_calls WHERE call_id = ${q(result.callId)}`), 'the call recorded');
  assert.equal(user.hello.capabilities.agents, true);
  assert.equal(user.hello.capabilities.mcp, true);

  // The start-up reset: A idle with its queue held and its time kept; B untouched.
  const aRow = JSON.parse(sqlite(db, "SELECT body FROM sessions WHERE session_id = 'A'"));
  assert.equal(aRow.status, 'idle');
  assert.equal(aRow.queueHeld, true);
  assert.equal(aRow.updatedAt, 3000);
  assert.equal(aRow.queue.length, 2);
  assert.equal(sqlite(db, "SELECT body FROM sessions WHERE session_id = 'B'"), bBody);

  // The session list arrives as one snapshot, newest first.
  const lister = await openSession(ready, 'analyst-e2e-list');
  assert.ok((await lister.call('subscribe', { topic: 'agent.sessions' })).result);
  const snap = (await lister.next()).params.data;
  assert.equal(snap.type, 'snapshot');
  assert.deepEqual(snap.sessions.map((s) => s.id), ['A', 'B', 'P']);

  // One session's stored events, after a position.
  const reader = await openSession(ready, 'analyst-e2e-events');
  const bad = await reader.call('subscribe', { topic: 'agent.session' });
  assert.equal(bad.error?.code, -32602, JSON.stringify(bad));
  assert.ok(bad.error.message.startsWith('invalid params: '), bad.error.message);
  assert.ok((await reader.call('subscribe', { topic: 'agent.session', params: { sessionId: 'nobody' } })).result);
  assert.ok((await reader.call('subscribe', { topic: 'agent.session', params: { sessionId: 'A', afterSeq: 2 } })).result);
  const aSeqs = [];
  for (let i = 0; i < 3; ++i) aSeqs.push((await reader.next()).params.data);
  // Nothing came for the unknown session before A's events.
  assert.deepEqual(aSeqs.map((e) => [e.sessionId, e.seq]), [['A', 3], ['A', 4], ['A', 5]]);
  assert.ok((await reader.call('subscribe', { topic: 'agent.session', params: { sessionId: 'B' } })).result);
  let bCount = 0;
  let bLast = 0;
  for (let i = 0; i < 10000; ++i) {
    const e = (await reader.next()).params.data;
    assert.equal(e.seq, bLast + 1);
    bLast = e.seq;
    ++bCount;
  }
  assert.equal(bCount, 10000);

  // The transcript reader.
  const page = async (input) => {
    const r = await invoke('agent.get_transcript', input);
    assert.equal(r.ok, true, JSON.stringify(r));
    return r;
  };
  assert.equal((await page({ sessionId: 'P', limit: 0 })).output.entries.length, 1);
  assert.equal((await page({ sessionId: 'P', limit: 1000 })).output.entries.length, 200);
  const first50 = await page({ sessionId: 'P' });
  assert.equal(first50.output.entries.length, 50);
  assert.equal(first50.output.more, true);
  assert.equal(await summaryOf(first50), 'Plan \u00b7 50 entries, more');
  assert.equal(first50.output.entries[0].text, 'look at this [attached: chart.png]');
  assert.equal(first50.output.entries[1].text, 'x'.repeat(2000) + '\u2026');
  const tail = await page({ sessionId: 'P', afterSeq: pLast - 5 });
  assert.equal(tail.output.lastSeq, pLast);
  assert.equal(tail.output.more, false);
  const unknown = await invoke('agent.get_transcript', { sessionId: 'nobody' });
  assert.equal(unknown.ok, false);
  assert.equal(unknown.error.message, 'no session nobody (agent.list_sessions lists them)');

  // The search.
  const search = async (query) => invoke('agent.search_sessions', { query });
  const found = await search('reverting');
  assert.equal(found.ok, true, JSON.stringify(found));
  assert.deepEqual(found.output.hits.map((h) => [h.sessionId, h.title]), [['P', 'Plan']]);
  assert.equal((await search('say "buy')).ok, true);
  const blank = await search('   ');
  assert.equal(blank.ok, false);
  assert.equal(blank.error.message, 'give words to search for');
  sqlite(db, "INSERT INTO search_fts(kind, ref_id, title, body) VALUES('agent_event', 'GONE:4', '', 'ghostword')");
  const ghost = await search('ghostword');
  assert.deepEqual(ghost.output.hits.map((h) => [h.sessionId, h.title, h.seq]), [['GONE', '', 4]]);

  // An MCP client is offered the three readers.
  const added = await invoke('mcp.add_client', { kind: 'other', name: 'analyst e2e' });
  assert.equal(added.ok, true, JSON.stringify(added));
  const client = await mcpClient(ready, added.output.token);
  try {
    const names = (await client.listTools()).tools.map((t) => t.name);
    for (const n of ['agent_list_sessions', 'agent_get_transcript', 'agent_search_sessions'])
      assert.ok(names.includes(n), `${n} in ${names.join(' ')}`);
    assert.ok(!names.some((n) => n.startsWith('agent_') && n.includes('attachment')), names.join(' '));
  } finally {
    await client.close();
  }
  await uploads(invoke);
  const listed = await invoke('agent.list_sessions', {});
  assert.equal(await summaryOf(listed), '3 sessions');
  for (const s of [user, lister, reader]) s.close();
}

async function uploads(invoke) {
  const b64 = (bytes) => Buffer.from(bytes).toString('base64');
  const upload = (input) => invoke('agent.upload_attachment', input);
  const refused = async (input, message) => {
    const r = await upload(input);
    assert.equal(r.ok, false, JSON.stringify(r));
    assert.equal(r.error.message, message);
  };

  const notes = await upload({ name: 'notes.txt', mimeType: 'text/plain', sizeBytes: 3, dataBase64: b64('abc') });
  assert.equal(notes.ok, true, JSON.stringify(notes));
  assert.equal(notes.output.received, 3);
  assert.equal(notes.output.attachment.kind, 'file');
  assert.equal(notes.output.attachment.mimeType, 'text/plain');
  const back = await invoke('agent.get_attachment', { id: notes.output.uploadId });
  assert.equal(back.output.dataBase64, b64('abc'));

  // 9 MiB of PNG in three pieces.
  const piece = 3 << 20;
  const png = Buffer.alloc(3 * piece, 7);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(png);
  let id = null;
  for (let i = 0; i < 3; ++i) {
    const r = await upload({
      name: 'chart.png', mimeType: 'image/png', sizeBytes: png.length,
      dataBase64: b64(png.subarray(i * piece, (i + 1) * piece)), ...(id ? { uploadId: id, offset: i * piece } : {}),
    });
    assert.equal(r.ok, true, JSON.stringify(r).slice(0, 400));
    assert.equal(r.output.received, (i + 1) * piece);
    assert.equal(Boolean(r.output.attachment), i === 2);
    id = r.output.uploadId;
  }
  // The bytes travel in the calls only: the audit keeps no base64.
  const marker = b64(png.subarray(0, 3000)).slice(0, 2000);
  assert.equal(sqlite(db, `SELECT count(*) FROM tool_calls WHERE instr(coalesce(input, ''), ${q(marker)}) > 0`), '0');

  const partial = await upload({ name: 'long.txt', mimeType: 'text/plain', sizeBytes: 10, dataBase64: b64('abcd') });
  const pid = partial.output.uploadId;
  await refused({ name: 'x.txt', mimeType: 'text/plain', sizeBytes: 10, dataBase64: b64('ab'), offset: 5 },
    'the first piece starts at 0');
  await refused({ name: 'x', mimeType: 'text/plain', sizeBytes: 10, dataBase64: b64('ef'), uploadId: pid, offset: 3 },
    'the next piece starts at byte 4');
  await refused({ name: 'x', mimeType: 'image/bmp', sizeBytes: 10, dataBase64: b64('BM') },
    'x: an image is PNG, JPEG, GIF or WebP');
  await refused({ name: 'nul.txt', mimeType: 'text/plain', sizeBytes: 5, dataBase64: b64('ab\0cd') },
    'nul.txt: the analyst reads images, PDFs and text files, not this kind of file');
  const over = await upload({ name: 'over.txt', mimeType: 'text/plain', sizeBytes: 4, dataBase64: b64('ab') });
  await refused({ name: 'x', mimeType: 'text/plain', sizeBytes: 4, dataBase64: b64('cde'), uploadId: over.output.uploadId, offset: 2 },
    'over.txt is larger than the 4 bytes it said');
  const discarded = await invoke('agent.discard_attachment', { id: pid });
  assert.equal(discarded.output.discarded, true);

  const folder = join(dataDir, 'agents', 'attachments');
  assert.equal(statSync(folder).mode & 0o777, 0o700);
  const files = readdirSync(folder).sort();
  assert.deepEqual(files, [`${id}.data`, `${id}.json`, `${notes.output.uploadId}.data`, `${notes.output.uploadId}.json`].sort());
  for (const f of files) assert.equal(statSync(join(folder, f)).mode & 0o777, 0o600, f);
}

try {
  await main();
  console.log('analyst store e2e: ok');
} finally {
  await stopChildren(children);
  rmSync(root, { recursive: true, force: true });
}
