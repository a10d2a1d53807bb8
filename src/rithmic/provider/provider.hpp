#pragma once
// The market-data provider of one Rithmic login: identity, capabilities, health and the
// readiness words, contract details from reference data (cached), front months, typed
// contract resolution and search, quotes, and the live quote, print and depth streams
// over the session's feed registry. One provider exists per login; it shares the
// login's session with the order routing of the same login.
//
// Threading: every operation is safe from any thread and may run concurrently; the two
// caches sit behind their own short locks, never held across a request.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "market/provider.hpp"
#include "rithmic/history/bar_replay.hpp"
#include "rithmic/history/tick_replay.hpp"
#include "rithmic/provider/live_bars.hpp"
#include "rithmic/session.hpp"
#include "rithmic/symbols.hpp"

namespace corvane::rithmic {

using ContractDetails = std::pair<core::Instrument, core::ContractSpec>;

// A front month is asked again once it is this old.
inline constexpr std::chrono::seconds kFrontMonthFresh{900};

// The UTC year of the clock's wall time: the reference year of contract symbols.
std::int32_t current_year(const async::Clock& clock);
// What the feed registry is asked for on behalf of one instrument id.
FeedTarget target_of(const RithmicContract& contract, std::string instrument);

// The short word of a phase for status lines; none while live or reconnecting.
std::optional<std::string> rithmic_status_word(const core::ConnectionPhase& phase);

class RithmicProvider final : public market::MarketDataProvider {
 public:
  explicit RithmicProvider(std::shared_ptr<RithmicSession> session);

  const std::shared_ptr<RithmicSession>& session() const { return session_; }

  std::string_view id() const override { return session_->id(); }
  std::string_view name() const override { return session_->display_name(); }
  core::MarketCapabilities capabilities() const override;
  bool is_logged_in() const override;
  core::ProviderHealth health() const override { return session_->health(); }
  std::optional<std::string> status_word() const { return rithmic_status_word(session_->status()); }

  boost::asio::awaitable<market::MarketResult<core::Instrument>> instrument(core::InstrumentId id) override;
  boost::asio::awaitable<market::MarketResult<std::optional<core::Instrument>>> contract_instrument(
      core::ExchangeContract contract) override;
  boost::asio::awaitable<market::MarketResult<core::ContractSpec>> contract_details(std::string instrument) override;
  boost::asio::awaitable<market::MarketResult<core::Quote>> quote(std::string instrument) override;

  // Bars of a timeframe over a span (from given) or the newest so many, from the history
  // plant, with the live stream's forming bar at the end.
  boost::asio::awaitable<market::MarketResult<market::BarHistory>> history_bars(
      market::BarHistoryRequest request) override;
  // The tick replay of [from, to); with a limit, the newest `limit` prints. Without
  // both bounds: unsupported, so that the caller's own prints stand in.
  boost::asio::awaitable<market::MarketResult<std::vector<core::Print>>> history_prints(
      std::string instrument, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
      std::optional<std::uint64_t> limit) override;
  market::HistoryUse history_use() const override { return session_->history_use(); }

  market::MarketResult<market::FeedPtr<core::Quote>> subscribe_quotes(std::string instrument) override;
  market::MarketResult<market::FeedPtr<market::PrintEvent>> subscribe_prints(std::string instrument) override;
  // Bars built from the instrument's prints, every change of the forming bar, then the
  // bar once more as closed. The stream ends when the print stream ends (a reconnect, a
  // reader that fell behind) or the forming bar's history never came.
  market::MarketResult<market::FeedPtr<market::BarEvent>> subscribe_bars(std::string instrument,
                                                                         core::Timeframe tf) override;
  // Price levels built from the book by order: the best `levels` of each side after
  // every change of a complete book.
  market::MarketResult<market::FeedPtr<market::DepthEvent>> subscribe_depth(std::string instrument,
                                                                            std::uint32_t levels) override;
  // A live bar stream's forming-bar read is counted in these.
  void share_foreground_reads(std::shared_ptr<market::ForegroundReads> reads) override;

  // The Instrument and ContractSpec of a Rithmic instrument, from reference data.
  boost::asio::awaitable<market::MarketResult<ContractDetails>> contract(std::string instrument);
  // None for a contract without a month, or one Rithmic does not know.
  boost::asio::awaitable<market::MarketResult<std::optional<ContractDetails>>> contract_details_for(
      core::ExchangeContract contract);
  // The instrument id of a root's front month.
  boost::asio::awaitable<market::MarketResult<std::string>> front_month(const core::FuturesRoot& root);
  // A typed contract or bare root as an instrument id.
  boost::asio::awaitable<market::MarketResult<std::string>> resolve_instrument(std::string text);
  boost::asio::awaitable<market::MarketResult<std::vector<core::Instrument>>> search_instruments(
      std::string query, std::optional<core::AssetClass> asset_class, std::uint32_t limit);

  boost::asio::awaitable<market::MarketResult<std::vector<core::Instrument>>> search(
      std::string query, std::optional<core::AssetClass> asset_class, std::uint32_t limit) override {
    return search_instruments(std::move(query), asset_class, limit);
  }
  boost::asio::awaitable<market::MarketResult<core::InstrumentId>> resolve_text(std::string text) override;
  // Rithmic's time bars of a plan, through the history plant.
  boost::asio::awaitable<market::MarketResult<std::vector<core::Bar>>> bar_replay(BarReplayPlan plan);
  // The prints of [from, to) from the history plant; both bounds are needed.
  boost::asio::awaitable<market::MarketResult<std::vector<core::Print>>> tick_replay(std::string instrument,
                                                                                      std::optional<std::int64_t> from,
                                                                                      std::optional<std::int64_t> to);

  // The order-book stream of one instrument, event by event.
  market::MarketResult<market::FeedPtr<DepthEvent>> subscribe_order_book(std::string instrument);

  const std::shared_ptr<LiveBarTable>& live_bars() const { return live_bars_; }

 private:
  bool is_front(const std::string& instrument) const;
  boost::asio::awaitable<market::MarketResult<Answers>> send(RequestKind kind, int template_id,
                                                             const google::protobuf::Message& message);

  std::shared_ptr<RithmicSession> session_;
  std::shared_ptr<LiveBarTable> live_bars_ = std::make_shared<LiveBarTable>();
  std::shared_ptr<TickReplayPacer> tick_replay_pacer_ = std::make_shared<TickReplayPacer>();
  std::atomic<std::uint64_t> live_bar_counter_{0};
  mutable std::mutex foreground_mutex_;
  std::shared_ptr<market::ForegroundReads> foreground_;  // under foreground_mutex_

  mutable std::mutex contracts_mutex_;
  std::map<std::string, ContractDetails> contracts_;  // under contracts_mutex_

  struct FrontMonth {
    std::string instrument;
    async::MonoTime learned;
  };
  mutable std::mutex front_months_mutex_;
  std::map<std::string, FrontMonth> front_months_;  // under front_months_mutex_
};

}  // namespace corvane::rithmic
