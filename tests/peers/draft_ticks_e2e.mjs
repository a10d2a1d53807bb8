// An outside client's order waits as a draft on an instrument that trades: with
// approvals.staleAfterTicks at 20 and the age limit far away, the live prints of the
// fake R|Protocol server make the approval stale, and approving it then places nothing.
// Usage: node draft_ticks_e2e.mjs <corvane-runtime> <fake-rithmic>
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { openSession, startFakeRithmic, startServe } from './serve.mjs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [runtimeBin, fakeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-ticks-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-ticks-e2e-config-'));
const children = [];
const NQ = 'NQZ5.CME-RITHMIC';

async function eventually(test, what) {
  for (let i = 0; i < 300; i++) {
    const r = await test();
    if (r) return r;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

try {
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const { port } = await fake.ready;
  const file = join(configHome, 'rithmic.env');
  writeFileSync(
    file,
    `RITHMIC_USERNAME=trader\nRITHMIC_PASSWORD=fake-password-1\nRITHMIC_SYSTEM=Rithmic Test\n` +
      `RITHMIC_GATEWAY=ws://127.0.0.1:${port}\n`,
    { mode: 0o600 },
  );
  const serve = startServe(runtimeBin, ['--data-dir', dataDir, '--rithmic-credentials', file], {
    XDG_CONFIG_HOME: configHome,
    CORVANE_SECRET_STORE: 'file',
  });
  children.push(serve.child);
  const ready = await serve.ready;
  const user = await openSession(ready, 'ticks-e2e');
  const invoke = async (name, input) => (await user.call('tools.invoke', { name, input })).result;

  // The login is up once a quote answers.
  await eventually(async () => (await invoke('market.get_quote', { instrument: NQ })).ok, 'a quote from the fake');
  for (const [key, value] of [['approvals.staleAfterTicks', 20], ['approvals.staleAfterSeconds', 600]]) {
    const set = await invoke('settings.set', { key, value });
    assert.equal(set.ok, true, JSON.stringify(set));
  }
  const approvals = await user.call('subscribe', { topic: 'approvals' });
  assert.ok(approvals.result, JSON.stringify(approvals));

  const added = await invoke('mcp.add_client', { kind: 'other', name: 'ticks-e2e' });
  assert.equal(added.ok, true, JSON.stringify(added));
  const client = new Client({ name: 'ticks-e2e', version: '1.0.0' });
  await client.connect(
    new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${ready.port}/mcp`), {
      requestInit: { headers: { Authorization: `Bearer ${added.output.token}` } },
    }),
  );
  try {
    const started = Date.now();
    const answer = await client.callTool({
      name: 'orders_submit',
      arguments: { accountId: 'paper-main', instrument: NQ, side: 'buy', qty: 1, orderType: 'limit', limitPrice: 1000 },
    });
    assert.equal(answer.isError, false, JSON.stringify(answer));
    const id = /\(approval ([^)]+)\)/.exec(answer.content[0].text)?.[1];
    assert.ok(id, answer.content[0].text);

    // Stale by ticks, long before its 600 seconds.
    const stale = await eventually(async () => {
      await user.call('tools.list', {});
      return user.events.find((e) => e.data?.type === 'stale' && e.data.approval?.id === id);
    }, 'the approval going stale');
    assert.ok(stale.data.approval.ticksSeen >= 20, JSON.stringify(stale.data.approval));
    assert.ok(Date.now() - started < 60_000);

    const late = await user.call('approvals.resolve', {
      approvalId: id,
      decision: 'approve',
      previewHash: stale.data.approval.previewHash,
    });
    assert.ok(late.error, JSON.stringify(late));
    const orders = await invoke('portfolio.get_orders', { accountId: 'paper-main' });
    assert.deepEqual(orders.output.orders, [], 'a stale draft places nothing');
  } finally {
    await client.close();
  }
  user.close();
} finally {
  for (const child of children.reverse()) {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
    }
  }
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
}
