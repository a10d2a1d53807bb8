/*
 * Moves recorded depth minutes into the archive and back out, with the blocking work done on the
 * pool. A hand-off is counted before its job is posted and counted off when the job ends, which is
 * what drain() waits on. Reads go through the same pool but are not counted, and their errors
 * return to the caller, whereas write errors end in the log.
 */
#include "market/hub/depth_archiver.hpp"

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

namespace corvane::market {

namespace {

// A record whose body does not decode is skipped alone; the rest of the minute is still returned.
std::vector<store::DepthColumn> decode_minute(const store::Bytes& data, std::int64_t minute) {
  std::vector<store::DepthColumn> out;
  for (const auto& r : store::depth_records(data, minute)) {
    auto levels = store::decode_depth_body(r.body);
    if (!levels) continue;
    out.push_back(store::DepthColumn{r.time, r.flag, std::move(*levels)});
  }
  return out;
}

}  // namespace

void write_depth_hand_off(store::DepthArchive& archive, const DepthHandOff& hand_off) {
  // The archive is addressed by the parsed id, so without one the whole hand-off is dropped, its
  // prune included.
  const auto id = core::InstrumentId::parse(hand_off.target.instrument);
  if (!id) {
    spdlog::warn("corvane_market::hub: a depth minute was not archived id={} error=not an instrument id",
                 hand_off.target.instrument);
    return;
  }
  for (const auto& [minute, data] : hand_off.minutes) {
    auto put = archive.archive_minute(hand_off.target.provider, *id, minute, data);
    if (!put)
      spdlog::warn("corvane_market::hub: a depth minute was not archived id={} error={}", hand_off.target.instrument,
                   put.error());
  }
  if (!hand_off.prune_before) return;
  // Runs after the writes and regardless of whether they succeeded.
  auto pruned = archive.prune_before(hand_off.target.provider, *id, *hand_off.prune_before);
  if (!pruned)
    spdlog::warn("corvane_market::hub: old depth minutes were not pruned id={} error={}", hand_off.target.instrument,
                 pruned.error());
}

std::expected<ArchivedDepth, std::string> read_archived_depth(store::DepthArchive& archive, std::string_view provider,
                                                              const core::InstrumentId& instrument,
                                                              std::int64_t from, std::int64_t to) {
  ArchivedDepth out;
  auto earliest = archive.earliest_minute(provider, instrument);
  if (!earliest) return std::unexpected(std::move(earliest.error()));
  // The outer result says whether the lookup worked, the inner one whether anything is archived;
  // with nothing archived, `earliest` stays empty.
  if (*earliest) {
    // The first minute is read because its start is not the first column's time: a minute of
    // 12:04:00 may begin with a column at 12:04:17. If none of its columns decode, `earliest`
    // stays empty.
    auto first = archive.read_minutes(provider, instrument, **earliest, **earliest + store::kDepthMinuteNs);
    if (!first) return std::unexpected(std::move(first.error()));
    for (const auto& [minute, data] : *first) {
      auto columns = decode_minute(data, minute);
      if (!columns.empty()) {
        out.earliest = columns.front().time;
        break;
      }
    }
  }
  // An empty span still reports `earliest`, so a caller can ask for that alone.
  if (from >= to) return out;
  auto rows = archive.read_minutes(provider, instrument, from, to);
  if (!rows) return std::unexpected(std::move(rows.error()));
  // Rows are whole minutes, so the last one can run past `to`; its columns from there on are
  // dropped.
  for (const auto& [minute, data] : *rows)
    for (auto& column : decode_minute(data, minute))
      if (column.time < to) out.columns.push_back(std::move(column));
  return out;
}

void DepthArchiver::hand_off(DepthHandOff hand_off) {
  {
    // Counted before posting, so a drain() called right after this returns already waits for the
    // job.
    std::lock_guard lock(mutex_);
    ++running_;
  }
  // The job holds the archiver through `self`, which keeps the mutex and the counter alive until
  // it has counted itself off.
  boost::asio::post(pool_->executor(), [self = shared_from_this(), job = std::move(hand_off)] {
    write_depth_hand_off(*self->archive_, job);
    std::lock_guard lock(self->mutex_);
    if (--self->running_ == 0) self->idle_.notify_all();
  });
}

void DepthArchiver::drain() {
  std::unique_lock lock(mutex_);
  // Waits for the count to reach zero, so jobs handed over during the wait prolong it.
  idle_.wait(lock, [&] { return running_ == 0; });
}

boost::asio::awaitable<std::expected<ArchivedDepth, std::string>> DepthArchiver::read(std::string provider,
                                                                                       core::InstrumentId instrument,
                                                                                       std::int64_t from,
                                                                                       std::int64_t to) {
  // The job owns the archive pointer and the provider text, because the function it calls takes
  // only a reference and a view of them.
  auto work = [archive = archive_, provider = std::move(provider), instrument = std::move(instrument), from, to] {
    return read_archived_depth(*archive, provider, instrument, from, to);
  };
  co_return co_await async::spawn_blocking(*pool_, std::move(work));
}

}  // namespace corvane::market
