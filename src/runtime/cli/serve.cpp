#include "runtime/cli/serve.hpp"

#include <atomic>
#include <cstdio>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "runtime/cli/shutdown.hpp"
#include "runtime/datadir/data_dir.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/redaction.hpp"
#include "runtime/secrets/secret_store.hpp"

namespace corvane::runtime::cli {

int serve(ServeArgs args, const EnvLookup& env) {
  auto dir = args.data_dir ? args.data_dir : resolve_data_dir(env);
  if (!dir) {
    std::fputs("corvane-runtime: cannot determine a data directory; pass --data-dir\n", stderr);
    return 2;
  }
  auto lock = lock_data_dir(*dir);
  if (!lock) {
    auto text = scrub_redacted("corvane-runtime: " + lock.error().message()) + "\n";
    std::fputs(text.c_str(), stderr);
    return lock.error().held() ? 3 : 1;
  }
  if (auto logging = init_logging(**lock); !logging) {
    auto text = "corvane-runtime: logging setup failed: " + logging.error() + "\n";
    std::fputs(text.c_str(), stderr);
  }
  auto store = secrets::SecretStore::from_environment(env);

  boost::asio::io_context io;
  auto updated = std::make_shared<std::atomic<bool>>(false);
  RuntimeShutdown shutdown(store, args.detached, updated, {});
  boost::asio::co_spawn(io, shutdown.run(), boost::asio::detached);
  io.run();
  return 0;
}

}  // namespace corvane::runtime::cli
