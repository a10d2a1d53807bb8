// A local HTTP server standing in for Corvane Cloud: the JSON API the runtime's cloud
// client speaks and the browser's sign-in start page, over a small memory of users,
// sessions, shares and filed reports. Tests steer it through routes of its own:
//
//   POST /_fake/session   {"user"?: {id, email, name}} makes a signed-in session and
//                         answers {"access_token","refresh_token","user"} (to seed a kept one)
//   POST /_fake/user      {"id"?, "email"?, "name"?}: what later answers say of the user
//   POST /_fake/script    {"method"?, "path", "answers": [{"status"?, "body"?, "delayMs"?,
//                         "close"?}]}: the next requests of that path (and method, when
//                         given) get these answers in turn, before the service's own;
//                         "body" is sent as it is when a text, as JSON otherwise;
//                         "close" drops the connection without an answer; an answer with
//                         only "delayMs" lets the service answer after that delay
//   GET  /_fake/requests  every request received so far but these: {method, path,
//                         headers, body, at (Date.now() on arrival)} in arrival order
//   POST /_fake/reset     forgets requests and scripts
//
// Sessions turn over on every renewal: the old refresh token and access token stop
// working. The sign-in page /auth/desktop/start redirects to `redirect_uri` with `state`
// and a fresh code, which /v1/auth/token takes once, with the verifier whose S256
// challenge the page was given.
//
// In-process: `await startFakeCloud()`. As a program: `node fake-cloud.mjs [--port N]`
// prints {"port":N} once listening.
import { createHash, randomBytes } from 'node:crypto';
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';

const DEFAULT_USER = { id: 'usr_7Hq2', email: 'pat.trader@example.com', name: 'Pat Trader' };

export async function startFakeCloud({ port = 0 } = {}) {
  const requests = [];
  const scripts = [];
  const open = new Set();
  let user = { ...DEFAULT_USER };
  const sessions = new Map(); // refresh token -> {access, user}
  const access = new Map(); // access token -> refresh token
  const codes = new Map(); // code -> {challenge, redirect}
  const shares = [];
  let issues = 0;
  let origin = '';

  const token = (prefix) => `${prefix}_${randomBytes(18).toString('base64url')}`;
  // A link's id: 12 ASCII letters and digits.
  const ALNUM = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
  const shareId = () => [...randomBytes(12)].map((b) => ALNUM[b % ALNUM.length]).join('');
  const newSession = (who) => {
    const refresh = token('crt');
    const acc = token('cat');
    sessions.set(refresh, { access: acc, user: who });
    access.set(acc, refresh);
    return { access_token: acc, refresh_token: refresh, user: who };
  };
  const endSession = (refresh) => {
    const s = sessions.get(refresh);
    if (!s) return;
    access.delete(s.access);
    sessions.delete(refresh);
  };
  const bearer = (req) => {
    const m = /^Bearer (.+)$/.exec(req.headers.authorization ?? '');
    return m && access.has(m[1]) ? sessions.get(access.get(m[1])) : null;
  };

  const send = (res, status, body, headers = {}) => {
    if (body === undefined || status === 204) {
      res.writeHead(status, headers);
      res.end();
      return;
    }
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    res.writeHead(status, { 'content-type': 'application/json', ...headers });
    res.end(text);
  };
  const json = (text) => {
    try {
      return JSON.parse(text);
    } catch {
      return undefined;
    }
  };

  // The service itself.
  const serve = (req, res, url, body) => {
    const path = url.pathname;
    const m = req.method;
    if (m === 'GET' && path === '/auth/desktop/start') {
      const redirect = url.searchParams.get('redirect_uri');
      const state = url.searchParams.get('state');
      const challenge = url.searchParams.get('code_challenge');
      if (!redirect || !state || !challenge) return send(res, 400, { error: 'incomplete sign-in request' });
      const code = token('code');
      codes.set(code, { challenge, redirect });
      const to = new URL(redirect);
      to.searchParams.set('state', state);
      to.searchParams.set('code', code);
      res.writeHead(302, { location: to.toString() });
      return res.end();
    }
    if (m === 'POST' && path === '/v1/auth/token') {
      const b = json(body) ?? {};
      const pending = codes.get(b.code);
      if (!pending) return send(res, 401, { error: 'unknown code' });
      codes.delete(b.code);
      const s256 = createHash('sha256').update(String(b.code_verifier ?? '')).digest('base64url');
      if (s256 !== pending.challenge) return send(res, 401, { error: 'the verifier does not match' });
      const s = newSession({ ...user });
      return send(res, 200, { access_token: s.access_token, refresh_token: s.refresh_token, account: { user: s.user } });
    }
    if (m === 'POST' && path === '/v1/auth/refresh') {
      const b = json(body) ?? {};
      const old = sessions.get(b.refresh_token);
      if (!old) return send(res, 401, { error: 'session ended' });
      endSession(b.refresh_token);
      const s = newSession({ ...user, id: old.user.id });
      return send(res, 200, { access_token: s.access_token, refresh_token: s.refresh_token, account: { user: s.user } });
    }
    if (m === 'POST' && path === '/v1/auth/sign-out') {
      const s = bearer(req);
      if (!s) return send(res, 401, { error: 'not signed in' });
      endSession(access.get(s.access));
      return send(res, 204);
    }
    // Everything below needs a session.
    const s = path.startsWith('/s/') ? null : bearer(req);
    const known = ['/v1/me', '/v1/checkins', '/v1/shares', '/v1/feedback'];
    if (!path.startsWith('/s/') && (known.includes(path) || path.startsWith('/v1/shares/')) && !s)
      return send(res, 401, { error: 'not signed in' });
    if (m === 'GET' && path === '/v1/me') return send(res, 200, { user: { ...user, id: s.user.id } });
    if (m === 'POST' && path === '/v1/checkins') return send(res, 204);
    if (m === 'POST' && path === '/v1/feedback') {
      issues += 1;
      return send(res, 201, { issue: { number: issues, url: `${origin}/issues/${issues}` } });
    }
    if (m === 'POST' && path === '/v1/shares') {
      const b = json(body) ?? {};
      const id = shareId();
      const link = {
        id, url: `${origin}/s/${id}`, kind: String(b.kind), title: String(b.title), created_at: new Date().toISOString(),
        owner: s.user.id, display: b.display ?? null, setup: b.setup ?? null,
      };
      shares.unshift(link);
      const { owner, display, setup, ...shown } = link;
      return send(res, 201, shown);
    }
    if (m === 'GET' && path === '/v1/shares') {
      const own = shares.filter((l) => l.owner === s.user.id).map(({ owner, display, setup, ...shown }) => shown);
      return send(res, 200, { shares: own });
    }
    if (m === 'DELETE' && path.startsWith('/v1/shares/')) {
      const id = decodeURIComponent(path.slice('/v1/shares/'.length));
      const at = shares.findIndex((l) => l.id === id && l.owner === s.user.id);
      if (at < 0) return send(res, 404, { error: 'no such link' });
      shares.splice(at, 1);
      return send(res, 204);
    }
    const setup = /^\/s\/([^/]+)\/setup$/.exec(path);
    if (m === 'GET' && setup) {
      const link = shares.find((l) => l.id === decodeURIComponent(setup[1]));
      if (!link) return send(res, 404, { error: 'no such link' });
      return send(res, 200, { id: link.id, kind: link.kind, title: link.title, display: link.display, setup: link.setup });
    }
    return send(res, 404, { error: 'not found' });
  };

  // The test's own routes.
  const control = (req, res, url, body) => {
    const b = json(body) ?? {};
    switch (`${req.method} ${url.pathname}`) {
      case 'POST /_fake/session':
        return send(res, 200, newSession({ ...(b.user ?? user) }));
      case 'POST /_fake/user':
        user = { ...user, ...b };
        return send(res, 200, user);
      case 'POST /_fake/script':
        for (const answer of b.answers ?? []) scripts.push({ method: b.method, path: b.path, answer });
        return send(res, 200, { queued: scripts.length });
      case 'GET /_fake/requests':
        return send(res, 200, requests);
      case 'POST /_fake/reset':
        requests.length = 0;
        scripts.length = 0;
        return send(res, 200, {});
      default:
        return send(res, 404, { error: 'not found' });
    }
  };

  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      const url = new URL(req.url, 'http://fake');
      if (url.pathname.startsWith('/_fake/')) return control(req, res, url, body);
      requests.push({ method: req.method, path: req.url, headers: req.headers, body, at: Date.now() });
      const at = scripts.findIndex((s) => s.path === url.pathname && (!s.method || s.method === req.method));
      if (at < 0) return serve(req, res, url, body);
      const [{ answer }] = scripts.splice(at, 1);
      const reply = () => {
        if (answer.close) return req.socket.destroy();
        if (answer.status === undefined && answer.body === undefined) return serve(req, res, url, body);
        const status = answer.status ?? 200;
        if (answer.body === undefined) return send(res, status);
        const text = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body);
        res.writeHead(status, { 'content-type': 'application/json' });
        res.end(text);
      };
      if (answer.delayMs) setTimeout(reply, answer.delayMs);
      else reply();
    });
  });
  server.on('connection', (socket) => {
    open.add(socket);
    socket.on('close', () => open.delete(socket));
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  const bound = server.address().port;
  origin = `http://127.0.0.1:${bound}`;
  return {
    port: bound,
    origin,
    requests,
    // A session the fake knows, as /_fake/session makes it.
    session: (who) => newSession({ ...(who ?? user) }),
    script: (path, answers, method) => {
      for (const answer of answers) scripts.push({ method, path, answer });
    },
    setUser: (fields) => {
      user = { ...user, ...fields };
    },
    // The live sessions: {refresh_token, access_token, user}.
    sessions: () => [...sessions].map(([refresh, s]) => ({ refresh_token: refresh, access_token: s.access, user: s.user })),
    reset: () => {
      requests.length = 0;
      scripts.length = 0;
    },
    close() {
      for (const socket of open) socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const at = process.argv.indexOf('--port');
  const fake = await startFakeCloud({ port: at > 0 ? Number(process.argv[at + 1]) : 0 });
  console.log(JSON.stringify({ port: fake.port }));
}
