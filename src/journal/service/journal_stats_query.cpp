// journal.get_stats: the statistics of the trades a filter keeps.
#include <set>

#include "journal/service/journal_service.hpp"
#include "journal/stats/compute_stats.hpp"

namespace corvane::journal {

JournalStats JournalService::get_stats(const GetStatsInput& input) {
  const TradeSelection selection = filtered_trades(input.filter.value_or(TradeFilter{}));
  const MeasuredTrades& list = *selection.trades;

  // Held through the computation and the accounts' live times: writers wait, readers run.
  std::shared_lock lock(mutex_);
  const core::ExchangeTz zone = zone_.get();
  JournalStats stats = compute_stats(list, selection.positions, zone, state_.settings.sessions,
                                     state_.settings.breakeven_threshold, input.compact.value_or(false));
  // The kept trades' accounts, each looked up once.
  std::vector<bool> seen(list.groups().accounts().size());
  for (const std::size_t i : selection.positions) seen[list.rows()[i].account] = true;
  std::set<std::string_view> account_ids;
  for (std::size_t a = 0; a < seen.size(); ++a)
    if (seen[a]) account_ids.insert(list.groups().accounts()[a].first);
  for (const auto id : account_ids) {
    const auto found = state_.activity_accounts.find(id);
    if (found == state_.activity_accounts.end() || !found->second.live_since) continue;
    auto& since = stats.behaviour.recorded_since;
    if (!since || *found->second.live_since < *since) since = found->second.live_since;
  }
  return stats;
}

}  // namespace corvane::journal
