#!/usr/bin/env node
// A stand-in for the Claude Code command line, for the analyst's provider tests. Its home
// is CLAUDE_CONFIG_DIR: it reads `state.json` there and appends one line per run to
// `runs.jsonl` ({pid, args, env, fds: [[fd, target], ...]}) and what a sign-in got to
// `codes.jsonl`.
//   --version            prints "<version> (Claude Code)" (state.version; null: no
//                        version), or exits with state.versionExit when set
//   auth status --json   prints {loggedIn, subscriptionType, ...} from the state
//   auth login           prints state.loginLines (else two lines and a URL line), then
//                        reads a code; "123" signs it in (state.loggedIn = true)
import { appendFileSync, existsSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const home = process.env.CLAUDE_CONFIG_DIR;
const statePath = home && join(home, 'state.json');
const state = statePath && existsSync(statePath) ? JSON.parse(readFileSync(statePath, 'utf8')) : {};
const args = process.argv.slice(2);

const fds = [];
for (const fd of readdirSync('/proc/self/fd')) {
  try {
    fds.push([Number(fd), readlinkSync(`/proc/self/fd/${fd}`)]);
  } catch {}
}
if (home) appendFileSync(join(home, 'runs.jsonl'), JSON.stringify({ pid: process.pid, args, env: process.env, fds }) + '\n');

const is = (...want) => want.length === args.length && want.every((w, i) => w === args[i]);

if (is('--version')) {
  if (state.versionExit) process.exit(state.versionExit);
  process.stdout.write(state.version ? `${state.version} (Claude Code)\n` : 'Claude Code\n');
} else if (is('auth', 'status', '--json')) {
  const { loggedIn = false, subscriptionType, authMethod, apiProvider } = state;
  process.stdout.write(JSON.stringify({ loggedIn, subscriptionType, authMethod, apiProvider }) + '\n');
  process.exit(loggedIn === true ? 0 : 1);
} else if (is('auth', 'login')) {
  const lines = state.loginLines ?? ['Opening the browser...', 'Waiting for you', 'Or open https://example.test/login?x=1 and more'];
  for (const l of lines) process.stdout.write(l + '\n');
  const input = createInterface({ input: process.stdin });
  input.on('line', (code) => {
    appendFileSync(join(home, 'codes.jsonl'), JSON.stringify({ pid: process.pid, code }) + '\n');
    if (code === '123') {
      writeFileSync(statePath, JSON.stringify({ ...state, loggedIn: true }));
      process.exit(0);
    }
  });
} else {
  process.stderr.write(`claude fake: unknown arguments ${JSON.stringify(args)}\n`);
  process.exit(2);
}
