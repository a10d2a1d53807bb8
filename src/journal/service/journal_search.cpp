// journal.search: the trades' notes (live trades, under the read lock) and the day entries
// (from the store, with the lock released) holding one piece of text, newest date first.
#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "core/unicode_case.hpp"
#include "core/unicode_space.hpp"
#include "journal/messages.hpp"
#include "journal/service/journal_service.hpp"
#include "journal/stats/compute_stats.hpp"
#include "journal/trades/search_excerpt.hpp"

namespace corvane::journal {

namespace {

// A search without a limit gives up to 20 hits. A limit that is given is held between 1 and 100,
// so 0 becomes 1 and 500 becomes 100.
constexpr std::uint32_t kDefaultHits = 20;
constexpr std::uint32_t kMostHits = 100;

// The escaped bytes are the UTF-8 form of the middle dot, which parts the symbol and side from the
// day.
std::string trade_title(const JournalTrade& t) {
  return fmt::format("{} {} \xC2\xB7 {}", t.symbol, t.side == core::Side::buy ? "long" : "short",
                     day_label(t.trade_date));
}

}  // namespace

std::expected<SearchOutput, host::ToolErrorInfo> JournalService::search(const SearchInput& input) {
  const std::string query = core::unicode_lower(core::trim_unicode_space(input.query));
  // Counted after trimming and in characters, not bytes: " a " counts as one and is refused, and
  // so does a lone "é" though it takes two bytes.
  if (core::utf8_char_count(query) < 2)
    return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::invalid_input, std::string(msg::kSearchTooShort)));
  const std::uint32_t limit = std::clamp<std::uint32_t>(input.limit.value_or(kDefaultHits), 1, kMostHits);

  const TradeList list = journal_trades();
  std::vector<SearchHit> hits;
  {
    std::shared_lock lock(mutex_);
    for (const JournalTrade& t : *list) {
      const auto meta = state_.trade_meta.find(t.id);
      // A trade without a meta has no notes to search.
      if (meta == state_.trade_meta.end()) continue;
      auto snippet = search_excerpt(meta->second.notes, query);
      if (!snippet) continue;
      hits.push_back(SearchHit{"trade", t.id, trade_title(t), std::move(*snippet), t.trade_date.to_string()});
    }
  }
  auto days = repo_.list_days();
  if (!days) return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, days.error().to_string()));
  for (const DayText& day : *days) {
    const auto date = core::CalendarDate::parse(day.day);
    // A day whose key does not read as a date has nothing to be labelled or sorted by, so it is
    // left out.
    if (!date) continue;
    auto snippet = search_excerpt(day.content, query);
    if (!snippet) continue;
    hits.push_back(SearchHit{"day", day.day, day_label(*date), std::move(*snippet), date->to_string()});
  }
  // Dates are compared as text. The sort is stable, so on the same date trades stay ahead of the
  // day entry. The cut comes after the sort, so it drops the oldest hits.
  std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) { return a.date > b.date; });
  if (hits.size() > limit) hits.resize(limit);
  return SearchOutput{std::move(hits)};
}

}  // namespace corvane::journal
