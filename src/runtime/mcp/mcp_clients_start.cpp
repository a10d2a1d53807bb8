/*
 * Gathers the launch line and the config path from the environment, loads the client registry on
 * the blocking pool, and attaches the invoker before handing the registry out, so that a caller
 * does not get one without it.
 */
#include "runtime/mcp/mcp_clients_start.hpp"

#include <system_error>

#include "runtime/datadir/data_dir.hpp"
#include "runtime/env.hpp"
#include "runtime/mcp/claude_desktop.hpp"

namespace corvane::runtime::mcp {
namespace fs = std::filesystem;

boost::asio::awaitable<std::expected<std::shared_ptr<McpClients>, std::string>> start_mcp_clients(
    store::Store db, async::BlockingPool& blocking, std::shared_ptr<async::Clock> clock,
    std::optional<fs::path> data_dir, std::weak_ptr<host::Invoker> invoker) {
  const EnvLookup env = process_env();
  std::optional<fs::path> program;
  std::error_code ec;
  // On Linux this link names the running program; if it cannot be read, `program` stays empty.
  if (auto self = fs::read_symlink("/proc/self/exe", ec); !ec) program = self;
  std::optional<fs::path> bridge_default;
  if (auto dir = env("CORVANE_DATA_DIR"); dir && !dir->empty()) bridge_default = fs::path(*dir);
  else bridge_default = resolve_data_dir(env);
  auto load = [db, &blocking, clock, launch = stdio_launch(program, data_dir, bridge_default),
               config = claude_desktop_config_path(env)] {
    return McpClients::load(db, blocking, clock, launch, config);
  };
  auto clients = co_await async::try_spawn_blocking(blocking, std::move(load));
  // The outer error is the pool job's, the inner one is load's own.
  if (!clients) co_return std::unexpected(clients.error());
  if (!*clients) co_return std::unexpected(clients->error());
  (**clients)->attach_invoker(std::move(invoker));
  co_return std::move(**clients);
}

}  // namespace corvane::runtime::mcp
