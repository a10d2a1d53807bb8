// The print tape: numbering from 1, eviction hand-back from the recording's first
// print, the ring's growth, windows by number, time and limit, and the aggressor
// source a window row carries.
#include "market/hub/print_tape.hpp"

#include <gtest/gtest.h>

#include "support/scripted_market_provider.hpp"

namespace corvane::market {
namespace {

using testing::print_at;

std::vector<core::Print> prints_at(std::initializer_list<std::int64_t> times) {
  std::vector<core::Print> out;
  for (auto t : times) out.push_back(print_at(t));
  return out;
}

std::vector<std::int64_t> times_of(const std::vector<core::Print>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.time);
  return out;
}

TEST(PrintTape, NumbersPrintsFromOne) {
  PrintTape tape("NQZ6.CME", 100);
  std::vector<PackedPrint> evicted;
  EXPECT_EQ(tape.push(prints_at({10, 20, 30}), evicted), 3u);
  // An empty push adds nothing and still returns the newest number, 3.
  EXPECT_EQ(tape.push({}, evicted), 3u);
  EXPECT_EQ(tape.first_seq(), 1u);
  EXPECT_EQ(tape.push(prints_at({40}), evicted), 4u);
  EXPECT_TRUE(evicted.empty());
}

TEST(PrintTape, AFullTapeHandsBackOnlyTheRecordingsEntries) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> recording_at;  // the sequence when the recording started
    std::size_t handed_back;
  };
  // A recording started on the empty tape owns print 1, so its eviction is handed back. One
  // started after print 1 begins at number 2, so print 1 is dropped without being handed back.
  const std::vector<Case> cases{{"no recording", std::nullopt, 0}, {"recording from 1", 0, 1}, {"from 2", 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintTape tape("NQZ6.CME", 100'000);
    std::vector<PackedPrint> evicted;
    // An empty recording_at compares unequal to both 0 and 1, so the first case never starts a
    // recording.
    if (c.recording_at == 0u) tape.start_recording("rithmic");
    tape.push(prints_at({1'000}), evicted);
    if (c.recording_at == 1u) tape.start_recording("rithmic");
    std::vector<core::Print> rest(99'999, print_at(2'000));
    tape.push(rest, evicted);
    // The tape now holds exactly its 100,000 prints; being full evicts nothing until one more
    // arrives.
    EXPECT_FALSE(tape.evicted_through());
    tape.push(prints_at({3'000}), evicted);  // the 100,001st drops print 1
    // The time of the dropped print is noted in each case, even where the print is not handed
    // back.
    EXPECT_EQ(tape.evicted_through(), 1'000);
    EXPECT_EQ(tape.size(), 100'000u);
    EXPECT_EQ(tape.first_seq(), 2u);
    ASSERT_EQ(evicted.size(), c.handed_back);
    // The guard matters: reading element 0 of an empty vector is undefined.
    if (c.handed_back) { EXPECT_EQ(evicted[0].time, 1'000); }
  }
}

TEST(PrintTape, ARecordingsFirstPrintTimeComesFromItsFirstPrintOnly) {
  PrintTape tape("NQZ6.CME", 100);
  std::vector<PackedPrint> evicted;
  // 41 prints at time 5, so the recording's first print will be number 42.
  std::vector<core::Print> forty(41, print_at(5));
  tape.push(forty, evicted);
  // The result is 1 for the tape's first recording; it is not the sequence number, which
  // recording_start gives.
  EXPECT_EQ(tape.start_recording("rithmic"), 1u);
  // The start number is known at once, but the time stays empty until print 42 arrives; the
  // earlier prints' time, 5, is not used for it.
  EXPECT_EQ(tape.recording_start(), (PrintTape::RecordingStart{42, std::nullopt}));
  tape.push(prints_at({42, 43}), evicted);
  // Print 42 also has time 42 here. Print 43, in the same batch, does not change the start.
  EXPECT_EQ(tape.recording_start(), (PrintTape::RecordingStart{42, 42}));
  EXPECT_EQ(tape.source(), "rithmic");
}

TEST(PrintTape, TheRingGrowsByDoublingUpToItsMaxLength) {
  PrintTape tape("NQZ6.CME", 100'000);
  std::vector<PackedPrint> evicted;
  std::vector<std::size_t> steps;
  // One print a push, so no capacity is skipped between two looks. The 50,000 pushes past the
  // maximum show that a full ring evicts and no longer grows.
  for (int i = 0; i < 150'000; ++i) {
    tape.push(prints_at({i}), evicted);
    if (steps.empty() || steps.back() != tape.capacity()) steps.push_back(tape.capacity());
  }
  // Doubling 65,536 would give 131,072, so the last step stops at the maximum, which need not be a
  // power of two.
  EXPECT_EQ(steps, (std::vector<std::size_t>{1024, 2048, 4096, 8192, 16384, 32768, 65536, 100'000}));
}

TEST(PrintTape, WindowsByNumberTimeAndLimit) {
  PrintTape tape("NQZ6.CME", 100);
  std::vector<PackedPrint> evicted;
  // Print 3 has the latest time, 50, so number order and time order differ and the cases can tell
  // which one a window follows.
  auto out_of_order = prints_at({10, 20, 50, 30, 40});
  tape.push(out_of_order, evicted);
  struct Case {
    const char* name;
    std::uint64_t after;
    std::optional<std::int64_t> from, to;
    std::optional<std::uint64_t> limit;
    std::vector<std::int64_t> times;
  };
  // The after number is exclusive, from inclusive and to exclusive. Each print is tested against
  // the time bounds: 25 to 45 passes over 50 and still finds 30 and 40 behind it. A limit keeps
  // the highest numbers, so a limit of 2 gives 30 and 40, not the print at 50. Rows stay in push
  // order, as 50 before 40 shows.
  const std::vector<Case> cases{
      {"everything", 0, {}, {}, {}, {10, 20, 50, 30, 40}},
      {"after the newest", 5, {}, {}, {}, {}},
      {"after 3", 3, {}, {}, {}, {30, 40}},
      {"from = to", 0, 20, 20, {}, {}},
      {"limit 0", 0, {}, {}, 0, {}},
      {"limit 2 keeps the newest", 0, {}, {}, 2, {30, 40}},
      {"bounds alone decide out-of-order prints", 0, 25, 45, {}, {30, 40}},
      {"from only", 0, 40, {}, {}, {50, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(times_of(tape.window(c.after, c.from, c.to, c.limit)), c.times);
  }
}

TEST(PrintTape, RowsComeBackExactWithTheTapesAggressorSource) {
  PrintTape tape("NQZ6.CME", 100);
  std::vector<PackedPrint> evicted;
  // The side defaults to buy, because only a print with a known side sets the tape's aggressor
  // source.
  auto with = [](std::int64_t t, core::AggressorSource source, core::Aggressor side = core::Aggressor::buy) {
    auto p = print_at(t);
    p.aggressor_source = source;
    p.aggressor = side;
    return p;
  };
  auto first = with(1, core::AggressorSource::inferred);
  // A price with a fraction, a size other than 1 and an order key show that packing a print and
  // reading it back loses none of them.
  first.price = core::Price(*core::parse_decimal_text("4512.25"));
  first.size = core::Qty(core::ExactDecimal(3));
  first.order_key = 77;
  tape.push(std::vector{first}, evicted);
  EXPECT_EQ(tape.window(0, {}, {}, {})[0].aggressor_source, core::AggressorSource::inferred);
  // An exchange print after it: both read back as exchange; an unknown side changes nothing.
  tape.push(std::vector{with(2, core::AggressorSource::exchange),
                        with(3, core::AggressorSource::inferred, core::Aggressor::unknown)},
            evicted);
  // The print at time 3 came later and said inferred, but its side is unknown, so exchange stays.
  EXPECT_EQ(tape.last_aggressor_source(), core::AggressorSource::exchange);
  tape.start_recording("rithmic");
  tape.push(std::vector{with(4, core::AggressorSource::replay_mapped, core::Aggressor::unknown)}, evicted);
  const auto rows = tape.window(0, {}, {}, {});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].price, core::Price(*core::parse_decimal_text("4512.25")));
  EXPECT_EQ(rows[0].price.to_string(), "4512.25");
  EXPECT_EQ(rows[0].size.to_string(), "3");
  EXPECT_EQ(rows[0].order_key, 77u);
  EXPECT_EQ(rows[1].order_key, std::nullopt);
  EXPECT_EQ(rows[0].instrument, "NQZ6.CME");
  // This print was pushed before start_recording named the source, yet its row carries that
  // source.
  EXPECT_EQ(rows[0].source, "rithmic");
  // Pushed as inferred, this row now reads exchange: the later print with a known side decides for
  // it too.
  EXPECT_EQ(rows[0].aggressor_source, core::AggressorSource::exchange);
  EXPECT_EQ(rows[1].aggressor_source, core::AggressorSource::exchange);
  EXPECT_EQ(rows[2].aggressor_source, core::AggressorSource::exchange);
  // The replay_mapped print keeps that source although its side is unknown, and the rows before it
  // still read exchange.
  EXPECT_EQ(rows[3].aggressor_source, core::AggressorSource::replay_mapped);
  // A tape with no known side yet reads inferred.
  PrintTape fresh("ESZ6.CME", 10);
  fresh.push(std::vector{with(1, core::AggressorSource::exchange, core::Aggressor::unknown)}, evicted);
  // The only print says exchange but has no known side, so the tape remembers no source and its
  // row falls back to inferred.
  EXPECT_FALSE(fresh.last_aggressor_source());
  EXPECT_EQ(fresh.window(0, {}, {}, {})[0].aggressor_source, core::AggressorSource::inferred);
}

}  // namespace
}  // namespace corvane::market
