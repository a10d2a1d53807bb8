/*
 * Matches an account's fills with the position changes that report the same trades on another
 * stream. Fills and changes each run through net() against the other side's leftovers, and only
 * the unmatched rest is stored, so the two lists shrink each other whichever arrives first. The
 * caller passes the current time in, and it is used only to age out unexplained changes.
 */
#include "rithmic/account/fill_netting.hpp"

#include <algorithm>

#include <limits>

namespace corvane::rithmic {
using core::ExactDecimal;

namespace {

constexpr std::int64_t kUnexplainedLifetimeNs = 30'000'000'000;

const ExactDecimal& qty_of(const ExactDecimal& d) { return d; }
ExactDecimal& qty_of(ExactDecimal& d) { return d; }
const ExactDecimal& qty_of(const FillNetting::Change& c) { return c.qty; }
ExactDecimal& qty_of(FillNetting::Change& c) { return c.qty; }

// now - then, held at the ends of the 64-bit range.
std::int64_t age(core::Timestamp now, core::Timestamp then) {
  std::int64_t out = 0;
  // Overflow needs operands of opposite sign, so the sign of `then` alone tells which end was
  // passed.
  if (__builtin_sub_overflow(now.ns, then.ns, &out))
    return then.ns < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

ExactDecimal minus(const ExactDecimal& a, const ExactDecimal& b) { return a.checked_sub(b).value_or(ExactDecimal()); }

// Takes `amount` off the entries of the same sign, oldest first, each time the smaller
// magnitude off both; drops the entries that reach zero and answers what is left.
template <class Entry>
ExactDecimal net(ExactDecimal amount, std::vector<Entry>& entries) {
  for (auto& e : entries) {
    if (amount.is_zero()) break;
    auto& q = qty_of(e);
    if (q.is_zero() || q.negative() != amount.negative()) continue;
    // A fill of 3 against changes of 2 and 2 takes 2, then 1; the second change keeps 1 and
    // nothing is left over.
    const auto take = q.abs() <= amount.abs() ? q : amount;
    q = minus(q, take);
    amount = minus(amount, take);
  }
  std::erase_if(entries, [](const Entry& e) { return qty_of(e).is_zero(); });
  return amount;
}

}  // namespace

ExactDecimal FillNetting::pending_sum() const {
  ExactDecimal total;
  for (const auto& q : pending_) total = total.checked_add(q).value_or(total);
  return total;
}

void FillNetting::record_fill(const ExactDecimal& qty, const ExactDecimal& price, core::Timestamp now) {
  last_fill_ = LastFill{price, now};
  // Expiry runs before matching and only here, so between fills the list may still hold changes
  // older than 30 seconds.
  std::erase_if(unexplained_, [now](const Change& c) {
    return age(now, c.at) >= kUnexplainedLifetimeNs;
  });
  const auto rest = net(qty, unexplained_);
  if (!rest.is_zero()) pending_.push_back(rest);
  // Opposite fills such as +2 and -2 add nothing to the sum, so both go.
  if (pending_sum().is_zero()) pending_.clear();
}

void FillNetting::record_position_change(const ExactDecimal& change, core::Timestamp now, bool is_snapshot) {
  const auto rest = net(change, pending_);
  if (!rest.is_zero() && !is_snapshot) unexplained_.push_back(Change{rest, now});
  if (pending_sum().is_zero()) pending_.clear();
}

}  // namespace corvane::rithmic
