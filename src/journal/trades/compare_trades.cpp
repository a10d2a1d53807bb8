#include "journal/trades/compare_trades.hpp"

#include <compare>
#include <optional>
#include <string_view>

namespace corvane::journal {

namespace {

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
  if (!a || !b) return static_cast<bool>(a) <=> static_cast<bool>(b);
  return cmp(*a, *b);
}

std::int64_t side_sign(core::Side s) { return s == core::Side::buy ? 1 : -1; }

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

}  // namespace

bool compare_trades(TradeSortKey key, bool ascending, const JournalTrade& a, const JournalTrade& b) {
  if (is_measured(key)) {
    const std::optional<double> va = measured(key, a);
    const std::optional<double> vb = measured(key, b);
    if (va && !vb) return true;
    if (!va && vb) return false;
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
