// journal.export_trades: the kept trades as one CSV text, in list order.
#include <fmt/format.h>

#include "journal/repo/bodies.hpp"
#include "journal/service/journal_service.hpp"
#include "journal/service/trade_csv.hpp"

namespace corvane::journal {

ExportOutput JournalService::export_trades(const ExportInput& input) {
  const TradeSelection selection = filtered_trades(input.filter.value_or(TradeFilter{}));
  ExportOutput out;
  out.csv = std::string(kTradeCsvHeader) + '\n';
  {
    // Held while the rows are built: the notes read belong to one state.
    std::shared_lock lock(mutex_);
    for (const std::size_t i : selection.positions) {
      const JournalTrade& t = (*selection.trades)[i];
      out.csv += trade_csv_row(t, trade_notes(state_.trade_meta, t.id).value_or(""));
      out.csv += '\n';
    }
  }
  out.trades = static_cast<std::uint32_t>(selection.positions.size());
  const auto day = wall_->utc_now().utc().ymd();
  out.filename = fmt::format("corvane-journal-{:04}-{:02}-{:02}.csv", static_cast<int>(day.year()),
                             static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return out;
}

}  // namespace corvane::journal
