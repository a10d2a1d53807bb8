// A stand-in for the analytics service on 127.0.0.1 (a free port), inside the test's
// own node process: it keeps every request it receives (method, path, headers, body as
// text) and answers each batch of events and log records as the service does, and the
// project's flags, remote configuration and surveys as setProject scripts them.
// Usage: const peer = await startFakeAnalytics(); ... peer.url, peer.requests, peer.batch();
//        await peer.close();
import { createServer } from 'node:http';

export async function startFakeAnalytics() {
  const requests = [];
  // What the project answers to telemetry.config's three requests; setProject changes it.
  let project = { flags: { flags: {} }, config: {}, surveys: { surveys: [] } };
  const json = (res, body) => {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify(body));
  };
  const server = createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      requests.push({ method: req.method, path: req.url, headers: req.headers, body });
      if (req.method === 'POST' && req.url === '/batch/') {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end('{"status":"Ok"}');
      } else if (req.method === 'POST' && req.url === '/flags/?v=2') {
        json(res, project.flags);
      } else if (req.method === 'GET' && /^\/array\/[^/]+\/config$/.test(req.url)) {
        json(res, project.config);
      } else if (req.method === 'GET' && req.url.startsWith('/api/surveys/?token=')) {
        json(res, project.surveys);
      } else if (req.method === 'POST' && (req.url === '/i/v1/logs' || req.url === '/s/')) {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end('{}');
      } else {
        res.writeHead(404, { 'content-type': 'application/json' });
        res.end('{"error":"not here"}');
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;
  return {
    url,
    requests,
    setProject: (answers) => { project = { ...project, ...answers }; },
    // Every event of every batch received so far, in order, with the key it came under.
    events: () =>
      requests
        .filter((r) => r.path === '/batch/')
        .flatMap((r) => {
          const body = JSON.parse(r.body);
          return body.batch.map((e) => ({ ...e, apiKey: body.api_key }));
        }),
    // Every forwarded log record so far, in order.
    logRecords: () =>
      requests
        .filter((r) => r.path === '/i/v1/logs')
        .flatMap((r) => JSON.parse(r.body).resourceLogs[0].scopeLogs[0].logRecords.map((l) => ({ ...l, auth: r.headers.authorization }))),
    // Every session-recording item received so far, with the request's authorization.
    recordings: () =>
      requests.filter((r) => r.path === '/s/').flatMap((r) => JSON.parse(r.body).map((i) => ({ ...i, auth: r.headers.authorization }))),
    bytes: () => requests.map((r) => r.body).join('\n'),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
