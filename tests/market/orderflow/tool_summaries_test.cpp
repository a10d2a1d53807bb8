// The one-line summaries the replay, trades and order-flow tools leave in the call
// history, from their outputs: counts in decimal, decimals with their own digits, the
// plural words kept for every count, and the calls that leave none.
#include <gtest/gtest.h>

#include "market/module/replay_tools.hpp"
#include "market/orderflow/big_trades_tool.hpp"
#include "market/orderflow/delta_tool.hpp"
#include "market/orderflow/print_bars_tool.hpp"
#include "market/orderflow/trades_tool.hpp"
#include "market/orderflow/volume_profile_tool.hpp"

namespace corvane::market {
namespace {

// Builds outputs by hand and compares the exact line that each handler's summary makes of them.
// The handlers are constructed on a null pointer, so a summary has to get by with the output
// alone. An empty optional means that the call leaves no line. The texts are fixed to the
// character, separators and dashes included.
core::ExactDecimal d(const char* text) { return *core::parse_decimal_text(text); }
core::InstrumentId id(const char* text) { return *core::InstrumentId::parse(text); }

// The names and date are fixed; the two arguments are what changes the last part of the line.
ReplayState replay(bool playing, std::uint32_t speed) {
  ReplayState s;
  s.instrument = "NQZ6-R1.CME";
  s.contract = "NQZ6.CME";
  s.trade_date = core::CalendarDate(2026, 12, 15);
  s.playing = playing;
  s.speed = speed;
  return s;
}

SavedContractDays saved(const char* instrument, std::size_t days) {
  SavedContractDays c;
  c.instrument = id(instrument);
  c.source = "rithmic-test";
  // Default days will do, as the expected lines show just how many there are.
  c.days.resize(days);
  return c;
}

TEST(ToolSummaries, Replays) {
  const GetReplaysHandler get(nullptr);
  for (const auto& [n, line] : std::vector<std::pair<std::size_t, const char*>>{
           {0, "0 open replays"}, {1, "1 open replays"}, {3, "3 open replays"}}) {
    ReplaysOutput out;
    out.replays.assign(n, replay(true, 1));
    EXPECT_EQ(get.summary(out), line);
  }
  EXPECT_EQ(OpenReplayHandler(nullptr).summary(replay(false, 10)), "NQZ6-R1.CME · NQZ6.CME of 2026-12-15 · paused at 10×");
  // Opening and controlling give the same line for the same state, so a change to one text has to
  // be made for both.
  EXPECT_EQ(ControlReplayHandler(nullptr).summary(replay(false, 10)), OpenReplayHandler(nullptr).summary(replay(false, 10)));
  EXPECT_EQ(ControlReplayHandler(nullptr).summary(replay(true, 600)),
            "NQZ6-R1.CME · NQZ6.CME of 2026-12-15 · playing at 600×");
  // Neither value of the flag leaves a line.
  EXPECT_EQ(CloseReplayHandler(nullptr).summary(CloseReplayOutput{true}), std::nullopt);
  EXPECT_EQ(CloseReplayHandler(nullptr).summary(CloseReplayOutput{false}), std::nullopt);

  const ListReplayDaysHandler days(nullptr);
  EXPECT_EQ(days.summary(ListReplayDaysOutput{}), "0 saved days of 0 contracts");
  EXPECT_EQ(days.summary(ListReplayDaysOutput{{saved("NQZ6.CME", 3)}}), "3 saved days of 1 contracts");
  // 3 + 1 + 0 days; the contract without days still counts among the three.
  EXPECT_EQ(days.summary(ListReplayDaysOutput{{saved("NQZ6.CME", 3), saved("ESZ6.CME", 1), saved("CLF7.NYMEX", 0)}}),
            "4 saved days of 3 contracts");
}

TEST(ToolSummaries, TradesBigTradesAndPrintBars) {
  TradesOutput trades;
  trades.instrument = id("NQZ6.CME");
  EXPECT_EQ(GetTradesHandler(nullptr).summary(trades), "0 prints · NQZ6.CME");
  trades.trades.resize(500);
  EXPECT_EQ(GetTradesHandler(nullptr).summary(trades), "500 prints · NQZ6.CME");

  BigTradesOutput big;
  big.instrument = id("NQZ6.CME");
  EXPECT_EQ(GetBigTradesHandler(nullptr).summary(big), "0 big trades · NQZ6.CME · buy 0 · sell 0 · 0 high, 0 medium, 0 low");
  // Count, volumes and tiers are separate fields that the line prints as given; no list of trades
  // is filled in here.
  big.count = 12;
  big.buy_volume = d("12.5");
  big.sell_volume = d("210");
  big.tiers = BigTradeTierCounts{2, 3, 7};
  EXPECT_EQ(GetBigTradesHandler(nullptr).summary(big),
            "12 big trades · NQZ6.CME · buy 12.5 · sell 210 · 2 high, 3 medium, 7 low");

  struct Case {
    core::PrintBarsKind kind;
    std::uint32_t size;
    std::size_t candles;
    const char* line;
  };
  // The size comes before the kind, and a result without candles still gets its line, unlike a
  // volume profile without profiles.
  for (const auto& c : std::vector<Case>{{core::PrintBarsKind::tick, 500, 812, "NQZ6.CME · 812 bars of 500 tick"},
                                         {core::PrintBarsKind::range, 8, 0, "NQZ6.CME · 0 bars of 8 range"},
                                         {core::PrintBarsKind::volume, 1000, 3, "NQZ6.CME · 3 bars of 1000 volume"},
                                         {core::PrintBarsKind::delta, 300, 1, "NQZ6.CME · 1 bars of 300 delta"},
                                         {core::PrintBarsKind::renko, 4, 20, "NQZ6.CME · 20 bars of 4 renko"}}) {
    PrintBarsOutput bars;
    bars.instrument = id("NQZ6.CME");
    bars.bars = core::PrintBars{c.kind, c.size};
    bars.candles.resize(c.candles);
    EXPECT_EQ(GetPrintBarsHandler(nullptr).summary(bars), c.line);
  }
}

TEST(ToolSummaries, VolumeProfileOfItsLastProfile) {
  const GetVolumeProfileHandler handler(nullptr);
  VolumeProfileOutput out;
  out.instrument = id("NQZ6.CME");
  EXPECT_EQ(handler.summary(out), std::nullopt) << "no profile";
  ProfileOutput first;
  first.poc = d("1");
  ProfileOutput last;
  last.poc = d("21034.25");
  last.val = d("21020");
  last.vah = d("21041.50");
  // Two profiles tell last from first: the point of control of `first`, 1, must not show up. Both
  // are copied in, so later changes go through `out`.
  out.profiles = {first, last};
  EXPECT_EQ(handler.summary(out), "NQZ6.CME · POC 21034.25 · VA 21020–21041.50");
  // An absent bound becomes a dash in its own place, so the line keeps its shape. When present,
  // 21041.50 keeps its trailing zero.
  out.profiles.back().val.reset();
  out.profiles.back().vah.reset();
  EXPECT_EQ(handler.summary(out), "NQZ6.CME · POC 21034.25 · VA —–—");
  out.profiles.back().poc.reset();
  EXPECT_EQ(handler.summary(out), "NQZ6.CME · POC — · VA —–—");
}

TEST(ToolSummaries, DeltaByItsFirstCaseThatHolds) {
  const GetDeltaHandler handler(nullptr);
  DeltaOutput out;
  out.instrument = id("NQZ6.CME");
  out.tf = core::Timeframe{5, core::TimeUnit::minutes};
  EXPECT_EQ(handler.summary(out), std::nullopt) << "neither bars nor gaps";
  // Gaps alone are enough for a line, and it says that history is lacking rather than showing a
  // delta of 0.
  out.gaps.resize(1);
  EXPECT_EQ(handler.summary(out), "no delta bars · NQZ6.CME · no tick history here");
  CompactDeltaBar bar;
  bar.delta = d("-31");
  bar.cum_delta = d("412");
  // The gap from above is still set, so this also shows that bars win when both are there. The
  // default bar in front proves that the last bar is the one quoted.
  out.bars = {CompactDeltaBar{}, bar};
  EXPECT_EQ(handler.summary(out), "NQZ6.CME 5m · delta -31 · cumulative 412");
}

}  // namespace
}  // namespace corvane::market
