#pragma once
// The big-trade detector of an instrument's live prints. The trade stream feeds it every
// batch; it joins the prints into aggressor events (EventJoiner, both flags on), keeps
// those that clear the contract's floors waiting for the thresholds of their trade date
// (a big-trade model), and hands out the ones the thresholds rank, numbered by their first
// print. A chain that has been quiet for 150 ms past the 5 ms chain window (on the market's
// time, estimated from the last print and the time since it arrived) is closed on the
// stream's tick. The thresholds come from a refresh the stream runs beside it; the
// detector only says when one is due and takes its answer.
//
// What it holds lives only in memory, with the instrument's live state: a restart loses
// the chain in progress, the waiting events and the latest big trades, and computes the
// thresholds again from the saved prints.
//
// Threading: not safe by itself; every call under its owner's lock (the live state's
// `big_trades` mutex), never held across a wait.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <string_view>
#include <vector>

#include "core/print.hpp"
#include "market/io/big_trade_records.hpp"
#include "market/orderflow/big_trade_model.hpp"
#include "market/orderflow/big_trades.hpp"

namespace corvane::market {

// What a refresh of the thresholds answered.
struct BigTradeThresholdAnswer {
  std::shared_ptr<const BigTradeModel> model;  // none: the refresh failed
  bool provisional = false;  // built over missing history: asked again after 300 s
  bool unusable = false;     // dropped, the thresholds held stay: asked again after 5 s
  std::uint64_t generation = 0;  // the configuration it was asked for (BigTradeRefresh)
};

// A refresh the detector asks for: the thresholds of the trade date of `as_of`, under the
// contract it was configured with.
struct BigTradeRefresh {
  bool due = false;
  std::int64_t as_of = 0;
  std::uint64_t generation = 0;
  BigTradeFloors floors;
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
};

class BigTradeDetector {
 public:
  using MonoTime = std::chrono::steady_clock::time_point;

  static constexpr std::size_t kMaxWaiting = 10'000;
  static constexpr std::size_t kKept = 2'000;
  static constexpr std::int64_t kChainNs = 5'000'000;
  static constexpr std::int64_t kReleaseNs = 150'000'000;
  static constexpr std::chrono::seconds kProvisionalWait{300};
  static constexpr std::chrono::seconds kFailedWait{30};
  static constexpr std::chrono::seconds kUnusableWait{5};

  // Configures the detector from the contract (its floors and calendar) and forgets the
  // thresholds, the chain in progress and the arrival of the last print. A refresh still
  // running for the old configuration answers unusable.
  void reset_for_contract(std::optional<std::string_view> root, const core::ContractSpec& spec);
  // Forgets the chain in progress (its prints never join later ones) and the arrival of
  // the last print: the feed broke off or a new connection serves it.
  void restart_chain();
  // Feeds one batch whose first print is number `first_seq`, arrived at `now`; answers
  // the big trades ranked now, oldest first. Nothing while not configured.
  std::vector<BigTrade> feed_prints(std::span<const core::Print> prints, std::uint64_t first_seq, MonoTime now);
  // Closes a chain quiet long enough, then ranks what can be ranked; nothing while not
  // configured or before a print arrived.
  std::vector<BigTrade> release_decided(MonoTime now);
  // Whether thresholds should be computed now; a due answer marks a refresh as running.
  BigTradeRefresh refresh_due(MonoTime now);
  // Takes a refresh's answer, arrived at `now`, and ends the running mark.
  void apply_thresholds(BigTradeThresholdAnswer answer, MonoTime now);

  bool configured() const { return configured_; }
  // The configuration's number, raised by each reset_for_contract.
  std::uint64_t generation() const { return generation_; }
  // The latest big trades handed out (at most 2,000), oldest first.
  std::vector<BigTrade> latest() const { return {kept_.begin(), kept_.end()}; }
  // Events waiting for their trade date's thresholds, oldest first.
  std::size_t waiting() const { return waiting_.size(); }
  const BigTradeModel* thresholds() const { return thresholds_.get(); }

 private:
  struct Waiting {
    AggressorEvent event;
    std::uint64_t seq = 0;  // its first print's number
  };
  void consider(const AggressorEvent& event, std::uint64_t seq);
  std::vector<BigTrade> classify();
  // Whether the event falls on the thresholds' trade date.
  bool on_threshold_date(std::int64_t t) const;

  bool configured_ = false;
  std::uint64_t generation_ = 0;
  BigTradeFloors floors_;
  core::SessionCalendar calendar_ = core::SessionCalendar::cme_globex;
  std::optional<EventJoiner> joiner_;
  std::uint64_t open_seq_ = 0;  // the first print of the chain in progress
  std::optional<std::int64_t> last_print_time_;
  std::optional<MonoTime> last_arrival_;
  std::deque<Waiting> waiting_;
  std::deque<BigTrade> kept_;

  std::shared_ptr<const BigTradeModel> thresholds_;
  // The session of the thresholds' trade date: a time inside it needs no calendar look-up.
  std::optional<std::pair<std::int64_t, std::int64_t>> threshold_session_;
  bool running_ = false;
  std::optional<MonoTime> last_refresh_;
  bool provisional_ = false;
  bool unusable_ = false;
  bool failed_ = false;
};

}  // namespace corvane::market
