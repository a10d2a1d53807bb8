// What the journal's screens pick from, and the rule compliance of a filter's trades:
// both read only.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "core/json/declare.hpp"
#include "journal/import/platform_infos.hpp"
#include "journal/service/journal_service.hpp"
#include "journal/stats/setup_measures.hpp"

namespace corvane::journal {

// Gathers read-only views of the journal from two sources: state_, read under a shared lock, and
// the repository, read with that lock released. Compliance measures a filtered selection against
// the setups in state_. The catalog counts and measures one trade list, then adds stored filters,
// checklist and imports, and any repository failure ends it with an internal error.
ComplianceOutput JournalService::get_compliance(const GetComplianceInput& input) {
  const TradeSelection selection = filtered_trades(input.filter.value_or(TradeFilter{}));
  std::shared_lock lock(mutex_);
  return measure_compliance(*selection.trades, selection.positions, state_.setups, state_.rule_ticks);
}

std::expected<JournalCatalog, host::ToolErrorInfo> JournalService::catalog() {
  // This one list feeds the symbols, tag uses, setup measures and trade counts, so those figures
  // agree with each other.
  const TradeList trades = journal_trades();
  JournalCatalog out;
  std::map<std::string, JournalAccount, std::less<>> accounts;
  {
    std::shared_lock lock(mutex_);
    for (const auto& [id, stored] : state_.accounts) {
      // Stored accounts start at 0 trades, so one without trades is still listed.
      JournalAccount account{stored.id, stored.name, stored.origin, std::nullopt, 0};
      if (stored.platform) {
        // A stored text that names no platform gives none.
        if (auto platform = json::from_word<Platform>(*stored.platform)) account.platform = *platform;
      }
      accounts.emplace(id, std::move(account));
    }
    std::set<std::string> symbols;
    for (const JournalTrade& t : *trades) {
      symbols.insert(t.symbol);
      auto account = accounts.find(t.account_id);
      // A trade may name an account that is not stored. Its entry is then made from the trade's
      // own account name and origin, without a platform.
      if (account == accounts.end())
        account = accounts.emplace(t.account_id, JournalAccount{t.account_id, t.account_name, t.origin, std::nullopt, 0})
                      .first;
      ++account->second.trades;
    }
    out.symbols.assign(symbols.begin(), symbols.end());
    out.tags = tag_catalog_rows(state_.tags, tag_uses(*trades));
    out.setups = measure_setups(state_.setups, *trades, state_.rule_ticks);
    out.settings = state_.settings;
    out.trash = static_cast<std::uint32_t>(state_.trash.size());
  }
  for (auto& [id, account] : accounts) out.accounts.push_back(std::move(account));
  // Most trades first, then by name. Entries arrive in id order from the map, and the stable sort
  // keeps that order for full ties.
  std::stable_sort(out.accounts.begin(), out.accounts.end(), [](const JournalAccount& a, const JournalAccount& b) {
    if (a.trades != b.trades) return a.trades > b.trades;
    return a.name < b.name;
  });
  auto filters = repo_.list_filters();
  if (!filters) return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, filters.error().to_string()));
  out.filters = std::move(*filters);
  auto checklist = repo_.get_checklist();
  if (!checklist)
    return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, checklist.error().to_string()));
  out.checklist = std::move(*checklist);
  auto imports = repo_.list_imports();
  if (!imports) return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, imports.error().to_string()));
  out.imports = std::move(*imports);
  out.platforms = platform_infos({kCatalogPlatforms.begin(), kCatalogPlatforms.end()});
  {
    // The lock is taken again only for these fields, so the repository reads above do not hold up
    // writers of state_.
    std::shared_lock lock(mutex_);
    for (const auto& [id, account] : state_.activity_accounts) out.activity.push_back(account);
    out.revision = revision_.load();
  }
  out.trades = static_cast<std::uint32_t>(trades->size());
  return out;
}

}  // namespace corvane::journal
