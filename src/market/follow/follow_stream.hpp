#pragma once
// Follow streams: live market-data subscriptions that keep themselves attached to
// whichever connection serves an instrument. The hub opens one for each quote, print,
// bar and order-book stream it runs, and its stream task reads it as an ordinary feed.
//
// A follow stream subscribes again
//   - when the connection's stream ends;
//   - when the feed falls silent for 30 s inside a tradable segment of the
//     instrument's session (silence is judged only after the first record of a
//     subscription, and never while the session is closed);
//   - at once when the routing generation moves and the instrument is now served by
//     another connection (or by none);
// and a failed subscription is tried again after 0, 0.1, 0.2 ... 25.6, then 30 s
// (the count of failed or dropped subscriptions falls back to 0 with each record).
// Errors after the first subscription never reach the reader.
//
// Around the records it passes on unchanged, the print, bar and order-book kinds tell
// the reader where data may be missing and who serves it now:
//   - FeedDisconnected: the subscription was dropped (ended, silent or moved); records
//     may be missing up to the next FeedConnected;
//   - FeedConnected{connection id}: a new subscription is live, after every successful
//     re-subscription (not for the first one, which the builder makes); it carries
//     where the new feed starts when its source can say, as the stream's own
//     starts_at() does for the first one.
// The quote kind hands out quotes alone.
//
// The builders answer the routing or connection error of the first subscription, and
// then nothing exists. A stream ends when the router's routing generation closes, and
// when a replay that served it has closed (its feed ended and it serves the id no more).
//
// Threading: one task reads a stream at a time (the hub's stream task), always on one
// strand. The stream reads the connection's feed through a small task of its own into a
// queue; a routing change and the silence deadline are told through the same queue, by
// a watch and a timer that complete on the reading task's strand. So the reader waits
// on the queue alone, and a record costs no timer.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "core/calendar.hpp"
#include "core/clock.hpp"
#include "market/market_router.hpp"

namespace corvane::async {
class TaskGroup;
}

namespace corvane::market {

inline constexpr std::chrono::seconds kFollowSilence{30};
inline constexpr core::Backoff kFollowBackoff{std::chrono::milliseconds(100), std::chrono::seconds(30), 0.0};

// What the follow streams need of their surroundings.
struct FollowContext {
  std::shared_ptr<MarketRouter> router;
  std::shared_ptr<async::Clock> clock;
  // Counts the feed's reader tasks, for an owner that waits for them; none: uncounted.
  std::shared_ptr<async::TaskGroup> tasks = nullptr;
};

MarketResult<FeedPtr<core::Quote>> follow_quotes(FollowContext context, std::string instrument);
MarketResult<FeedPtr<PrintEvent>> follow_trades(FollowContext context, std::string instrument);
MarketResult<FeedPtr<BarEvent>> follow_bars(FollowContext context, std::string instrument, core::Timeframe tf);
// The depth of at most 100 levels a side (fewer when the connection offers fewer);
// unsupported "<connection> offers no depth for <instrument>" when it offers none.
MarketResult<FeedPtr<DepthEvent>> follow_depth(FollowContext context, std::string instrument);

// The wait before the next subscription attempt after `attempts` failed or dropped ones.
std::chrono::nanoseconds follow_retry_delay(std::uint32_t attempts);

// Unknown, in session_elapsed: counts as an open session.
inline constexpr std::chrono::nanoseconds kElapsedUnknown = std::chrono::nanoseconds::max();

// How long the tradable segment that holds the serving connection's last health
// instant has been open; none when that instant lies in no segment; kElapsedUnknown
// when the calendar or the serving connection cannot be found. `calendar` is filled by
// the first successful contract read and kept.
boost::asio::awaitable<std::optional<std::chrono::nanoseconds>> session_elapsed(
    MarketRouter& router, std::string instrument, std::optional<core::SessionCalendar>& calendar);

}  // namespace corvane::market
