// The copy of a leader's new order: the client order ids of its parts (one per leader
// order, follower and part, so a second run meets the first) and the copy note of a
// report that did not reach every follower; the follower's contract (the micro of the
// six full-size roots for a follower that trades micros) and a copy sent in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>

#include "broker/copy/copy_fixture.hpp"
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
  // The broker keeps these ids across restarts and the links are rebuilt from them, so
  // they never change from one build to the next.
  EXPECT_EQ(close, "cp_265b864e9b91017acab21048");
  EXPECT_EQ(copy_client_order_id("L-7", "F12", "entry"), "cp_b10458f2b5d5d0fd8d9e0013");
}

// A placed copy's words in a result: the status words, never the raw state, and
// " (closes)" on a closing part, as resync words its own.
TEST(CopyNewOrderTest, PlacedPartWords) {
  using S = core::OrderStatus;
  struct Case {
    bool closing;
    S status;
    bool bracket;
    const char* text;
  };
  const Case cases[] = {
      {false, S::pending_submit, false, "Buy 2 NQZ6 market \u00b7 working"},
      {false, S::held, false, "Buy 2 NQZ6 market \u00b7 working"},
      {false, S::working, true, "Buy 2 NQZ6 market \u00b7 working \u00b7 bracket"},
      {false, S::pending_cancel, false, "Buy 2 NQZ6 market \u00b7 working"},
      {false, S::expired, false, "Buy 2 NQZ6 market \u00b7 working"},
      {false, S::partially_filled, false, "Buy 2 NQZ6 market \u00b7 part filled"},
      {false, S::filled, true, "Buy 2 NQZ6 market \u00b7 filled \u00b7 bracket"},
      {true, S::filled, false, "Buy 2 NQZ6 market (closes) \u00b7 filled"},
      {true, S::cancelled, false, "Buy 2 NQZ6 market (closes) \u00b7 cancelled"},
      {true, S::rejected, false, "Buy 2 NQZ6 market (closes) \u00b7 rejected"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(placed_part_words("Buy 2 NQZ6 market", c.closing, c.status, c.bracket), c.text) << c.text;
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


class CopyContractTest : public testing::CopyFixture {
 protected:
  CopyContractTest() {
    for (auto id : {"MNQZ6.CME", "6EZ6.CME"}) {
      auto spec = nq();
      spec.instrument = *core::InstrumentId::from_str(id);
      market->set_contract(spec);
    }
  }
  std::string contract(const CopyFollower& f, std::string text) {
    auto got = testing::drive(io, copy_mirror->follower_contract(f, text));
    return got ? got->str() : "error: " + got.error().message;
  }
  // A filled market buy of NQZ6 by the leader P1.
  static core::Order leader_buy(const char* id, const char* qty) {
    core::Order leader;
    leader.id = core::OrderId(id);
    leader.request.account_id = core::AccountId("P1");
    leader.request.instrument = *core::InstrumentId::from_str("NQZ6.CME");
    leader.request.side = core::Side::buy;
    leader.request.qty = core::Qty(testing::dec(qty));
    leader.request.order_type = core::OrderType::market;
    leader.status = core::OrderStatus::filled;
    return leader;
  }
};

TEST_F(CopyContractTest, MicroFollowersTradeTheMicroOfTheSixRoots) {
  auto micro = testing::follower("P2");
  micro.micro = true;
  const auto plain = testing::follower("P3");
  struct Case {
    const CopyFollower* follower;
    const char* leader;
    const char* expected;
  } cases[] = {
      {&micro, "NQZ6.CME", "MNQZ6.CME"},
      {&micro, "6EZ6.CME", "6EZ6.CME"},  // a root without a micro: the leader's contract
      {&plain, "NQZ6.CME", "NQZ6.CME"},
  };
  for (const auto& c : cases) EXPECT_EQ(contract(*c.follower, c.leader), c.expected) << c.leader;
  // The leader's instrument cannot be resolved: the order service's error, the follower's title in front.
  const auto title = testing::drive(io, service->accounts().account_title(core::AccountId("P2")));
  const auto unknown = contract(micro, "ZZZZ9.CME");
  EXPECT_TRUE(unknown.starts_with("error: " + title)) << unknown;
}

TEST_F(CopyContractTest, AMicroFollowerCopiesInItsMicro) {
  auto micro = testing::follower("P2");
  micro.micro = true;
  set_groups({testing::group("cg1", "P1", {micro, testing::follower("P3")}, true)});
  const core::Order leader = leader_buy("L-1", "2");
  const LeaderCall call{core::Origin::user(), std::nullopt, std::nullopt};
  auto report = testing::drive(io, copy_new_order(*copy_mirror, leader, testing::dec("0"), call));
  ASSERT_TRUE(report);
  ASSERT_EQ(report->results.size(), 2u);
  for (const auto& r : report->results) EXPECT_EQ(r.outcome, CopyOutcome::copied) << r.text;
  EXPECT_TRUE(report->results[0].text.starts_with("Buy 2 MNQZ6 market")) << report->results[0].text;
  EXPECT_TRUE(report->results[1].text.starts_with("Buy 2 NQZ6 market")) << report->results[1].text;
  const auto sent = paper->submitted();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].instrument.str(), "MNQZ6.CME");
  EXPECT_EQ(sent[1].instrument.str(), "NQZ6.CME");
}

// Each follower of a copy is read by its own account: one whose order entry is off is
// skipped with its refusal beside those copied, and one whose connection went away
// between two copies reads "not connected" in the second while the others copy on.
TEST_F(CopyContractTest, AFollowerThatCannotTakeOrdersOrIsGoneIsSkippedBesideTheOthers) {
  paper->fill_market_at_once = true;
  set_groups({testing::group("cg1", "P1", {testing::follower("P2"), testing::follower("L1"), testing::follower("L2")},
                             true)});
  const LeaderCall call{core::Origin::user(), std::nullopt, std::nullopt};
  // Each leader buy of 1 from where the one before left it.
  const auto copied = [&](const char* id, const char* leader_before) {
    auto report =
        testing::drive(io, copy_new_order(*copy_mirror, leader_buy(id, "1"), testing::dec(leader_before), call));
    std::vector<std::string> out;
    if (!report) return out;
    for (const auto& r : report->results) {
      const char* outcome = r.outcome == CopyOutcome::copied    ? "copied"
                            : r.outcome == CopyOutcome::skipped ? "skipped"
                                                                : "other";
      out.push_back(fmt::format("{} ({}) {}: {}", r.account_id.text(), r.account, outcome, r.text));
    }
    return out;
  };
  const auto names = this->names();
  const auto bought = [&](const char* id) {
    return fmt::format("{} ({}) copied: Buy 1 NQZ6 market · filled", id, names.at(id).name);
  };
  EXPECT_EQ(copied("L-1", "0"),
            (std::vector<std::string>{
                bought("P2"), bought("L1"),
                fmt::format("L2 ({}) skipped: order entry is off for this account; turn it on in Accounts",
                            names.at("L2").name)}));
  ASSERT_TRUE(router->remove("live"));
  EXPECT_EQ(copied("L-2", "1"),
            (std::vector<std::string>{bought("P2"), "L1 (L1) skipped: not connected", "L2 (L2) skipped: not connected"}));
  std::vector<std::string> sent;
  for (const auto& r : paper->submitted()) sent.push_back(r.account_id.text());
  for (const auto& r : live->submitted()) sent.push_back(r.account_id.text());
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::string>{"L1", "P2", "P2"}));
}

// A follower whose order rate is used up: its close still goes (exits are never
// counted), and its entry is weighed from the position as it stands once the close
// filled (flat, so the entry opens and is refused), not from the position the copy was
// sized by (short, where a buy would only close). A flat follower's entry is refused too.
TEST_F(CopyContractTest, AFollowersEntryAfterItsCloseMeetsTheOrderRateFromWhereTheCloseLeftIt) {
  paper->fill_market_at_once = true;
  paper->set_position("P2", "NQZ6.CME", -1);
  set_groups({testing::group("cg1", "P1", {testing::follower("P2"), testing::follower("P3")}, true)});
  for (auto id : {"P2", "P3"})
    for (std::size_t i = 0; i < orders::OrderRateGuard::kMaxInWindow; ++i)
      ASSERT_FALSE(service->rate_guard().admit(core::AccountId(id), clock->utc_now()));
  const LeaderCall call{core::Origin::user(), std::nullopt, std::nullopt};
  // The leader short 1 buys 2: P2, short 1 too, closes 1 and opens 1 long; P3 opens 1.
  auto report = testing::drive(io, copy_new_order(*copy_mirror, leader_buy("L-1", "2"), testing::dec("-1"), call));
  ASSERT_TRUE(report);
  ASSERT_EQ(report->results.size(), 2u);
  const auto& closed = report->results[0];
  EXPECT_EQ(closed.outcome, CopyOutcome::unknown) << closed.text;
  EXPECT_EQ(closed.orders.size(), 1u);
  EXPECT_TRUE(closed.text.starts_with("Buy 1 NQZ6 market (closes) \u00b7 filled; Too many orders:")) << closed.text;
  const auto& flat = report->results[1];
  EXPECT_EQ(flat.outcome, CopyOutcome::skipped) << flat.text;
  EXPECT_TRUE(flat.text.starts_with("Too many orders:")) << flat.text;
  const auto sent = paper->submitted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].account_id.text(), "P2");
  EXPECT_TRUE(sent[0].reduce_only);
}

// A dated contract's mapping, once kept, is what every later copy of that contract sends
// in (the kept text is read as the follower's contract); a kept text that names no
// contract is mapped afresh and kept over.
TEST_F(CopyContractTest, ACopyOfADatedContractSendsInItsKeptMapping) {
  struct Case {
    const char* follower;
    std::optional<std::string> kept;
    const char* sent;
  } cases[] = {
      {"P2", std::nullopt, "NQZ6.CME"},
      {"P3", "MNQZ6.CME", "MNQZ6.CME"},
      {"P4", "not a contract", "NQZ6.CME"},
  };
  std::vector<CopyFollower> followers;
  for (const auto& c : cases) {
    followers.push_back(testing::follower(c.follower));
    if (c.kept)
      copy_mirror->sync().remember_contract(sync::ContractKey{core::AccountId(c.follower), "NQZ6.CME", false},
                                               *c.kept);
  }
  set_groups({testing::group("cg1", "P1", followers, true)});
  const LeaderCall call{core::Origin::user(), std::nullopt, std::nullopt};
  for (const char* id : {"L-1", "L-2"}) {  // the second copy finds every mapping kept
    const core::Order leader = leader_buy(id, "1");
    const auto before = paper->submitted().size();
    auto report = testing::drive(io, copy_new_order(*copy_mirror, leader, testing::dec("0"), call));
    ASSERT_TRUE(report) << id;
    ASSERT_EQ(report->results.size(), std::size(cases)) << id;
    const auto all = paper->submitted();
    ASSERT_EQ(all.size(), before + std::size(cases)) << id;
    // The followers run at once: a mapping read from the cache may send first.
    std::map<std::string, std::string> sent;
    for (std::size_t i = before; i < all.size(); ++i) sent[all[i].account_id.text()] = all[i].instrument.str();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const auto& c = cases[i];
      EXPECT_EQ(report->results[i].outcome, CopyOutcome::copied)
          << id << " " << c.follower << ": " << report->results[i].text;
      EXPECT_EQ(sent[c.follower], c.sent) << id << " " << c.follower;
      EXPECT_EQ(copy_mirror->sync().cached_contract(sync::ContractKeyView{c.follower, "NQZ6.CME", false}), c.sent)
          << id << " " << c.follower;
    }
  }
}

// Whether the follower calls are recorded (from the start, not at all, or only from the
// moment the sends are on their way) changes nothing of what is sent, answered and kept:
// the same requests, texts and pending unknown send; the recorded calls the same too.
TEST_F(CopyContractTest, ACopyIsTheSameWhetherItsCallsAreRecordedOrNot) {
  using namespace std::chrono_literals;
  enum class Record { always, never, from_mid_send };
  struct Case {
    const char* what;
    Record record;
  } cases[] = {{"recorded", Record::always}, {"not recorded", Record::never}, {"recorded from mid-send", Record::from_mid_send}};
  paper->delay_clock = clock;
  paper->fill_market_at_once = true;  // no close left resting to hold the next case's close back
  paper->lose_answers.insert("P3");
  set_groups({testing::group("cg1", "P1", {testing::follower("P2"), testing::follower("P3")}, true)});
  const LeaderCall call{core::Origin::user(), std::nullopt, std::nullopt};
  std::optional<std::vector<std::string>> recorded_inputs;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(c.what);
    // P2 holds 1 long: the leader's sell of 2 from long 1 closes it, then opens 1 short;
    // P3 is flat and opens 1 short.
    paper->set_position("P2", "NQZ6.CME", 1);
    paper->set_position("P3", "NQZ6.CME", 0);
    paper->submit_delay["P2"] = c.record == Record::from_mid_send ? 2s : 0s;
    paper->submit_delay["P3"] = paper->submit_delay["P2"];
    calls.clear();
    const auto observe = [this](const host::ToolCallRecord& r) { calls.push_back(r); };
    if (c.record == Record::always) {
      copy_mirror->set_call_observer(observe);
    } else {
      copy_mirror->set_call_observer(nullptr);
    }
    core::Order leader = leader_buy(("L-" + std::to_string(k)).c_str(), "2");
    leader.request.side = core::Side::sell;
    const auto before = paper->submitted().size();
    std::optional<std::optional<CopyReport>> got;
    auto run = [&]() -> boost::asio::awaitable<void> {
      got.emplace(co_await copy_new_order(*copy_mirror, leader, testing::dec("1"), call));
    };
    boost::asio::co_spawn(io, run(), boost::asio::detached);
    const auto settle = [&] {
      io.restart();
      io.poll();
    };
    settle();
    if (c.record == Record::from_mid_send) {
      ASSERT_FALSE(got) << "the sends did not wait";
      copy_mirror->set_call_observer(observe);
      // P2's parts wait one after the other, well inside the answer wait.
      for (int second = 0; second < 10 && !got; ++second) {
        clock->advance(1s);
        settle();
      }
    }
    ASSERT_TRUE(got && *got);
    const auto& results = (*got)->results;
    ASSERT_EQ(results.size(), 2u);
    const auto id = [&](const char* account, const char* part) {
      return copy_client_order_id(leader.id.text(), account, part);
    };
    EXPECT_EQ(results[0].outcome, CopyOutcome::copied);
    EXPECT_EQ(results[0].text, "Sell 1 NQZ6 market (closes) · filled; Sell 1 NQZ6 market · filled");
    EXPECT_EQ(results[1].outcome, CopyOutcome::skipped);
    EXPECT_EQ(results[1].text, "no answer from the broker");
    const auto all = paper->submitted();
    ASSERT_EQ(all.size(), before + 3);
    std::vector<std::string> sent;
    for (std::size_t i = before; i < all.size(); ++i)
      sent.push_back(all[i].account_id.text() + " " + all[i].instrument.str() + " " + all[i].qty.to_string() +
                     (all[i].reduce_only ? " close " : " open ") + all[i].client_order_id.value_or("none"));
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"P2 NQZ6.CME 1 close " + id("P2", "close"),
                                              "P2 NQZ6.CME 1 open " + id("P2", "entry"),
                                              "P3 NQZ6.CME 1 open " + id("P3", "entry")}));
    // P3's send is pending under its own id: its order showing with that id ends it.
    const auto nq = *core::InstrumentId::from_str("NQZ6.CME");
    EXPECT_TRUE(copy_mirror->unknown_send_pending(core::AccountId("P3"), nq, {}));
    auto p3_orders = testing::drive(io, paper->orders(core::AccountId("P3")));
    ASSERT_TRUE(p3_orders);
    EXPECT_FALSE(copy_mirror->unknown_send_pending(core::AccountId("P3"), nq, *p3_orders));
    if (c.record == Record::never) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    // The inputs name the leader order's own ids: make them match across the cases.
    std::vector<std::string> inputs;
    for (const auto& r : calls) {
      auto text = core::json::print(r.input);
      for (const char* a : {"P2", "P3"})
        for (const char* part : {"close", "entry"})
          if (auto at = text.find(id(a, part)); at != std::string::npos)
            text.replace(at, id(a, part).size(), std::string(a) + "-" + part);
      inputs.push_back(std::move(text));
    }
    std::sort(inputs.begin(), inputs.end());
    ASSERT_EQ(inputs.size(), 3u);
    if (!recorded_inputs) {
      recorded_inputs = inputs;
    } else {
      EXPECT_EQ(inputs, *recorded_inputs);
    }
  }
}

}  // namespace
}  // namespace corvane::broker::copy
