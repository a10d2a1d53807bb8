#pragma once
// The analyst area's start-up step: the analyst service over the stored sessions (its
// start-up reset runs here, before any tool can reach it), its writes ordered on the
// blocking pool, the settings it follows (standing instructions, default mode, default
// model), the upload folder `agents/attachments` of the data directory (none without one,
// or when it cannot be opened: the upload tools then refuse), the MCP address its sessions
// are given (once `local_port` is bound) and the `agent` module.
// Threading: call on the start-up path; it awaits the blocking pool.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "agent/agent_service.hpp"
#include "agent/module/agent_module.hpp"
#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/late.hpp"
#include "host/bus.hpp"
#include "runtime/settings/settings.hpp"
#include "store/store.hpp"

namespace corvane::runtime::agent {

struct AgentStart {
  std::shared_ptr<corvane::agent::AgentService> service;
  std::shared_ptr<corvane::agent::AgentModule> module;
};

boost::asio::awaitable<std::expected<AgentStart, std::string>> start_agent(std::optional<std::filesystem::path> data_dir,
                                                                          store::Store db,
                                                                          std::shared_ptr<host::Bus> bus,
                                                                          std::shared_ptr<async::Clock> clock,
                                                                          async::BlockingPool& blocking,
                                                                          std::shared_ptr<settings::Settings> settings,
                                                                          core::LateHandle<std::uint16_t> local_port);

}  // namespace corvane::runtime::agent
