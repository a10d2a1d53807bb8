// What the copy-trading e2e tests share: a `serve` with two more paper accounts
// (CORVANE_PAPER_ACCOUNTS paper-2 and paper-3) in a data dir of its own, a session whose
// order tools (and the tools `held` names) carry the hold confirmation, and that serve
// joined to the fake R|Protocol server with ACC-1's order entry on.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { addRithmicLogin, eventually, frontMonth, openSession, startServe } from './serve.mjs';

// ES's front month as the runtime names it, known once a peer is set up.
export let ES;

export function copyPeer({ runtimeBin, name, held = (tool) => tool.startsWith('orders.') }) {
  const dataDir = mkdtempSync(join(tmpdir(), `corvane-${name}-`));
  const configHome = mkdtempSync(join(tmpdir(), `corvane-${name}-config-`));
  const children = [];

  function serveWith() {
    const serve = startServe(runtimeBin, ['--data-dir', dataDir], {
      XDG_CONFIG_HOME: configHome, CORVANE_SECRET_STORE: 'file', CORVANE_PAPER_ACCOUNTS: 'paper-2=Paper 2,paper-3=Paper 3',
    });
    children.push(serve.child);
    return serve;
  }

  async function session(ready, label) {
    const s = await openSession(ready, label);
    const invoke = async (tool, input) =>
      (await s.call('tools.invoke', { name: tool, input, ...(held(tool) ? { surface: { holdConfirmed: true } } : {}) })).result;
    const ok = async (tool, input) => {
      const out = await invoke(tool, input);
      assert.equal(out.ok ?? out.status === 'ok', true, `${tool}: ${JSON.stringify(out)}`);
      return out;
    };
    return { s, invoke, ok };
  }

  // serve joined to the fake with ACC-1's order entry on: the session and ACC-1's id.
  async function setUp(port) {
    const ready = await serveWith().ready;
    const w = await session(ready, name);
    const { connectionId } = await addRithmicLogin(w.invoke, {
      system: 'Rithmic 01', gateway: `ws://127.0.0.1:${port}`, user: 'trader', password: 'fake-password-1',
    });
    const acc1 = await eventually(async () => (await w.ok('portfolio.get_accounts', {})).output.accounts
      .map((a) => a.account).find((a) => a.id.startsWith(connectionId) && a.displayName === 'ACC-1'), 'ACC-1');
    await w.ok('connections.set_order_entry', { connectionId, accountId: acc1.id, enabled: true });
    ES = await frontMonth(w.s.call, 'ES');
    await eventually(async () => (await w.invoke('market.get_quote', { instrument: ES })).ok, 'a quote from the fake');
    // Its positions are unknown until Rithmic's first P&L report of the account.
    await eventually(async () => (await w.invoke('portfolio.get_positions', { accountId: acc1.id })).ok, 'ACC-1\'s positions');
    return { ready, ...w, acc1: acc1.id };
  }

  return { dataDir, configHome, children, serveWith, session, setUp };
}
