#pragma once
// The `serve` subcommand: build the task runtime and put the stop signals'
// listeners in place, choose and lock the data directory, start logging, then
// assemble the runtime, announce it on stdout and serve until stdin closes
// (unless detached) or a stop signal arrives, whenever it came.
// Answers the exit code: 0 after a normal stop, 1 on a failure, 2 without a
// data directory, 3 when another runtime holds the directory.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "runtime/assembly/runtime.hpp"
#include "runtime/cli/command_line.hpp"
#include "runtime/env.hpp"
#include "runtime/secrets/secret_store.hpp"

namespace corvane::runtime::cli {

// What the program entry passes to `serve` beyond the parsed options.
struct RuntimeHooks {
  std::shared_ptr<async::Clock> clock;  // absent: the system clock
  std::function<std::vector<ModuleBuilder>()> extra_modules;
};

int serve(ServeArgs args, const EnvLookup& env = process_env(), RuntimeHooks hooks = {});

// The body of `serve` on the task runtime: assemble, print the ready line
// (and the first launch ticket), then serve until `stop` completes.
boost::asio::awaitable<std::expected<void, std::string>> serve_runtime(
    ServeConfig config, std::vector<ModuleBuilder> extra_modules, boost::asio::any_io_executor executor,
    async::BlockingPool& blocking, std::function<boost::asio::awaitable<void>()> stop);

}  // namespace corvane::runtime::cli
