// The specs of the market-data tools as their builders make them: the row each tool's
// descriptor carries, and the closing paragraph the two print-reading tools share.
#include <cstring>

#include <gtest/gtest.h>

#include "market/module/market_tool_specs.hpp"

namespace corvane::market {
namespace {

// A table of expected values, one row for each spec builder under test, followed by the settings
// that all of them must share: read risk, idempotent, category "market", neither hidden nor kept
// to users, and no icon.
TEST(MarketToolSpecs, EachToolCarriesItsRow) {
  struct Row {
    host::ToolSpec spec;
    const char* name;
    const char* title;
    const char* label;
    // Empty for a tool that names no result view, as market.get_sessions does.
    std::optional<std::string> view;
    std::uint64_t timeout_ms;
  };
  const Row rows[] = {
      {get_quote_spec(), "market.get_quote", "Get quote", "Loaded quote", "quote", 30000},
      {get_candles_spec(), "market.get_candles", "Get candles", "Loaded candles", "bars", 30000},
      {search_instruments_spec(), "market.search_instruments", "Search instruments", "Searched instruments", "table",
       30000},
      {list_instruments_spec(), "market.list_instruments", "List instruments", "Listed instruments", "table", 30000},
      {get_contract_spec_spec(), "market.get_contract_spec", "Get contract spec", "Loaded contract spec", "spec",
       30000},
      {get_sessions_spec(), "market.get_sessions", "Get sessions", "Loaded sessions", std::nullopt, 30000},
      {get_trades_spec(), "market.get_trades", "Get trades", "Loaded trades", "table", 30000},
      {get_depth_spec(), "market.get_depth", "Get order book", "Loaded order book", "table", 30000},
      {get_footprint_spec(), "market.get_footprint", "Get footprint", "Built footprint", "table", 90000},
      {get_depth_history_spec(), "market.get_depth_history", "Get depth history", "Loaded depth history", "table",
       30000},
      {get_big_trades_spec(), "market.get_big_trades", "Get big trades", "Found big trades", "table", 60000},
  };
  for (const auto& r : rows) {
    // Adds the tool's name to a failure, which would otherwise point only at a line shared by all
    // rows.
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.spec.name, r.name);
    EXPECT_EQ(r.spec.title, r.title);
    EXPECT_EQ(r.spec.activity_label, r.label);
    EXPECT_EQ(r.spec.result_view, r.view);
    EXPECT_EQ(r.spec.timeout_ms, r.timeout_ms);
    EXPECT_EQ(r.spec.risk, host::ToolRisk::read);
    EXPECT_TRUE(r.spec.idempotent);
    EXPECT_EQ(r.spec.category, "market");
    EXPECT_FALSE(r.spec.hidden);
    EXPECT_FALSE(r.spec.user_only);
    EXPECT_FALSE(r.spec.icon);
    EXPECT_FALSE(r.spec.description.empty());
  }
}

TEST(MarketToolSpecs, TradesAndFootprintCloseWithTheSameParagraph) {
  // Only the opening and the end of the note are spelled out below, so its middle can be reworded
  // without touching this test.
  const std::string note = kRecordedPrintsNote;
  ASSERT_TRUE(note.starts_with(
      "For a connection that keeps no trade history (Rithmic), the prints are what the hub records and saves"));
  ASSERT_TRUE(note.ends_with("and loaded.refused says so."));
  const auto trades = get_trades_spec().description;
  const auto footprint = get_footprint_spec().description;
  // Guards the subtractions that follow: with a description shorter than the note the unsigned
  // difference would wrap and substr would throw. Strictly greater also demands some text of the
  // tool's own.
  ASSERT_GT(trades.size(), note.size());
  ASSERT_GT(footprint.size(), note.size());
  // Footprint's tail is compared with that of trades, and trades must end with the note, so
  // together the two checks pin the paragraph for both.
  EXPECT_EQ(trades.substr(trades.size() - note.size()), footprint.substr(footprint.size() - note.size()));
  EXPECT_TRUE(trades.ends_with(note));
  // Each tool's own text ends with a sentence and one space before the paragraph.
  EXPECT_TRUE(trades.substr(0, trades.size() - note.size()).ends_with("page back with to. "));
  EXPECT_TRUE(footprint.substr(0, footprint.size() - note.size()).ends_with("for more. "));
}

// The big-trades text is filled with the model's numbers in the order of its places.
TEST(MarketToolSpecs, BigTradesStatesTheModelsNumbers) {
  const auto text = get_big_trades_spec().description;
  // Adjacent literals join, so the text about the 5 trailing whole sessions is one entry split
  // over two lines. Numbers filled in the wrong order, such as 45 and 120 exchanged, would break
  // one of these phrases.
  for (const char* part :
       {"clears the contract's floor (ES 20, NQ 8, any other 1 lot)", "the events over the floors in the 5 trailing "
        "whole sessions", "Low is the size of about the 120th largest a session, Medium the 45th and High the 15th",
        "With under 60 such minutes the model is still sizing", "the contract's default, ES 30, NQ 12, any other 2)"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  // A leftover pair of braces would mean a place in the template that was never filled.
  EXPECT_EQ(text.find("{}"), std::string::npos);
  EXPECT_TRUE(text.ends_with(kRecordedPrintsNote));
}

}  // namespace
}  // namespace corvane::market
