#pragma once
// The module `saved_trades`: the nine tools of saved prints and date-range pulls
// (market.saved_trades, market.pull_trades, market.list_pulls, market.cancel_pull,
// market.resume_pull, market.release_pull, market.export_trades, market.data_coverage,
// market.estimate_pull) and its background tasks: the pull runner and the
// coverage-card follower. A runtime without a tick store registers the same tools;
// they answer unavailable, retryable, "this runtime saves no trades: it keeps its data
// in memory".
//
// Threading: register_tools and start run on the start-up path; handlers are shared
// read-only by every call.
#include <memory>
#include <mutex>

#include "async/blocking.hpp"
#include "host/card_store.hpp"
#include "host/module.hpp"
#include "market/history_meter.hpp"
#include "market/hub/print_saver.hpp"
#include "market/market_params.hpp"
#include "market/market_router.hpp"
#include "market/pull/pulls.hpp"
#include "market/io/pull_records.hpp"
#include "market/pull/saved_trades_records.hpp"
#include "market/saved_trades_export.hpp"

namespace corvane::market {

// What the handlers share. `pulls`, `saved` and `ticks` are all set or all none.
struct SavedTradesState {
  std::shared_ptr<Pulls> pulls;
  std::shared_ptr<SavedTrades> saved;
  std::shared_ptr<const store::TickStore> ticks;
  std::shared_ptr<MarketRouter> router;
  std::shared_ptr<HistoryMeter> meter;
  std::shared_ptr<async::Clock> clock;
  async::BlockingPool* pool = nullptr;

  // The card store, known once the module starts.
  std::shared_ptr<host::CardStore> cards() const;
  void set_cards(std::shared_ptr<host::CardStore> cards);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<host::CardStore> cards_;
};

// Keeps the summaries that match the filters, in order.
std::vector<core::PullSummary> filter_pulls(std::vector<core::PullSummary> pulls, const ListPullsInput& input);
// The first `limit` (10 when absent, 0 counted as 1), each with only its open days
// unless all are asked, and how many matched past the limit.
ListPullsOutput take_pulls(std::vector<core::PullSummary> pulls, const ListPullsInput& input);
// Whether `dir` (trimmed) is absolute by this platform's rule.
bool export_dir_is_absolute(std::string_view dir);

// The one-line summaries of six of the tools' answers (cancel, resume and release have none).
std::string saved_trades_summary(const SavedTradesOutput& out);
std::string pull_trades_summary(const core::PullSummary& out);
std::string list_pulls_summary(const ListPullsOutput& out);
std::string export_summary(const ExportTradesOutput& out);
std::string coverage_summary(const DataCoverageOutput& out);
std::string estimate_summary(const PullEstimate& out);

class SavedTradesModule final : public host::Module {
 public:
  explicit SavedTradesModule(std::shared_ptr<SavedTradesState> state) : state_(std::move(state)) {}
  std::string name() const override { return "saved_trades"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  std::vector<async::TaskHandle<void>> start(const host::ModuleContext& context) override;

 private:
  std::shared_ptr<SavedTradesState> state_;
};

}  // namespace corvane::market
