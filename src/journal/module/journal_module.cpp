/*
 * Builds the journal at start-up and connects it to the host. start_journal opens the attachments
 * folder, fills in the service's parts and loads the service on the blocking pool; the module it
 * returns then shares that one service between the tools, the changes topic and the recorder task.
 * A folder that cannot be opened costs only the attachments, while a failed load yields no module
 * at all.
 */
#include "journal/module/journal_module.hpp"

#include <unistd.h>

#include <spdlog/spdlog.h>

#include "core/private_files.hpp"
#include "journal/messages.hpp"
#include "journal/model/catalog.hpp"
#include "journal/module/journal_catalog.hpp"
#include "journal/module/journal_market.hpp"
#include "journal/module/journal_recorder.hpp"
#include "async/task.hpp"
#include "journal/module/journal_tools.hpp"

namespace corvane::journal {

namespace asio = boost::asio;
namespace fs = std::filesystem;

std::expected<void, host::RegisterError> JournalModule::register_tools(host::ToolRegistry& registry) {
  return register_journal_tools(registry, journal_tool_rows(), journal_tool_makers(service_));
}

std::vector<std::shared_ptr<host::Topic>> JournalModule::topics(const host::ModuleContext&) {
  return {std::make_shared<JournalChangesTopic>(service_)};
}

std::vector<async::TaskHandle<void>> JournalModule::start(const host::ModuleContext& context) {
  std::vector<async::TaskHandle<void>> tasks;
  // The recorder needs both: events come from the broker, and its writes run on the pool. An empty
  // list is a normal outcome here, not an error.
  if (!broker_ || !blocking_) return tasks;
  RecorderParts parts{service_, broker_, clock_ ? clock_ : context.clock, blocking_};
  // The recorder turns the strong references in parts into weak ones, so between its turns the
  // task keeps neither the service nor the broker alive.
  tasks.push_back(async::spawn(context.executor, journal_recorder(std::move(parts)), "journal recorder"));
  return tasks;
}

asio::awaitable<host::SnapshotResult> JournalChangesTopic::snapshot(core::json::Value) {
  host::SnapshotReply reply;
  // The topic replays nothing, so this revision is a new subscriber's starting point.
  const JournalChange change{service_->revision(), "snapshot", {}};
  reply.events.push_back(host::snapshot_event_text(change));
  co_return reply;
}

fs::path attachments_folder(const std::optional<fs::path>& data_dir) {
  if (data_dir) return *data_dir / "blobs";
  // The error_code overload reports a failed lookup instead of throwing. With the fallback and
  // process id 4242 the result is /tmp/corvane-journal-4242, so processes running side by side get
  // different folders.
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return temp / ("corvane-journal-" + std::to_string(::getpid()));
}

namespace {

// The folder made private to this user, or why it cannot be used.
std::expected<void, std::string> open_attachments_folder(const fs::path& folder, bool in_data_dir) {
  if (in_data_dir) {
    if (auto made = core::make_private_dir(folder); !made) return std::unexpected(made.error().message());
    return {};
  }
  // A shared temporary folder: someone else may have made this name first.
  if (auto made = core::create_private_directories(folder); !made) return std::unexpected(made.error().message());
  if (!core::is_private_to_owner(folder)) return std::unexpected(std::string("not private to this user"));
  return {};
}

}  // namespace

asio::awaitable<std::expected<std::shared_ptr<JournalModule>, std::string>> start_journal(JournalStartParts parts) {
  const fs::path folder = attachments_folder(parts.data_dir);
  JournalService::Parts service{parts.db};
  // The runtime's clock stamps the journal's rows and its attachments and places "today";
  // it outlives the service, as the module that holds both keeps it.
  if (parts.clock) service.wall = parts.clock.get();
  // The clock must be chosen before this step, since the attachment store is built on
  // *service.wall.
  if (auto opened = open_attachments_folder(folder, parts.data_dir.has_value()); opened) {
    service.blobs.emplace(folder, parts.db, *service.wall);
  } else {
    spdlog::warn("corvane_journal::module: {}; dir={} error={}", msg::kAttachmentsOff, folder.string(), opened.error());
  }
  if (parts.market) service.market = std::make_shared<JournalMarket>(parts.market, parts.clock, parts.prints);
  service.bus = parts.bus;
  service.blocking = parts.blocking;
  service.zone = parts.zone;
  // mutable lets the closure move the parts out instead of copying them, so it is good for one
  // call.
  auto open = [service = std::move(service)]() mutable { return JournalService::open(std::move(service)); };
  // A placeholder that is never reported: the await either replaces it or throws, and then the
  // catch returns.
  store::StoreResult<std::shared_ptr<JournalService>> opened =
      std::unexpected(store::StoreError(store::StoreError::Pool{"the journal did not load"}));
  try {
    opened = co_await async::spawn_blocking(*parts.blocking, std::move(open));
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string("loading the journal: ") + e.what());
  }
  if (!opened) co_return std::unexpected("loading the journal: " + opened.error().to_string());
  // Moving the shared pointer leaves the clock itself in place, so the raw pointer in service.wall
  // still holds.
  co_return std::make_shared<JournalModule>(std::move(*opened), std::move(parts.broker), std::move(parts.clock),
                                            parts.blocking);
}

}  // namespace corvane::journal
