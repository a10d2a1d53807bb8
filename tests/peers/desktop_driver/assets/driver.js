// The interface of the shell that the end-to-end tests build: it runs the commands and
// service operations the test hands it (by a long poll to the test's server, whose port
// is the page's `driver` query key) and answers their outcomes; it passes on every
// "corvane://update" event. A tile window's page carries its tile id as `window`.
const query = new URLSearchParams(location.search);
const server = `http://127.0.0.1:${query.get('driver')}`;
const label = query.has('window') ? `tile-${query.get('window').replace(/[^A-Za-z0-9\-/:_]/g, '_')}` : 'main';
const at = (path) => `${server}${path}?window=${encodeURIComponent(label)}`;
const post = (path, body) => fetch(at(path), { method: 'POST', body: JSON.stringify(body) });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

window.addEventListener('corvane://update', (e) => post('/event', e.detail));

(async () => {
  await post('/loaded', { url: location.href });
  for (;;) {
    let job;
    try {
      job = await (await fetch(at('/command'))).json();
    } catch {
      await sleep(200);
      continue;
    }
    let outcome;
    try {
      const answer = await window.webkit.messageHandlers.corvane.postMessage({ command: job.command, args: job.args });
      outcome = { id: job.id, answer: answer === undefined ? null : answer };
    } catch (e) {
      outcome = { id: job.id, error: String(e && e.message ? e.message : e) };
    }
    await post('/outcome', outcome);
  }
})();
