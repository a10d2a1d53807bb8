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

namespace {

// `find(id)` gives the fill of that id, or null.
template <class Find>
TradeRecord make_record(const Find& find, std::string_view account_id, std::string_view instrument,
                        core::Side side, std::vector<ExecutionRow> executions, std::vector<std::string> fill_ids) {
  TradeRecord rec;
  const std::string_view first = fill_ids.empty() ? std::string_view{} : fill_ids.front();
  if (!fill_ids.empty()) {
    if (const JournalFill* f = find(fill_ids.front())) {
      rec.origin = f->origin;
      rec.source = f->fill.source;
    }
  }
  rec.id = trade_id(account_id, instrument, first);
  rec.account_id = std::string(account_id);
  rec.instrument = std::string(instrument);
  rec.side = side;
  rec.executions = std::move(executions);
  rec.fill_ids = std::move(fill_ids);

  std::vector<const JournalFill*> opening;
  std::vector<const JournalFill*> closing;
  for (const ExecutionRow& e : rec.executions) {
    const JournalFill* f = find(e.fill_id);
    if (!f) continue;
    (is_opening(e.kind) ? opening : closing).push_back(f);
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

  for (auto it = rec.executions.rbegin(); it != rec.executions.rend(); ++it) {
    if (is_opening(it->kind)) continue;
    if (const JournalFill* f = find(it->fill_id)) rec.closing_role = f->role;
    break;
  }

  for (const JournalFill* f : opening) {
    if (!rec.stop && f->stop) rec.stop = f->stop;
    if (!rec.target && f->target) rec.target = f->target;
  }
  return rec;
}

}  // namespace

TradeRecord new_trade_record(const FillsById& fills, std::string_view account_id, std::string_view instrument,
                             core::Side side, std::vector<ExecutionRow> executions,
                             std::vector<std::string> fill_ids) {
  const auto find = [&](std::string_view id) -> const JournalFill* {
    const auto it = fills.find(std::string(id));
    return it == fills.end() ? nullptr : &it->second;
  };
  return make_record(find, account_id, instrument, side, std::move(executions), std::move(fill_ids));
}

TradeRecord trade_record_from_refs(const FillRefs& fills, std::string_view account_id, std::string_view instrument,
                                   core::Side side, std::vector<ExecutionRow> executions,
                                   std::vector<std::string> fill_ids) {
  const auto find = [&](std::string_view id) -> const JournalFill* {
    const auto it = fills.find(id);
    return it == fills.end() ? nullptr : it->second;
  };
  return make_record(find, account_id, instrument, side, std::move(executions), std::move(fill_ids));
}

}  // namespace corvane::journal
