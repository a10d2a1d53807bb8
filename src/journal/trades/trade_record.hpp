#pragma once
// The start of a trade record: from one round trip's executions and the journal's fills,
// the trade's stable id, its provenance (origin and source of the first fill), the role of
// the fill that closed it, the P&L its closing fills reported and the stop and target its
// opening fills came with. The trade building completes the rest (quantities, prices,
// times, P&L, status, trade date). Pure; safe from any thread.
//
// `trade_id` is the one id rule for trade records and fallback ids alike: "t" and the first
// 16 hex digits of SHA-256("account|instrument|fill id"), the parts joined as they stand.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/orders.hpp"
#include "core/time.hpp"
#include "journal/model/trade.hpp"
#include "journal/repo/bodies.hpp"

namespace corvane::journal {

using FillsById = std::unordered_map<std::string, JournalFill>;

// The same fills looked up where they are kept, by id, the first of an id winning: the
// index points into the caller's fills, which outlive it. One flat table made at once
// (open addressing), so a key's many fills cost no allocation each.
class FillRefs {
 public:
  explicit FillRefs(std::span<const JournalFill> fills);
  // The first fill of `id`, or null.
  const JournalFill* find(std::string_view id) const;

 private:
  struct Slot {
    std::size_t hash = 0;
    const JournalFill* fill = nullptr;
  };
  std::vector<Slot> slots_;  // a power of two, at most half full
  std::size_t mask_ = 0;
};

struct TradeRecord {
  std::string id;
  std::string account_id;
  std::string instrument;
  core::Side side = core::Side::buy;
  std::vector<ExecutionRow> executions;
  std::vector<std::string> fill_ids;
  std::string source;
  FillOrigin origin = FillOrigin::broker;
  std::optional<core::OrderRole> closing_role;
  std::optional<core::ExactDecimal> reported_pnl;
  std::optional<core::Price> stop;
  std::optional<core::Price> target;
  TradeStatus status = TradeStatus::open;
  core::CalendarDate trade_date{1970, 1, 1};
};

std::string trade_id(std::string_view account_id, std::string_view instrument,
                     std::string_view first_fill_id);

// `executions` in time order; `fill_ids` in order, the first is the trade's first fill.
// Executions whose fill is unknown stay in the copy but take no part in the role, the
// reported P&L, the stop or the target. Never fails; a reported P&L sum that would leave
// the decimal range gives none.
TradeRecord new_trade_record(const FillsById& fills, std::string_view account_id,
                             std::string_view instrument, core::Side side,
                             std::vector<ExecutionRow> executions, std::vector<std::string> fill_ids);
// As `new_trade_record`, over fills looked up in place.
TradeRecord trade_record_from_refs(const FillRefs& fills, std::string_view account_id,
                                   std::string_view instrument, core::Side side,
                                   std::vector<ExecutionRow> executions, std::vector<std::string> fill_ids);

}  // namespace corvane::journal
