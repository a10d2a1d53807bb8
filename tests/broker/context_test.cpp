// The account context of the order operations, and the shared size computations.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "broker/drive.hpp"
#include "broker/fake_connection.hpp"
#include "broker/orders/account_context.hpp"
#include "broker/router.hpp"
#include "broker/sizes.hpp"

namespace corvane::broker {
namespace {

using namespace testing;
using host::ToolErrorCode;
using host::ToolErrorInfo;

// Checks the account lookups that order operations share, and the plain functions beside them. The
// fixture puts two fake connections behind a router and gives the context a guarded view of it,
// plus a function from a connection id to a display title. That function knows only rtest, so the
// paper account shows what a title uses when there is no answer. Lookups are run on the fixture's
// io_context, while the blocking check, the worst-case size and the recent keys are direct calls
// on values built in place.
class AccountContextTest : public ::testing::Test {
 protected:
  AccountContextTest() : router(BrokerRouter::create(io.get_executor())) {
    paper->add_account("paper-main", core::Environment::paper);
    live->add_account("TEST-000001", core::Environment::sim);
    EXPECT_TRUE(router->add(paper));
    EXPECT_TRUE(router->add(live));
    ctx.emplace(std::make_shared<GuardedBroker>(router), [](std::string_view id) -> std::optional<std::string> {
      if (id == "rtest") return "Test · Rithmic";
      return std::nullopt;
    });
  }
  boost::asio::io_context io;
  std::shared_ptr<FakeConnection> paper = std::make_shared<FakeConnection>("paper");
  std::shared_ptr<FakeConnection> live =
      std::make_shared<FakeConnection>("rtest", "Rithmic Test", core::Environment::sim);
  std::shared_ptr<BrokerRouter> router;
  std::optional<orders::AccountContext> ctx;
};

TEST_F(AccountContextTest, NamesAndTitles) {
  EXPECT_EQ(drive(io, ctx->account_title(AccountId("TEST-000001"))), "TEST-000001 name (Test · Rithmic)");
  EXPECT_EQ(drive(io, ctx->account_title(AccountId("paper-main"))), "paper-main name (Corvane Paper)");
  // Names and titles never refuse: an unknown account comes back as its raw id. require_account is
  // the call that turns it into an error.
  EXPECT_EQ(drive(io, ctx->account_name(AccountId("ghost"))), "ghost");
  EXPECT_EQ(drive(io, ctx->account_title(AccountId("ghost"))), "ghost");
  auto missing = drive(io, ctx->require_account(AccountId("ghost")));
  EXPECT_EQ(missing.error().code, ToolErrorCode::not_found);
  EXPECT_EQ(missing.error().message, "no account ghost; accounts: paper-main, TEST-000001");
  auto all = drive(io, ctx->accounts_in_scope(std::nullopt)).value();
  // No account given means every account, in the order the connections were added.
  EXPECT_EQ(all, (std::vector<AccountId>{AccountId("paper-main"), AccountId("TEST-000001")}));
}

TEST_F(AccountContextTest, MentionRule) {
  auto e = drive(io, ctx->mention_account(AccountId("paper-main"), ToolErrorInfo(ToolErrorCode::rejected, "No.")));
  EXPECT_EQ(e.message, "paper-main name (Corvane Paper): No.");
  // A message that already starts with the title does not get it twice, and an empty title adds
  // nothing, not even a colon.
  EXPECT_EQ(orders::mention("T", ToolErrorInfo(ToolErrorCode::rejected, "T: said")).message, "T: said");
  EXPECT_EQ(orders::mention("", ToolErrorInfo(ToolErrorCode::rejected, "x")).message, "x");
}

TEST_F(AccountContextTest, WorkingOrder) {
  core::Order o;
  o.id = OrderId("o1");
  o.request.account_id = AccountId("paper-main");
  o.status = core::OrderStatus::filled;
  paper->put_order(o);
  auto r = drive(io, ctx->working_order(AccountId("paper-main"), OrderId("o1")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ToolErrorCode::conflict);
  EXPECT_EQ(r.error().message, "The order is already filled.");
  // The conflict carries the order itself, so a caller can show its state without reading it
  // again.
  ASSERT_TRUE(r.error().details && r.error().details->find("order"));
  auto none = drive(io, ctx->working_order(AccountId("paper-main"), OrderId("o2")));
  EXPECT_EQ(none.error().message, "order o2 not found on paper-main");
}

TEST(BlockingCheckTest, FirstBlockRefuses) {
  std::vector<core::PreTradeCheck> checks{{"warn_one", core::CheckSeverity::warn, "Close to the limit."},
                                          {"max_qty", core::CheckSeverity::block, "Over your 5 contracts.  "},
                                          {"other", core::CheckSeverity::block, "Later."}};
  auto e = orders::blocking_check_error(checks, "Nothing sent.");
  ASSERT_TRUE(e);
  // The first blocking check supplies the text, past the earlier warning. Its trailing spaces are
  // trimmed before the closing sentence is joined on.
  EXPECT_EQ(e->message, "Over your 5 contracts. Nothing sent.");
  EXPECT_EQ(e->code, ToolErrorCode::rejected);
  EXPECT_EQ(e->details->find("code")->as_string(), "max_qty");
  EXPECT_EQ(e->details->find("checks")->as_array().size(), 3u);
  EXPECT_EQ(*e->details->find("sent"), core::json::Value(false));
  // Leaves just the warning, which alone must not refuse.
  checks.erase(checks.begin() + 1, checks.end());
  EXPECT_FALSE(orders::blocking_check_error(checks, "Nothing sent."));
}

TEST(SizesTest, WorstCaseSize) {
  struct Case {
    std::int64_t position, buys, sells, size;
  };
  // The larger absolute size if only the buys fill or only the sells fill. Short 2 with 3 buys and
  // 4 sells gives 1 or 6, so 6; long 2 with 3 sells gives 2 or 1, so 2.
  for (auto c : {Case{2, 3, 0, 5}, Case{2, 0, 3, 2}, Case{-2, 3, 4, 6}, Case{0, 5, 7, 7}, Case{1, 2, 10, 9}})
    EXPECT_EQ(worst_case_size(qty(c.position), qty(c.buys), qty(c.sells)), qty(c.size)) << c.position;
}

TEST(SizesTest, RecentKeys) {
  using namespace std::chrono;
  auto now = steady_clock::time_point(hours(1));
  NotedKeys ring{{"old", now - seconds(5)}, {"a", now - milliseconds(4900)}, {"a", now - seconds(1)},
                 {"ahead", now + seconds(1)}};
  std::set<std::string> out;
  // A key exactly 5 s old is dropped and one 4.9 s old is kept, as is one noted ahead of now. The
  // repeated a collapses in the set.
  recent_keys(ring, now, out);
  EXPECT_EQ(out, (std::set<std::string>{"a", "ahead"}));
}

}  // namespace
}  // namespace corvane::broker
