// A local HTTP server standing in for Discord's webhooks. It records every request
// (method, path, headers, body and the time it arrived, on performance.now()'s clock) and
// answers 204 without a body, or the status it is told (404, 429, 500, ...), or, told
// 'stall', never answers at all.
import { createServer } from 'node:http';

export async function startWebhookSink() {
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
