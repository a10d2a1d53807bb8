#include "runtime/cli/serve.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include "async/runtime.hpp"
#include "runtime/assembly/announce.hpp"
#include "runtime/cli/error_line.hpp"
#include "runtime/cli/shutdown.hpp"
#include "runtime/cloud/base_url.hpp"
#include "runtime/datadir/data_dir.hpp"
#include "runtime/launch_tickets.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/server/open_files.hpp"

namespace corvane::runtime::cli {
namespace asio = boost::asio;

asio::awaitable<std::expected<void, std::string>> serve_runtime(ServeConfig config,
                                                                std::vector<ModuleBuilder> extra_modules,
                                                                asio::any_io_executor executor,
                                                                async::BlockingPool& blocking,
                                                                std::function<asio::awaitable<void>()> stop) {
  auto data_dir = config.data_dir;
  auto ui_dir = config.ui_dir;
  auto built = co_await Runtime::build(std::move(config), std::move(extra_modules), executor, blocking);
  if (!built) co_return std::unexpected(built.error());
  auto& rt = *built;
  log("corvane_runtime::cli")
      ->info("corvane runtime ready port={} data_dir={} ui={}", rt->state->port,
             data_dir ? data_dir->string() : std::string(), ui_dir ? ui_dir->string() : std::string());
  if (auto written = write_stdout_line(ready_line(rt->state->port, rt->state->token, rt->state->version));
      !written)
    co_return std::unexpected("writing the ready line: " + written.error().message());
  rt->state->tickets->announce();
  co_return co_await Runtime::serve(std::move(rt), std::move(stop));
}

int serve(ServeArgs args, const EnvLookup& env, RuntimeHooks hooks) {
  // The task runtime comes first, for the stop signals' listeners: from here on a stop
  // signal, however early (while the runtime is built, right after its ready line),
  // ends the run by the orderly stop.
  std::optional<async::Runtime> tasks;
  try {
    tasks.emplace();
  } catch (const std::exception& e) {
    write_error_line(std::string("corvane-runtime: ") + e.what());
    return 1;
  }
  auto signals = std::make_shared<StopSignals>(tasks->executor());

  server::raise_open_file_limit();
  auto dir = args.data_dir ? args.data_dir : resolve_data_dir(env);
  if (!dir) {
    write_error_line("corvane-runtime: cannot determine a data directory; pass --data-dir");
    return 2;
  }
  if (!args.data_dir) {
    // Data an earlier build left in the data root goes into its default data directory.
    if (auto root = legacy_data_dir(env); root && *dir == *root / "Data") {
      auto report = report_data_move(move_data_into_data_dir(*root), *root, *dir);
      std::fputs(report.line.c_str(), stderr);
      if (report.exit_code) return *report.exit_code;
    }
    // A first start of this edition takes the nightly edition's data along, only into
    // the default directory and only while it is missing or empty.
    auto copied = copy_nightly_data(*dir);
    if (!copied) {
      write_error_line("corvane-runtime: Corvane Nightly's data was not copied: " + copied.error().message());
    } else if (*copied == NightlyCopy::copied) {
      write_error_line("corvane-runtime: copied Corvane Nightly's data into " + dir->string());
    }
  }
  auto lock = lock_data_dir(*dir);
  if (!lock) {
    write_error_line("corvane-runtime: " + lock.error().message());
    return lock.error().held() ? 3 : 1;
  }
  if (auto logging = init_logging(**lock); !logging) {
    write_error_line("corvane-runtime: logging setup failed: " + logging.error());
  }
  auto secrets = secrets::SecretStore::from_environment(env);
  auto cloud_url = cloud::cloud_base_url(env);
  if (cloud_url) log("corvane_runtime::cli")->info("accounts on base_url={}", *cloud_url);
  else log("corvane_runtime::cli")->info("accounts off: no Corvane Cloud address");

  ServeConfig config;
  config.port = args.port;
  config.data_dir = *dir;
  config.ui_dir = args.ui_dir;
  config.review_origins = args.review_origins;
  config.lock = std::move(*lock);
  config.clock = hooks.clock ? hooks.clock : async::system_clock();
  config.secrets = secrets;
  config.cloud_base_url = std::move(cloud_url);
  config.no_rithmic = args.no_rithmic;
  config.rithmic_credentials = args.rithmic_credentials;
  if (args.launch_tickets) config.launch_ticket_writer = write_launch_line;
  auto extra = hooks.extra_modules ? hooks.extra_modules() : std::vector<ModuleBuilder>{};

  auto updated = std::make_shared<std::atomic<bool>>(false);
  auto shutdown = std::make_shared<RuntimeShutdown>(signals, secrets, args.detached, updated, std::function<void()>{});
  auto stop = [shutdown]() -> asio::awaitable<void> { co_await shutdown->run(); };

  std::promise<std::expected<void, std::string>> outcome;
  auto done = outcome.get_future();
  // One strand for the whole body: its waits race each other (the stop signal, the
  // server, the grace timer), and their cancellation must not cross threads.
  asio::co_spawn(asio::make_strand(tasks->executor()),
                 serve_runtime(std::move(config), std::move(extra), tasks->executor(), tasks->blocking(), stop),
                 [&outcome](std::exception_ptr e, std::expected<void, std::string> r) {
                   if (e) {
                     try {
                       std::rethrow_exception(e);
                     } catch (const std::exception& ex) {
                       r = std::unexpected(std::string(ex.what()));
                     } catch (...) {
                       r = std::unexpected(std::string("unknown failure"));
                     }
                   }
                   outcome.set_value(std::move(r));
                 });
  auto result = done.get();
  int code = 0;
  if (!result) {
    log("corvane_runtime::cli")->error("runtime failed error={}", result.error());
    write_error_line("corvane-runtime: " + result.error());
    code = 1;
  }
  tasks->shutdown();
  // The stop is over: a signal between the listeners' end and the exit changes nothing.
  shutdown.reset();
  signals.reset();
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, SIG_IGN);
  return code;
}

}  // namespace corvane::runtime::cli
