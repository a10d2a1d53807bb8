// The copy of a leader's new order: the client order ids of its parts (one per leader
// order, follower and part, so a second run meets the first) and the copy note of a
// report that did not reach every follower.
#include <gtest/gtest.h>

#include "broker/copy/mirror/new_order.hpp"

namespace corvane::broker::copy {
namespace {

CopyResult result(const char* name, CopyOutcome outcome, const char* text) {
  CopyResult r;
  r.account_id = core::AccountId(name);
  r.account = name;
  r.outcome = outcome;
  r.text = text;
  return r;
}

TEST(CopyNewOrderTest, ClientOrderIds) {
  const auto close = copy_client_order_id("o1", "paper-2", "close");
  const auto entry = copy_client_order_id("o1", "paper-2", "entry");
  EXPECT_EQ(close.size(), 27u);
  EXPECT_EQ(close.rfind("cp_", 0), 0u);
  EXPECT_EQ(close.find_first_not_of("0123456789abcdef", 3), std::string::npos);
  EXPECT_EQ(close, copy_client_order_id("o1", "paper-2", "close"));
  EXPECT_NE(close, entry);
  EXPECT_NE(entry, copy_client_order_id("o1", "paper-3", "entry"));
  EXPECT_NE(entry, copy_client_order_id("o2", "paper-2", "entry"));
}

TEST(CopyNewOrderTest, ReportNote) {
  struct Case {
    const char* what;
    std::vector<CopyResult> results;
    std::optional<std::string> title;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"all copied", {result("Paper 2", CopyOutcome::copied, "Buy 1 ESZ5 market · filled")}, std::nullopt, ""},
      {"nothing to copy is not a miss", {result("Paper 2", CopyOutcome::nothing, "nothing to copy")}, std::nullopt, ""},
      {"none at all", {}, std::nullopt, ""},
      {"one skipped of three",
       {result("Paper 2", CopyOutcome::copied, "Buy 1 ESZ5 market · filled"),
        result("Paper 3", CopyOutcome::skipped, "Trading on this account is locked. Exits work."),
        result("ACC-1", CopyOutcome::copied, "Buy 2 MESZ5 market · working")},
       "Buy 2 ESZ5 market: copied to 2 of 3",
       "Paper 3 skipped: Trading on this account is locked. Exits work."},
      {"nothing left out of the count",
       {result("Paper 2", CopyOutcome::nothing, "nothing to copy"),
        result("Paper 3", CopyOutcome::unknown, "no answer in 15 s; check its orders")},
       "Buy 2 ESZ5 market: copied to 0 of 1", "Paper 3 unknown: no answer in 15 s; check its orders."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CopyReport report;
    report.group_id = "cg1";
    report.leader_id = core::AccountId("paper-main");
    report.results = c.results;
    const auto note = copy_report_note(report, "Buy 2 ESZ5 market", core::Timestamp{5});
    ASSERT_EQ(note.has_value(), c.title.has_value());
    if (!note) continue;
    EXPECT_EQ(note->title, *c.title);
    EXPECT_EQ(note->detail, c.detail);
    EXPECT_EQ(note->tone, "err");
    EXPECT_EQ(note->group_id, "cg1");
    EXPECT_EQ(note->ts, core::Timestamp{5});
  }
}

}  // namespace
}  // namespace corvane::broker::copy
