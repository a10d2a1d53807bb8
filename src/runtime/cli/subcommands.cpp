#include "runtime/cli/subcommands.hpp"

#include <cstdio>

#include "runtime/datadir/data_dir.hpp"

namespace corvane::runtime::cli {

// Placeholders until the JSON layer lands.
int build_info(const std::vector<std::filesystem::path>&) {
  std::fputs("corvane-runtime: build-info is not available yet\n", stderr);
  return 1;
}
int mcp_stdio(const McpStdioArgs& args, const EnvLookup& env) {
  auto dir = args.data_dir ? args.data_dir : resolve_data_dir(env);
  if (!dir) {
    std::fputs("corvane-runtime mcp-stdio: cannot determine a data directory; pass --data-dir\n", stderr);
    return 2;
  }
  std::fputs("corvane-runtime mcp-stdio: not available yet\n", stderr);
  return 1;
}
int adopt_secrets_command(const EnvLookup&) {
  std::fputs("corvane-runtime adopt-secrets: not available yet\n", stderr);
  return 1;
}

}  // namespace corvane::runtime::cli
