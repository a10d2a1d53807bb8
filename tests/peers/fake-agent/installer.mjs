#!/usr/bin/env node
// A stand-in for Claude Code's installer. It reads `installer.json` beside itself (copy
// it into a test folder first): {exit, stderr: [...], stdout: [...]}, prints those lines
// and exits with `exit` (0 when unset); each run appends a line to `installer-runs.jsonl`
// there.
import { appendFileSync, existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const statePath = join(here, 'installer.json');
const state = existsSync(statePath) ? JSON.parse(readFileSync(statePath, 'utf8')) : {};
appendFileSync(join(here, 'installer-runs.jsonl'), JSON.stringify({ pid: process.pid, env: process.env }) + '\n');
for (const l of state.stdout ?? []) process.stdout.write(l + '\n');
for (const l of state.stderr ?? []) process.stderr.write(l + '\n');
process.exit(state.exit ?? 0);
