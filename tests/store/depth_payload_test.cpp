// The recorded depth minute: its record layout, the walk that keeps what is
// whole, and the depth store's appends.
#include "store/depth_payload.hpp"

#include <gtest/gtest.h>

#include "store/market_stores.hpp"
#include "test_dir.hpp"

namespace corvane::store {
namespace {

// A minute start other than zero, so that a mix-up of offsets and absolute times shows.
constexpr std::int64_t kMinute = 5 * kDepthMinuteNs;

// Takes the time as an offset from kMinute, the way the payload stores it.
DepthColumn column(std::int64_t offset, std::vector<DepthLevel> levels, bool flag = false) {
  return DepthColumn{kMinute + offset, flag, std::move(levels)};
}

TEST(DepthPayload, ColumnsRoundTripInTheirByteLayout) {
  Bytes payload;
  append_depth_column(payload, kMinute, column(7, {{-3, 2, true, 1.5}, {5, 0, false, 0.0625}}, true));
  // offset 7, flag 1, body length 8: m=2, first key zigzag(-3)=5, then
  // (delta 0, count 2*2+1, size 24) and (delta 8, count 0, size 1).
  EXPECT_EQ(payload, (Bytes{7, 1, 8, 2, 5, 0, 5, 24, 8, 0, 1}));

  // Sizes go in sixteenths, halves away from zero; negatives as 0; huge ones
  // saturate; a time before the minute is offset 0.
  append_depth_column(payload, kMinute, column(-50, {{0, 1, false, 0.03125}, {1, 1, false, -4}, {2, 1, false, 1e30}}));
  // A column without levels is still a record and must come back as one.
  append_depth_column(payload, kMinute, column(0, {}));
  auto columns = decode_depth_payload(payload, kMinute);
  ASSERT_TRUE(columns) << columns.error().to_string();
  ASSERT_EQ(columns->size(), 3u);
  EXPECT_EQ((*columns)[0], column(7, {{-3, 2, true, 1.5}, {5, 0, false, 0.0625}}, true));
  EXPECT_EQ((*columns)[1].time, kMinute);
  // 0.03125 is half a sixteenth and rounds up to one, so it reads back as 0.0625.
  EXPECT_EQ((*columns)[1].levels[0].size, 0.0625);
  EXPECT_EQ((*columns)[1].levels[1].size, 0.0);
  // The largest unsigned 64-bit count of sixteenths, divided back by 16.
  EXPECT_EQ((*columns)[1].levels[2].size, 18446744073709551615.0 / 16);
  EXPECT_TRUE((*columns)[2].levels.empty());
  // Minutes round down, not toward zero: -1 lies in the minute that starts at -kDepthMinuteNs.
  EXPECT_EQ(depth_minute_of(-1), -kDepthMinuteNs);
}

TEST(DepthPayload, AWalkStopsAtARecordCutShortAndBadBodiesAreRefused) {
  Bytes payload;
  append_depth_column(payload, kMinute, column(1, {{10, 1, false, 1}}));
  const auto whole = payload.size();
  append_depth_column(payload, kMinute, column(2, {{11, 1, false, 1}, {12, 1, false, 2}}));
  // Cuts run from just after the first record to one byte short of the second one's end. A partial
  // tail is dropped without an error and the whole record before it survives.
  for (std::size_t cut = whole; cut < payload.size(); ++cut) {
    auto columns = decode_depth_payload(ByteSpan(payload).first(cut), kMinute);
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->size(), 1u) << "cut at " << cut;
  }
  struct Case {
    Bytes body;
    std::string expect;
  };
  // A body is given here without its record header, so nothing marks it as a cut tail and damage
  // is an error. The last one reads as one level with key 0, delta 0, count 1 and size 16/16,
  // after which the 9 is left over.
  const Case cases[] = {
      {{}, "invalid argument: a depth minute is truncated"},
      {{200, 1, 0}, "invalid argument: a depth minute is malformed: length"},
      {{1, 0, 0, 0x80, 0x80}, "invalid argument: a depth minute is truncated"},
      {{1, 0, 0, 2, 16, 9}, "invalid argument: a depth minute is malformed: trailing bytes"},
  };
  for (const auto& c : cases) {
    auto r = decode_depth_body(c.body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.expect);
  }
}

TEST(DepthStoreMinutes, AppendsReadsBoundsAndRefusesACutFrame) {
  testing::TestDir dir;
  auto depth = DepthStore::open(dir.path());
  ASSERT_TRUE(depth) << depth.error().to_string();
  Bytes first, second;
  append_depth_column(first, kMinute, column(1, {{10, 1, false, 1}}));
  append_depth_column(second, kMinute, column(2, {{11, 2, false, 3}}));
  ASSERT_TRUE(depth->put("p", "NQZ6.CME", kMinute, first));
  // A second put for the same minute adds to the stored payload instead of replacing it, as the
  // two columns read back below show.
  ASSERT_TRUE(depth->put("p", "NQZ6.CME", kMinute, second));
  ASSERT_TRUE(depth->put("p", "NQZ6.CME", kMinute + kDepthMinuteNs, first));
  // An instrument without minutes is a successful answer with no value, not an error.
  EXPECT_FALSE(depth->earliest("p", "ESZ6.CME")->has_value());

  auto minutes = depth->read_range("p", "NQZ6.CME", kMinute, kMinute + kDepthMinuteNs);
  ASSERT_TRUE(minutes);
  ASSERT_EQ(minutes->size(), 1u);  // `to` is excluded, `from` included
  auto columns = decode_depth_payload(minutes->front().second, kMinute);
  ASSERT_EQ(columns->size(), 2u);
  EXPECT_EQ((*columns)[1], column(2, {{11, 2, false, 3}}));

  // A stored frame cut short is refused, for reads and for appends alike.
  {
    // The inner block releases the connection before the store is used again.
    auto conn = depth->db.lock();
    ASSERT_TRUE(conn->execute("UPDATE depth_minutes SET data = substr(data, 1, length(data) - 3) WHERE minute = ?1",
                              {kMinute}));
  }
  // The next minute is intact, but one damaged frame fails the whole range.
  auto read = depth->read_range("p", "NQZ6.CME", 0, INT64_MAX);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().to_string().starts_with("invalid argument: a depth minute does not decompress: "))
      << read.error().to_string();
  // The old frame has to be read before anything can be joined to it, so the append fails too
  // instead of overwriting the minute.
  EXPECT_FALSE(depth->put("p", "NQZ6.CME", kMinute, first));

  // Pruning still removes the damaged minute: it and the one after it make 2.
  EXPECT_EQ(*depth->prune_before("p", "NQZ6.CME", INT64_MAX), 2);
  EXPECT_FALSE(depth->earliest("p", "NQZ6.CME")->has_value());
}

}  // namespace
}  // namespace corvane::store
