// The pull estimate's measurement and scale: which saved dates of a root are measured
// (the newest five at most, the walk stopped once 200,000 prints are counted, only the
// asking connection's series of that root), and the size and seconds scaled from them.
#include <gtest/gtest.h>

#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "market/pull/pull_estimate.hpp"
#include "store/tick_store_fixture.hpp"

namespace corvane::market {
namespace {

using core::CalendarDate;

class MeasureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ticks_ = store::testing::open_test_ticks(dir_);
    ASSERT_TRUE(ticks_);
  }
  // `prints` prints of size 2 on the trade date, one each millisecond from 14:30 UTC.
  void save(const char* source, const char* instrument, CalendarDate date, std::uint64_t prints) {
    const store::TickKey key{source, instrument};
    core::ContractSpec spec;
    spec.instrument = *core::InstrumentId::from_str(instrument);
    spec.root = "NQ";
    core::Instrument inst;
    inst.id = spec.instrument;
    ASSERT_TRUE(ticks_->put_contract(key, core::json::to_text(std::pair{inst, spec})));
    const std::int64_t start = core::local_time_ns(core::utc_zone(), date, 14, 30).ns;
    std::vector<store::StoredPrint> rows(prints);
    for (std::uint64_t i = 0; i < prints; ++i) {
      rows[i].t = start + static_cast<std::int64_t>(i) * 1'000'000;
      rows[i].price = core::Price(core::ExactDecimal(21000));
      rows[i].size = core::Qty(core::ExactDecimal(2));
    }
    ASSERT_TRUE(ticks_->save_prints(key, date, rows, start, start + static_cast<std::int64_t>(prints) * 1'000'000));
  }
  store::testing::TestDir dir_;
  std::shared_ptr<store::TickStore> ticks_;
};

TEST_F(MeasureTest, TheRootsContractsOfOneConnection) {
  save("rithmic-test", "NQZ6.CME", CalendarDate(2026, 12, 10), 50'000);
  save("rithmic-test", "NQZ6.CME", CalendarDate(2026, 12, 11), 50'000);
  save("rithmic-test", "NQH7.CME", CalendarDate(2026, 12, 14), 50'000);
  save("other", "NQZ6.CME", CalendarDate(2026, 12, 15), 50'000);
  auto sample = measure_saved_prints(*ticks_, "rithmic-test", "nq");
  ASSERT_TRUE(sample);
  EXPECT_TRUE(sample->measured);
  EXPECT_EQ(sample->prints, 150'000u);  // all three dates: under 200,000 after each
  EXPECT_DOUBLE_EQ(sample->volume, 300'000.0);
  EXPECT_GT(sample->bytes, 0u);
  auto none = measure_saved_prints(*ticks_, "rithmic-test", "ES");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->measured);
}

TEST_F(MeasureTest, TheWalkStopsAt200000Prints) {
  for (int d = 7; d <= 9; ++d) save("rithmic-test", "NQZ6.CME", CalendarDate(2026, 12, d), 100'000);
  auto sample = measure_saved_prints(*ticks_, "rithmic-test", "NQ");
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->prints, 200'000u);  // the newest two, then stopped
}

TEST(EstimateScale, SizeAndSeconds) {
  const SavedPrintsSample sample{20'000, 1'000, 2'000.0, true};
  EXPECT_EQ(scale_size(sample, 5'000.0, false), (SizeEstimate{50'000, 2'500, 1'000}));
  EXPECT_EQ(scale_size(sample, std::nullopt, true), (SizeEstimate{0, 0, 1'000}));
  EXPECT_FALSE(scale_size(sample, std::nullopt, false));  // the volume could not be read
  EXPECT_FALSE(scale_size(sample, 0.0, false));
  EXPECT_FALSE(scale_size(SavedPrintsSample{}, 5'000.0, false));
  // 2,500 prints at 2,500 prints in 10 s of downloads.
  EXPECT_EQ(to_u64(2'500.0 / (2'500.0 / 10.0)), 10u);
  EXPECT_EQ(to_u64(2.5), 3u);
  EXPECT_EQ(to_u64(-1.0), 0u);
  EXPECT_EQ(to_u64(1e30), UINT64_MAX);
}

}  // namespace
}  // namespace corvane::market
