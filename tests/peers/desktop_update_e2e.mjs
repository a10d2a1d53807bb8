// The desktop shell updates itself through its window, against the fake update server:
// a shell installed in a folder of its own, with the fake runtime beside it, runs the
// update commands in its window at the test's word. A package holding a link
// is refused and changes nothing, and may be tried again; a sound one is swapped in, the
// runtime hears {"event":"updated"} before its input closes, the shell starts again from
// the new folder and removes the one it replaced.
// Usage: desktop_update_e2e.mjs <corvane-runtime> <shell reading its update host from
//        the environment> <fake-runtime> <scratch folder>
import { execFileSync, spawn } from 'node:child_process';
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { copyFileSync, existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync,
         writeFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { startDisplay, startDriver, startShell, until } from './desktop_support.mjs';

const [, shellBin, fakeRuntime, scratch] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));

// A minisign key made for this run, and its signatures of the BLAKE2b-512 prehash.
const { publicKey, privateKey } = generateKeyPairSync('ed25519');
const keyId = randomBytes(8);
const b64 = (b) => Buffer.from(b).toString('base64');
const publicKeyFile = b64(`untrusted comment: minisign public key\n${
  b64(Buffer.concat([Buffer.from('Ed'), keyId, Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url')]))}\n`);
function signature(data) {
  const sig = sign(null, createHash('blake2b512').update(data).digest(), privateKey);
  const comment = 'timestamp:1\tfile:corvane.tar';
  const global = sign(null, Buffer.concat([sig, Buffer.from(comment)]), privateKey);
  return b64(`untrusted comment: signature\n${b64(Buffer.concat([Buffer.from('ED'), keyId, sig]))}\n` +
             `trusted comment: ${comment}\n${b64(global)}\n`);
}

// The program itself without a copy where the file system allows.
function placeShell(folder) {
  mkdirSync(folder, { recursive: true });
  try {
    linkSync(shellBin, join(folder, 'corvane-desktop'));
  } catch {
    copyFileSync(shellBin, join(folder, 'corvane-desktop'));
  }
}

const temp = mkdtempSync(join(scratch, 'desktop-update-'));
const www = join(temp, 'www');
const install = join(temp, 'corvane');
mkdirSync(www);
placeShell(install);
writeFileSync(join(install, 'VERSION'), 'installed');
for (const [name, version, link] of [['linked', 'linked', true], ['sound', '0.2.1', false]]) {
  const tree = join(temp, name);
  placeShell(tree);
  writeFileSync(join(tree, 'VERSION'), version);
  if (link) symlinkSync('/etc/passwd', join(tree, 'passwd'));
  execFileSync('tar', ['-cf', join(www, `${name}.tar`), '-C', tree, '.']);
  rmSync(tree, { recursive: true, force: true });
}

const updates = spawn(process.execPath, [join(here, 'fake-updates.mjs'), www], { stdio: ['pipe', 'pipe', 'inherit'] });
const updatesOrigin = await new Promise((resolve, reject) => {
  let text = '';
  updates.stdout.on('data', (d) => {
    text += d.toString();
    if (text.includes('\n')) resolve(`http://127.0.0.1:${JSON.parse(text.split('\n')[0]).port}`);
  });
  updates.on('exit', (code) => reject(new Error(`the fake update server exited with ${code}`)));
});
function publish(version, pkg) {
  const packages = [{ platform: 'linux-x86_64', url: `${updatesOrigin}/${pkg}`,
                      signature: signature(readFileSync(join(www, pkg))) }];
  mkdirSync(join(www, 'linux'), { recursive: true });
  writeFileSync(join(www, 'linux', 'latest.json'),
                JSON.stringify({ version, notes: 'Faster charts', pub_date: '2026-12-30T00:00:00Z', packages }));
}

const driver = await startDriver();
const call = (command) => driver.call('main', command);
const events = driver.events;

const stdinLog = join(temp, 'runtime-stdin.log');
const { display, stop } = await startDisplay();
try {
  const shell = startShell(join(install, 'corvane-desktop'), display, {
    CORVANE_RUNTIME_BIN: fakeRuntime,
    FAKE_RUNTIME_STDOUT: '{"event":"ready","port":4599,"token":"t"}\n',
    FAKE_RUNTIME_STDIN_LOG: stdinLog,
    CORVANE_DESKTOP_DEV_URL: driver.page,
    CORVANE_TEST_UPDATE_ENDPOINT: updatesOrigin,
    CORVANE_TEST_UPDATE_PUBLIC_KEY: publicKeyFile,
  });
  await until('the page', () => driver.loads('main') === 1, 60000);
  const runtimeLine = `[corvane-desktop] runtime ${fakeRuntime}\n`;
  await until('the runtime line', () => shell.stderrText.includes(runtimeLine));

  assert.equal(await call('update_install'), 'error: no update has been downloaded');
  publish('0.2.0', 'linked.tar');
  assert.deepEqual(await call('update_check'), { version: '0.2.0', notes: 'Faster charts' });
  assert.equal(await call('update_download'), null);
  await until('the last progress event', () => events.at(-1)?.downloaded === events.at(-1)?.total);
  assert.deepEqual(events[0], { kind: 'downloading', version: '0.2.0', downloaded: 0, total: null });
  // Refused twice: the slot keeps the package, and the installation stays as it was.
  for (let i = 0; i < 2; ++i) {
    assert.equal(await call('update_install'), 'error: the update package holds a link ./passwd');
    assert.equal(readFileSync(join(install, 'VERSION'), 'utf8'), 'installed');
    assert.equal(existsSync(`${install}.previous`), false);
  }

  publish('0.2.1', 'sound.tar');
  assert.deepEqual(await call('update_check'), { version: '0.2.1', notes: 'Faster charts' });
  assert.equal(await call('update_download'), null);
  const installed = call('update_install');  // no answer: the shell restarts
  await until('the page of the restarted shell', () => driver.loads('main') === 2, 60000);
  assert.equal(readFileSync(join(install, 'VERSION'), 'utf8'), '0.2.1');
  await until('the replaced folder to go', () => !existsSync(`${install}.previous`));
  assert.equal(readFileSync(stdinLog, 'utf8'), '{"event":"updated"}\n');
  const notice = shell.stderrText.indexOf('update installed: restarting');
  const closed = shell.stderrText.indexOf('fake-runtime: stdin closed, stopping');
  assert.ok(notice >= 0 && closed > notice, 'the runtime stops after the install');
  await until('the second runtime', () => shell.stderrText.split(runtimeLine).length === 3);
  assert.equal(await Promise.race([installed, new Promise((r) => setTimeout(() => r('none'), 500))]), 'none');

  shell.kill('SIGTERM');
  assert.deepEqual(await shell.exited, { code: 0, signal: null });
  console.log('desktop update: a linked package refused twice, a sound one installed, the shell restarted');
} finally {
  stop();
  driver.close();
  updates.stdin.end();
  rmSync(temp, { recursive: true, force: true });
}
