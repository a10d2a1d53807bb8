/*
 * Turns a replay's clock and saved prints into live feeds of prints, quotes and bars. Each feed
 * owns a print stream that sleeps until the next print is due or the clock changes, then hands
 * over everything now due as one batch. The print feed passes these on one by one, the quote feed
 * keeps the newest, and the bar feed runs them through a builder that also merges stored minutes.
 * A feed starts at the replay time of its creation and ends when the replay is gone.
 */
#include "market/replay/replay_feeds.hpp"

#include <algorithm>
#include <limits>

#include <boost/asio/deferred.hpp>

#include "async/deadline.hpp"
#include "market/history/history_spans.hpp"
#include "market/replay/replays.hpp"

namespace corvane::market {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::int64_t minute_end(std::int64_t t) { return t > kMax - kReplayMinuteNs ? kMax : t + kReplayMinuteNs; }

}  // namespace

core::Print replay_print_row(const std::string& instrument, const StoredPrint& p) {
  core::Print row;
  row.instrument = instrument;
  row.order_key = p.order;
  row.time = p.t;
  row.price = p.price;
  row.size = p.size;
  row.aggressor = p.aggressor;
  row.aggressor_source = p.aggressor_source;
  return row;
}

ReplayPrintStream::ReplayPrintStream(const Replay& replay, std::shared_ptr<async::Clock> clock, std::size_t next)
    : instrument_(replay.id()), day_(replay.day()), reader_(replay.clock_changes()), clock_(std::move(clock)),
      next_(next) {}

boost::asio::awaitable<std::optional<std::vector<core::Print>>> ReplayPrintStream::next_batch() {
  const auto& prints = day_->prints;
  for (;;) {
    // Marks the value as seen before anything is computed from it, so a change made after this
    // point still wakes the waits below.
    const auto c = reader_.get_and_update();
    const auto now = clock_->now();
    const std::size_t k = day_->prints_before(c.now(now));
    if (next_ < k) {
      std::vector<core::Print> batch;
      batch.reserve(k - next_);
      for (std::size_t i = next_; i < k; ++i) batch.push_back(replay_print_row(instrument_, prints[i]));
      // The position only moves forward, so no print is handed out twice, even if the clock's
      // value changes.
      next_ = k;
      co_return batch;
    }
    if (c.playing && next_ < prints.size()) {
      // A stored speed below 1 counts as 1; the wait never passes the day's length.
      const std::int64_t ahead = std::max<std::int64_t>(prints[next_].t - c.cursor, 0);
      // Turns replay time back into real time: a print 120 s past the cursor at speed 60 is due 2
      // s after base.
      const auto due = c.base + std::chrono::nanoseconds(ahead / std::max<std::uint32_t>(c.speed, 1));
      // Waits at least kReplayFeedWake, so prints close together arrive as one batch and a due
      // time already reached does not make the loop spin.
      const auto wake = std::max(due, now + std::chrono::duration_cast<async::Duration>(kReplayFeedWake));
      // Woken with no new value: the replay is gone.
      if (co_await async::before_deadline(*clock_, wake, reader_.async_wait_changed(boost::asio::deferred)) &&
          !reader_.has_changed())
        co_return std::nullopt;
      // A reached deadline and a changed clock are handled alike: the loop reads the clock again
      // and recounts.
      continue;
    }
    // Paused or out of prints, there is no due time to wait for. The stream does not end after the
    // last print; it waits here until the clock changes or the replay goes away.
    if (!co_await reader_.changed()) co_return std::nullopt;
  }
}

ReplayBarBuilder::ReplayBarBuilder(std::shared_ptr<const ReplayDay> day, core::Timeframe tf, std::int64_t bucket)
    : day_(std::move(day)), tf_(tf), bucket_(bucket) {
  const auto& stored = day_->stored_bars;
  // Skips the stored minutes of earlier buckets but keeps those of the starting bucket, which
  // still belong to its forming bar.
  next_stored_ = static_cast<std::size_t>(
      std::partition_point(stored.begin(), stored.end(),
                           [&](const core::Bar& b) { return bucket_start_of(day_->calendar, b.t.ns, tf_) < bucket; }) -
      stored.begin());
}

std::vector<core::Bar> ReplayBarBuilder::merge_stored_until(std::int64_t t) {
  std::vector<core::Bar> done;
  const auto& stored = day_->stored_bars;
  // A stored minute is merged only when it has ended by t, so a bar never shows prices ahead of
  // the replay.
  while (next_stored_ < stored.size() && minute_end(stored[next_stored_].t.ns) <= t) {
    const auto& bar = stored[next_stored_++];
    const auto b = bucket_start_of(day_->calendar, bar.t.ns, tf_);
    if (!forming_ || b != bucket_) {
      if (forming_) done.push_back(*forming_);
      forming_ = bar;
      forming_->t = core::Timestamp{b};
      bucket_ = b;
    } else {
      forming_->merge(bar);
    }
  }
  return done;
}

std::vector<core::Bar> ReplayBarBuilder::push(std::int64_t time, const core::Price& price, const core::Qty& size,
                                              core::Aggressor side) {
  // Stored minutes that ended before this print go in first, to keep time order. They may finish
  // several bars, or open the very bucket this print then joins.
  auto done = merge_stored_until(time);
  const auto b = bucket_start_of(day_->calendar, time, tf_);
  if (!forming_ || b != bucket_) {
    if (forming_) done.push_back(*forming_);
    // The quantity starts empty because apply_trade below adds the size of this first print too.
    forming_ = core::Bar{core::Timestamp{b}, price, price, price, price, core::Qty{}, std::nullopt};
    bucket_ = b;
  }
  forming_->apply_trade(price, size, side);
  return done;
}

namespace {

class PrintFeed final : public Feed<PrintEvent> {
 public:
  // `start`: the replay time the stream's first print is at or after.
  PrintFeed(ReplayPrintStream stream, std::int64_t start) : stream_(std::move(stream)), start_(start) {}
  std::optional<std::int64_t> starts_at() const override { return start_; }
  boost::asio::awaitable<std::optional<PrintEvent>> next() override {
    if (queued_.empty()) {
      // A batch that arrives holds at least one print, since the stream returns only when some are
      // due, so front below is valid.
      auto batch = co_await stream_.next_batch();
      if (!batch) co_return std::nullopt;
      queued_.assign(std::make_move_iterator(batch->begin()), std::make_move_iterator(batch->end()));
    }
    PrintEvent out = std::move(queued_.front());
    queued_.pop_front();
    co_return out;
  }

 private:
  ReplayPrintStream stream_;
  std::int64_t start_ = 0;
  std::deque<core::Print> queued_;
};

class QuoteFeed final : public Feed<core::Quote> {
 public:
  QuoteFeed(core::InstrumentId id, ReplayPrintStream stream) : id_(std::move(id)), stream_(std::move(stream)) {}
  boost::asio::awaitable<std::optional<core::Quote>> next() override {
    auto batch = co_await stream_.next_batch();
    if (!batch) co_return std::nullopt;
    // Only the newest print of a batch becomes a quote; the ones before it are already out of
    // date.
    const auto& last = batch->back();
    core::Quote q;
    q.instrument = id_;
    q.ts = core::Timestamp{last.time};
    q.last = last.price;
    q.last_size = last.size;
    co_return q;
  }

 private:
  core::InstrumentId id_;
  ReplayPrintStream stream_;
};

class BarFeed final : public Feed<BarEvent> {
 public:
  BarFeed(ReplayPrintStream stream, ReplayBarBuilder builder)
      : stream_(std::move(stream)), builder_(std::move(builder)) {}
  boost::asio::awaitable<std::optional<BarEvent>> next() override {
    while (queued_.empty()) {
      auto batch = co_await stream_.next_batch();
      if (!batch) co_return std::nullopt;
      for (const auto& p : *batch)
        for (auto& bar : builder_.push(p.time, p.price, p.size, p.aggressor)) queued_.push_back(LiveBar{std::move(bar), true});
      // The unfinished bar is sent once per batch, after the bars the batch closed, and not once
      // per print.
      if (builder_.forming()) queued_.push_back(LiveBar{*builder_.forming(), false});
    }
    BarEvent out = std::move(queued_.front());
    queued_.pop_front();
    co_return out;
  }

 private:
  ReplayPrintStream stream_;
  ReplayBarBuilder builder_;
  std::deque<LiveBar> queued_;
};

}  // namespace

FeedPtr<PrintEvent> replay_print_feed(const Replay& replay, std::shared_ptr<async::Clock> clock) {
  // The prints before the clock are the history's; the feed hands out the rest.
  const std::int64_t t = replay.clock().now(clock->now());
  // Uses the same time as the feed's reported start, so a history read up to that time and this
  // feed neither overlap nor leave a gap.
  const auto next = replay.day()->prints_before(t);
  return std::make_unique<PrintFeed>(ReplayPrintStream(replay, std::move(clock), next), t);
}

FeedPtr<core::Quote> replay_quote_feed(const Replay& replay, std::shared_ptr<async::Clock> clock) {
  const auto next = replay.prints_played(clock->now());
  return std::make_unique<QuoteFeed>(replay.instrument().id, ReplayPrintStream(replay, std::move(clock), next));
}

FeedPtr<BarEvent> replay_bar_feed(const Replay& replay, std::shared_ptr<async::Clock> clock, core::Timeframe tf) {
  const auto& day = *replay.day();
  const std::int64_t t = replay.clock().now(clock->now());
  const std::size_t k = day.prints_before(t);
  const std::int64_t bucket = bucket_start_of(day.calendar, t, tf);
  ReplayBarBuilder builder(replay.day(), tf, bucket);
  // What already played of the current bar is in the forming bar before the
  // first event; nothing is emitted for it.
  for (std::size_t i = day.prints_before(bucket); i < k; ++i) {
    const auto& p = day.prints[i];
    builder.push(p.t, p.price, p.size, p.aggressor);
  }
  // Adds stored minutes that ended after the last played print, which push has had no occasion to
  // merge.
  builder.merge_stored_until(t);
  // The stream takes over at k, just where the loop above stopped, so no print is counted twice or
  // missed.
  return std::make_unique<BarFeed>(ReplayPrintStream(replay, std::move(clock), k), std::move(builder));
}

}  // namespace corvane::market
