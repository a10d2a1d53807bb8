#pragma once
// The MCP clients' start-up step: the user's clients in force, read on the blocking pool
// with the launch line their setup names (this program, the data directory, and the
// bridge's default directory: CORVANE_DATA_DIR, else the usual one) and Claude
// Desktop's config file; a revoke closes the client's pending approvals through `invoker`.
// Threading: call on the start-up path; it awaits the blocking pool.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "runtime/mcp/mcp_clients.hpp"
#include "store/store.hpp"

namespace corvane::runtime::mcp {

boost::asio::awaitable<std::expected<std::shared_ptr<McpClients>, std::string>> start_mcp_clients(
    store::Store db, async::BlockingPool& blocking, std::shared_ptr<async::Clock> clock,
    std::optional<std::filesystem::path> data_dir, std::weak_ptr<host::Invoker> invoker);

}  // namespace corvane::runtime::mcp
