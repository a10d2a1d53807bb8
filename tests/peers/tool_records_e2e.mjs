// The records of one held tool call as a window sees them on a running
// `corvane-runtime serve` whose Rithmic login is the fake R|Protocol server: an outside
// MCP client's `orders.submit` on the paper account becomes a draft and an approval; the
// `tool.calls`, `approvals` and `drafts` events carry the call, the approval and the
// draft with every key of their records, in the records' order, absent values as null;
// the call's answer waits for the approval and names it; and `cards.get` refuses a card
// it does not keep.
// Usage: node tool_records_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { eventually, openSession, startFakeRithmic, startServe, stopChildren, writeFakeRithmicCredentials, frontMonth } from './serve.mjs';

const CALL_KEYS = [
  'callId', 'tool', 'risk', 'origin', 'sessionId', 'inputHash', 'input', 'status', 'startedAt', 'finishedAt',
  'durationMs', 'error', 'approvalId', 'deduped', 'idempotencyKey', 'summary', 'approvedBy',
];
const APPROVAL_KEYS = [
  'id', 'kind', 'status', 'origin', 'sessionId', 'callId', 'tool', 'risk', 'input', 'preview', 'previewHash',
  'draftId', 'environment', 'instrument', 'createdAt', 'staleAt', 'maxTicks', 'ticksSeen', 'resolution',
  'replacedBy', 'replaces',
];
const DRAFT_KEYS = [
  'draftId', 'approvalId', 'tool', 'account', 'environment', 'instrument', 'preview', 'status', 'origin',
  'createdAt', 'staleAt', 'error',
];
const RESULT_KEYS = ['approval', 'callId', 'deduped', 'durationMs', 'error', 'ok', 'output', 'status'];

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-tool-records-e2e-'));
const fake = startFakeRithmic(fakeBin, 250);
let serve;
let client;
try {
  const { port } = await fake.ready;
  const credentials = writeFakeRithmicCredentials(join(dataDir, 'rithmic.env'), port);
  serve = startServe(runtimeBin, ['--data-dir', dataDir, '--rithmic-credentials', credentials], {
    XDG_CONFIG_HOME: join(dataDir, 'config'),
    CORVANE_SECRET_STORE: 'file',
  });
  const ready = await serve.ready;
  const user = await openSession(ready, 'tool-records-e2e');
  const subscribe = async (topic, params) => {
    const answer = await user.call('subscribe', params ? { topic, params } : { topic });
    assert.ok(answer.result, `${topic}: ${JSON.stringify(answer)}`);
    return answer.result.subscriptionId;
  };
  const calls = await subscribe('tool.calls', { origin: 'external' });
  const approvals = await subscribe('approvals');
  const drafts = await subscribe('drafts', { accountId: 'paper-main' });
  const of = (sub) => user.events.filter((e) => e.subscriptionId === sub).map((e) => e.data);

  // The first event of `approvals` is its snapshot: nothing pending yet.
  await eventually(async () => of(approvals).length > 0 || (await user.call('tools.list', {}), false), 'the approvals snapshot');
  assert.deepEqual(of(approvals)[0], { type: 'snapshot', pending: [] });

  const added = (await user.call('tools.invoke', { name: 'mcp.add_client', input: { kind: 'other', name: 'records-e2e' } })).result;
  assert.equal(added.ok, true, JSON.stringify(added));
  client = new Client({ name: 'records-e2e', version: '1.0.0' });
  await client.connect(
    new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
      requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } },
    }),
  );
  // MNQ's front month typed in lower case, on its exchange: the records keep it as typed, upper-cased.
  const micro = `${(await frontMonth(user.call, 'MNQ')).split('.')[0]}.CME`;
  const order = { accountId: 'paper-main', instrument: micro.toLowerCase(), side: 'buy', qty: 1, orderType: 'limit', limitPrice: 1000 };
  const answer = await client.callTool({ name: 'orders_submit', arguments: order });
  assert.equal(answer.isError, false, JSON.stringify(answer));
  assert.match(answer.content[0].text, /The user approves or rejects it in Corvane \(approval apr_[0-9a-f]{32}\)/, JSON.stringify(answer));

  // The approval, requested: tag first, then the 21 keys of the record.
  const requested = await eventually(async () => {
    await user.call('tools.list', {});
    return of(approvals).find((e) => e.type === 'requested');
  }, 'the requested approval');
  assert.deepEqual(Object.keys(requested), ['type', 'approval']);
  const approval = requested.approval;
  assert.deepEqual(Object.keys(approval), APPROVAL_KEYS, JSON.stringify(approval));
  assert.equal(approval.kind, 'financial');
  assert.equal(approval.status, 'pending');
  assert.deepEqual(Object.keys(approval.origin), ['kind', 'clientId']);
  assert.equal(approval.origin.kind, 'external');
  assert.equal(approval.sessionId, null);
  assert.equal(approval.risk, 'financial');
  assert.equal(approval.environment, 'paper');
  assert.equal(approval.instrument, micro);
  assert.equal(approval.ticksSeen, 0);
  assert.equal(approval.resolution, null);
  assert.equal(approval.replacedBy, null);
  assert.equal(approval.replaces, null);
  assert.ok(Number.isInteger(approval.createdAt) && approval.staleAt > approval.createdAt, JSON.stringify(approval));
  assert.match(approval.id, /^apr_[0-9a-f]{32}$/);
  assert.match(approval.previewHash, /^[0-9a-f]{64}$/);

  // The draft: the twelve keys, live, with the approval's ids and times.
  const draft = await eventually(async () => {
    await user.call('tools.list', {});
    return of(drafts).find((d) => d.approvalId === approval.id);
  }, 'the draft');
  assert.deepEqual(Object.keys(draft), DRAFT_KEYS, JSON.stringify(draft));
  assert.equal(draft.draftId, approval.draftId);
  assert.equal(draft.status, 'live');
  assert.equal(draft.account, 'paper-main');
  assert.equal(draft.environment, 'paper');
  assert.equal(draft.instrument, micro);
  assert.equal(draft.error, null);
  assert.deepEqual(draft.preview, approval.preview);
  assert.deepEqual(draft.origin, approval.origin);
  assert.equal(draft.staleAt, approval.staleAt);

  // The call, started and finished: the 17 keys of its record each time.
  const phases = await eventually(async () => {
    await user.call('tools.list', {});
    const mine = of(calls).filter((e) => e.call.tool === 'orders.submit');
    return mine.length >= 2 ? mine : null;
  }, 'the call started and finished');
  assert.deepEqual(phases.map((e) => e.phase), ['started', 'finished']);
  for (const e of phases) {
    assert.deepEqual(Object.keys(e), ['phase', 'call']);
    assert.deepEqual(Object.keys(e.call), CALL_KEYS, JSON.stringify(e.call));
    assert.equal(e.call.risk, 'financial');
    assert.deepEqual(e.call.origin, approval.origin);
    assert.equal(e.call.callId, approval.callId);
    assert.match(e.call.inputHash, /^[0-9a-f]{64}$/);
  }
  const [started, finished] = phases.map((e) => e.call);
  assert.equal(started.status, 'running');
  assert.equal(started.finishedAt, null);
  assert.equal(started.durationMs, null);
  assert.equal(finished.status, 'pending_approval');
  assert.equal(finished.approvalId, approval.id);
  assert.equal(finished.summary, `awaiting approval ${approval.id}`);
  assert.equal(finished.error, null);
  assert.equal(typeof finished.durationMs, 'number');

  // The user rejects it: the approval is resolved by the user, the draft follows.
  const resolved = await user.call('approvals.resolve', {
    approvalId: approval.id, decision: 'reject', previewHash: approval.previewHash, note: 'not now',
  });
  assert.ok(resolved.result, JSON.stringify(resolved));
  assert.deepEqual(Object.keys(resolved.result), ['approval', 'result', 'replacement'], JSON.stringify(resolved.result));
  assert.deepEqual(resolved.result.approval.resolution.by, { kind: 'user' });
  assert.deepEqual(Object.keys(resolved.result.approval.resolution), ['decision', 'by', 'note', 'at']);
  const rejected = await eventually(async () => {
    await user.call('tools.list', {});
    return of(approvals).find((e) => e.type === 'resolved');
  }, 'the resolved approval');
  assert.deepEqual(Object.keys(rejected.approval), APPROVAL_KEYS);
  assert.equal(rejected.approval.status, 'rejected');
  assert.deepEqual(Object.keys(rejected.approval.resolution), ['decision', 'by', 'note', 'at']);
  assert.equal(rejected.approval.resolution.note, 'not now');
  const closed = await eventually(async () => {
    await user.call('tools.list', {});
    return of(drafts).find((d) => d.draftId === draft.draftId && d.status !== 'live');
  }, 'the draft closed');
  assert.equal(closed.status, 'rejected');
  assert.deepEqual(Object.keys(closed), DRAFT_KEYS);

  // An answer of tools.invoke is a value tree: its keys in byte order.
  const missing = (await user.call('tools.invoke', { name: 'cards.get', input: { cardId: 'card-none' } })).result;
  assert.deepEqual(Object.keys(missing), RESULT_KEYS, JSON.stringify(missing));
  assert.equal(missing.ok, false);
  assert.equal(missing.approval, null);
  assert.equal(missing.output, null);
  assert.deepEqual(missing.error, { code: 'not_found', details: null, message: 'no card card-none', retryable: false });
  user.close();
  console.log('tool records e2e: call, approval and draft events checked');
} finally {
  await client?.close();
  await stopChildren([serve?.child, fake.child].filter(Boolean));
  rmSync(dataDir, { recursive: true, force: true });
}
