// The fill and meta bodies that the journal's end-to-end test seeds into corvane.db are
// the ones the journal's own writer makes.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "journal/repo/bodies.hpp"
#include "journal/journal_fills_fixture.hpp"

namespace corvane::journal {
namespace {

// As tests/peers/journal_e2e.mjs writes them.
constexpr std::string_view kEntryBody = R"({"fill":{"id":"e2e-buy","brokerFillId":null,"orderId":null,"accountId":"paper-main","instrument":"NQZ6.CME","side":"buy","qty":2,"price":18000,"ts":1797433200000000000,"fee":{"amount":2.1,"currency":"USD"},"realizedPnl":null,"source":"paper"},"seq":1,"origin":"broker","importId":null,"role":null,"stop":null,"target":null,"reportedPnl":null})";
constexpr std::string_view kExitBody = R"({"fill":{"id":"e2e-sell","brokerFillId":null,"orderId":null,"accountId":"paper-main","instrument":"NQZ6.CME","side":"sell","qty":2,"price":18010.5,"ts":1797433500000000000,"fee":{"amount":2.1,"currency":"USD"},"realizedPnl":null,"source":"paper"},"seq":2,"origin":"broker","importId":null,"role":null,"stop":null,"target":null,"reportedPnl":null})";
constexpr std::string_view kMetaBody = R"({"notes":"","setupId":null,"rating":null,"reviewed":false,"emotion":null,"exitReason":null,"stopPrice":17990.0,"targetPrice":null,"excursion":null,"excursionMissing":false})";

TEST(SeededBodies, AreTheWritersOwn) {
  // NQZ6.CME on paper-main: buy 2 at 18000.00, sell 2 at 18010.50, fees 2.10 each.
  auto entry = testing::fill("e2e-buy", core::Side::buy, "2", "18000.00", 1'797'433'200, "2.10", "NQZ6.CME", "paper-main");
  entry.seq = 1;
  auto exit = testing::fill("e2e-sell", core::Side::sell, "2", "18010.50", 1'797'433'500, "2.10", "NQZ6.CME", "paper-main");
  exit.seq = 2;
  EXPECT_EQ(core::json::to_text_exact(entry), kEntryBody);
  EXPECT_EQ(core::json::to_text_exact(exit), kExitBody);
  TradeMeta meta;
  meta.stop_price = 17990;
  EXPECT_EQ(core::json::to_text(meta), kMetaBody);
}

}  // namespace
}  // namespace corvane::journal
