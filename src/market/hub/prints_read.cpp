/*
 * Answers a print query by joining recorded prints with saved days, or the connection's history
 * with the ring, and marks what is missing. run() first lets a just started feed settle, then
 * picks the route: from_tape when the live state is not recording, or when there is no live state
 * and either no store or a replay serves the instrument; with_saved_days otherwise. Both routes
 * carry their prints in a RecordedPart, which with_recording_gaps turns into an answer when no
 * saved day was read. State copied under a lock may be old after a wait, so later steps look at
 * the tape or the coverage again.
 */
#include "market/hub/prints_read.hpp"

#include <algorithm>
#include <limits>

#include <spdlog/spdlog.h>

#include "market/hub/market_hub.hpp"
#include "market/hub/market_retry.hpp"
#include "market/hub/pool_job.hpp"
#include "market/orderflow/trading_spans.hpp"
#include "store/block.hpp"

namespace corvane::market {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kShortestGapPiece = 1'000'000'000;
// Counted from the start of the trade stream, not from the read, so only reads within the first 50
// ms of a stream wait.
constexpr std::chrono::milliseconds kSettleWait{50};

// What the recording holds of a request.
struct RecordedPart {
  bool older_needed = false;   // part of the request lies before `start`
  // Stays kMax when neither a recording nor the request gives an end; with_saved_days and
  // with_recording_gaps each replace it before using it as a time.
  std::int64_t start = kMax;   // the recording holds every print from here on
  std::vector<core::Print> prints;
  std::uint64_t seq = 0;
  bool backfilling = false;
};

// Drops from the front, so the prints must be oldest first: five prints with a limit of 2 lose the
// first three. A limit of 0 empties the vector.
void keep_newest(std::vector<core::Print>& prints, std::optional<std::uint64_t> limit) {
  if (limit && prints.size() > *limit) prints.erase(prints.begin(), prints.end() - static_cast<std::ptrdiff_t>(*limit));
}

// The ring's prints numbered above `after` (and below `before`) in [from, to), the
// newest `limit` of them, oldest first. The caller holds the tape lock.
std::vector<core::Print> tape_window(const PrintTape& tape, std::string_view instrument, std::uint64_t after,
                                     std::uint64_t before, std::optional<std::int64_t> from,
                                     std::optional<std::int64_t> to, std::optional<std::uint64_t> limit) {
  // The tape's own window takes neither an upper number nor another instrument name, so the walk
  // below serves the requests that need one of them.
  if (before == std::numeric_limits<std::uint64_t>::max() && instrument == tape.instrument())
    return tape.window(after, from, to, limit);
  // These point into the ring, whose storage a push can overwrite or grow, so they are good only
  // while the caller's lock is held.
  std::vector<const PackedPrint*> picked;  // newest first
  // Entry i - 1 has the number first_seq() + i - 1. With a sequence of 10 and four entries the
  // numbers are 7 to 10, and an `after` of 8 visits 10 and 9 and then stops. Counting i down to 1
  // keeps the unsigned index from wrapping.
  for (std::size_t i = tape.size(); i > 0 && tape.first_seq() + (i - 1) > after; --i) {
    if (limit && picked.size() >= *limit) break;
    if (tape.first_seq() + (i - 1) >= before) continue;
    const PackedPrint& p = tape.at(i - 1);
    // Entries stand in arrival order, which need not be time order, so one outside the span is
    // skipped and does not end the walk.
    if ((from && p.time < *from) || (to && p.time >= *to)) continue;
    picked.push_back(&p);
  }
  std::optional<std::string_view> source;
  if (tape.source()) source = *tape.source();
  std::vector<core::Print> out;
  out.reserve(picked.size());
  for (auto it = picked.rbegin(); it != picked.rend(); ++it)
    out.push_back(print_row_from_tape(**it, instrument, tape.last_aggressor_source(), source));
  return out;
}

// The time of the first entry (in arrival order) later than `t`, when one is.
std::optional<std::int64_t> first_time_after(const PrintTape& tape, std::int64_t t) {
  // A plain scan, since a binary search would need the entries sorted by time and they are sorted
  // by arrival.
  for (std::size_t i = 0; i < tape.size(); ++i)
    if (tape.at(i).time > t) return tape.at(i).time;
  return std::nullopt;
}

}  // namespace

std::vector<store::TimeSpan> uncovered_spans(std::span<const store::TimeSpan> wanted,
                                             std::span<const store::TimeSpan> covered) {
  std::vector<store::TimeSpan> out;
  for (const auto& w : wanted) {
    auto pieces = store::span_gaps(covered, w.first, w.second);
    // A span that comes back whole is kept even when it is shorter than a second. Otherwise
    // slivers go: 0 to 10 s with 0 to 9.5 s covered leaves half a second, which is dropped.
    if (pieces.size() == 1 && pieces.front() == w) {
      out.push_back(w);
      continue;
    }
    for (const auto& p : pieces)
      if (p.second - p.first >= kShortestGapPiece) out.push_back(p);
  }
  return out;
}

// ---------------------------------------------------------------- the read

struct MarketHub::PrintsReader {
  MarketHub& hub;
  // The earliest time for which this read may ask for older prints. Without it no wanted span is
  // passed on; the lowest int64 lets the saved read's own start decide.
  std::optional<std::int64_t> reach;
  std::shared_ptr<SavedTrades> store;
  std::string instrument;
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> to;
  std::optional<std::uint64_t> limit;
  std::shared_ptr<InstrumentLive> live;

  // Gives a new stream a moment to deliver its first prints, so that an open-ended read right
  // after the start does not come back without them. A read with an end, or without live state,
  // goes straight on.
  boost::asio::awaitable<void> settle() {
    if (to || !live) co_return;
    bool nothing_new = false;
    {
      std::lock_guard lock(live->tape_mutex);
      const auto& tape = live->tape;
      if (live->recording_on) {
        const std::uint64_t first = live->recording_first_seq();
        // The recording's first print is still in the ring or has yet to arrive. With a sequence
        // of 40 and a recording that starts at 41, nothing has arrived. In the other branch that
        // print has left the ring, and only an entry later than the evicted ones counts as new.
        if (first >= tape.first_seq()) {
          nothing_new = first > tape.sequence();
        } else {
          nothing_new = !tape.evicted_through() || !first_time_after(tape, *tape.evicted_through());
        }
      }
    }
    std::optional<async::MonoTime> started;
    {
      std::lock_guard lock(live->started_mutex);
      started = live->trades_started_at;
    }
    // Waits once, up to a fixed moment, without looking at the tape again: a read 20 ms after the
    // start sleeps 30 ms, one after 60 ms does not sleep.
    if (started && nothing_new && hub.clock_->now() < *started + kSettleWait)
      co_await hub.clock_->sleep_until(*started + kSettleWait);
  }

  RecordedPart recorded() {
    std::optional<std::size_t> cap;
    // The clamp matters where size_t is narrower than 64 bits: a large limit would otherwise wrap
    // to a small one.
    if (limit) cap = static_cast<std::size_t>(std::min<std::uint64_t>(*limit, std::numeric_limits<std::size_t>::max()));
    auto rec = live->recorded_prints(instrument, from, to, cap);
    RecordedPart out;
    out.prints = std::move(rec.prints);
    out.seq = rec.seq;
    out.backfilling = rec.backfilling;
    // With a known start, only a request that begins before it, or has no beginning, needs older
    // prints. Without one the whole request counts as older.
    if (rec.start) {
      out.start = *rec.start;
      out.older_needed = !from || *from < *rec.start;
    } else {
      out.start = to.value_or(kMax);
      out.older_needed = true;
    }
    return out;
  }

  boost::asio::awaitable<std::optional<SavedSeries>> saved_key() {
    // An empty answer means that saved days cannot be used, for whatever reason, and the caller
    // goes on with the recording alone. A failed lookup here therefore never fails the read.
    if (!store) co_return std::nullopt;
    auto connection = hub.router_->provider_for(instrument);
    if (!connection || (*connection)->replays_saved_data()) co_return std::nullopt;
    std::string id((*connection)->id());
    auto spec = co_await hub.router_->contract_spec(instrument);
    if (!spec) co_return std::nullopt;
    co_return SavedSeries{saved_series_key(id, instrument), store->ticks(), spec->sessions};
  }

  // The session time before the recording that nobody read, as gaps.
  boost::asio::awaitable<PrintsRead> with_recording_gaps(RecordedPart r) {
    PrintsRead out;
    if (r.older_needed) {
      // The unread part ends at the recording's start or the request's end, whichever is earlier:
      // from 100 to 300 with a start of 500 gives 100 to 300. With neither end known, the last
      // print's time plus one is used, and without prints no gap is reported.
      std::optional<std::int64_t> w = to ? std::min(r.start, *to) : r.start;
      if (*w == kMax) w = r.prints.empty() ? std::nullopt : std::optional(r.prints.back().time + 1);
      std::optional<std::int64_t> o = from;
      if (!o && !r.prints.empty()) o = r.prints.front().time;
      if (w && o && *o < *w) {
        std::optional<core::SessionCalendar> calendar;
        if (auto spec = co_await hub.router_->contract_spec(instrument)) calendar = spec->sessions;
        const std::vector<store::TimeSpan> missing{{*o, *w}};
        out.gaps = merge_open_spans(calendar, missing);
      }
    }
    // A request with no beginning and no prints has no gap to show, so a running backfill alone
    // marks it as filling. This has to be worked out before the prints are moved away.
    out.filling = r.backfilling && (!out.gaps.empty() || (!from && r.prints.empty()));
    out.prints = std::move(r.prints);
    out.seq = r.seq;
    co_return out;
  }

  boost::asio::awaitable<PrintsRead> with_saved_days(RecordedPart r) {
    if (!r.older_needed) co_return PrintsRead{std::move(r.prints), {}, r.seq, false};
    auto key = co_await saved_key();
    // When the recorded prints already reach the limit, the disk read is left out. This also keeps
    // the subtraction for `left` below from wrapping.
    if (!key || (limit && r.prints.size() >= *limit)) co_return co_await with_recording_gaps(std::move(r));
    std::int64_t start = r.start;
    // Neither a recording nor the request gives an end, so the saved read stops just after the
    // ring's last print, or at the present time when the ring is empty.
    if (start == kMax) {
      std::optional<std::int64_t> newest;
      if (live) {
        std::lock_guard lock(live->tape_mutex);
        if (!live->tape.empty()) newest = live->tape.back().time + 1;
      }
      start = newest.value_or(hub.clock_->utc_now().ns);
    }
    const std::int64_t end = to ? std::min(*to, start) : start;
    std::optional<OlderReadState> older;
    // A copy for the decision further down; the claim itself is made on the shared state under the
    // lock.
    if (live) {
      std::lock_guard lock(live->older_mutex);
      older = live->older;
    }
    std::optional<std::uint64_t> left;
    if (limit) left = *limit - r.prints.size();
    // Named before the wait: a temporary lambda in a co_await is not safe with g++ 12.
    auto job = [k = *key, f = from, end, left] { return read_saved_series(k, f, end, left); };
    auto read = co_await on_pool(store->pool(), std::move(job));
    // Two layers can fail: the pool job here and the store's read below. Both fall back to the
    // recording with its gaps, so the caller still gets prints.
    if (!read) co_return co_await with_recording_gaps(std::move(r));
    if (!*read) {
      spdlog::warn("corvane_market::hub: saved trades were not read id={} error={}", instrument,
                   read->error().to_string());
      co_return co_await with_recording_gaps(std::move(r));
    }
    auto& d = **read;

    // Where the saved days cover, their prints stand; recorded prints before the
    // recording's start are kept only outside that coverage.
    std::vector<core::Print> merged;
    auto split = std::partition_point(r.prints.begin(), r.prints.end(),
                                      [&](const core::Print& p) { return p.time < r.start; });
    for (auto it = r.prints.begin(); it != split; ++it) {
      const bool covered = std::any_of(d.coverage.begin(), d.coverage.end(), [&](const store::TimeSpan& s) {
        return s.first <= it->time && it->time < s.second;
      });
      if (!covered) merged.push_back(std::move(*it));
    }
    for (const auto& row : d.prints) merged.push_back(store::saved_print_row(row, instrument, key->key.source));
    // Stable, so prints with equal times keep their order. The recorded prints from the start
    // onwards are added after the sort and keep their arrival order even where their times do not
    // ascend.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const core::Print& a, const core::Print& b) { return a.time < b.time; });
    for (auto it = split; it != r.prints.end(); ++it) merged.push_back(std::move(*it));
    keep_newest(merged, limit);

    bool running = false;
    if (live) {
      const std::uint64_t streams = live->trades_starts.load();
      std::int64_t v = d.from;
      bool counts = false;
      // A reach at or past the end of the saved read leaves nothing to want. With saved days from
      // 200 to 400, a reach of 300 wants 300 to 400 and a reach of 500 wants nothing.
      if (reach) {
        v = std::max(*reach, d.from);
        counts = v < d.to;
      }
      const auto unrefused = uncovered_spans(d.open_gaps, d.refused);
      // True when refusals cut into the open gaps, since only then does the subtraction change the
      // list.
      const bool gaps_left = unrefused != d.open_gaps;
      const auto now = hub.clock_->now();
      std::optional<TimeSpan> wanted;
      if (counts) wanted = TimeSpan{v, d.to};
      // The backfill is looked at again after the stream count: `r` was read before the
      // saved days, and a stream that started meanwhile has its backfill running.
      const auto coverage = live->recording_coverage();
      const bool backfilling = r.backfilling || (coverage && coverage->backfilling);
      // An older read is asked for only when a trade stream has been started, no backfill is at
      // work and the hub has a way to start one. `older` has a value here because the same check
      // of `live` filled it.
      const bool asked = streams != 0 && !backfilling && hub.older_reads_ &&
                         older_piece_wanted(wanted, *older, key->calendar, unrefused, now);
      bool start_read = false;
      {
        std::lock_guard lock(live->older_mutex);
        live->older.gaps_left = gaps_left;
        // Several reads can get this far at once; the claim on the shared state tells this one
        // whether it is to start the work.
        start_read = live->older.claim(v, start, asked, now).start;
        running = asked && std::holds_alternative<OlderReadRunning>(live->older.status);
      }
      // Called after the lock is released, so the callback can take the older lock itself without
      // a deadlock.
      if (start_read) hub.older_reads_(live, *key, TimeSpan{v, start});
    }
    PrintsRead out;
    // Filling needs both something missing (an open gap, or fewer prints than the limit when there
    // is no beginning) and work under way to supply it. Computed before the two moves below empty
    // its inputs.
    out.filling = (!d.open_gaps.empty() || (!from && limit && merged.size() < *limit)) && (r.backfilling || running);
    out.prints = std::move(merged);
    out.gaps = std::move(d.open_gaps);
    out.seq = r.seq;
    co_return out;
  }

  // The instrument is not recorded (or a replay serves it): the connection's own
  // history, the ring, and the prints that arrived meanwhile.
  boost::asio::awaitable<MarketResult<PrintsRead>> from_tape() {
    // The newest number at the first look. Whatever is pushed during the wait for the connection
    // has a higher number and is picked up as `late`.
    std::uint64_t seen = 0;
    std::uint64_t recording_first = 0;
    // The time from which the ring holds the recording without a hole. History is asked for only
    // up to here, so the two parts do not overlap.
    std::optional<std::int64_t> c;
    std::vector<core::Print> ring_part;
    if (live) {
      std::lock_guard lock(live->tape_mutex);
      const auto& tape = live->tape;
      seen = tape.sequence();
      if (live->recording_on) {
        recording_first = live->recording_first_seq();
        const bool first_in_ring =
            !tape.empty() && tape.first_seq() <= recording_first && recording_first <= tape.sequence();
        if (first_in_ring) {
          c = live->recording_first_time();
        } else if (recording_first > tape.sequence() && live->recording_feed_start()) {
          // Nothing of the recording arrived yet, but its source said where its feed
          // starts: the history ends there, and whatever the feed hands out after
          // this read comes live, never twice.
          c = live->recording_feed_start();
        } else if (tape.evicted_through()) {
          // Part of the recording has left the ring, so a time shared with evicted prints may be
          // incomplete. With eviction through 100 and ring times 100, 100 and 103, the cut is 103
          // and history supplies all of 100.
          c = first_time_after(tape, *tape.evicted_through());
        }
        std::optional<std::int64_t> lower = from;
        if (c) lower = from ? std::max(*from, *c) : *c;
        // The lower number is exclusive, hence the minus one: the recording's first print belongs
        // to the ring part.
        ring_part = tape_window(tape, instrument, recording_first - 1, std::numeric_limits<std::uint64_t>::max(),
                                lower, to, limit);
      }
    }
    std::vector<core::Print> older;
    std::optional<std::int64_t> gap_start;
    const bool ring_covers = c && from && *from >= *c;
    const bool ring_enough = limit && ring_part.size() >= *limit;
    // The connection is spared when the ring reaches back to `from` or already fills the limit.
    if (!ring_covers && !ring_enough) {
      std::optional<std::int64_t> end = to;
      if (c) end = to ? std::min(*to, *c) : *c;
      std::optional<std::uint64_t> left;
      if (limit) left = *limit - ring_part.size();
      auto answer = co_await hub.router_->prints(instrument, from, end, left);
      if (answer) {
        // Only these two kinds let the ring stand in for the history; another error fails the
        // whole read.
        older = std::move(*answer);
      } else if (answer.error().kind == MarketError::Kind::unsupported ||
                 answer.error().kind == MarketError::Kind::unavailable) {
        // The ring stands in: its prints before the current recording's own part.
        if (live) {
          std::lock_guard lock(live->tape_mutex);
          // Zero means that nothing is being recorded, and then the whole ring may stand in.
          const std::uint64_t before = recording_first ? recording_first : std::numeric_limits<std::uint64_t>::max();
          older = tape_window(live->tape, instrument, 0, before, from, end, left);
        }
        // Marks everything before this point as unread, which makes with_recording_gaps report it.
        gap_start = end.value_or(kMax);
      } else {
        co_return std::unexpected(std::move(answer.error()));
      }
    }
    std::vector<core::Print> late;
    std::uint64_t seq = 0;
    if (live) {
      // The late prints and the sequence are taken under one lock, so a caller that continues
      // after `seq` neither misses a print nor gets one twice.
      std::lock_guard lock(live->tape_mutex);
      late = tape_window(live->tape, instrument, seen, std::numeric_limits<std::uint64_t>::max(), from, to,
                         std::nullopt);
      seq = live->tape.sequence();
    }
    std::vector<core::Print> merged = std::move(older);
    // Without a cut, the history may already hold prints that also arrived live, so only late ones
    // after its last time are added. Taken before the ring part is appended, which would change
    // the last element.
    const std::optional<std::int64_t> newest_older =
        !c && !merged.empty() ? std::optional(merged.back().time) : std::nullopt;
    for (auto& p : ring_part) merged.push_back(std::move(p));
    for (auto& p : late)
      if (!newest_older || p.time > *newest_older) merged.push_back(std::move(p));
    keep_newest(merged, limit);
    RecordedPart r;
    r.older_needed = gap_start.has_value();
    r.start = gap_start.value_or(kMax);
    r.prints = std::move(merged);
    r.seq = seq;
    co_return co_await with_recording_gaps(std::move(r));
  }

  boost::asio::awaitable<MarketResult<PrintsRead>> run() {
    co_await settle();
    if (live) {
      bool recording = false;
      {
        std::lock_guard lock(live->recorded_mutex);
        recording = live->recorded.recording;
      }
      // recorded() takes its own locks, so the flag is copied out and the lock released first.
      if (recording) co_return co_await with_saved_days(recorded());
      co_return co_await from_tape();
    }
    if (!store) co_return co_await from_tape();
    auto connection = hub.router_->provider_for(instrument);
    // Without live state the connection is the only source left, so here its absence is an error
    // and not a reason to fall back.
    if (!connection) co_return std::unexpected(std::move(connection.error()));
    if ((*connection)->replays_saved_data()) co_return co_await from_tape();
    RecordedPart r;
    r.older_needed = true;
    r.start = to.value_or(kMax);
    co_return co_await with_saved_days(std::move(r));
  }
};

boost::asio::awaitable<MarketResult<PrintsRead>> MarketHub::read_prints(
    std::optional<std::int64_t> reach, std::string instrument, std::optional<std::int64_t> from,
    std::optional<std::int64_t> to, std::optional<std::uint64_t> limit, std::shared_ptr<InstrumentLive> live) {
  // Aggregate initialisation: the values must follow the order of the fields. The reader lives in
  // this coroutine's frame, which keeps it valid while run() waits.
  PrintsReader reader{*this, reach, print_store(), std::move(instrument), from, to, limit, std::move(live)};
  co_return co_await reader.run();
}

boost::asio::awaitable<MarketResult<PrintsRead>> MarketHub::read_prints_for(std::string instrument,
                                                                          std::optional<std::int64_t> from,
                                                                          std::optional<std::int64_t> to,
                                                                          std::optional<std::uint64_t> limit) {
  // Looked up before the name is moved into the call below.
  auto live = instrument_state(instrument);
  co_return co_await read_prints(std::numeric_limits<std::int64_t>::min(), std::move(instrument), from, to, limit,
                                 std::move(live));
}

}  // namespace corvane::market
