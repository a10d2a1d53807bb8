#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "host/card_store.hpp"

namespace corvane::host {
namespace {

namespace json = core::json;

TEST(CardJson, CoverageCardBeforeAnyDownload) {
  Card c;
  c.id = "card-pull_1";
  c.body = DataCoverage{"ES", "rth", "2026-01-05", "2026-01-05",
                        {CoverageDay{"2026-01-05", "ESH6", Held::saved, Held::partial, false, std::nullopt}}, std::nullopt};
  c.actions = {CardAction{"Download 1 day", "market.pull", json::Object{{"symbol", "ES"}}, true}};
  c.updated_at = core::Timestamp{1767600000000000000};
  EXPECT_EQ(json::to_text(c),
            R"({"id":"card-pull_1","body":{"kind":"data_coverage","symbol":"ES","scope":"rth","from":"2026-01-05",)"
            R"("to":"2026-01-05","days":[{"date":"2026-01-05","contract":"ESH6","prints":"saved","bars":"partial",)"
            R"("outOfReach":false,"note":null}],"download":null},"actions":[{"label":"Download 1 day",)"
            R"("tool":"market.pull","input":{"symbol":"ES"},"primary":true}],"updatedAt":1767600000000000000})");
}

TEST(CardJson, IdleDownloadStillWritesEveryCounter) {
  CoverageDownload d;
  d.pull_id = "pull_1";
  d.state = PullState::done;
  d.days = 3;
  d.done = 3;
  EXPECT_EQ(json::to_text(d),
            R"({"pullId":"pull_1","state":"done","days":3,"done":3,"failed":0,"outOfReach":0,"current":null,)"
            R"("piecesDone":0,"pieces":0,"etaSeconds":null,"waitingFor":null,"waitingWhy":null,"fetching":0,)"
            R"("fetched":0,"later":0,"auto":false})");
}

TEST(CardJson, OpenTradeAndUncomputableRiskAreNull) {
  SessionTrade t{"t1", "MNQ", "buy", 2, 21000.25, std::nullopt, 2, -12.5,
                 std::numeric_limits<double>::quiet_NaN(), core::Timestamp{5}, std::nullopt};
  EXPECT_EQ(json::to_text(t),
            R"({"id":"t1","symbol":"MNQ","side":"buy","qty":2.0,"entryPrice":21000.25,"exitPrice":null,)"
            R"("priceDecimals":2,"netPnl":-12.5,"rMultiple":null,"openedAt":5,"closedAt":null})");
  TradingSessionReport report;
  report.environment = AccountEnvironment::funded;
  const std::string text = json::to_text(CardBody{report});
  EXPECT_TRUE(text.starts_with(R"({"kind":"trading_session","date":"")")) << text;
  EXPECT_NE(text.find(R"("environment":"funded")"), std::string::npos);
}

TEST(CardJson, StoreWithTheRecordWriterPublishesTheCard) {
  auto bus = std::make_shared<Bus>();
  CardStore store(bus);
  ASSERT_TRUE(bus->register_topic("cards", 512, 32));
  Card c;
  c.id = "card-x";
  store.upsert(c);
  auto sub = bus->subscribe("cards");
  ASSERT_EQ(sub->replay.size(), 1u);
  EXPECT_EQ(sub->replay[0]->json, json::to_text(c));
  EXPECT_TRUE(sub->replay[0]->json.starts_with(R"({"id":"card-x","body":{"kind":"data_coverage")"));
}

}  // namespace
}  // namespace corvane::host
