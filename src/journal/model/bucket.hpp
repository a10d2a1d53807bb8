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
// trade dates. A group may also be given as the trades' rows (model/trade_row), which
// measure the same: a trade is measured through its row.
#include <bit>
#include <cstdint>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/fwd.hpp"
#include "journal/model/trade.hpp"
#include "journal/model/trade_row.hpp"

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
// One row's terms in the order a tally keeps its sums, worked out once for a row that
// many tallies take (the groupings): adding them is the same arithmetic as adding the row,
// a few wide adds instead of a test and a mask per sum.
struct TallyTerms {
  std::uint32_t n = 0, wins = 0, losses = 0, breakevens = 0, n_r = 0, n_r_initial = 0;
  double net = 0, fees = 0, win = 0;
  double neg_loss = 0;  // the loss negated: x - y is x + (-y), bit for bit
  double r = 0, r_initial = 0;
  std::int32_t day = 0;
  bool closed = false;
};

class BucketTally {
 public:
  void add(const JournalTrade& trade) { add(trade_row(trade)); }
  // One row, inline: groupings add each row to many tallies.
  void add(const TradeRow& row);
  // A row's terms, as `add(terms(row))` adds the row.
  static TallyTerms terms(const TradeRow& row);
  void add(const TallyTerms& terms);
  // Every row of [first, last): iterators over rows, pointers to rows or trades.
  template <class It>
  void add_all(It first, It last);
  Bucket finish(std::string key, std::string label) const;

 private:
  // Out of line, so that adding terms stays a leaf the groupings inline.
  [[gnu::noinline]] void add_date(std::int32_t day) {
    dates_.push_back(day);
    last_date_ = day;
  }

  std::uint32_t n_ = 0, wins_ = 0, losses_ = 0, breakevens_ = 0, n_r_ = 0, n_r_initial_ = 0;
  double net_ = 0, fees_ = 0, win_sum_ = 0, loss_sum_ = 0, r_sum_ = 0, r_initial_sum_ = 0;
  // Each date as it changes from the one before: groups come by date, so this is short and
  // mostly ascending; `finish` counts the distinct ones.
  std::vector<std::int32_t> dates_;
  std::int64_t last_date_ = INT64_MIN;  // dates_.back(), none while empty
};

namespace detail {
inline const JournalTrade& as_trade(const JournalTrade& t) { return t; }
inline const JournalTrade& as_trade(const JournalTrade* t) { return *t; }
inline const JournalTrade& as_trade(std::reference_wrapper<const JournalTrade> t) { return t.get(); }
inline const JournalTrade& as_trade(std::reference_wrapper<JournalTrade> t) { return t.get(); }
inline const TradeRow& as_trade(const TradeRow& r) { return r; }
inline const TradeRow& as_trade(const TradeRow* r) { return *r; }
inline TradeRow as_row(const JournalTrade& t) { return trade_row(t); }
inline const TradeRow& as_row(const TradeRow& r) { return r; }
// x, or +0.0 when not kept (a mask, not a branch).
inline double kept_or_zero(bool keep, double x) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & (std::uint64_t{0} - static_cast<std::uint64_t>(keep)));
}
}  // namespace detail

// The sums are kept in locals through the loop and the outcome and R are added without
// branches (they follow the market, not a pattern): adding +0.0 leaves each of these sums
// as it is, since none of them can be -0.0 (each starts at +0.0).
template <class It>
void BucketTally::add_all(It first, It last) {
  std::uint32_t n = n_, wins = wins_, losses = losses_, breakevens = breakevens_, n_r = n_r_,
                n_r_initial = n_r_initial_;
  double net = net_, fees = fees_, win_sum = win_sum_, loss_sum = loss_sum_, r_sum = r_sum_,
         r_initial_sum = r_initial_sum_;
  for (; first != last; ++first) {
    const auto& t = detail::as_row(detail::as_trade(*first));
    if (t.status != TradeStatus::closed) continue;
    ++n;
    net += t.net;
    fees += t.fees;
    if (last_date_ != t.day) add_date(t.day);
    const bool win = t.outcome == Outcome::win, loss = t.outcome == Outcome::loss;
    wins += win;
    losses += loss;
    breakevens += !win && !loss;
    win_sum += detail::kept_or_zero(win, t.net);
    loss_sum -= detail::kept_or_zero(loss, t.net);
    n_r += t.has_r;
    r_sum += detail::kept_or_zero(t.has_r, t.r);
    n_r_initial += t.has_r_initial;
    r_initial_sum += detail::kept_or_zero(t.has_r_initial, t.r_initial);
  }
  n_ = n, wins_ = wins, losses_ = losses, breakevens_ = breakevens, n_r_ = n_r, n_r_initial_ = n_r_initial;
  net_ = net, fees_ = fees, win_sum_ = win_sum, loss_sum_ = loss_sum, r_sum_ = r_sum, r_initial_sum_ = r_initial_sum;
}

// One turn of `add_all`'s loop.
inline void BucketTally::add(const TradeRow& t) { add_all(&t, &t + 1); }

inline TallyTerms BucketTally::terms(const TradeRow& t) {
  TallyTerms out;
  out.closed = t.status == TradeStatus::closed;
  const bool win = t.outcome == Outcome::win, loss = t.outcome == Outcome::loss;
  out.n = 1;
  out.wins = win;
  out.losses = loss;
  out.breakevens = !win && !loss;
  out.n_r = t.has_r;
  out.n_r_initial = t.has_r_initial;
  out.net = t.net;
  out.fees = t.fees;
  out.win = detail::kept_or_zero(win, t.net);
  out.neg_loss = -detail::kept_or_zero(loss, t.net);
  out.r = detail::kept_or_zero(t.has_r, t.r);
  out.r_initial = detail::kept_or_zero(t.has_r_initial, t.r_initial);
  out.day = t.day;
  return out;
}

[[gnu::always_inline]] inline void BucketTally::add(const TallyTerms& t) {
  if (!t.closed) return;
  n_ += t.n, wins_ += t.wins, losses_ += t.losses, breakevens_ += t.breakevens, n_r_ += t.n_r,
      n_r_initial_ += t.n_r_initial;
  net_ += t.net, fees_ += t.fees, win_sum_ += t.win, loss_sum_ += t.neg_loss, r_sum_ += t.r,
      r_initial_sum_ += t.r_initial;
  if (last_date_ != t.day) [[unlikely]]
    add_date(t.day);
}

template <class Trades>
Bucket Bucket::from_trades(std::string key, std::string label, const Trades& trades) {
  BucketTally tally;
  tally.add_all(std::begin(trades), std::end(trades));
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
