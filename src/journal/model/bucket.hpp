#pragma once
// A group of closed trades measured together (a day, a setup, a list page): the record
// every journal report is made of. Output only: the journal writes buckets and never reads
// them back. Plain value, safe from any thread.
//
// `Bucket::from_trades` is the one measure behind every bucket: it walks the group once in
// its order, counts closed trades only, keeps every sum unrounded while the averages, rates
// and expectancy are worked out, and rounds (halves away from zero) once, on each final
// value. The group is any range of trades, of pointers to trades or of reference wrappers;
// `from_pairs` takes (trade, value) pairs and measures only those whose value passes the
// caller's test (tested before the status). Pure; allocates only the result and its set of
// trade dates.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "core/json/fwd.hpp"
#include "journal/model/trade.hpp"

namespace corvane::journal {

namespace json = core::json;

struct Bucket {
  std::string key;
  std::string label;
  std::uint32_t n = 0;
  std::uint32_t wins = 0;
  std::uint32_t losses = 0;
  std::uint32_t breakevens = 0;
  double net = 0;
  double gross_profit = 0;
  double gross_loss = 0;
  double fees = 0;
  double avg = 0;
  std::optional<double> win_rate;
  std::optional<double> profit_factor;
  double avg_win = 0;
  double avg_loss = 0;
  double expectancy = 0;
  std::uint32_t n_r = 0;
  std::optional<double> total_r;
  std::optional<double> avg_r;
  std::uint32_t n_r_initial = 0;
  std::optional<double> avg_r_initial;
  std::uint32_t days = 0;
  friend bool operator==(const Bucket&, const Bucket&) = default;

  template <class Trades>
  static Bucket from_trades(std::string key, std::string label, const Trades& trades);
  template <class Pairs, class Pred>
  static Bucket from_pairs(std::string key, std::string label, const Pairs& pairs, Pred&& keep);
};

// The running sums of one bucket; `finish` turns them into the measured record.
class BucketTally {
 public:
  void add(const JournalTrade& trade);
  Bucket finish(std::string key, std::string label) const;

 private:
  std::uint32_t n_ = 0, wins_ = 0, losses_ = 0, breakevens_ = 0, n_r_ = 0, n_r_initial_ = 0;
  double net_ = 0, fees_ = 0, win_sum_ = 0, loss_sum_ = 0, r_sum_ = 0, r_initial_sum_ = 0;
  std::unordered_set<std::int64_t> dates_;
  std::optional<std::int64_t> last_date_;  // lists come by date: skips most set look-ups
};

namespace detail {
inline const JournalTrade& as_trade(const JournalTrade& t) { return t; }
inline const JournalTrade& as_trade(const JournalTrade* t) { return *t; }
inline const JournalTrade& as_trade(std::reference_wrapper<const JournalTrade> t) { return t.get(); }
inline const JournalTrade& as_trade(std::reference_wrapper<JournalTrade> t) { return t.get(); }
}  // namespace detail

template <class Trades>
Bucket Bucket::from_trades(std::string key, std::string label, const Trades& trades) {
  BucketTally tally;
  for (const auto& t : trades) tally.add(detail::as_trade(t));
  return tally.finish(std::move(key), std::move(label));
}

template <class Pairs, class Pred>
Bucket Bucket::from_pairs(std::string key, std::string label, const Pairs& pairs, Pred&& keep) {
  BucketTally tally;
  for (const auto& [t, value] : pairs) {
    if (!std::invoke(keep, value)) continue;
    tally.add(detail::as_trade(t));
  }
  return tally.finish(std::move(key), std::move(label));
}

const json::Record& json_decl(json::Tag<Bucket>);

}  // namespace corvane::journal
