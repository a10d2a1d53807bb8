/*
 * Decides whether one trade passes a filter by trying the conditions in turn and returning false
 * at the first that fails. Values inside one list are alternatives, while separate fields must all
 * hold. The text search comes last, and it alone uses the notes lookup of the context.
 */
#include "journal/trades/trade_filter.hpp"

#include <algorithm>

#include <date/date.h>

#include "core/unicode_case.hpp"
#include "core/unicode_space.hpp"
#include "journal/model/text_checks.hpp"

namespace corvane::journal {

namespace {

// Folds only A to Z, so bytes outside ASCII must be equal as they stand. The length check first
// makes indexing `b` by the positions of `a` valid.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

template <class T>
bool listed(const std::optional<std::vector<T>>& list) {
  return list && !list->empty();
}

template <class T, class U>
bool holds(const std::vector<T>& list, const U& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The search text is trimmed and lowercased once, then looked for in one field after another until
// one contains it. A blank search keeps the trade. Notes are asked for last, so the lookup runs
// only when no other field has matched.
bool search_matches(std::string_view text, const JournalTrade& t, const FilterContext& ctx) {
  const std::string_view trimmed = core::trim_unicode_space(text);
  if (trimmed.empty()) return true;
  const std::string needle = core::unicode_lower(trimmed);
  if (contains_lowercased(needle, t.symbol) || contains_lowercased(needle, t.instrument) ||
      contains_lowercased(needle, t.account_name))
    return true;
  if (t.setup_name && contains_lowercased(needle, *t.setup_name)) return true;
  for (const TagRef& tag : t.tags)
    if (contains_lowercased(needle, tag.name)) return true;
  if (ctx.notes)
    if (auto notes = ctx.notes(t.id); notes && contains_lowercased(needle, *notes)) return true;
  return false;
}

}  // namespace

bool trade_matches_filter(const TradeFilter& f, const JournalTrade& t, const FilterContext& ctx) {
  if (listed(f.ids) && !holds(*f.ids, t.id)) return false;
  if (listed(f.accounts) && !holds(*f.accounts, t.account_id)) return false;
  if (listed(f.symbols) &&
      std::none_of(f.symbols->begin(), f.symbols->end(), [&](const std::string& s) { return ascii_iequal(s, t.symbol); }))
    return false;
  if (f.side && *f.side != t.side) return false;
  if (f.status && *f.status != t.status) return false;
  if (f.from && t.trade_date < *f.from) return false;
  if (f.to && t.trade_date > *f.to) return false;
  if (f.outcome && *f.outcome != t.outcome) return false;
  if (listed(f.results) && !holds(*f.results, t.result)) return false;
  if (listed(f.setups)) {
    // A trade without a setup is matched by the list entry "none", so "none" beside real ids keeps
    // both kinds.
    const bool kept = t.setup_id ? holds(*f.setups, *t.setup_id) : holds(*f.setups, std::string("none"));
    if (!kept) return false;
  }
  if (listed(f.tags) &&
      std::none_of(t.tags.begin(), t.tags.end(), [&](const TagRef& tag) { return holds(*f.tags, tag.id); }))
    return false;
  if (listed(f.weekdays)) {
    // ISO numbering runs from Monday as 1 to Sunday as 7, so a filter on Sundays must hold 7, not
    // 0.
    const auto weekday = static_cast<std::uint8_t>(date::weekday(t.trade_date.days()).iso_encoding());
    if (!holds(*f.weekdays, weekday)) return false;
  }
  if (listed(f.hours) && !holds(*f.hours, static_cast<std::uint8_t>(entry_hour(t, ctx.zone)))) return false;
  if (listed(f.sessions)) {
    // Sessions may overlap, so the walk goes on past a session that holds the trade but is not
    // listed. One that both holds the trade and is named, ASCII case aside, is enough.
    bool kept = false;
    if (ctx.sessions) {
      for (const SessionDef& s : *ctx.sessions) {
        if (!in_session(t, s)) continue;
        if (std::any_of(f.sessions->begin(), f.sessions->end(),
                        [&](const std::string& name) { return ascii_iequal(name, s.name); })) {
          kept = true;
          break;
        }
      }
    }
    if (!kept) return false;
  }
  if (f.min_pnl && t.net_pnl < *f.min_pnl) return false;
  if (f.max_pnl && t.net_pnl > *f.max_pnl) return false;
  if (f.min_qty && t.qty < *f.min_qty) return false;
  if (f.max_qty && t.qty > *f.max_qty) return false;
  if (f.reviewed && *f.reviewed != t.reviewed) return false;
  // An unrated trade counts as 0: a minimum of 1 drops it, a minimum of 0 keeps it.
  if (f.min_rating && t.rating.value_or(0) < *f.min_rating) return false;
  if (listed(f.emotions) && (!t.emotion || !holds(*f.emotions, *t.emotion))) return false;
  // A trade without an R multiple fails as soon as either bound is set, since there is nothing to
  // compare.
  if (f.min_r && (!t.r_multiple || *t.r_multiple < *f.min_r)) return false;
  if (f.max_r && (!t.r_multiple || *t.r_multiple > *f.max_r)) return false;
  if (f.search && !search_matches(*f.search, t, ctx)) return false;
  return true;
}

}  // namespace corvane::journal
