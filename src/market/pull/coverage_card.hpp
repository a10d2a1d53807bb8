#pragma once
// The data-coverage card: every trading day of a checked range with its prints and its
// 1-minute bars, and while a download of the range runs its progress and the buttons
// to stop, resume or start it. The card's id is "card-" and the range's pull id, so a
// pull finds its card. refresh_coverage_card brings a card up to date from the pull's
// summary; follow_coverage_cards (the saved_trades module's task) refreshes every
// followed card when the pulls change, at most one pass per 500 ms, storing a card
// only when it changed.
//
// Threading: refresh is a pure function of its inputs; the follower is one task that
// holds no lock across a wait.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/pulls.hpp"
#include "host/card.hpp"
#include "host/card_store.hpp"
#include "market/market_router.hpp"
#include "market/pull/pulls.hpp"
#include "market/pull/saved_trades_records.hpp"

namespace corvane::market {

inline constexpr std::chrono::milliseconds kCardPassPause{500};

// "card-" and the pull id.
std::string coverage_card_id(std::string_view pull_id);

// What a refresh needs besides the card.
struct CoverageCardContext {
  std::function<std::string(std::string_view)> connection_label;
  core::CalendarDate today;
  bool auto_download = false;
};

// The display name of the connection of that id, or "the connection".
std::string connection_label(const MarketRouter& router, std::string_view connection_id);
// The date of the instant in New York.
core::CalendarDate new_york_date(core::Timestamp t);

// Applies the pull's day statuses to the rows and rebuilds the download block (with a
// summary), then sets the actions. A card of another kind is left alone.
void refresh_coverage_card(host::Card& card, const core::PullRequest& request,
                           const std::optional<core::PullSummary>& summary, const DataCoverageInput& input,
                           const CoverageCardContext& context);

// The follower; ends when the pulls' change signal closes.
boost::asio::awaitable<void> follow_coverage_cards(async::WatchReceiver<std::uint64_t> changes,
                                                   std::weak_ptr<Pulls> pulls, std::shared_ptr<host::CardStore> cards,
                                                   std::weak_ptr<MarketRouter> router);

}  // namespace corvane::market
