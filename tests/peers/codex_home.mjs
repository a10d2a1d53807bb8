// The home of fake-agent/codex.mjs for the Codex tests: the user's own config.toml the
// runtime is started against (a local model provider whose env_key names a key of the
// user's and a broker secret, and an MCP server of the user's), the state file the fake
// reads at every request, and the logs it appends there.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { readJsonLines } from './serve.mjs';

export const codexConfig = `model_provider = "local"
[model_providers.local]
name = "Local"
env_key = "FAKE_CODEX_KEY"
env_key = "RITHMIC_PASSWORD"
[mcp_servers.github]
command = "github-mcp"
`;

export function fakeCodexHome(home) {
  return {
    runs: () => readJsonLines(join(home, 'runs.jsonl')),
    // What the runtime sent the fake with `method`, in order.
    requests: (method) => readJsonLines(join(home, 'requests.jsonl')).filter((r) => r.message.method === method),
    answers: () => readJsonLines(join(home, 'answers.jsonl')),
    mcpCalls: () => readJsonLines(join(home, 'mcp.jsonl')),
    writeState: (state) => writeFileSync(join(home, 'state.json'), JSON.stringify(state)),
  };
}
