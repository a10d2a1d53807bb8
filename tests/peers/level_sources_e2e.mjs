// Level-source dry runs through a running serve's WebSocket against the local level
// vendor: an open spec asked live (fields, an items list, a not-applicable value, a
// ratio conversion, the summary line), a spec that sends a secret tried without one (on
// its samples only, nothing sent), samples read without calls, a spec with problems, the
// vendor's failures (a body over the cap, a redirect, a dribbled body), and https with
// the certificate and the host name verified. Usage:
// node level_sources_e2e.mjs <corvane-runtime> <fake-rithmic> <fake-levels>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import {
  eventually, openSession, sqlite, startFakeLevels, startFakeRithmic, startServeOnFake, stopChildren,
} from './serve.mjs';
import { makeTestCertificates } from './test_certificates.mjs';

const [runtimeBin, fakeBin, fakeLevelsBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-levels-e2e-'));
const configHome = mkdtempSync(join(tmpdir(), 'corvane-levels-e2e-config-'));
const certDir = mkdtempSync(join(tmpdir(), 'corvane-levels-e2e-certs-'));
const children = [];

async function vendor(args = []) {
  const started = startFakeLevels(fakeLevelsBin, args);
  children.push(started.child);
  return started.ready;
}

const spec = (baseUrl, patch = {}) => ({
  version: 1,
  id: 'acme-levels',
  name: 'Acme levels',
  vendor: 'Acme',
  baseUrl,
  instruments: [{ root: 'NQ', ticker: 'NDX', convert: { model: 'ratio', ratio: 41.2 } }],
  requests: [{
    id: 'classic',
    package: 'Classic',
    path: '/{ticker}/classic',
    asOf: { path: 'timestamp' },
    fields: [
      { field: 'zero_gamma', label: 'Zero gamma', short: 'ZG' },
      { field: 'vol_trigger', naIf: [0] },
    ],
    items: { path: 'levels', field: 'type', price: 'price' },
  }],
  ...patch,
});
const classicAnswer = {
  timestamp: 1772636400,
  zero_gamma: 21000.5,
  vol_trigger: 0,
  levels: [{ type: 'call_wall', price: 21500 }, { type: 'put_wall', price: 20500 }],
};
const offline = 'Could not reach Acme: a live request is not available here; paste a sample response.';

try {
  const certs = makeTestCertificates(certDir);
  const plain = await vendor(certs.trusted);
  const rogue = await vendor(certs.rogue);
  const other = await vendor(certs.other);
  const fake = startFakeRithmic(fakeBin, 50);
  children.push(fake.child);
  const serve = startServeOnFake(runtimeBin, (await fake.ready).port, {
    dataDir, configHome, env: { SSL_CERT_FILE: certs.ca, SSL_CERT_DIR: certDir },
  });
  children.push(serve.child);
  const ready = await serve.ready;
  const { call, close } = await openSession(ready, 'levels-e2e');
  const test = async (input) => {
    const answer = await call('tools.invoke', { name: 'intel.test_source', input });
    assert.ok(answer.result?.ok, JSON.stringify(answer));
    return answer.result;
  };
  const summaryOf = (callId) =>
    eventually(async () =>
      sqlite(join(dataDir, 'corvane.db'), `SELECT summary FROM tool_calls WHERE call_id = '${callId}'`) || null,
    `the summary of ${callId}`);
  const origin = `http://127.0.0.1:${plain.port}/v1`;

  const listed = (await call('tools.list', {})).result;
  assert.ok(listed.some((t) => t.name === 'intel.test_source' && t.risk === 'read'), 'intel.test_source is listed');

  // An open spec, asked live once.
  await plain.script('/v1/NDX/classic', [{ json: classicAnswer }]);
  const live = await test({ spec: spec(origin) });
  const out = live.output;
  assert.equal(out.ok, true, JSON.stringify(out));
  assert.deepEqual(out.problems, []);
  assert.equal(out.requests.length, 1);
  const [classic] = out.requests;
  assert.equal(classic.url, '/NDX/classic');
  assert.equal(classic.status, 200);
  assert.equal(classic.message, null);
  assert.equal(classic.asOf, 1772636400000000000);
  assert.deepEqual(classic.levels.map((l) => l.key), [
    'acme-levels.classic.zero_gamma', 'acme-levels.classic.vol_trigger',
    'acme-levels.classic.call_wall', 'acme-levels.classic.put_wall',
  ]);
  const [zeroGamma, volTrigger, callWall] = classic.levels;
  assert.equal(zeroGamma.price, 21000.5);
  assert.equal(zeroGamma.instrument, 'NDX');
  assert.equal(zeroGamma.short, 'ZG');
  assert.equal(zeroGamma.source.vendor, 'Acme');
  assert.equal(zeroGamma.source.basis, 'NDX');
  assert.equal(volTrigger.price, null);
  assert.equal(volTrigger.unavailableReason, 'the vendor marks it not applicable');
  assert.equal(callWall.price, 21500);
  assert.equal(out.conversion.ratio, 41.2);
  assert.equal(out.conversion.method, 'ratio');
  assert.equal(out.conversion.from, 'NDX');
  assert.equal(out.conversion.to, 'NQ');
  assert.equal(await summaryOf(live.callId), '4 levels read');
  let seen = await plain.requests();
  assert.equal(seen.length, 1);
  assert.equal(seen[0].path, '/v1/NDX/classic');
  const agent = seen[0].headers.filter(([name]) => name === 'User-Agent').map(([, value]) => value);
  assert.deepEqual(agent, ['Corvane/0.1.0']);

  // A spec that sends a secret, tried by this tool: never with one, never live.
  const keyed = spec(origin, { auth: { in: 'query', name: 'apikey' } });
  const noSecret = await test({ spec: keyed });
  assert.equal(noSecret.output.ok, false);
  assert.equal(noSecret.output.requests[0].message, offline);
  assert.equal(noSecret.output.requests[0].status, null);
  assert.equal(await summaryOf(noSecret.callId), '1 problems');
  assert.equal((await plain.requests()).length, 1, 'the vendor saw no request');

  // Samples under request ids and the conversion's are read without a call.
  const sampled = await test({
    spec: spec(origin, {
      auth: { in: 'header', name: 'Authorization', prefix: 'Bearer ' },
      instruments: [{ root: 'NQ', ticker: 'NDX', convert: { model: 'request', path: '/convert/{ticker}',
        multiplier: 'multiplier', additive: 'additive', contract: 'future', method: 'spot_ratio' } }],
    }),
    samples: { classic: classicAnswer, convert: { multiplier: '41.25', additive: 3, future: 'NQZ6' }, other: {} },
  });
  assert.equal(sampled.output.ok, true, JSON.stringify(sampled.output));
  assert.equal(sampled.output.requests[0].url, 'sample');
  assert.equal(sampled.output.requests[0].status, null);
  assert.deepEqual(sampled.output.conversion, {
    ...sampled.output.conversion, id: 'test', from: 'NDX', to: 'NQ', ratio: 41.25, additive: 3, method: 'spot_ratio',
    contract: 'NQZ6', source: 'acme-levels',
  });
  assert.equal((await plain.requests()).length, 1);

  // A spec with problems is not tried.
  const broken = await test({ spec: spec('http://acme.example/v1', { id: 'Acme', requests: [] }) });
  assert.equal(broken.output.ok, false);
  assert.deepEqual(broken.output.problems, [
    'id: lower case letters, digits and -, starting with a letter (acme-levels)',
    'baseUrl must be https:// (plain http:// only to this machine)',
    'requests: at least one',
  ]);
  assert.deepEqual(broken.output.requests, []);
  assert.equal(broken.output.conversion, null);
  assert.equal(await summaryOf(broken.callId), '3 problems');
  assert.equal((await plain.requests()).length, 1);

  // The vendor's failures, each a message of its request.
  await plain.script('/v1/NDX/big', [{ fill: 9 * 1024 * 1024 }]);
  await plain.script('/v1/NDX/moved', [{ status: 302, headers: { Location: 'https://elsewhere.example/x' } }]);
  await plain.script('/v1/NDX/slow', [{ json: classicAnswer, dribbleMs: 100 }]);
  const failing = await test({
    spec: spec(origin, {
      limits: { timeoutMs: 500 },
      requests: ['big', 'moved', 'slow'].map((id) => ({ id, package: id, path: `/{ticker}/${id}`, fields: [{ field: 'a' }] })),
    }),
  });
  assert.deepEqual(failing.output.requests.map((r) => [r.id, r.status, r.message]), [
    ['big', null, 'Could not reach Acme: the answer is larger than 8 MiB.'],
    ['moved', 302, 'Acme answered 302.'],
    ['slow', null, 'Acme did not answer within 0.5 s.'],
  ]);
  seen = await plain.requests();
  assert.deepEqual(seen.map((r) => r.path).slice(1), ['/v1/NDX/big', '/v1/NDX/moved', '/v1/NDX/slow'], 'no redirect followed');

  // https: the test CA is serve's only trust anchor.
  for (const v of [plain, rogue, other]) await v.script('/v1/NDX/classic', [{ json: classicAnswer }]);
  const overTls = async (v) => (await test({ spec: spec(`https://localhost:${v.tlsPort}/v1`) })).output.requests[0];
  const trusted = await overTls(plain);
  assert.equal(trusted.status, 200, JSON.stringify(trusted));
  assert.equal(trusted.message, null);
  const nobodys = await overTls(rogue);
  assert.match(nobodys.message, /^Could not reach Acme: TLS: the certificate is not accepted \(self[- ]signed certificate\)\.$/);
  const misnamed = await overTls(other);
  assert.match(misnamed.message, /^Could not reach Acme: TLS: the certificate is not accepted \(hostname mismatch\)\.$/i);
  assert.ok((await plain.requests()).some((r) => r.tls), 'the trusted call went over TLS');
  assert.ok(!(await rogue.requests()).length && !(await other.requests()).length, 'nothing sent past a refused handshake');

  close();
  console.log('level sources e2e: ok');
} finally {
  await stopChildren(children);
  for (const dir of [dataDir, configHome, certDir]) rmSync(dir, { recursive: true, force: true });
}
