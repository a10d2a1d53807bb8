#include "journal/trades/trade_record.hpp"

#include "core/json/canonical.hpp"

namespace corvane::journal {

namespace {
bool is_opening(ExecutionKind k) { return k == ExecutionKind::entry || k == ExecutionKind::scale_in; }
}  // namespace

std::string trade_id(std::string_view account_id, std::string_view instrument,
                     std::string_view first_fill_id) {
  std::string text;
  text.reserve(account_id.size() + instrument.size() + first_fill_id.size() + 2);
  text.append(account_id).append("|").append(instrument).append("|").append(first_fill_id);
  return "t" + core::json::sha256_hex(text).substr(0, 16);
}

TradeRecord new_trade_record(const FillsById& fills, std::string_view account_id,
                             std::string_view instrument, core::Side side,
                             const std::vector<ExecutionRow>& executions,
                             const std::vector<std::string>& fill_ids) {
  TradeRecord rec;
  const std::string_view first = fill_ids.empty() ? std::string_view{} : fill_ids.front();
  if (!fill_ids.empty()) {
    if (const auto it = fills.find(fill_ids.front()); it != fills.end()) {
      rec.origin = it->second.origin;
      rec.source = it->second.fill.source;
    }
  }
  rec.id = trade_id(account_id, instrument, first);
  rec.account_id = std::string(account_id);
  rec.instrument = std::string(instrument);
  rec.side = side;
  rec.executions = executions;
  rec.fill_ids = fill_ids;

  std::vector<const JournalFill*> opening;
  std::vector<const JournalFill*> closing;
  for (const ExecutionRow& e : executions) {
    const auto it = fills.find(e.fill_id);
    if (it == fills.end()) continue;
    (is_opening(e.kind) ? opening : closing).push_back(&it->second);
  }

  if (!closing.empty()) {
    std::optional<core::ExactDecimal> sum = core::ExactDecimal{0};
    for (const JournalFill* f : closing) {
      if (!f->reported_pnl || !sum) {
        sum.reset();
        break;
      }
      sum = sum->checked_add(f->reported_pnl->value);
    }
    rec.reported_pnl = sum;
  }

  for (auto it = executions.rbegin(); it != executions.rend(); ++it) {
    if (is_opening(it->kind)) continue;
    if (const auto f = fills.find(it->fill_id); f != fills.end()) rec.closing_role = f->second.role;
    break;
  }

  for (const JournalFill* f : opening) {
    if (!rec.stop && f->stop) rec.stop = f->stop;
    if (!rec.target && f->target) rec.target = f->target;
  }
  return rec;
}

}  // namespace corvane::journal
