// The desktop shell's windows under a virtual display: the interface opens the tile
// window "tile-chart-1" the way it does (list, create hidden, show, focus), asking again
// finds it listed and focuses it, `close` closes it; the window's own operations answer
// from either window (the appearance and the screens too), and the refused ones are
// refused by the shell's table. The menu's items reach the real windows: a check request
// to each, the focused tile closed, and quit through the main window's close.
// Usage: desktop_windows_e2e.mjs <corvane-runtime> <the tests' shell> <fake-runtime>
import assert from 'node:assert/strict';
import { startDisplay, startDriver, startShell, until } from './desktop_support.mjs';

const [, shellBin, fakeRuntime] = process.argv.slice(2);
const tile = 'tile-chart-1';

const driver = await startDriver();
const { display, stop } = await startDisplay();
try {
  const shell = startShell(shellBin, display, {
    CORVANE_RUNTIME_BIN: fakeRuntime,
    FAKE_RUNTIME_STDOUT: '{"event":"ready","port":4599,"token":"t"}\n',
    CORVANE_DESKTOP_DEV_URL: driver.page,
  }, 'pipe');
  // A menu item, as the menu would deliver its identifier.
  const menu = (id) => shell.stdin.write(`${id}\n`);
  await until('the main page', () => driver.loads('main') === 1, 60000);
  const main = (op, args) => driver.call('main', op, args);

  // Opening, as the interface's "Pop out" does.
  assert.deepEqual(await main('plugin:window|get_all_windows'), ['main']);
  const options = { label: tile, url: `index.html?driver=${driver.port}&window=chart-1`, title: 'ES chart',
                    visible: false, decorations: false, width: 640, height: 900 };
  assert.equal(await main('plugin:webview|create_webview_window', { options }), null);
  assert.equal(await main('plugin:window|show', { label: tile }), null);
  assert.equal(await main('plugin:window|set_focus', { label: tile }), null);
  await until('the tile page', () => driver.loads(tile) === 1, 60000);
  const inTile = (op, args) => driver.call(tile, op, args);
  assert.equal(await inTile('plugin:window|is_visible'), true);
  assert.equal(await inTile('plugin:window|title'), 'ES chart');
  assert.equal(await inTile('plugin:window|start_dragging'), null);
  await until('the tile to be focused', async () => (await inTile('plugin:window|is_focused')) === true);

  // Asking again: the window is listed, so it is focused rather than made twice.
  assert.equal(await main('plugin:window|set_focus'), null);
  await until('the main window to be focused', async () => (await main('plugin:window|is_focused')) === true);
  assert.deepEqual(await main('plugin:window|get_all_windows'), ['main', tile]);
  assert.equal(await main('plugin:window|set_focus', { label: tile }), null);
  await until('the tile focused again', async () => (await inTile('plugin:window|is_focused')) === true);
  assert.equal(await main('plugin:webview|create_webview_window', { options }),
               `error: a window labelled ${tile} already exists`);

  // What the table refuses, from either window.
  for (const [who, op] of [['main', 'plugin:window|maximize'], [tile, 'plugin:window|hide'],
                           [tile, 'plugin:webview|create_webview'], ['main', 'plugin:dialog|open']])
    assert.equal(await driver.call(who, op), `error: Command ${op} not allowed by ACL`);
  assert.equal(await main('plugin:window|cursor_position'), 'error: cursor_position is not available in this shell');

  // The appearance and the screens.
  assert.equal(await inTile('plugin:window|set_theme', { value: 'dark' }), null);
  assert.equal(await inTile('plugin:window|set_background_color', { value: [16, 20, 24] }), null);
  const screens = await main('plugin:window|available_monitors');
  assert.equal(screens.length, 1);
  assert.deepEqual([screens[0].size, screens[0].scaleFactor], [{ width: 1920, height: 1080 }, 1]);

  // The menu's items reach the windows: a check request to every window (an identifier
  // in other letter case is ignored), the focused tile closed.
  menu('CORVANE.QUIT');
  menu('corvane.check-updates');
  for (const w of ['main', tile])
    await until(`the check event in ${w}`, () => driver.eventsOf(w).length === 1);
  for (const w of ['main', tile]) assert.deepEqual(driver.eventsOf(w), ['{"kind":"check"}']);
  assert.deepEqual(await main('plugin:window|get_all_windows'), ['main', tile]);
  menu('corvane.close-window');
  await until('the focused tile to close', async () => (await main('plugin:window|get_all_windows')).length === 1);

  // Opened again, and closed by the window operation.
  assert.equal(await main('plugin:webview|create_webview_window', { options: { ...options, visible: true } }), null);
  await until('the tile page again', () => driver.loads(tile) === 2, 60000);
  assert.equal(await main('plugin:window|close', { label: tile }), null);
  await until('the tile to close', async () => (await main('plugin:window|get_all_windows')).length === 1);
  assert.equal(await main('plugin:window|is_visible', { label: tile }), `error: no window is labelled ${tile}`);

  // Quit from the menu closes the main window, and with it the shell and its runtime.
  menu('corvane.quit');
  assert.deepEqual(await shell.exited, { code: 0, signal: null });
  assert.match(shell.stderrText, /fake-runtime: stdin closed, stopping/);
  console.log('desktop windows: a tile window opened, focused again, refused, closed by the menu and by close; quit');
} finally {
  stop();
  driver.close();
}
