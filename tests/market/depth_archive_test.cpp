// The book recording's minutes on their way to the depth archive and back: what a
// hand-off takes, when it asks old minutes to go, a write that fails halfway, and the
// depth history answering from archived minutes.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "host/invoker.hpp"
#include "market/hub/depth_archiver.hpp"
#include "market/module/depth_history.hpp"
#include "support/io_loop.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::market {
namespace {

// The length of one recorded column, used below as one second.
constexpr std::int64_t S = kColumnNs;
constexpr std::int64_t M = store::kDepthMinuteNs;

std::int64_t at(const char* text) { return core::Timestamp::parse(text)->ns; }
core::Price price(const char* text) { return core::Price(*core::parse_decimal_text(text)); }
// One side of a book with a single level. Sizes change from call to call so that successive
// columns differ.
std::vector<BookLevel> bids(const char* p, int size) {
  return {{price(p), core::Qty(core::ExactDecimal(size)), std::nullopt}};
}

// depth.db in memory: rows appended per (provider, instrument, minute); a write of a
// minute listed in `refuse` fails.
class MemoryDepthArchive final : public store::DepthArchive {
 public:
  using Key = std::tuple<std::string, std::string, std::int64_t>;
  // Ordered by provider, then instrument, then minute. Reads rely on this order to return minutes
  // ascending, and the lookup of the earliest minute to stop at its first match.
  std::map<Key, store::Bytes> rows;
  std::set<std::int64_t> refuse;
  // The cut-off of each prune call, in call order, so a test can see that pruning was asked for
  // even if it removed nothing.
  std::vector<std::int64_t> pruned_before;

  std::expected<void, std::string> archive_minute(std::string_view provider, const core::InstrumentId& instrument,
                                                  std::int64_t minute, std::span<const std::uint8_t> bytes) override {
    // Checked before the row is looked up, because the lookup would create an empty row for the
    // refused minute.
    if (refuse.contains(minute)) return std::unexpected(std::string("disk full"));
    auto& row = rows[{std::string(provider), instrument.str(), minute}];
    // Bytes are added to what the minute already holds, so a minute handed over in two parts ends
    // up as both parts in order.
    row.insert(row.end(), bytes.begin(), bytes.end());
    return {};
  }
  // The range is half open: a row at `from` is returned, a row at `to` is not.
  std::expected<Minutes, std::string> read_minutes(std::string_view provider, const core::InstrumentId& instrument,
                                                   std::int64_t from, std::int64_t to) override {
    Minutes out;
    for (const auto& [key, data] : rows)
      if (std::get<0>(key) == provider && std::get<1>(key) == instrument.str() && std::get<2>(key) >= from &&
          std::get<2>(key) < to)
        out.emplace_back(std::get<2>(key), data);
    return out;
  }
  std::expected<std::optional<std::int64_t>, std::string> earliest_minute(
      std::string_view provider, const core::InstrumentId& instrument) override {
    for (const auto& [key, data] : rows)
      if (std::get<0>(key) == provider && std::get<1>(key) == instrument.str()) return std::get<2>(key);
    // No rows for this instrument is a success without a value, not an error.
    return std::optional<std::int64_t>();
  }
  std::expected<void, std::string> prune_before(std::string_view provider, const core::InstrumentId& instrument,
                                                std::int64_t minute) override {
    pruned_before.push_back(minute);
    std::erase_if(rows, [&](const auto& row) {
      return std::get<0>(row.first) == provider && std::get<1>(row.first) == instrument.str() &&
             std::get<2>(row.first) < minute;
    });
    return {};
  }
};

// Gives an empty list for a missing hand-off, so both cases compare with a plain list.
std::vector<std::int64_t> minutes_of(const std::optional<DepthHandOff>& h) {
  std::vector<std::int64_t> out;
  if (h)
    for (const auto& [minute, _] : h->minutes) out.push_back(minute);
  return out;
}

// Has a tick size and an archive target but no calendar. Without a calendar the recorder cannot
// tell trade dates apart, so its hand-offs carry no prune request.
BookRecorder archived_recorder() {
  BookRecorder r;
  r.set_tick_size(price("0.25"));
  r.set_archive(DepthArchiveTarget{"rithmic-01", "NQZ6.CME", nullptr});
  return r;
}

TEST(DepthHandOff, TakesTheMinutesBeforeTheCurrentOneAndAFlushTakesAll) {
  const std::int64_t t0 = at("2026-12-16T09:58:10Z");
  BookRecorder r = archived_recorder();
  r.update(t0, bids("100", 4), {});
  r.update(t0 + 60 * S, bids("100", 5), {});  // 09:59:10
  r.update(t0 + 120 * S, bids("100", 6), {});  // 10:00:10
  r.update(t0 + 125 * S, bids("100", 7), {});  // closes the 10:00:10 second

  const auto first = r.take_completed(at("2026-12-16T10:00:30Z"));
  // At 10:00:30 the current minute is 10:00, so 09:58 and 09:59 go and the 10:00 columns stay
  // behind.
  EXPECT_EQ(minutes_of(first), (std::vector<std::int64_t>{at("2026-12-16T09:58:00Z"), at("2026-12-16T09:59:00Z")}));
  // Each minute's columns decode at their own times.
  auto columns = store::decode_depth_payload(first->minutes[0].second, first->minutes[0].first);
  ASSERT_TRUE(columns);
  ASSERT_FALSE(columns->empty());
  EXPECT_EQ(columns->front().time, t0);
  // A level's key is its price in ticks: 100 / 0.25 = 400.
  EXPECT_EQ(columns->front().levels.front().key, 400);
  EXPECT_EQ(first->target.provider, "rithmic-01");
  EXPECT_FALSE(first->prune_before);  // no calendar yet

  EXPECT_FALSE(r.take_completed(at("2026-12-16T10:00:40Z")));  // the 10:00 minute is not complete
  r.stop(t0 + 130 * S);
  // The flush does not wait for the minute to end, so the 10:00 minute goes although the recording
  // stopped at 10:00:20.
  const auto flushed = r.take_completed(kFlushAll);
  EXPECT_EQ(minutes_of(flushed), (std::vector<std::int64_t>{at("2026-12-16T10:00:00Z")}));
  auto last = store::decode_depth_payload(flushed->minutes[0].second, flushed->minutes[0].first);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->back().flag);  // the stop's gap goes to the archive too
  // Minutes already handed over are not offered again, even to a flush.
  EXPECT_FALSE(r.take_completed(kFlushAll));

  // Without an archive target there is nothing to hand off, whether or not minutes were recorded.
  BookRecorder memory_only;
  memory_only.set_tick_size(price("0.25"));
  memory_only.update(t0, bids("100", 4), {});
  memory_only.stop(t0 + 200 * S);
  EXPECT_FALSE(memory_only.take_completed(kFlushAll));
}

TEST(DepthHandOff, TheFirstHandOffOfATradeDateAsksOldSessionsToGo) {
  BookRecorder r = archived_recorder();
  const std::int64_t wednesday = at("2026-12-16T15:00:00Z");
  r.update(wednesday, bids("100", 4), {});
  r.update(wednesday + 2 * M, bids("100", 5), {});
  // Without a calendar the minutes go and nothing is pruned.
  EXPECT_FALSE(r.take_completed(wednesday + 2 * M)->prune_before);

  r.set_calendar(core::SessionCalendar::cme_globex);
  r.update(wednesday + 4 * M, bids("100", 6), {});
  // Five sessions counting Wednesday's: Thursday 10 December's opened on the 9th at
  // 18:00 New York.
  const auto pruning = r.take_completed(wednesday + 4 * M);
  ASSERT_TRUE(pruning);
  // The sessions counted are those of the 16th, 15th, 14th, 11th and 10th; the weekend is skipped.
  // 18:00 in New York in December is 23:00 UTC.
  EXPECT_EQ(pruning->prune_before, at("2026-12-09T23:00:00Z"));
  r.update(wednesday + 6 * M, bids("100", 7), {});
  EXPECT_FALSE(r.take_completed(wednesday + 6 * M)->prune_before);  // once a trade date

  // 18:00 New York starts Thursday's trade date.
  const std::int64_t evening = at("2026-12-16T23:05:00Z");
  r.update(evening, bids("100", 8), {});
  r.update(evening + M, bids("100", 9), {});
  // A new trade date allows one more prune. Counting back from Thursday the 17th, the fifth
  // session is Friday the 11th's, which opened on the evening of the 10th.
  EXPECT_EQ(r.take_completed(evening + M)->prune_before, at("2026-12-10T23:00:00Z"));
}

TEST(DepthHandOff, AFailedMinuteLosesOnlyItself) {
  MemoryDepthArchive archive;
  const std::int64_t minute = at("2026-12-16T15:00:00Z");
  // The middle one of three minutes is refused, so the test shows both that the earlier one stays
  // and that the later one is still tried.
  archive.refuse.insert(minute + M);
  DepthHandOff h{DepthArchiveTarget{"rithmic-01", "NQZ6.CME", nullptr},
                 {{minute, {1}}, {minute + M, {2}}, {minute + 2 * M, {3}}},
                 minute - 10 * M};
  // Must exist before the write, or the warning would be missed.
  testing::LogCapture logs;
  write_depth_hand_off(archive, h);
  EXPECT_EQ(archive.rows.size(), 2u);
  EXPECT_TRUE(archive.rows.contains({"rithmic-01", "NQZ6.CME", minute + 2 * M}));
  // Pruning still runs after a failed write.
  EXPECT_EQ(archive.pruned_before, (std::vector<std::int64_t>{minute - 10 * M}));
  // One failed minute gives one warning, and it carries the archive's own error text.
  const auto warned = logs.lines_with("a depth minute was not archived");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("disk full"), std::string::npos);
}

TEST(ArchivedDepth, MinutesReadBackAsTheMemoryHeldThemAndMergeBeforeIt) {
  MemoryDepthArchive archive;
  const std::int64_t t0 = at("2026-12-16T15:00:00Z");
  BookRecorder r = archived_recorder();
  // An update every seven seconds with changing sizes leaves many distinct columns across three
  // minutes, so a column shifted in time would show.
  for (int i = 0; i < 180; i += 7) r.update(t0 + i * S, bids("100", 1 + i % 5), {});
  // Read before the hand-off, as the reference for both the archived columns and the merge.
  const auto memory = r.read(t0, t0 + 180 * S);
  auto h = r.take_completed(t0 + 150 * S);  // 15:00 and 15:01
  ASSERT_TRUE(h);
  write_depth_hand_off(archive, *h);
  auto id = *core::InstrumentId::parse("NQZ6.CME");

  // The range starts a minute before anything was recorded, to show that `earliest` comes from the
  // data and not from the question.
  auto back = read_archived_depth(archive, "rithmic-01", id, t0 - M, t0 + 2 * M);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->earliest, t0);
  ASSERT_FALSE(back->columns.empty());
  EXPECT_EQ(back->columns.back().time < t0 + 2 * M, true);
  // Both lists begin at 15:00, so equal positions must hold equal columns, including times, levels
  // and flags.
  for (std::size_t i = 0; i < back->columns.size(); ++i) EXPECT_EQ(back->columns[i], memory.columns[i]) << i;

  // The memory now starts at 15:01:30; the merge keeps the archive's columns and the
  // memory's after them, and dates the recording from the archive.
  BookRecorder::View later;
  // The archive reaches to 15:02 and this view starts at 15:01:30, so the two overlap by half a
  // minute.
  later.oldest = t0 + 90 * S;
  for (const auto& c : memory.columns)
    if (c.time >= t0 + 90 * S) later.columns.push_back(c);
  const auto merged = with_archived(later, *back, t0 + 30 * S);
  EXPECT_EQ(merged.oldest, t0);
  ASSERT_FALSE(merged.columns.empty());
  EXPECT_LE(merged.columns.front().time, t0 + 30 * S);  // from the last column at or before `from`
  EXPECT_EQ(merged.columns.back(), memory.columns.back());
  // Strictly rising times prove that no column of the overlap appears twice.
  for (std::size_t i = 1; i < merged.columns.size(); ++i)
    EXPECT_LT(merged.columns[i - 1].time, merged.columns[i].time);
}

class ArchivedDepthToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Accepts whatever id is asked for, so the tool reaches the depth lookup without a list of
    // known instruments.
    provider_->instrument_answer = [](core::InstrumentId id) -> MarketResult<core::Instrument> {
      core::Instrument i;
      i.id = id;
      return i;
    };
    provider_->spec_.tick_size = price("0.25");
    router_->add_provider(provider_);
    hub_ = MarketHub::create(router_, bus_, io_.get_executor(), clock_);
    // The archiver writes to the same in-memory archive the test holds, so a test can put rows
    // there directly.
    hub_->set_depth_archive(std::make_shared<DepthArchiver>(archive_, pool_));
  }
  // Shutdown comes first and its ready handlers run; moving the clock by eleven minutes then lets
  // delayed work fall due. The archiver is drained last, so no write is left on the pool when the
  // members are destroyed.
  void TearDown() override {
    hub_->shutdown();
    testing::run_ready(io_);
    clock_->advance(std::chrono::minutes(11));
    testing::run_ready(io_);
    hub_->depth_archive()->drain();
  }

  // Declared first and therefore destroyed last, after the hub and the archiver that uses it.
  async::BlockingPool pool_{1};
  boost::asio::io_context io_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<host::Bus> bus_ = std::make_shared<host::Bus>();
  std::shared_ptr<MarketRouter> router_ = std::make_shared<MarketRouter>();
  std::shared_ptr<testing::ScriptedMarketProvider> provider_ =
      std::make_shared<testing::ScriptedMarketProvider>("scripted");
  std::shared_ptr<MemoryDepthArchive> archive_ = std::make_shared<MemoryDepthArchive>();
  std::shared_ptr<MarketHub> hub_;
};

TEST_F(ArchivedDepthToolTest, AnEarlierRunsMinutesAnswerFromTheArchive) {
  // An earlier run recorded ten seconds of a resting bid of 4 at 100.00, then stopped.
  const std::int64_t t0 = at("2026-12-16T15:00:00Z");
  BookRecorder earlier;
  earlier.set_tick_size(price("0.25"));
  // The provider name has to match the fixture's provider, because the archive is looked up by
  // provider and instrument.
  earlier.set_archive(DepthArchiveTarget{"scripted", "NQZ6.CME", nullptr});
  earlier.update(t0, bids("100", 4), {});
  earlier.stop(t0 + 10 * S);
  // The recording lasted only ten seconds of its minute, so it takes a flush to get it out.
  write_depth_hand_off(*archive_, *earlier.take_completed(kFlushAll));

  host::ToolContext ctx;
  // The tool runs an hour later and the hub has recorded nothing itself, so the answer can come
  // only from the archive.
  ctx.started_at = core::Timestamp{t0 + 3600 * S};
  GetDepthHistoryHandler handler(hub_);
  auto out = testing::run_task(io_, handler.run(GetDepthHistoryInput{"NQZ6.CME", core::Timestamp{t0 - 5 * S},
                                                                      core::Timestamp{t0 + 20 * S}, std::nullopt,
                                                                      std::nullopt, std::nullopt},
                                                 ctx));
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_TRUE(out->recorded_from);
  EXPECT_EQ(out->recorded_from->ns, t0);
  // Of the 25 seconds asked for, the five before the recording and the ten after its stop are not
  // counted.
  EXPECT_EQ(out->recorded_ms, 10'000u);
  ASSERT_EQ(out->bids.size(), 1u);
  EXPECT_EQ(out->bids[0].price, 100.0);
  EXPECT_EQ(out->bids[0].mean_size, 4.0);
  // Presence and mean size are taken over the recorded ten seconds, not over the whole span;
  // otherwise the presence would be 0.4.
  EXPECT_EQ(out->bids[0].presence, 1.0);
}

}  // namespace
}  // namespace corvane::market
