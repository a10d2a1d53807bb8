/*
 * Turns a stream of book snapshots into one column per second. Each update first charges the
 * previous book for the time it stood, closing the seconds it passes, and only then counts
 * decreases and takes the new book's place. A closed second becomes a column that goes into the
 * ring and, with an archive target, into a queue that is emptied minute by minute. The ring and
 * the queue hold separate copies, so trimming one leaves the other alone. Both stay searchable and
 * groupable by minute because columns are appended in time order.
 */
#include "market/hub/book_recorder.hpp"

#include <algorithm>
#include <cmath>

#include "core/calendar.hpp"

namespace corvane::market {

namespace {

// The record bytes of a column with its time as the minute, so that two columns compare
// by their levels alone.
store::Bytes record_of(std::int64_t time, bool gap, const std::vector<store::DepthLevel>& levels) {
  store::Bytes out;
  store::append_depth_column(out, time, store::DepthColumn{time, gap, levels});
  return out;
}

}  // namespace

void BookRecorder::update(std::int64_t t, const std::vector<BookLevel>& bids, const std::vector<BookLevel>& asks) {
  if (!tick_ || tick_->is_zero()) return;
  std::map<Key, double> book;
  auto take = [&](const std::vector<BookLevel>& side, bool bid) {
    const auto n = std::min(side.size(), kRecorderLevels);
    for (std::size_t i = 0; i < n; ++i) {
      // Sizes are keyed by whole ticks: with a tick of 0.25, a price of 100.25 becomes 401. Levels
      // that round to the same tick on one side are summed; a price that cannot be converted is
      // skipped.
      auto ratio = side[i].price.checked_div(*tick_);
      if (!ratio) continue;
      auto tick = ratio->round_dp(0).to_i64();
      if (!tick) continue;
      book[{bid, *tick}] += side[i].size.to_f64();
    }
  };
  take(bids, true);
  take(asks, false);

  // While a book is held, time does not run backwards: a late update counts as arriving at the
  // last one's instant.
  const std::int64_t at = previous_ ? std::max(t, last_update_) : t;
  advance(at);
  // advance() stops with the old second still open when the update falls exactly on a second's
  // boundary, and opens none for a first book. The right second must be open before decreases are
  // counted into it.
  if (building_ != second_of(at)) {
    close_second();
    start_second(second_of(at));
  }
  if (previous_) {
    for (const auto& [key, size] : *previous_) {
      // A price missing from the new book counts as size 0 and so as one decrease; a new or grown
      // price adds nothing.
      auto now = book.find(key);
      if ((now == book.end() ? 0.0 : now->second) < size) ++second_[key].decreases;
    }
  }
  previous_ = std::move(book);
  last_update_ = at;
  recording_ = true;
}

void BookRecorder::stop(std::int64_t t) {
  const std::int64_t at = std::max(t, last_update_);
  advance(at);
  close_second();
  const bool had_book = previous_.has_value();
  previous_.reset();
  recording_ = false;
  // Without a book there is nothing to end, so a repeated stop writes no second gap column.
  if (had_book) store_column(at, true, {});
}

// Adds size times duration for each price of the held book from last_update_ to `a`, split at
// second boundaries. From 1.2 s to 3.5 s it adds 0.8 s, 1 s and 0.5 s to three seconds. The caller
// moves last_update_ or drops the book afterwards, or the same time would be counted again.
void BookRecorder::advance(std::int64_t a) {
  if (!previous_) return;
  std::int64_t b = last_update_;
  while (b < a) {
    const std::int64_t l = second_of(b);
    if (building_ != l) {
      close_second();
      start_second(l);
    }
    const std::int64_t e = std::min(a, l + kColumnNs);
    const auto span = static_cast<double>(e - b);
    for (const auto& [key, size] : *previous_) second_[key].size_time += size * span;
    covered_ += e - b;
    // True when at least two seconds remain. With e at 2 s and `a` at 10.3 s, one column is
    // written for second 2 and the walk resumes at 10 s; seconds 3 to 9 would only repeat it.
    if (a - e > 2 * kColumnNs - 1) {
      // A long quiet stretch: one column of the unchanged book, then the second holding `a`.
      close_second();
      start_second(e);
      for (const auto& [key, size] : *previous_) second_[key].size_time += size * static_cast<double>(kColumnNs);
      covered_ = kColumnNs;
      close_second();
      b = second_of(a);
    } else {
      b = e;
    }
  }
}

void BookRecorder::start_second(std::int64_t start) {
  building_ = start;
  second_.clear();
  covered_ = 0;
}

void BookRecorder::close_second() {
  if (!building_) return;
  const std::int64_t start = *building_;
  building_.reset();
  // A second with no time covered has no mean to divide out, so it leaves no column and its
  // decreases go with it.
  if (covered_ < 1) {
    second_.clear();
    return;
  }
  std::vector<store::DepthLevel> levels;
  for (const auto& [key, acc] : second_) {
    // The mean is over the time covered, not the full second: size 10 for 0.25 s of 0.5 s covered
    // gives 5.
    const double mean = acc.size_time / static_cast<double>(covered_);
    // Keeps means from 1/32 up, plus any price that fell. A mean of 0.05 gives 0.8 and rounds to
    // 1; 0.02 gives 0.32 and is dropped.
    if (std::round(mean * 16.0) >= 1.0 || acc.decreases > 0)
      levels.push_back(store::DepthLevel{key.second, acc.decreases, key.first, mean});
  }
  // By tick, a bid before an ask of the same tick.
  std::sort(levels.begin(), levels.end(), [](const auto& x, const auto& y) {
    return x.key != y.key ? x.key < y.key : (x.mark && !y.mark);
  });
  second_.clear();
  covered_ = 0;
  store_column(start, false, std::move(levels));
}

void BookRecorder::store_column(std::int64_t time, bool gap, std::vector<store::DepthLevel> levels) {
  auto record = record_of(time, gap, levels);
  // The first column after a gap is kept even when the book is unchanged, since it marks where the
  // gap ends.
  if (!gap && !last_gap_ && last_body_ && *last_body_ == record) return;  // an identical repeat
  last_body_ = record;
  last_gap_ = gap;
  ring_bytes_ += record.size() + 32;
  if (target_) queued_.push_back(Stored{time, gap, record});
  ring_.push_back(Stored{time, gap, std::move(record)});
  const std::int64_t age = target_ ? kArchivedRecorderAgeNs : kRecorderAgeNs;
  // Age is measured against the newest column, not the clock, and that column always stays. The 32
  // added per column is taken off again here, so the byte count stays balanced.
  while (ring_.size() > 1 && (ring_bytes_ > kRecorderBytes || ring_.back().time - ring_.front().time > age)) {
    ring_bytes_ -= ring_.front().record.size() + 32;
    ring_.pop_front();
  }
}

void BookRecorder::set_archive(std::optional<DepthArchiveTarget> target) {
  target_ = std::move(target);
  if (!target_) queued_.clear();
}

std::optional<DepthHandOff> BookRecorder::take_completed(std::int64_t t) {
  if (!target_ || queued_.empty()) return std::nullopt;
  // For a `t` of 12:05:30 the columns of 12:04 go out and those of 12:05 wait for a later call.
  const std::int64_t bound = t == kFlushAll ? kFlushAll : store::depth_minute_of(t);
  DepthHandOff out;
  while (!queued_.empty()) {
    const auto& column = queued_.front();
    const std::int64_t minute = store::depth_minute_of(column.time);
    if (t != kFlushAll && minute >= bound) break;
    if (out.minutes.empty() || out.minutes.back().first != minute) out.minutes.emplace_back(minute, store::Bytes{});
    // The ring keeps each column as a record of its own; the archive's minute holds them
    // one after another with their offsets into the minute.
    for (const auto& r : store::depth_records(column.record, column.time))
      store::append_depth_record(out.minutes.back().second, minute, column.time, r.flag, r.body);
    // Once popped, the column is in the hand-off alone as far as the archive is concerned; it is
    // not offered again.
    queued_.pop_front();
  }
  if (out.minutes.empty()) return std::nullopt;
  out.target = *target_;
  if (calendar_) {
    const core::Timestamp newest{out.minutes.back().first};
    const auto date = core::trade_date(*calendar_, newest);
    // Also true for the first hand-off of all. The date is noted even when no session is found, so
    // the next attempt comes with the next trade date.
    if (date != last_trade_date_) {
      last_trade_date_ = date;
      const auto sessions = core::recent_sessions(*calendar_, newest, kArchivedSessions);
      if (!sessions.empty()) out.prune_before = sessions.front().open.ns;
    }
  }
  return out;
}

BookRecorder::View BookRecorder::read(std::int64_t from, std::int64_t to) const {
  View out;
  out.recording = recording_;
  out.building = building_;
  out.tick = tick_;
  if (ring_.empty()) return out;
  out.oldest = ring_.front().time;
  // The last column starting at or before `from`, else the first.
  auto first = std::upper_bound(ring_.begin(), ring_.end(), from, [](std::int64_t t, const Stored& s) { return t < s.time; });
  if (first != ring_.begin()) --first;
  for (auto it = first; it != ring_.end() && it->time < to; ++it) {
    auto decoded = store::decode_depth_payload(it->record, it->time);
    if (!decoded || decoded->empty()) continue;
    auto column = std::move(decoded->front());
    column.time = it->time;
    out.columns.push_back(std::move(column));
  }
  return out;
}

}  // namespace corvane::market
