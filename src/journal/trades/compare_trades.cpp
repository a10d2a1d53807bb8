/*
 * Orders trades in two ways that must agree: `compare_trades` decides one pair straight from the
 * trades, while `sort_positions` turns each kept trade into unsigned integers once and sorts
 * those. Both split the keys with `is_measured`, since missing values and final ties are treated
 * differently on each side of that split. The helpers only give a value or an ascending
 * comparison; direction and tie-breaks are applied by the two public functions. A change to a
 * key's value or tie rule therefore has to be made on both paths.
 */
#include "journal/trades/compare_trades.hpp"

#include <algorithm>
#include <bit>
#include <compare>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <string_view>

namespace corvane::journal {

namespace {

// `std::strong_order` gives NaN a fixed place and puts -0.0 before +0.0. With a plain `<`, a NaN
// would break the strict weak order that the sort relies on.
std::weak_ordering cmp(double a, double b) {
  const std::strong_ordering o = std::strong_order(a, b);
  return o == 0 ? std::weak_ordering::equivalent
                : (o < 0 ? std::weak_ordering::less : std::weak_ordering::greater);
}
std::weak_ordering cmp(std::int64_t a, std::int64_t b) { return a <=> b; }
std::weak_ordering cmp(std::string_view a, std::string_view b) { return a <=> b; }

// Missing before present; two missing are equal.
template <class T>
std::weak_ordering cmp_missing_smallest(const std::optional<T>& a, const std::optional<T>& b) {
  // false orders before true, so the side without a value is the smaller one.
  if (!a || !b) return static_cast<bool>(a) <=> static_cast<bool>(b);
  return cmp(*a, *b);
}

// Ascending order puts sells (-1) before buys (1).
std::int64_t side_sign(core::Side s) { return s == core::Side::buy ? 1 : -1; }

// Compares ascending, without tie-breaks. Measured keys fall to the default and come out
// equivalent, so callers must branch on `is_measured` first.
std::weak_ordering plain(TradeSortKey key, const JournalTrade& a, const JournalTrade& b) {
  switch (key) {
    case TradeSortKey::opened: return cmp(a.opened_at.ns, b.opened_at.ns);
    case TradeSortKey::closed: {
      const auto ns = [](const JournalTrade& t) {
        return t.closed_at ? std::optional<std::int64_t>(t.closed_at->ns) : std::nullopt;
      };
      return cmp_missing_smallest(ns(a), ns(b));
    }
    case TradeSortKey::symbol: return cmp(a.symbol, b.symbol);
    case TradeSortKey::side: return cmp(side_sign(a.side), side_sign(b.side));
    case TradeSortKey::qty: return cmp(a.qty, b.qty);
    case TradeSortKey::pnl: return cmp(a.net_pnl, b.net_pnl);
    case TradeSortKey::hold: return cmp_missing_smallest(a.hold_secs, b.hold_secs);
    case TradeSortKey::rating: {
      const auto r = [](const JournalTrade& t) {
        return t.rating ? std::optional<std::int64_t>(*t.rating) : std::nullopt;
      };
      return cmp_missing_smallest(r(a), r(b));
    }
    case TradeSortKey::setup: {
      const auto s = [](const JournalTrade& t) {
        return t.setup_name ? std::optional<std::string_view>(*t.setup_name) : std::nullopt;
      };
      return cmp_missing_smallest(s(a), s(b));
    }
    case TradeSortKey::account: return cmp(a.account_name, b.account_name);
    case TradeSortKey::fees: return cmp(a.fees, b.fees);
    default: return std::weak_ordering::equivalent;
  }
}

// `r` is on the trade itself; the other measured values need `activity`. With activity present,
// zero stop moves is a real value and not a missing one.
std::optional<double> measured(TradeSortKey key, const JournalTrade& t) {
  if (key == TradeSortKey::r) return t.r_multiple;
  if (!t.activity) return std::nullopt;
  const ActivitySummary& s = *t.activity;
  switch (key) {
    case TradeSortKey::initial_risk: return s.initial_risk;
    case TradeSortKey::r_initial: return s.r_initial;
    case TradeSortKey::stop_moves: return static_cast<double>(s.stop_moves);
    case TradeSortKey::unprotected: return s.unprotected_secs;
    default: return std::nullopt;
  }
}

// Must name the same keys that `measured` can answer. A key left out here would be compared by
// `plain`, which calls all its pairs equal.
bool is_measured(TradeSortKey key) {
  switch (key) {
    case TradeSortKey::r:
    case TradeSortKey::initial_risk:
    case TradeSortKey::r_initial:
    case TradeSortKey::stop_moves:
    case TradeSortKey::unprotected: return true;
    default: return false;
  }
}

// Order-keeping maps to unsigned: the IEEE total order of doubles, the order of int64.
std::uint64_t ordered(double x) {
  const auto u = std::bit_cast<std::uint64_t>(x);
  // Negative doubles grow in magnitude as their bits grow, so all bits are flipped; the others get
  // the top bit, which lifts them above every negative. -2.0 becomes 0x3FFFFFFFFFFFFFFF, -1.0
  // becomes 0x400FFFFFFFFFFFFF and 1.0 becomes 0xBFF0000000000000.
  return (u >> 63) != 0 ? ~u : u | (std::uint64_t{1} << 63);
}
// Flipping the sign bit moves -1 to 0x7FFFFFFFFFFFFFFF and 0 to 0x8000000000000000, so unsigned
// order matches signed order.
std::uint64_t ordered(std::int64_t x) { return static_cast<std::uint64_t>(x) ^ (std::uint64_t{1} << 63); }

// One kept trade's sort value, ready to compare: rank (where a missing value goes), the
// value turned for the direction, the later entry first.
struct Keyed {
  std::uint64_t value = 0;
  std::uint64_t later = 0;  // ~ordered(openedAt): ascending is later first
  std::size_t pos = 0;
  std::uint8_t rank = 0;
};

struct Value {
  bool present = false;
  // Means something only when `present` is set.
  std::uint64_t u = 0;
};
Value val(double x) { return {true, ordered(x)}; }
Value val(std::int64_t x) { return {true, ordered(x)}; }
template <class T>
Value val(const std::optional<T>& x) {
  // The cast picks the double or the int64 overload explicitly, whatever arithmetic type the
  // optional holds.
  return x ? val(static_cast<std::conditional_t<std::is_floating_point_v<T>, double, std::int64_t>>(*x)) : Value{};
}

// Yields the same value that `compare_trades` would compare, from the row where it has one. Keys
// without a case go through `measured`; text keys are sorted before this is reached.
Value value_of(TradeSortKey key, const JournalTrade& t, const TradeRow& row) {
  switch (key) {
    case TradeSortKey::opened: return val(row.opened_ns);
    case TradeSortKey::closed: return row.has_closed ? val(row.closed_ns) : Value{};
    case TradeSortKey::side: return val(side_sign(t.side));
    case TradeSortKey::qty: return val(t.qty);
    case TradeSortKey::pnl: return val(row.net);
    case TradeSortKey::fees: return val(row.fees);
    case TradeSortKey::hold: return val(t.hold_secs);
    case TradeSortKey::rating: return t.rating ? val(static_cast<std::int64_t>(*t.rating)) : Value{};
    case TradeSortKey::r: return row.has_r ? val(row.r) : Value{};
    case TradeSortKey::r_initial: return row.has_r_initial ? val(row.r_initial) : Value{};
    default: {
      const std::optional<double> m = measured(key, t);
      return m ? val(*m) : Value{};
    }
  }
}

bool is_text(TradeSortKey key) {
  return key == TradeSortKey::symbol || key == TradeSortKey::setup || key == TradeSortKey::account;
}

}  // namespace

void sort_positions(TradeSortKey key, bool ascending, const MeasuredTrades& list, std::vector<std::size_t>& positions) {
  if (is_text(key)) {
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
      return compare_trades(key, ascending, list[a], list[b]);
    });
    return;
  }
  const bool by_measure = is_measured(key);
  std::vector<Keyed> keyed;
  keyed.reserve(positions.size());
  for (const std::size_t pos : positions) {
    // A position indexes the rows and the trades alike, so the two must stay parallel.
    const TradeRow& row = list.rows()[pos];
    const Value v = value_of(key, list[pos], row);
    Keyed k;
    k.pos = pos;
    k.later = ~ordered(row.opened_ns);
    if (by_measure) {
      k.rank = v.present ? 0 : 1;  // missing last both ways
      k.value = v.present ? (ascending ? v.u : ~v.u) : 0;
    } else {
      // Ascending gives missing 0 and present 1; descending swaps them, so missing values lead one
      // way and trail the other.
      k.rank = (v.present ? 1 : 0) ^ (ascending ? 0 : 1);  // missing smallest, then turned
      // Complementing reverses unsigned order, which lets the sort below compare ascending in both
      // directions.
      k.value = ascending ? v.u : ~v.u;
      if (!v.present) k.value = 0;
    }
    keyed.push_back(k);
  }
  const auto& trades = list.trades();
  std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.value != b.value) return a.value < b.value;
    if (a.later != b.later) return a.later < b.later;
    // Ids are read only on a full tie under a plain key. For a measured key this answers false,
    // and the stable sort keeps the incoming order.
    return !by_measure && trades[a.pos].id < trades[b.pos].id;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) positions[i] = keyed[i].pos;
}

bool compare_trades(TradeSortKey key, bool ascending, const JournalTrade& a, const JournalTrade& b) {
  if (is_measured(key)) {
    const std::optional<double> va = measured(key, a);
    const std::optional<double> vb = measured(key, b);
    if (va && !vb) return true;
    if (!va && vb) return false;
    // Two missing values skip the comparison, as equal ones do, and are settled by the opening
    // time.
    if (va && vb) {
      const std::weak_ordering o = cmp(*va, *vb);
      if (o != 0) return ascending ? o < 0 : o > 0;
    }
    return a.opened_at > b.opened_at;
  }
  const std::weak_ordering o = plain(key, a, b);
  if (o != 0) return ascending ? o < 0 : o > 0;
  if (a.opened_at != b.opened_at) return a.opened_at > b.opened_at;
  return a.id < b.id;
}

}  // namespace corvane::journal
