#pragma once
// Whether one trade passes one filter. Every set field narrows; a field that is absent,
// or a list that is empty, keeps everything. Bounds are inclusive; the weekday is that of
// the trade date (the session date), the hour that of the entry in the display zone.
// Pure; safe from any thread. The notes lookup is called under the caller's lock.
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/time_zone.hpp"
#include "journal/model/filter.hpp"
#include "journal/model/settings.hpp"
#include "journal/model/trade.hpp"

namespace corvane::journal {

struct FilterContext {
  const std::vector<SessionDef>* sessions = nullptr;  // the journal's; none: no session matches
  core::ExchangeTz zone;                              // the user's display zone
  // A trade's notes by id, none without notes.
  std::function<std::optional<std::string_view>(std::string_view)> notes;
};

bool trade_matches_filter(const TradeFilter& filter, const JournalTrade& trade, const FilterContext& context);

}  // namespace corvane::journal
