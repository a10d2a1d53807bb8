// The Codex provider on a running `corvane-runtime serve`, with the fake app-server of
// fake-agent/codex.mjs: listed first, its account, version and models from the program
// (asked once), what its one app-server is started with, a sign-in the program announces
// itself, and no app-server left once serve ends.
// Usage: node codex_provider_e2e.mjs <corvane-runtime>
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { codexConfig, fakeCodexHome } from './codex_home.mjs';
import { eventually, okOutput, processGone as gone, startServe, stopChildren, stopServe, windowSession } from './serve.mjs';

const [runtimeBin] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const fakeCodex = join(here, 'fake-agent', 'codex.mjs');
const root = mkdtempSync(join(tmpdir(), 'corvane-codex-e2e-'));
const codexHome = join(root, 'codex');
const children = [];

const { runs, requests, writeState } = fakeCodexHome(codexHome);
const state = () => JSON.parse(readFileSync(join(codexHome, 'state.json'), 'utf8'));

const plus = { account: { type: 'chatgpt', planType: 'plus' }, requiresOpenaiAuth: true };
const modelPages = [
  { data: [{ id: 'a1' }, { id: 'hidden', hidden: true }, { id: 'a2', displayName: 'A two', isDefault: true }], nextCursor: '1' },
  { data: [{ model: 'b1', supportedReasoningEfforts: ['low', { reasoningEffort: 'high' }], defaultReasoningEffort: 'low' }], nextCursor: '2' },
  { data: [{ id: 'c1' }] },
];

async function main() {
  mkdirSync(codexHome);
  writeFileSync(join(codexHome, 'config.toml'), codexConfig);
  writeState({ account: plus, modelPages });
  const serve = startServe(runtimeBin, ['--data-dir', join(root, 'data')], {
    XDG_CONFIG_HOME: join(root, 'config'), CORVANE_SECRET_STORE: 'file', CORVANE_CODEX_BIN: undefined,
    CORVANE_CODEX_HOME: undefined, FAKE_CODEX_KEY: 'k-1', RITHMIC_PASSWORD: 'never-passed',
  });
  children.push(serve.child);
  const ready = await serve.ready;
  const { session, invoke } = await windowSession(ready, 'codex-e2e');
  const ok = (name, input) => okOutput(invoke, name, input);
  const refused = async (name, input) => {
    const r = await invoke(name, input);
    assert.equal(r.ok, false, `${name} ${JSON.stringify(input)}: ${JSON.stringify(r)}`);
    return r.error;
  };
  const setCodex = (entry) =>
    ok('settings.set', { key: 'agent.providers', value: { codex: { binaryPath: fakeCodex, configDir: codexHome, ...entry } } });
  const list = async (recheck) => (await ok('agent.list_providers', recheck ? { recheck: true } : {})).providers;
  const codex = async (recheck) => (await list(recheck))[0];

  // Off: listed first, nothing run.
  const off = await list(true);
  assert.deepEqual(off.map((p) => [p.id, p.status]), [['codex', 'disabled'], ['claude-code', 'disabled']]);
  assert.equal(runs().length, 0);

  await setCodex({ enabled: true });
  const on = await eventually(async () => {
    const c = await codex(false);
    return c.status === 'ok' && c;
  }, 'codex on');
  assert.equal(on.name, 'Codex');
  assert.equal(on.message, 'ChatGPT \u00b7 plus');
  assert.equal(on.version, '2.0.1');
  assert.equal(on.configHome, codexHome);
  assert.equal(on.readsPdfs, false);
  assert.deepEqual(on.models.map((m) => m.id), ['a2', 'a1', 'b1', 'c1']);
  assert.deepEqual(on.models[2].efforts, [{ id: 'low', label: 'Low' }, { id: 'high', label: 'High' }]);
  assert.equal(on.defaultModel, 'a2');
  assert.equal(requests('model/list').length, 3);
  await codex(true);
  await codex(false);
  assert.equal(requests('model/list').length, 3, 'the models are kept');
  assert.equal(runs().length, 1, 'one app-server');
  const run = runs()[0];
  assert.deepEqual(run.args, ['app-server']);
  assert.equal(run.env.FAKE_CODEX_KEY, 'k-1');
  assert.equal(run.env.CODEX_HOME, codexHome);
  assert.ok(!('RITHMIC_PASSWORD' in run.env), 'no broker secret');
  assert.ok(run.cwd.endsWith(join('agents', 'cwd')), run.cwd);
  const init = requests('initialize')[0].message.params;
  assert.deepEqual(init.clientInfo.name, 'corvane');
  assert.deepEqual(init.capabilities, { experimentalApi: true });

  // Off and on again: a new program, which finds the account the state now gives.
  const restart = async (s, status) => {
    writeState(s);
    await setCodex({ enabled: false });
    await eventually(async () => (await codex(false)).status === 'disabled', 'off');
    await setCodex({ enabled: true });
    return eventually(async () => {
      const c = await codex(false);
      return c.status === status && c;
    }, `codex ${status}`);
  };
  // No OpenAI account: the configured provider.
  assert.equal((await restart({ account: { account: null, requiresOpenaiAuth: false }, modelPages }, 'ok')).message, 'via Local');
  await eventually(() => gone(run.pid), 'the first app-server ended when turned off');

  // Signed out: a sign-in page the user finishes in the browser; Codex tells the rest.
  assert.equal((await restart({ modelPages, loginAccount: plus }, 'disconnected')).message, 'Not signed in');
  const page = await ok('agent.sign_in', { provider: 'codex' });
  assert.deepEqual(page, { provider: 'codex', page: { url: 'https://auth.example.test/codex?login=1', opened: false, takesCode: false } });
  await eventually(async () => (await codex(false)).status === 'ok', 'signed in by the program');
  assert.deepEqual(state().account, plus);
  const code = await refused('agent.sign_in', { provider: 'codex', code: '123' });
  assert.deepEqual([code.code, code.retryable, code.message], ['unavailable', true, 'Codex takes no sign-in code']);
  const install = await refused('agent.install', { provider: 'codex' });
  assert.deepEqual([install.code, install.message], ['unavailable', 'Codex installs from its own download page']);

  // serve's end leaves no app-server.
  const last = runs().at(-1).pid;
  assert.ok(!gone(last));
  session.close();
  await stopServe(serve.child);
  await eventually(() => gone(last), 'the app-server ended with serve');
}

main()
  .then(async () => {
    await stopChildren(children);
    rmSync(root, { recursive: true, force: true });
    console.log('codex provider e2e ok');
  })
  .catch(async (e) => {
    console.error(e);
    await stopChildren(children);
    rmSync(root, { recursive: true, force: true });
    process.exit(1);
  });
