#pragma once
// The live feeds of a replay: its print stream hands out the day's prints in
// batches as the replay's clock passes them, and the quote, print and bar
// feeds of the replay connection are built on it. A feed advances only when
// its reader asks; between prints it sleeps until the next one is due (never
// less than 50 ms at a time while playing), and every play, pause or speed
// change wakes it at once. A feed ends once its replay is gone.
//
// Threading: one task reads a feed at a time; feeds of one replay share its
// day read-only and take only the clock cell's lock, briefly, once a step.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "async/watch.hpp"
#include "core/print.hpp"
#include "core/timeframe.hpp"
#include "market/provider.hpp"
#include "market/replay/replay_clock.hpp"
#include "market/replay/replay_day.hpp"

namespace corvane::market {

class Replay;

// A playing feed looks at the clock again at the latest this long after a
// look that found nothing due sooner.
inline constexpr std::chrono::milliseconds kReplayFeedWake{50};

class ReplayPrintStream {
 public:
  // Hands out the day's prints from index `next` on (the prints before the
  // clock when subscribing); the clock's current value counts as seen.
  ReplayPrintStream(const Replay& replay, std::shared_ptr<async::Clock> clock, std::size_t next);

  // The next batch of prints the clock passed (ascending time, never empty), or
  // none once the replay is gone.
  boost::asio::awaitable<std::optional<std::vector<core::Print>>> next_batch();

  const std::shared_ptr<const ReplayDay>& day() const { return day_; }
  async::WatchReceiver<ReplayClock>& clock_reader() { return reader_; }

 private:
  std::string instrument_;
  std::shared_ptr<const ReplayDay> day_;
  async::WatchReceiver<ReplayClock> reader_;
  std::shared_ptr<async::Clock> clock_;
  std::size_t next_ = 0;
};

// The bars a replay's bar feed builds from its played prints and the day's
// stored one-minute bars.
class ReplayBarBuilder {
 public:
  // Starts with no forming bar; the stored bars whose bucket starts below
  // `bucket` are skipped.
  ReplayBarBuilder(std::shared_ptr<const ReplayDay> day, core::Timeframe tf, std::int64_t bucket);

  // Adds one print; answers the bars it completed, oldest first.
  std::vector<core::Bar> push(std::int64_t time, const core::Price& price, const core::Qty& size,
                              core::Aggressor side);
  // Merges the stored bars whose minute ended by `t`; answers the bars completed.
  std::vector<core::Bar> merge_stored_until(std::int64_t t);
  const std::optional<core::Bar>& forming() const { return forming_; }

 private:
  std::shared_ptr<const ReplayDay> day_;
  core::Timeframe tf_;
  std::size_t next_stored_ = 0;
  std::int64_t bucket_ = 0;
  std::optional<core::Bar> forming_;
};

// The connection's feeds of one open replay. The print feed starts at the clock
// when subscribing (its starts_at()): the trade history holds the prints before.
FeedPtr<PrintEvent> replay_print_feed(const Replay& replay, std::shared_ptr<async::Clock> clock);
FeedPtr<core::Quote> replay_quote_feed(const Replay& replay, std::shared_ptr<async::Clock> clock);
FeedPtr<BarEvent> replay_bar_feed(const Replay& replay, std::shared_ptr<async::Clock> clock, core::Timeframe tf);

// A saved print as the replay hands it out: the replay id, no source.
core::Print replay_print_row(const std::string& instrument, const StoredPrint& p);

}  // namespace corvane::market
