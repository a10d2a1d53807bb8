#pragma once
// The `journal` module: the journal's tools (the catalogue's rows whose handlers exist)
// over the one shared JournalService, and the topic `journal.changes` (256 events, no
// replay; a new subscriber first gets the current revision as a "snapshot" change).
// start_journal builds it once at start: the attachments folder, the market access and
// the service loaded from the journal tables.
// Threading: as host::Module; start_journal runs on the start-up path and awaits the
// blocking pool.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "broker/connection.hpp"
#include "host/module.hpp"
#include "journal/module/journal_market.hpp"
#include "journal/service/journal_service.hpp"
#include "market/provider.hpp"

namespace corvane::journal {

class JournalModule final : public host::Module {
 public:
  JournalModule(std::shared_ptr<JournalService> service, std::shared_ptr<broker::BrokerConnection> broker,
                std::shared_ptr<async::Clock> clock, async::BlockingPool* blocking)
      : service_(std::move(service)), broker_(std::move(broker)), clock_(std::move(clock)), blocking_(blocking) {}

  std::string name() const override { return "journal"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext&) override;
  // With a broker handle, the journal recorder; without one, nothing.
  std::vector<async::TaskHandle<void>> start(const host::ModuleContext& context) override;

  const std::shared_ptr<JournalService>& service() const { return service_; }

 private:
  std::shared_ptr<JournalService> service_;
  std::shared_ptr<broker::BrokerConnection> broker_;
  std::shared_ptr<async::Clock> clock_;
  async::BlockingPool* blocking_;
};

class JournalChangesTopic final : public host::Topic {
 public:
  explicit JournalChangesTopic(std::shared_ptr<JournalService> service) : service_(std::move(service)) {}
  std::string name() const override { return std::string(kChangesTopic); }
  host::TopicOptions options() const override { return {kChangesCapacity, 0}; }
  boost::asio::awaitable<host::SnapshotResult> snapshot(core::json::Value params) override;

 private:
  std::shared_ptr<JournalService> service_;
};

struct JournalStartParts {
  std::optional<std::filesystem::path> data_dir;  // none: attachments in a private temporary folder
  store::Store db;
  std::shared_ptr<host::Bus> bus;
  std::shared_ptr<market::MarketDataProvider> market;  // the market router; none: no market access
  SavedPrintsScan prints;                               // the saved prints; none: bars alone
  std::shared_ptr<broker::BrokerConnection> broker;    // the broker router; none: no recorder
  std::shared_ptr<async::Clock> clock;
  async::BlockingPool* blocking = nullptr;
  core::DisplayZone zone;
};

// The attachments folder: "blobs" in the data directory, else "corvane-journal-" and the
// process id in the temporary folder, which is used only when it is private to this user.
std::filesystem::path attachments_folder(const std::optional<std::filesystem::path>& data_dir);

// Fails with the storage error's text when the journal tables cannot be read. A folder
// that cannot be made is the warning "journal: attachments are off; their folder could
// not be opened" and no attachment store.
boost::asio::awaitable<std::expected<std::shared_ptr<JournalModule>, std::string>> start_journal(
    JournalStartParts parts);

}  // namespace corvane::journal
