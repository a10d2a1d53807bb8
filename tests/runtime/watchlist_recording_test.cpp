// The symbols the watchlist recorder takes from the watchlists document.
#include "runtime/market/watchlist_recording.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace corvane::runtime {
namespace {

TEST(WatchlistRecording, SymbolsOfEveryListOnceInListOrder) {
  using Texts = std::vector<std::string>;
  const std::vector<std::pair<const char*, Texts>> cases = {
      {R"({"lists":[{"id":"a","name":"A","symbols":["NQ","ESZ6.CME"]},{"id":"b","name":"B","symbols":["CL","NQ"]}]})",
       {"NQ", "ESZ6.CME", "CL"}},
      {R"({"lists":[]})", {}},
      {R"({"lists":[{"id":"a","name":"A"},{"id":"b","symbols":[1,"","GC",null]}]})", {"GC"}},
      {R"({"lists":{"id":"a"}})", {}},
      {R"([])", {}},
      // Texts that differ in case are different symbols.
      {R"({"lists":[{"symbols":["nq","NQ"]}]})", {"nq", "NQ"}},
  };
  for (const auto& [doc, want] : cases) {
    auto value = core::json::parse(doc);
    ASSERT_TRUE(value) << doc;
    EXPECT_EQ(watchlist_symbols(*value), want) << doc;
  }
}

}  // namespace
}  // namespace corvane::runtime
