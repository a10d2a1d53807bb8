// Small broker helpers the other parts rely on word for word: the health of every broker
// connection, a contract month's JSON value, the descriptions of orders.reverse and
// portfolio.get_accounts, and the built-in paper account.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "broker/fake_connection.hpp"
#include "broker/orders/specs.hpp"
#include "broker/paper/account.hpp"
#include "broker/router.hpp"
#include "core/json/json.hpp"

namespace corvane::broker {
namespace {

// Covers four independent pieces, each set up inside its own test with no shared fixture. The
// router test adds fake connections and reads their health back without ever running the
// io_context. The others call one function and compare what comes back: exact text for a month,
// whitespace rules and fragments for long descriptions, and field values for the seeded account.
TEST(BrokerHelpersTest, ConnectionHealthIsOnePerConnectionInOrder) {
  boost::asio::io_context io;
  auto router = BrokerRouter::create(io.get_executor());
  EXPECT_TRUE(router->connection_health().empty());
  // The ids go in as c, a, b, so a router that sorted them would fail the order checks below.
  for (auto id : {"c", "a", "b"}) ASSERT_TRUE(router->add(std::make_shared<testing::FakeConnection>(id)));
  const auto all = router->connection_health();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].provider_id, "c");
  EXPECT_EQ(all[1].provider_id, "a");
  EXPECT_EQ(all[2].provider_id, "b");
}

TEST(BrokerHelpersTest, ContractMonthValue) {
  const std::pair<std::optional<core::ContractMonth>, std::string> cases[] = {
      {core::ContractMonth{2026, 12}, R"("2026-12")"},
      {core::ContractMonth{2026, 1}, R"("2026-01")"},
      {core::ContractMonth{12026, 3}, R"("12026-03")"},
      {core::ContractMonth{7, 3}, R"("0007-03")"},
      {std::nullopt, "null"},
  };
  // The year is padded to at least four digits and never cut, the month to two: year 7, month 3
  // gives "0007-03", while 12026 keeps five digits. An absent month is a bare null, not a quoted
  // text.
  for (const auto& [month, text] : cases) EXPECT_EQ(core::json::to_text(core::ContractMonth::serialize(month)), text);
}

TEST(BrokerHelpersTest, ReverseAndAccountsSpecs) {
  const auto reverse = orders::reverse_tool_spec();
  EXPECT_EQ(reverse.name, "orders.reverse");
  EXPECT_EQ(reverse.title, "Reverse");
  EXPECT_EQ(reverse.category, "orders");
  EXPECT_EQ(reverse.risk, host::ToolRisk::financial);
  EXPECT_EQ(reverse.timeout_ms, 30000u);
  const auto& d = reverse.description;
  // The description must be one line with single spaces and no blank at either end.
  EXPECT_EQ(d.find('\n'), std::string::npos);
  EXPECT_EQ(d.find("  "), std::string::npos);
  EXPECT_NE(d.front(), ' ');
  EXPECT_NE(d.back(), ' ');
  // rfind with position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(d.rfind("Reverses a position at market: long 2 becomes short 2", 0), 0u);
  EXPECT_NE(d.find("Give the account and the instrument. From an agent or MCP client"), std::string::npos);
  EXPECT_NE(d.find("under the trader's limits. On an account leading a copy group"), std::string::npos);
  EXPECT_TRUE(d.ends_with("covers those accounts. A follower's own position on the contract is flattened, whatever "
                          "it is, then it opens the leader's new side at its own size."));

  const auto accounts = orders::accounts_tool_spec();
  EXPECT_EQ(accounts.name, "portfolio.get_accounts");
  EXPECT_EQ(accounts.category, "portfolio");
  EXPECT_EQ(accounts.risk, host::ToolRisk::read);
  // The ellipsis must be the single character U+2026, not three dots.
  EXPECT_NE(accounts.description.find("(paper, eval\u2026)"), std::string::npos);
  EXPECT_EQ(accounts.description.find("eval..."), std::string::npos);
}

TEST(BrokerHelpersTest, OneBuiltInPaperAccount) {
  const auto& seeds = paper::default_paper_accounts();
  ASSERT_EQ(seeds.size(), 1u);
  EXPECT_EQ(seeds[0].id, core::AccountId("paper-main"));
  EXPECT_EQ(seeds[0].display_name, "Paper");
  EXPECT_EQ(seeds[0].starting_balance, core::ExactDecimal(100000));
  EXPECT_EQ(seeds[0].environment, core::Environment::paper);
  ASSERT_TRUE(seeds[0].former);
  EXPECT_EQ(seeds[0].former->first, core::AccountId("paper-main"));
  EXPECT_EQ(seeds[0].former->second, "paper-main");
}

}  // namespace
}  // namespace corvane::broker
