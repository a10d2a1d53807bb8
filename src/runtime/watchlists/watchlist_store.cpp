/*
 * Turns the stored watchlists setting into a vector and back, and holds the rules that a change
 * must pass before it is saved. A change loads the lists, picks one by id, checks the name or
 * symbols against them, edits the vector in memory and saves it whole. The checks keep no state
 * and report a refusal as an error value, so a caller can stop before the save with nothing
 * written. The start-up migration goes through the same symbol rules and the same save.
 */
#include "runtime/watchlists/watchlist_store.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "core/generated_id.hpp"
#include "core/text.hpp"
#include "core/unicode_case.hpp"
#include "core/unicode_space.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/watchlists/watchlists_document.hpp"

namespace corvane::runtime::watchlists {
namespace {

using host::ToolErrorCode;

// Bounds the base alone: a number added for uniqueness can make the id longer.
constexpr std::size_t kIdBaseBytes = 40;

bool holds(const std::vector<std::string>& texts, std::string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool id_taken(const Lists& lists, std::string_view id) {
  return std::any_of(lists.begin(), lists.end(), [&](const Watchlist& l) { return l.id == id; });
}

}  // namespace

Lists load_watchlists(const settings::Settings& settings) {
  auto value = settings.get(kWatchlistsKey);
  return value ? watchlists_from_value(*value) : Lists{};
}

boost::asio::awaitable<std::expected<void, ToolErrorInfo>> save_watchlists(settings::Settings& settings,
                                                                           const Lists& lists, core::Origin origin) {
  auto stored = co_await settings.set(std::string(kWatchlistsKey), watchlists_to_value(lists), std::move(origin));
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  co_return std::expected<void, ToolErrorInfo>{};
}

std::expected<std::size_t, ToolErrorInfo> resolve_watchlist(const Lists& lists,
                                                            const std::optional<std::string>& id) {
  // An absent id and one of spaces alone both become an empty view, which leads to the first list
  // below.
  const std::string_view wanted = id ? core::trim_unicode_whitespace(*id) : std::string_view();
  if (!wanted.empty()) {
    for (std::size_t i = 0; i < lists.size(); ++i)
      if (lists[i].id == wanted) return i;
    return std::unexpected(no_watchlist_error(wanted, lists));
  }
  if (lists.empty())
    return std::unexpected(
        ToolErrorInfo(ToolErrorCode::not_found, "there is no watchlist: create one with watchlists.create"));
  return 0;
}

std::expected<std::string, ToolErrorInfo> check_watchlist_name(std::string_view name, const Lists& lists,
                                                               const std::optional<std::string>& exempt_id) {
  const std::string_view trimmed = core::trim_unicode_whitespace(name);
  // Counted in characters after trimming, so 40 accented letters pass although they take more than
  // 40 bytes.
  const std::size_t chars = core::utf8_char_count(trimmed);
  if (chars == 0 || chars > kMaxNameChars)
    return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input, "a watchlist's name is 1 to 40 characters"));
  const std::string lower = core::unicode_lower(trimmed);
  for (const Watchlist& list : lists) {
    // Skips the list being renamed, whose own name would otherwise clash with a change of case
    // such as "energy" to "Energy".
    if (exempt_id && list.id == *exempt_id) continue;
    if (core::unicode_lower(list.name) == lower)
      return std::unexpected(ToolErrorInfo(
          ToolErrorCode::invalid_input,
          fmt::format("a watchlist is already named {} (id {}): pick another name", list.name, list.id)));
  }
  return std::string(trimmed);
}

std::expected<std::vector<std::string>, ToolErrorInfo> normalize_watchlist_symbols(
    const std::vector<std::string>& symbols) {
  std::vector<std::string> out;
  for (const std::string& symbol : symbols) {
    const std::string_view trimmed = core::trim_unicode_whitespace(symbol);
    // Runs before the length check, so blanks are dropped without an error. The comparison is
    // exact: "es" and "ES" are both kept.
    if (trimmed.empty() || holds(out, trimmed)) continue;
    if (core::utf8_char_count(trimmed) > kMaxSymbolChars)
      return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input,
                                           fmt::format("a symbol is at most 64 characters: {}", trimmed)));
    out.emplace_back(trimmed);
  }
  return out;
}

std::string new_watchlist_id(std::string_view name, const Lists& lists) {
  std::string base = core::slugify(name);
  // The cut comes before the hyphens are stripped, because it can itself leave one at the end.
  if (base.size() > kIdBaseBytes) base.resize(kIdBaseBytes);  // the slug is ASCII: no character is cut
  while (!base.empty() && base.back() == '-') base.pop_back();
  if (base.empty()) base = "list";
  if (!id_taken(lists, base)) return base;
  // Ends at the first free number: with "energy" and "energy-2" taken, the id is "energy-3".
  for (std::size_t n = 2;; ++n) {
    std::string id = fmt::format("{}-{}", base, n);
    if (!id_taken(lists, id)) return id;
  }
}

ToolErrorInfo no_watchlist_error(std::string_view id, const Lists& lists) {
  std::vector<std::string_view> ids;
  for (const Watchlist& list : lists) ids.push_back(list.id);
  const std::string known = ids.empty() ? std::string("there are none") : fmt::format("{}", fmt::join(ids, ", "));
  return ToolErrorInfo(ToolErrorCode::not_found, fmt::format("no watchlist {} (ids: {})", id, known));
}

ToolErrorInfo too_many_symbols_error(std::string_view name, std::size_t count) {
  return ToolErrorInfo(ToolErrorCode::invalid_input,
                       fmt::format("a watchlist holds at most 500 symbols; {} would hold {}", name, count));
}

boost::asio::awaitable<void> migrate_legacy_watchlist(settings::Settings& settings) {
  // Any stored value stops the migration here, so it does not overwrite lists that were saved
  // before.
  if (settings.get_stored(kWatchlistsKey)) co_return;
  auto prefs = settings.get_stored("ui.preferences");
  // The pointer leads into the value that prefs holds, so prefs must stay alive until the entries
  // are copied.
  const core::json::Value* old = prefs && prefs->is_object() ? prefs->find("watchlist") : nullptr;
  if (old == nullptr || !old->is_array()) co_return;
  std::vector<std::string> candidates;
  // Entries that are not strings or are too long are left out here, since
  // normalize_watchlist_symbols would refuse the whole list over a single long one.
  for (const core::json::Value& entry : old->as_array())
    if (entry.is_string() && core::utf8_char_count(core::trim_unicode_whitespace(entry.as_string())) <= kMaxSymbolChars)
      candidates.push_back(entry.as_string());
  auto log = runtime::log("corvane_runtime::watchlists");
  auto symbols = normalize_watchlist_symbols(candidates);
  if (!symbols) {
    log->warn("could not move the watchlist into markets.watchlists: {}", symbols.error().message);
    co_return;
  }
  // Cut after repeats are gone, so the first 500 distinct symbols survive.
  if (symbols->size() > kMaxSymbols) symbols->resize(kMaxSymbols);
  const Lists lists = {Watchlist{"main", "Watchlist", std::move(*symbols)}};
  auto saved = co_await save_watchlists(settings, lists, core::Origin::user());
  if (saved) log->info("the watchlist moved into markets.watchlists");
  else log->warn("could not move the watchlist into markets.watchlists: {}", saved.error().message);
}

}  // namespace corvane::runtime::watchlists
