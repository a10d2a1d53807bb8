/*
 * Live prints enter through feed_prints, which pushes them through the joiner and queues each
 * closed event that clears the floors. classify empties that queue from the front while the front
 * event falls on the thresholds' trade date, so results keep the order of the events.
 * release_decided does the same on a timer, after closing a chain that has gone quiet. refresh_due
 * and apply_thresholds form a request and answer pair tied together by the generation; the answer
 * itself ranks nothing, so events it makes rankable come out of the next feed or release call.
 */
#include "market/orderflow/big_trade_detector.hpp"

#include <limits>

#include "core/calendar.hpp"
#include "core/saturate.hpp"

namespace corvane::market {
namespace {

// b - a in nanoseconds, stopping at the ends of the range.
std::int64_t elapsed_ns(BigTradeDetector::MonoTime a, BigTradeDetector::MonoTime b) {
  const auto from = std::chrono::duration_cast<std::chrono::nanoseconds>(a.time_since_epoch()).count();
  const auto to = std::chrono::duration_cast<std::chrono::nanoseconds>(b.time_since_epoch()).count();
  std::int64_t out = 0;
  if (__builtin_sub_overflow(to, from, &out)) return to > from ? std::numeric_limits<std::int64_t>::max()
                                                               : std::numeric_limits<std::int64_t>::min();
  return out;
}

std::int64_t minus(std::int64_t a, std::int64_t b) { return core::saturating_add(a, -b); }

}  // namespace

// The running mark survives, so no second refresh starts until the old one answers. That answer
// carries the earlier generation, which is how apply_thresholds knows to drop it.
void BigTradeDetector::reset_for_contract(std::optional<std::string_view> root, const core::ContractSpec& spec) {
  configured_ = true;
  ++generation_;
  floors_ = BigTradeFloors::for_contract(root, spec);
  calendar_ = spec.sessions;
  joiner_.emplace(floors_.tick_size, true, true);
  thresholds_.reset();
  threshold_session_.reset();
  last_arrival_.reset();
}

void BigTradeDetector::restart_chain() {
  if (configured_) joiner_.emplace(floors_.tick_size, true, true);
  last_arrival_.reset();
}

void BigTradeDetector::consider(const AggressorEvent& event, std::uint64_t seq) {
  if (!clears_floors(event, floors_)) return;
  waiting_.push_back(Waiting{event, seq});
  if (waiting_.size() > kMaxWaiting) waiting_.pop_front();
}

std::vector<BigTrade> BigTradeDetector::feed_prints(std::span<const core::Print> prints, std::uint64_t first_seq,
                                                    MonoTime now) {
  if (!configured_ || prints.empty()) return {};
  for (std::size_t i = 0; i < prints.size(); ++i) {
    const bool had_open = joiner_->open().has_value();
    const auto seq = core::saturating_add(first_seq, static_cast<std::uint64_t>(i));
    bool opened = !had_open;
    // The callback runs inside push, while open_seq_ still numbers the chain being closed; it
    // moves to the current print only afterwards. With first_seq 100, if prints 100 and 101 join
    // and 102 closes them, the event gets 100 and open_seq_ becomes 102.
    joiner_->push(prints[i], [&](const AggressorEvent& closed) {
      consider(closed, open_seq_);
      opened = true;
    });
    if (opened) open_seq_ = seq;
  }
  last_print_time_ = prints.back().time;
  last_arrival_ = now;
  return classify();
}

std::vector<BigTrade> BigTradeDetector::release_decided(MonoTime now) {
  if (!configured_ || !last_arrival_ || !last_print_time_) return {};
  const std::int64_t since = std::max<std::int64_t>(elapsed_ns(*last_arrival_, now), 0);
  const std::int64_t estimate = core::saturating_add(*last_print_time_, since);
  // Example: a last print at 1,000 ms that arrived 156 ms ago gives an estimate of 1,156 and a
  // limit of 1,001, so its chain closes. At 155 ms the limit equals the print's time and the chain
  // stays open.
  const std::int64_t quiet_before = minus(minus(estimate, kReleaseNs), kChainNs);
  if (const auto& open = joiner_->open(); open && open->last_time < quiet_before)
    consider(*joiner_->take_open(), open_seq_);
  return classify();
}

std::vector<BigTrade> BigTradeDetector::classify() {
  std::vector<BigTrade> out;
  while (thresholds_ && !waiting_.empty()) {
    const auto& next = waiting_.front();
    // Stop rather than skip: later events wait behind this one, and refresh_due asks for the date
    // of the front event.
    if (!on_threshold_date(next.event.first_time)) break;
    BigTrade trade = big_trade_record(next.event, floors_, thresholds_.get());
    trade.seq = next.seq;
    waiting_.pop_front();
    if (!trade.tier) continue;
    kept_.push_back(trade);
    if (kept_.size() > kKept) kept_.pop_front();
    out.push_back(std::move(trade));
  }
  return out;
}

bool BigTradeDetector::on_threshold_date(std::int64_t t) const {
  if (threshold_session_ && t >= threshold_session_->first && t < threshold_session_->second) return true;
  return core::trade_date(thresholds_->calendar, core::Timestamp{t}) == thresholds_->trade_date;
}

BigTradeRefresh BigTradeDetector::refresh_due(MonoTime now) {
  if (running_ || !configured_) return {};
  std::optional<std::int64_t> as_of = last_print_time_;
  if (!waiting_.empty()) as_of = waiting_.front().event.first_time;
  if (!as_of) return {};
  bool due = false;
  if (!last_refresh_) {
    due = !thresholds_;
  } else {
    const auto waited = std::chrono::nanoseconds(elapsed_ns(*last_refresh_, now));
    // The order matters: the failure waits come before the date check, otherwise a failed refresh
    // for a new date would be due again on every call while the old thresholds are held.
    if (unusable_) due = waited >= kUnusableWait;
    else if (failed_ || !thresholds_) due = waited >= kFailedWait;
    else if (thresholds_->trade_date != core::trade_date(thresholds_->calendar, core::Timestamp{*as_of})) due = true;
    else due = provisional_ && waited >= kProvisionalWait;
  }
  if (!due) return {};
  running_ = true;
  return BigTradeRefresh{true, *as_of, generation_, floors_, calendar_};
}

void BigTradeDetector::apply_thresholds(BigTradeThresholdAnswer answer, MonoTime now) {
  running_ = false;
  const bool unusable = answer.unusable || answer.generation != generation_;
  failed_ = !answer.model;
  unusable_ = !failed_ && unusable;
  provisional_ = failed_ || answer.provisional;
  last_refresh_ = now;
  if (!answer.model || unusable) return;
  thresholds_ = std::move(answer.model);
  threshold_session_.reset();
  if (const auto session = core::session(thresholds_->calendar, thresholds_->trade_date))
    threshold_session_.emplace(session->open.ns, session->close.ns);
}

}  // namespace corvane::market
