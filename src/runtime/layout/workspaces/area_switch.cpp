/*
 * Switches the window to an area such as Markets, Journal or Settings by writing two settings:
 * `ui.view`, which holds what each area displays, and `ui.area`, which names the area shown.
 * ShowAreaHandler::run calls show_area, which reads the stored view, merges the request into a
 * copy and then writes. merged_markets and merged_journal merge structured requests, while
 * put_item handles a plain item for the other areas. The rules on input are all checked before the
 * first write, so a refused request leaves both settings as they were.
 */
#include "runtime/layout/workspaces/area_switch.hpp"

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/json.hpp"
#include "core/text.hpp"
#include "runtime/watchlists/watchlist_store.hpp"
#include "runtime/watchlists/watchlists_document.hpp"
#include "runtime/layout/workspaces/workspace_catalogue.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;
using host::ToolSpec;
using protocol::UiArea;

namespace {

// ---- messages ----
constexpr std::string_view kNoProfile = "this build of Corvane has no accounts, so no profile";
constexpr std::string_view kMarketsAlone = "`markets` goes with area markets";
constexpr std::string_view kJournalAlone = "`journal` goes with area journal";
constexpr std::string_view kBadDate = "date is a day, YYYY-MM-DD, not {}";
constexpr std::string_view kBadFilter = "filter is an object, as journal.list_trades takes it";
constexpr std::string_view kJournalItem =
    "the journal opens where `journal` says (section, tradeId, date\u2026), not on an item";
constexpr std::string_view kProfileItem = "the profile has no item";
constexpr std::string_view kCopyItem = "the Trade copier has no item: it shows every copy group (copy.list)";
constexpr std::string_view kDeskItem = "the desk has no item: workspace.focus_tile shows a tile";
// Takes two values in this order: the item as given, then the list of pages.
constexpr std::string_view kNoSettingsPage = "Settings has no {}: a page ({}) or a row id (trading.commission)";
// put_item matches an item's page against these names, and the refusal lists them in this order.
constexpr std::array<std::string_view, 8> kSettingsPages = {"connections", "trading", "chart",      "alerts",
                                                            "analyst",     "data",    "appearance", "app"};

ToolErrorInfo refuse(std::string message) { return ToolErrorInfo(ToolErrorCode::invalid_input, std::move(message)); }

// The area's JSON text serves both as the value of `ui.area` and as the member key in `ui.view`,
// so the enum has to be written as a string.
std::string area_name(UiArea area) { return json::to_value(area).as_string(); }

// A given text field: trimmed, "" stored as null (the field is cleared).
void put_text(json::Object& into, std::string_view key, const std::optional<std::string>& text) {
  // An absent text leaves the stored value alone, unlike a blank one: "  gold " stores "gold", "
  // " stores null.
  if (!text) return;
  const auto trimmed = core::trim_unicode_whitespace(*text);
  into.insert_or_assign(std::string(key), trimmed.empty() ? json::Value() : json::Value(std::string(trimmed)));
}

// A member that is missing or not an object counts as empty, so merging can start from any stored
// view.
json::Object member_object(const json::Object& view, std::string_view key) {
  const auto* member = view.find(key);
  return member && member->is_object() ? member->as_object() : json::Object{};
}

// Starts from the stored Markets view and lays the asked fields over it, so fields not asked for
// survive. The order of the writes decides which one wins.
Answer<json::Object> merged_markets(const settings::Settings& settings, const json::Object& view,
                                    const protocol::MarketsView& asked, const std::optional<std::string>& item) {
  json::Object markets = member_object(view, "markets");
  if (asked.watchlist) {
    const std::string id(core::trim_unicode_whitespace(*asked.watchlist));
    if (!id.empty()) {
      const auto lists = watchlists::watchlists_from_value(settings.get("markets.watchlists").value_or(json::Value()));
      // A watchlist that is named must exist in the settings. A blank one skips this check and is
      // cleared further down.
      if (std::ranges::none_of(lists, [&](const auto& l) { return l.id == id; }))
        return std::unexpected(watchlists::no_watchlist_error(id, lists));
      // Naming a watchlist also turns the list to "watchlist", unless the request picks a list
      // itself.
      if (!asked.list) markets.insert_or_assign("list", json::Value("watchlist"));
    }
  }
  if (asked.list) markets.insert_or_assign("list", json::to_value(*asked.list));
  put_text(markets, "watchlist", asked.watchlist);
  put_text(markets, "connection", asked.connection);
  put_text(markets, "query", asked.query);
  put_text(markets, "instrument", asked.instrument);
  if (asked.moving) markets.insert_or_assign("moving", json::Value(*asked.moving));
  // Written last, so the item wins over the view's own instrument: instrument "A" with item "B"
  // stores "B".
  if (item) markets.insert_or_assign("instrument", json::Value(*item));
  return markets;
}

Answer<json::Object> merged_journal(const json::Object& view, const protocol::JournalView& asked) {
  if (asked.date) {
    const auto& d = *asked.date;
    // The length is tested first, which keeps indexes 4 and 7 in range. A day with a one-digit
    // month has only nine characters and is refused.
    if (d.size() != 10 || d[4] != '-' || d[7] != '-')
      return std::unexpected(refuse(fmt::format(fmt::runtime(kBadDate), d)));
  }
  if (asked.filter && !asked.filter->is_object()) return std::unexpected(refuse(std::string(kBadFilter)));
  json::Object journal = member_object(view, "journal");
  // Going through JSON lets the loop copy whichever fields were given under their protocol names.
  // Null counts as not given, so the stored value stays.
  const json::Value given = json::to_value(asked);
  if (given.is_object()) {
    for (const auto& [key, value] : given.as_object())
      if (!value.is_null()) journal.insert_or_assign(key, value);
  }
  // A trade's page closes unless one is named; a named one shows over the trades list.
  if (!asked.trade_id) {
    // Stored as null even if the old view named a trade, so a request that only changes the filter
    // also closes that trade's page.
    journal.insert_or_assign("tradeId", json::Value());
  } else if (!asked.section) {
    journal.insert_or_assign("section", json::Value("trades"));
  }
  return journal;
}

// The item rules for every area but Markets: the view member to set, or the refusal.
Answer<void> put_item(json::Object& view, UiArea area, bool journal_given, const std::string& item) {
  // The Journal is tested first, so an item there gets the item message even when `journal` is
  // given too.
  if (area == UiArea::journal) return std::unexpected(refuse(std::string(kJournalItem)));
  if (journal_given) return std::unexpected(refuse(std::string(kJournalAlone)));
  switch (area) {
    case UiArea::profile: return std::unexpected(refuse(std::string(kProfileItem)));
    case UiArea::copy: return std::unexpected(refuse(std::string(kCopyItem)));
    case UiArea::desk: return std::unexpected(refuse(std::string(kDeskItem)));
    case UiArea::settings: {
      // Without a dot, find returns npos and the whole item is the page: both "trading" and
      // "trading.commission" give "trading".
      const std::string_view page = std::string_view(item).substr(0, item.find('.'));
      if (std::ranges::find(kSettingsPages, page) == kSettingsPages.end())
        return std::unexpected(
            refuse(fmt::format(fmt::runtime(kNoSettingsPage), item, fmt::join(kSettingsPages, ", "))));
      break;
    }
    default: break;
  }
  // Replaces the area's member with the full item text, row id included: view.settings becomes
  // "trading.commission", not just its page.
  view.insert_or_assign(area_name(area), json::Value(item));
  return {};
}

}  // namespace

boost::asio::awaitable<Answer<protocol::UiShowAreaOutput>> show_area(std::shared_ptr<settings::Settings> settings,
                                                                     bool accounts, core::Origin origin,
                                                                     protocol::UiShowAreaInput input) {
  const UiArea area = input.area;
  // Answered before anything is read or written, and marked retryable, unlike the invalid_input
  // refusals.
  if (area == UiArea::profile && !accounts)
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::unavailable, std::string(kNoProfile)).with_retryable(true));
  std::optional<std::string> item;
  if (input.item) {
    const auto trimmed = core::trim_unicode_whitespace(*input.item);
    // A blank item counts as no item, so it neither changes the view nor runs into the item rules.
    if (!trimmed.empty()) item = std::string(trimmed);
  }
  const auto stored = settings->get("ui.view");
  // If nothing usable is stored, the view starts empty. This is a copy; the setting changes only
  // when it is written below.
  json::Object view = stored && stored->is_object() ? stored->as_object() : json::Object{};
  bool changed = false;

  if (input.markets && area != UiArea::markets) co_return std::unexpected(refuse(std::string(kMarketsAlone)));
  if (area == UiArea::markets) {
    if (input.journal) co_return std::unexpected(refuse(std::string(kJournalAlone)));
    if (input.markets || item) {
      // An item alone merges over an empty request, which sets only the instrument and keeps the
      // rest of the stored view.
      auto markets = merged_markets(*settings, view, input.markets.value_or(protocol::MarketsView{}), item);
      if (!markets) co_return std::unexpected(std::move(markets).error());
      view.insert_or_assign("markets", json::Value(std::move(*markets)));
      changed = true;
    }
  } else if (!item) {
    if (input.journal) {
      // Structured journal fields are accepted only for the Journal; with an item present,
      // put_item makes the matching refusal.
      if (area != UiArea::journal) co_return std::unexpected(refuse(std::string(kJournalAlone)));
      auto journal = merged_journal(view, *input.journal);
      if (!journal) co_return std::unexpected(std::move(journal).error());
      view.insert_or_assign("journal", json::Value(std::move(*journal)));
      changed = true;
    }
  } else {
    auto put = put_item(view, area, input.journal.has_value(), *item);
    if (!put) co_return std::unexpected(std::move(put).error());
    changed = true;
  }

  if (changed) {
    // Written before `ui.area`, so the area's new view is in place when the window switches. If
    // this write fails, the area stays as it is. The origin is copied here because the second
    // write still needs it.
    auto written = co_await settings->set("ui.view", json::Value(std::move(view)), origin);
    if (!written) co_return std::unexpected(std::move(written).error());
  }
  auto shown = co_await settings->set("ui.area", json::Value(area_name(area)), std::move(origin));
  if (!shown) co_return std::unexpected(std::move(shown).error());
  std::optional<UiArea> previous;
  // The earlier area comes from the write's own result. If that value doesn't read as an area,
  // previous stays empty and the switch still succeeds.
  if (auto read = json::from_value<UiArea>(shown->previous)) previous = *read;
  co_return protocol::UiShowAreaOutput{area, previous};
}

host::ToolFuture<protocol::UiShowAreaOutput> ShowAreaHandler::run(Input input, host::ToolContext& ctx) const {
  // The coroutine's own copy passes to show_area, whose parameter then holds the settings through
  // both writes.
  auto settings = service_;
  co_return co_await show_area(std::move(settings), accounts_, ctx.origin, std::move(input));
}

ToolSpec show_area_spec() {
  return catalogue_spec("ui.show_area");
}

}  // namespace corvane::runtime::layout
