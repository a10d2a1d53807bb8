// A local HTTP server standing in for Discord's webhooks. It records every request
// (method, path, headers, body and the time it arrived, on performance.now()'s clock) and
// answers 204 without a body, or the status it is told (404, 429, 500, ...), or, told
// 'stall', never answers at all. With `maxContent` it refuses, as Discord does, a message
// whose content runs over that many characters: 400 with Discord's own body.
import { createServer } from 'node:http';

export async function startWebhookSink({ maxContent } = {}) {
  const requests = [];
  const held = [];
  let mode = 204;
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      requests.push({
        method: req.method,
        path: req.url,
        headers: req.headers,
        body: Buffer.concat(chunks).toString('utf8'),
        at: performance.now(),
      });
      if (mode === 'stall') {
        held.push(res);
        return;
      }
      if (maxContent !== undefined) {
        let content = '';
        try {
          content = JSON.parse(requests.at(-1).body).content ?? '';
        } catch {
          // Not JSON: Discord refuses it the same way.
        }
        if ([...content].length > maxContent) {
          requests.at(-1).refused = true;
          res.writeHead(400, { 'content-type': 'application/json' });
          res.end(JSON.stringify({ content: [`Must be ${maxContent} or fewer in length.`] }));
          return;
        }
      }
      res.writeHead(mode);
      res.end(mode === 204 ? undefined : '{"message":"from the sink"}');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    // 204 (the default), another status, or 'stall'.
    answer(next) {
      mode = next;
    },
    close() {
      for (const res of held) res.destroy();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
