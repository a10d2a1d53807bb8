/*
 * Carries out the short subcommands: printing the build's identity, bridging an agent's stdio to
 * the runtime, and adopting handed-over secrets. Failures go through the scrubbing error line,
 * which keeps stdout for the commands' own output.
 */
#include "runtime/cli/subcommands.hpp"

#include <cstdio>

#include "core/json/json.hpp"
#include "core/version.hpp"
#include "runtime/cli/error_line.hpp"
#include "runtime/datadir/data_dir.hpp"
#include "runtime/io_kind.hpp"
#include "runtime/mcp_stdio/bridge.hpp"
#include "runtime/redaction.hpp"
#include "runtime/secrets/adopt_secrets.hpp"
#include "runtime/utf8.hpp"

namespace corvane::runtime::cli {
namespace json = core::json;

int build_info(const std::vector<std::filesystem::path>& checkouts) {
  json::Value::Array paths;
  for (const auto& c : checkouts) paths.emplace_back(c.string());
  // Object keys print in byte order: "checkouts" comes before "version".
  json::Value line = json::Object{{"checkouts", json::Value(std::move(paths))},
                                  {"version", json::Value(std::string(core::kVersion))}};
  std::fputs((json::print(line) + "\n").c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

// Answers 2 without a data directory and 1 when the bridge fails.
int mcp_stdio(const McpStdioArgs& args, const EnvLookup& env) {
  auto dir = args.data_dir ? args.data_dir : resolve_data_dir(env);
  if (!dir) {
    write_error_line("corvane-runtime mcp-stdio: cannot determine a data directory; pass --data-dir");
    return 2;
  }
  std::optional<std::string> token = env("CORVANE_MCP_TOKEN");
  // A token that is not valid UTF-8 is treated as if the variable were unset.
  if (token && !is_valid_utf8(*token)) token.reset();
  // A missing or blank token is only reported; the bridge still starts, with whatever value is
  // held.
  if (!token || token->find_first_not_of(" \t\r\n\f\v") == std::string::npos)
    write_error_line("corvane-runtime mcp-stdio: CORVANE_MCP_TOKEN is not set; connect this agent in Corvane (Settings › "
              "Analyst)");
  // Must come before the bridge runs, so that error lines, including the one below, are scrubbed
  // of the token.
  if (token) remember_secret(*token);
  auto result = mcp_stdio::run(*dir, std::move(token));
  if (!result) {
    write_error_line("corvane-runtime mcp-stdio: " + result.error());
    return 1;
  }
  return 0;
}

// The store is chosen from the environment, and an adoption failure is reported by its kind with
// code 1.
int adopt_secrets_command(const EnvLookup& env) {
  auto store = secrets::SecretStore::from_environment(env);
  if (auto done = secrets::adopt_secrets(store); !done) {
    write_error_line("corvane-runtime adopt-secrets: " + io_kind_text(done.error()));
    return 1;
  }
  return 0;
}

}  // namespace corvane::runtime::cli
