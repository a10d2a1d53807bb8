#!/usr/bin/env node
// A stand-in for GitHub's `gh` command line, for the trading session runner's tests. It
// appends one line per run to `calls.jsonl` in GH_CONFIG_DIR ({args}) and answers:
//   issue list ...     "[]" (no open issue of the title)
//   issue create ...   the new issue's URL in the --repo, numbered by the runs so far
//   issue comment ...  nothing
// Anything else exits 1 with a line on standard error.
import { appendFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const args = process.argv.slice(2);
const home = process.env.GH_CONFIG_DIR;
if (!home) {
  process.stderr.write('gh fake: GH_CONFIG_DIR is not set\n');
  process.exit(1);
}
const calls = join(home, 'calls.jsonl');
appendFileSync(calls, JSON.stringify({ args }) + '\n');
const [group, verb] = args;
const repo = args[args.indexOf('--repo') + 1];
if (group === 'issue' && verb === 'list') {
  process.stdout.write('[]\n');
} else if (group === 'issue' && verb === 'create') {
  const runs = readFileSync(calls, 'utf8').split('\n').filter(Boolean).length;
  process.stdout.write(`https://github.com/${repo}/issues/${runs}\n`);
} else if (group === 'issue' && verb === 'comment') {
  // gh prints the comment's URL; the filer does not read it.
} else {
  process.stderr.write(`gh fake: unknown command ${JSON.stringify(args)}\n`);
  process.exit(1);
}
