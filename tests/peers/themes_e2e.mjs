// The theme settings as a window or an agent meets them on a running `corvane-runtime
// serve`: appearance.theme changes merge and are refused with the key in front, a shown
// saved theme takes later changes, appearance.themes refuses an id used twice,
// appearance.chartTheme is derived and written through the theme, and appearance.scheme
// checks its light and dark slots; a stored scheme with an unknown mode reads as the
// default after a restart.
// Usage: node themes_e2e.mjs <corvane-runtime>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { eventually, openSession, sqlite, startServe } from './serve.mjs';

const [runtimeBin] = process.argv.slice(2);
const dataDir = mkdtempSync(join(tmpdir(), 'corvane-themes-e2e-'));
const env = { XDG_CONFIG_HOME: join(dataDir, 'config'), CORVANE_SECRET_STORE: 'file' };

async function start() {
  const serve = startServe(runtimeBin, ['--data-dir', dataDir], env);
  const ready = await serve.ready;
  const user = await openSession(ready, 'themes-e2e');
  const invoke = async (name, input) => (await user.call('tools.invoke', { name, input })).result;
  const set = (key, value) => invoke('settings.set', { key, value });
  const get = async (key) => {
    const out = await invoke('settings.get', { keys: [key] });
    assert.equal(out.ok, true, JSON.stringify(out));
    return out.output.settings[key].value;
  };
  const refused = async (key, value) => {
    const out = await set(key, value);
    assert.equal(out.ok, false, JSON.stringify(out));
    assert.equal(out.error.code, 'invalid_input', JSON.stringify(out));
    return out.error.message;
  };
  return { serve, user, set, get, refused };
}

async function stop(serve) {
  const exited = new Promise((resolve) => serve.child.once('exit', resolve));
  serve.child.kill('SIGTERM');
  await exited;
}

let running;
try {
  running = await start();
  const { user, set, get, refused } = running;
  const subscribed = await user.call('subscribe', { topic: 'settings' });
  assert.ok(subscribed.result, JSON.stringify(subscribed));

  // A change merges; the stored value is what a read answers, and a settings event follows.
  const light = await set('appearance.theme', { mode: 'light' });
  assert.equal(light.ok, true, JSON.stringify(light));
  assert.deepEqual(await get('appearance.theme'), { preset: 'corvane-light' });
  await eventually(
    () => user.events.find((e) => e.topic === 'settings' && e.data.type === 'changed' && e.data.key === 'appearance.theme'),
    'the settings event of appearance.theme',
  );
  assert.match(await refused('appearance.theme', { fonts: { size: 16.5 } }), /^appearance\.theme: fonts\.size/);
  assert.deepEqual(await get('appearance.theme'), { preset: 'corvane-light' });

  // Saved themes: an id used twice is refused; a shown saved theme takes the changes.
  const twice = await refused('appearance.themes', {
    themes: [
      { id: 'th_a', name: 'A', theme: {} },
      { id: 'th_a', name: 'B', theme: {} },
    ],
  });
  assert.equal(twice, 'appearance.themes: themes: the id th_a is used twice');
  const night = { id: 'th_night', name: 'Night Desk', theme: { preset: 'nord' } };
  assert.equal((await set('appearance.themes', { themes: [night] })).ok, true);
  assert.equal((await set('appearance.theme', { saved: 'night desk' })).ok, true);
  assert.deepEqual(await get('appearance.theme'), { saved: 'th_night' });
  const colour = await set('appearance.theme', { surfaces: { ground: '#101418' } });
  assert.equal(colour.ok, true, JSON.stringify(colour));
  assert.deepEqual(await get('appearance.theme'), { saved: 'th_night' });
  assert.deepEqual(await get('appearance.themes'), {
    themes: [{ ...night, theme: { preset: 'nord', surfaces: { ground: '#101418' } } }],
  });

  // The chart look key: derived from the theme in force, written as a theme change.
  const own = {
    saved: null,
    preset: 'nord',
    chartPreset: 'classic',
    ink: { t1: '#ffffff' },
    palette: { up: '#00ff00' },
    fonts: { size: 12 },
  };
  assert.equal((await set('appearance.theme', own)).ok, true);
  assert.deepEqual(await get('appearance.chartTheme'), { fonts: { size: 12 }, palette: { up: '#00ff00' }, preset: 'classic' });
  assert.equal((await set('appearance.chartTheme', { reset: true })).ok, true);
  assert.deepEqual(await get('appearance.chartTheme'), {});
  assert.deepEqual(await get('appearance.theme'), { ink: { t1: '#ffffff' }, preset: 'nord' });
  assert.equal(
    await refused('appearance.chartTheme', { preset: 'Classic' }),
    'appearance.chartTheme: preset: no preset "Classic" (presets: corvane, classic, terminal, graphite)',
  );

  // The light and dark slots.
  assert.equal(
    await refused('appearance.scheme', { light: { preset: 'corvane' } }),
    'appearance.scheme: light: Corvane is a dark theme; light themes: Corvane Light (corvane-light), ' +
      'Solarized Light (solarized-light), Gruvbox Light (gruvbox-light)',
  );
  assert.equal((await set('appearance.scheme', { dark: null })).ok, true);
  assert.equal((await set('appearance.scheme', { light: null })).ok, true);
  user.close();
  await stop(running.serve);
  running = undefined;

  // A stored scheme whose appearance is no known word is ignored at load.
  sqlite(
    join(dataDir, 'corvane.db'),
    `INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('appearance.scheme', '{"appearance":"sepia"}', 1)`,
  );
  running = await start();
  assert.deepEqual(await running.get('appearance.scheme'), { appearance: 'dark' });
  running.user.close();
  console.log('themes e2e: ok');
} finally {
  running?.serve.child.kill('SIGKILL');
  rmSync(dataDir, { recursive: true, force: true });
}
