/*
 * Exposes the two data steps as tools. Each handler hands its step function and the shared context
 * to one helper, which runs the step on the blocking pool and passes its answer or error back to
 * the caller. Registration builds both handlers over the same context, so they hold no state of
 * their own.
 */
#include "runtime/data/data_module.hpp"

#include <fmt/format.h>

namespace corvane::runtime::data {
namespace {

// Runs one step as a job on the blocking pool; a job that fails ends the call with
// internal and the job's text.
template <class T, class Step>
host::ToolFuture<T> on_blocking_pool(std::shared_ptr<const DataContext> ctx, Step step) {
  // The job owns a copy of the pointer, so the context stays alive while the step runs, even if
  // the waiting call is gone by then.
  auto job = [ctx, step] { return step(*ctx); };
  // The pool pointer is null by default and is dereferenced here unchecked: whoever builds the
  // context must set it.
  auto done = co_await async::try_spawn_blocking(*ctx->blocking, std::move(job));
  if (!done) co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal,
                                                           "the blocking task failed: " + done.error()));
  // Two results are nested: the outer one says whether the job ran, the inner one is the step's
  // own. An error from the step, such as conflict from a backup, leaves here unchanged.
  co_return std::move(*done);
}

}  // namespace

host::ToolFuture<DataInfoOutput> DataInfoHandler::run(Input, host::ToolContext&) const {
  return on_blocking_pool<DataInfoOutput>(service_, read_data_info);
}

// Without a data directory the total stays 0, so this reads "0 bytes on disk".
std::optional<std::string> DataInfoHandler::summary(const Output& out) const {
  return fmt::format("{} bytes on disk", out.total_bytes);
}

host::ToolFuture<BackupOutput> BackupHandler::run(Input, host::ToolContext&) const {
  return on_blocking_pool<BackupOutput>(service_, back_up_database);
}

std::expected<void, host::RegisterError> DataModule::register_tools(host::ToolRegistry& registry) {
  using host::ToolRisk;
  using host::ToolSpec;
  std::shared_ptr<host::Tool> tools[] = {
      host::make_tool(
          ToolSpec::make("runtime.data_info", "Read data facts", ToolRisk::read)
              .with_description(
                  "Where Corvane keeps the user's data and how much: the data directory, its database, raw vendor "
                  "responses, recorded order books, saved trades, logs, the analyst's files and backups with their "
                  "sizes; how many workspaces, journal fills, research studies, analyst sessions, custom indicators "
                  "and recorded tool calls the database holds; where logins and keys are kept (the OS keyring, or "
                  "the development secrets file); the build (debug or release) and version. Never a secret.")
              .with_activity_label("Read data facts")
              .with_timeout_ms(60'000),
          std::make_shared<const DataInfoHandler>(context_)),
      host::make_tool(
          ToolSpec::make("runtime.backup", "Back up the database", ToolRisk::modify)
              .with_description(
                  "Writes a consistent copy of Corvane's database (workspaces, settings, the journal, research, "
                  "analyst sessions, custom indicators, records of tool calls; never a login or key, which live in "
                  "the OS keyring) to a new file in the data directory's backups folder, named by the time, and "
                  "says where. The running runtime carries on while it copies.")
              .with_user_only()
              .with_hidden()
              .with_timeout_ms(600'000),
          std::make_shared<const BackupHandler>(context_)),
  };
  // Stops at the first refusal and returns it; a tool registered before that stays registered.
  for (auto& tool : tools)
    if (auto ok = registry.register_tool(std::move(tool)); !ok) return ok;
  return {};
}

}  // namespace corvane::runtime::data
