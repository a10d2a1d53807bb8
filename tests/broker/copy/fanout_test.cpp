// Copying a leader's actions to the followers of its group: how a follower's copies of
// a leader order are found, the copies of a modify, a cancel, a cancel all and a flatten
// with their reports and follower records, the 15 s answer wait (a slow follower reads
// unknown while the others are copied, its send already handed on finishes and is
// linked, and nothing after it goes), and a leader flatten waiting for the group's copy
// lock that a resync holds.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "broker/copy/copy_fixture.hpp"
#include "broker/copy/mirror/fanout.hpp"
#include "broker/copy/mirror/follower_actions.hpp"
#include "broker/copy/mirror/new_order.hpp"
#include "broker/protect/state.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::copy {
namespace {

using testing::dec;
namespace io = orders::io;

class CopyFanoutTest : public testing::CopyFixture {
 protected:
  CopyFanoutTest() {
    set_groups({testing::group("cg1", "P1", {testing::follower("P2"), testing::follower("P3", "0.4")}, true)});
  }
  // A working order on the paper connection, as `put` makes it, changed by `edit`.
  template <class Edit>
  core::Order order(std::string id, std::string account, Edit edit) {
    auto o = put(std::move(id), std::move(account));
    edit(o);
    paper->put_order(o);
    return o;
  }
  std::vector<std::string> ids(const std::vector<core::Order>& orders) {
    std::vector<std::string> out;
    for (const auto& o : orders) out.push_back(o.id.text());
    return out;
  }
  // An answer's copies, and the copies an error's details carry.
  CopyReport report_of(const std::optional<CopyReport>& copies) {
    EXPECT_TRUE(copies.has_value());
    return copies ? *copies : CopyReport{};
  }
  CopyReport report_of(const core::json::Value& copies) {
    auto r = core::json::from_value<CopyReport>(copies);
    EXPECT_TRUE(r);
    return r ? *r : CopyReport{};
  }
  const LeaderCall call{core::Origin::user(), std::nullopt, std::nullopt};
};

// Frames made together for a fan-out share one block of flags, yet each is a follower's
// own: ending one stops that follower's copies of it and no other frame.
TEST(FollowerFrameTest, FramesMadeTogetherEndOneByOne) {
  EXPECT_TRUE(FollowerFrame::many(0).empty());
  for (std::size_t ended : {0u, 2u, 4u}) {
    SCOPED_TRACE(ended);
    auto frames = FollowerFrame::many(5);
    ASSERT_EQ(frames.size(), 5u);
    const auto copy = frames[ended];
    for (const auto& f : frames) EXPECT_TRUE(f.go_on());
    copy.end();
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].go_on(), i != ended) << i;
    EXPECT_FALSE(copy.go_on());
    // The block outlives the list: the copy a follower task keeps still reads its flag.
    frames.clear();
    EXPECT_FALSE(copy.go_on());
  }
}

TEST_F(CopyFanoutTest, FollowerCopiesByLinkByParentAndByTheOneMatchingExit) {
  auto& mirror = *copy_mirror;
  const auto leader = put("L-1", "P1");
  const auto copy = put("F-1", "P2");
  mirror.add_link(leader, dec("0"), core::AccountId("P2"), copy.id);
  const auto stop = [](core::Order& o) {
    o.role = core::OrderRole::stop_loss;
    o.request.side = core::Side::sell;
    o.request.order_type = core::OrderType::stop;
    o.request.stop_price = core::Price(dec("20500"));
  };
  auto leader_stop = order("L-2", "P1", [&](core::Order& o) {
    stop(o);
    o.parent_id = leader.id;
  });
  order("F-2", "P2", [&](core::Order& o) {
    stop(o);
    o.parent_id = copy.id;
  });
  const auto exit = [](core::Order& o) {
    o.role = core::OrderRole::exit;
    o.request.side = core::Side::sell;
    o.request.reduce_only = true;
  };
  auto leader_exit = order("L-3", "P1", exit);
  order("F-3", "P3", exit);

  const auto found = [&](const core::Order& l, const char* account) {
    auto got = testing::drive(io, follower_copies(*copy_mirror, l, testing::follower(account)));
    EXPECT_TRUE(got) << (got ? "" : got.error().message);
    return got ? ids(*got) : std::vector<std::string>{"error"};
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(found(leader, "P2"), V{"F-1"});             // by its link
  EXPECT_EQ(found(leader, "P3"), V{});                  // an entry without links: none
  EXPECT_EQ(found(leader_stop, "P2"), V{"F-2"});        // through the parent's link and the role
  EXPECT_EQ(found(leader_exit, "P3"), V{"F-3"});        // the one matching exit
  order("F-4", "P3", exit);
  EXPECT_EQ(found(leader_exit, "P3"), V{});             // two match: none
  paper->fail_orders = true;
  EXPECT_FALSE(testing::drive(io, follower_copies(*copy_mirror, leader, testing::follower("P2"))));
}

TEST_F(CopyFanoutTest, ModifyMovesEachCopyAndAFailedModifyCopiesNothing) {
  auto& mirror = *copy_mirror;
  // The leader's limit entry of 2 and the copies: P2 at 1× (2), P3 at 0.4× (1).
  const auto leader = put("L-1", "P1");
  mirror.add_link(leader, dec("0"), core::AccountId("P2"), put("F-2", "P2").id);
  auto small = order("F-3", "P3", [](core::Order& o) { o.request.qty = core::Qty(dec("1")); });
  mirror.add_link(leader, dec("0"), core::AccountId("P3"), small.id);

  // Down to 1: P2's copy shrinks to 1; at 0.4× size(1) − size(0) is 0, so P3's copy goes.
  io::ModifyOrderInput change{"P1", leader.id, core::Qty(dec("1")), std::nullopt, std::nullopt};
  auto out = testing::drive(io, modify_with_copies(*copy_mirror, change, call));
  ASSERT_TRUE(out) << out.error().message;
  const auto report = report_of(out->copies);
  ASSERT_EQ(report.results.size(), 2u);
  EXPECT_EQ(report.results[0].outcome, CopyOutcome::copied);
  EXPECT_TRUE(report.results[0].text.starts_with("moved Buy 1 NQZ6")) << report.results[0].text;
  EXPECT_EQ(report.results[1].outcome, CopyOutcome::copied);
  EXPECT_TRUE(report.results[1].text.starts_with("cancelled Buy 1 NQZ6"));
  EXPECT_TRUE(report.results[1].text.ends_with(": at 0.4× the new quantity adds nothing")) << report.results[1].text;
  EXPECT_EQ(paper->order(core::OrderId("F-2"))->request.qty, core::Qty(dec("1")));
  EXPECT_EQ(paper->order(core::OrderId("F-3"))->status, core::OrderStatus::cancelled);
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& c : calls) {
    EXPECT_EQ(c.tool, "orders.copy");
    EXPECT_EQ(c.input.as_object().find("copyOf")->as_string(), "orders.modify");
  }

  // The same quantity again changes nothing on P2, and P3 has no copy left.
  auto again = testing::drive(io, modify_with_copies(*copy_mirror, change, call));
  ASSERT_TRUE(again);
  const auto second = report_of(again->copies);
  ASSERT_EQ(second.results.size(), 2u);
  EXPECT_EQ(second.results[0].outcome, CopyOutcome::nothing);
  EXPECT_EQ(second.results[0].text, "nothing to change");
  EXPECT_EQ(second.results[1].text, "no matching working order");

  // A leader modify that fails touches no follower and carries no copies.
  paper->refuse_modify.insert("L-1");
  const auto before = paper->modified().size();
  io::ModifyOrderInput move{"P1", leader.id, std::nullopt, core::Price(dec("20601")), std::nullopt};
  auto refused = testing::drive(io, modify_with_copies(*copy_mirror, move, call));
  ASSERT_FALSE(refused);
  EXPECT_EQ(paper->modified().size(), before + 1);  // the leader's own attempt only
  EXPECT_FALSE(refused.error().details && refused.error().details->is_object() &&
               refused.error().details->as_object().contains("copies"));
}

TEST_F(CopyFanoutTest, CancelCancelAllAndFlattenCopies) {
  auto& mirror = *copy_mirror;
  auto notes = mirror.book().subscribe_notes();
  const auto leader = put("L-1", "P1");
  mirror.add_link(leader, dec("0"), core::AccountId("P2"), put("F-2", "P2").id);

  auto cancelled = testing::drive(io, cancel_with_copies(*copy_mirror, io::CancelOrderInput{"P1", leader.id}, call));
  ASSERT_TRUE(cancelled) << cancelled.error().message;
  auto report = report_of(cancelled->copies);
  ASSERT_EQ(report.results.size(), 2u);
  EXPECT_EQ(report.results[0].outcome, CopyOutcome::copied);
  EXPECT_TRUE(report.results[0].text.starts_with("cancelled Buy 2 NQZ6 limit")) << report.results[0].text;
  EXPECT_EQ(report.results[0].orders, std::vector<core::OrderId>{core::OrderId("F-2")});
  EXPECT_EQ(report.results[1].outcome, CopyOutcome::nothing);
  EXPECT_EQ(report.results[1].text, "no matching working order");
  // Not copied everywhere: one note, with the report's words.
  auto got = notes.try_recv();
  ASSERT_TRUE(got);
  auto* note = std::get_if<NotePtr>(&*got);
  ASSERT_TRUE(note);
  EXPECT_TRUE((*note)->title.starts_with("Cancel Buy 2 NQZ6 limit")) << (*note)->title;
  EXPECT_FALSE(notes.try_recv());

  // An order the broker does not know: the leader's error, nothing copied.
  auto unknown = testing::drive(io, cancel_with_copies(*copy_mirror, io::CancelOrderInput{"P1", core::OrderId("nope")}, call));
  ASSERT_FALSE(unknown);
  EXPECT_FALSE(unknown.error().details && unknown.error().details->is_object() &&
               unknown.error().details->as_object().contains("copies"));

  // Cancel all on followers with nothing working, then a flatten of flat followers.
  put("F-9", "P3");
  io::CancelAllInput all;
  all.account_id = "P1";
  auto none = testing::drive(io, cancel_all_with_copies(*copy_mirror, all, call));
  ASSERT_TRUE(none) << none.error().message;
  report = report_of(none->copies);
  ASSERT_EQ(report.results.size(), 2u);
  EXPECT_EQ(report.results[0].text, "cancelled 0");
  EXPECT_EQ(report.results[1].text, "cancelled 1");
  EXPECT_EQ(report.results[1].orders, std::vector<core::OrderId>{core::OrderId("F-9")});

  io::AccountScopeInput scope;
  scope.account_id = "P1";
  scope.instrument = "NQZ6.CME";
  auto flat = testing::drive(io, flatten_with_copies(*copy_mirror, scope, call));
  ASSERT_TRUE(flat) << flat.error().message;
  report = report_of(flat->copies);
  ASSERT_EQ(report.results.size(), 2u);
  for (const auto& r : report.results) {
    EXPECT_EQ(r.outcome, CopyOutcome::copied);
    EXPECT_EQ(r.text, "flat already");
  }
  std::size_t flattens = 0;
  for (const auto& c : calls) {
    const auto& in = c.input.as_object();
    if (in.find("copyOf")->as_string() != "orders.flatten") continue;
    ++flattens;
    EXPECT_EQ(in.find("instrument")->as_string(), "NQZ6.CME");
  }
  EXPECT_EQ(flattens, 2u);
}

// Breakeven with no position anywhere: the leader's refusal carries the report; each
// follower's refusal is `nothing`, said, and not recorded.
TEST_F(CopyFanoutTest, ARefusedBreakevenIsNothingAndNotRecorded) {
  service->set_protection(std::make_shared<protect::ProtectionState>(clock));
  io::BreakevenStopInput input;
  input.account_id = "P1";
  input.instrument = "NQZ6.CME";
  auto out = testing::drive(io, breakeven_with_copies(*copy_mirror, input, call));
  ASSERT_FALSE(out);
  ASSERT_TRUE(out.error().details && out.error().details->is_object());
  const auto* copies = out.error().details->as_object().find("copies");
  ASSERT_TRUE(copies);
  const auto report = report_of(*copies);
  ASSERT_EQ(report.results.size(), 2u);
  for (const auto& r : report.results) {
    EXPECT_EQ(r.outcome, CopyOutcome::nothing);
    EXPECT_FALSE(r.text.empty());
    EXPECT_FALSE(r.text.starts_with(r.account)) << r.text;  // the title is not repeated
  }
  EXPECT_TRUE(calls.empty());
}

// The leader's position cannot be read: its order still goes, no follower is sent
// anything, each reads unknown, and the report is noted.
TEST_F(CopyFanoutTest, AnUnreadLeaderPositionCopiesNothing) {
  auto notes = copy_mirror->book().subscribe_notes();
  auto spec = nq();
  spec.qty_step = core::Qty(dec("1"));
  spec.min_qty = core::Qty(dec("1"));
  market->set_contract(spec);
  paper->fail_positions = true;
  io::OrderInput in;
  in.account_id = "P1";
  in.instrument = "NQZ6.CME";
  in.side = core::Side::buy;
  in.qty = core::Qty(dec("1"));
  in.order_type = core::OrderType::limit;
  in.limit_price = core::Price(dec("20600"));
  auto out = testing::drive(io, service->submit(in, std::nullopt, std::nullopt, call));
  ASSERT_TRUE(out) << out.error().message;
  const auto report = report_of(out->copies);
  ASSERT_EQ(report.results.size(), 2u);
  for (const auto& r : report.results) {
    EXPECT_EQ(r.outcome, CopyOutcome::unknown);
    EXPECT_EQ(r.text, "the leader's position could not be read; nothing copied");
  }
  ASSERT_EQ(paper->submitted().size(), 1u);
  EXPECT_EQ(paper->submitted()[0].account_id.text(), "P1");
  EXPECT_TRUE(notes.try_recv());
}

// The leader's order is refused: only an order that would have done nothing but close
// is copied anyway, under the call id, and its report rides in the error's details.
TEST_F(CopyFanoutTest, ARefusedLeaderOrderIsCopiedOnlyWhenItWouldOnlyHaveClosed) {
  struct Case {
    const char* name;
    std::int64_t leader;  // the leader's position before
    core::Side side;
    const char* qty;
    bool reduce_only;
    const char* p2_close;  // P2's reduce-only close, none when nothing is copied
  };
  const Case cases[] = {
      {"closes all", 2, core::Side::sell, "2", false, "2"},
      {"closes part", 2, core::Side::sell, "1", false, "1"},
      {"reduce-only past the position", 2, core::Side::sell, "3", true, "2"},
      {"closes and opens", 2, core::Side::sell, "3", false, nullptr},
      {"adds", 2, core::Side::buy, "1", false, nullptr},
      {"opens from flat", 0, core::Side::buy, "1", false, nullptr},
  };
  auto spec = nq();
  spec.qty_step = core::Qty(dec("1"));
  spec.min_qty = core::Qty(dec("1"));
  market->set_contract(spec);
  paper->reject_submits = {"P1"};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paper->set_position("P1", "NQZ6.CME", c.leader);
    paper->set_position("P2", "NQZ6.CME", 2);
    paper->set_position("P3", "NQZ6.CME", 1);
    const auto sent_before = paper->submitted().size();
    LeaderCall leader = call;
    leader.call_id = fmt::format("call-{}", ++n);
    io::OrderInput in;
    in.account_id = "P1";
    in.instrument = "NQZ6.CME";
    in.side = c.side;
    in.qty = core::Qty(dec(c.qty));
    in.reduce_only = c.reduce_only;
    in.order_type = core::OrderType::limit;
    in.limit_price = core::Price(dec("20600"));
    auto out = testing::drive(io, service->submit(in, std::nullopt, std::nullopt, leader));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, host::ToolErrorCode::rejected);
    const auto* details = out.error().details && out.error().details->is_object()
                              ? &out.error().details->as_object()
                              : nullptr;
    const auto copies = details ? details->find("copies") : nullptr;
    std::vector<core::OrderRequest> followers;
    for (auto i = sent_before; i < paper->submitted().size(); ++i)
      if (paper->submitted()[i].account_id.text() != "P1") followers.push_back(paper->submitted()[i]);
    if (!c.p2_close) {
      EXPECT_FALSE(copies);
      EXPECT_TRUE(followers.empty());
      continue;
    }
    ASSERT_TRUE(copies);
    const auto report = report_of(*copies);
    ASSERT_EQ(report.results.size(), 2u);
    EXPECT_EQ(report.results[0].outcome, CopyOutcome::copied) << report.results[0].text;
    ASSERT_FALSE(followers.empty());
    const auto& p2 = followers[0];
    EXPECT_EQ(p2.account_id.text(), "P2");
    EXPECT_EQ(p2.side, core::Side::sell);
    EXPECT_TRUE(p2.reduce_only);
    EXPECT_EQ(p2.qty, core::Qty(dec(c.p2_close)));
    EXPECT_EQ(p2.client_order_id, copy_client_order_id(*leader.call_id, "P2", "close"));
    // No leader order: nothing is linked to the call id.
    EXPECT_TRUE(copy_mirror->copies_of(core::OrderId(*leader.call_id), core::AccountId("P2")).empty());
  }
}

TEST_F(CopyFanoutTest, AnErrorCarriesTheReportInItsDetails) {
  CopyReport report;
  report.group_id = "cg1";
  host::ToolErrorInfo plain(host::ToolErrorCode::rejected, "Not flat");
  attach_copy_report(plain, report);
  ASSERT_TRUE(plain.details && plain.details->is_object());
  EXPECT_EQ(plain.details->as_object().find("copies")->as_object().find("groupId")->as_string(), "cg1");
  EXPECT_EQ(plain.message, "Not flat");
  auto odd = host::ToolErrorInfo(host::ToolErrorCode::rejected, "x").with_details(core::json::Value("text"));
  attach_copy_report(odd, report);
  EXPECT_TRUE(odd.details->is_string());
}

// The followers run at once, each under the 15 s answer wait.
TEST_F(CopyFanoutTest, ASlowFollowerIsUnknownAfterFifteenSecondsAndSendsNothingMore) {
  set_groups({testing::group("cg1", "P1", {testing::follower("P2"), testing::follower("P3")}, true)});
  paper->delay_clock = clock;
  paper->submit_delay["P2"] = std::chrono::seconds(20);
  // The leader long 1 sells 3; P2, long 1 too, closes 1 and then sells 2.
  paper->set_position("P2", "NQZ6.CME", 1);
  core::Order leader;
  leader.id = core::OrderId("L-9");
  leader.request.account_id = core::AccountId("P1");
  leader.request.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  leader.request.side = core::Side::sell;
  leader.request.qty = core::Qty(dec("3"));
  leader.request.order_type = core::OrderType::market;
  leader.status = core::OrderStatus::filled;

  std::optional<std::optional<CopyReport>> got;
  auto run = [&]() -> boost::asio::awaitable<void> { got.emplace(co_await copy_new_order(*copy_mirror, leader, dec("1"), call)); };
  boost::asio::co_spawn(io, run(), boost::asio::detached);
  const auto settle = [&] {
    io.restart();
    io.poll();
  };
  settle();
  for (int s = 0; s < 14 && !got; ++s) {
    clock->advance(std::chrono::seconds(1));
    settle();
  }
  EXPECT_FALSE(got) << "answered before the wait ran out";
  clock->advance(std::chrono::seconds(1));
  settle();
  ASSERT_TRUE(got && *got);
  const auto& report = **got;
  ASSERT_EQ(report.results.size(), 2u);
  EXPECT_EQ(report.results[0].outcome, CopyOutcome::unknown);
  EXPECT_EQ(report.results[0].text, "no answer in 15 s; check its orders");
  EXPECT_TRUE(report.results[0].orders.empty());
  EXPECT_EQ(report.results[1].outcome, CopyOutcome::copied) << report.results[1].text;

  // The close handed on at once answers at 20 s: recorded and linked; the entry never goes.
  // (An entry sent after it would wait 20 s more at this broker: give it the time.)
  for (int s = 0; s < 2; ++s) {
    clock->advance(std::chrono::seconds(25));
    settle();
  }
  std::size_t p2_sends = 0;
  for (const auto& r : paper->submitted())
    if (r.account_id.text() == "P2") {
      ++p2_sends;
      EXPECT_TRUE(r.reduce_only);
    }
  EXPECT_EQ(p2_sends, 1u);
  EXPECT_EQ(copy_mirror->copies_of(leader.id, core::AccountId("P2")).size(), 1u);
  std::size_t p2_calls = 0;
  for (const auto& c : calls) p2_calls += c.input.as_object().find("accountId")->as_string() == "P2" ? 1 : 0;
  EXPECT_EQ(p2_calls, 1u);
}

// A leader flatten waits for the group's copy lock a resync holds, then flattens.
TEST_F(CopyFanoutTest, ALeaderFlattenWaitsForTheGroupsCopyLock) {
  paper->fill_market_at_once = true;
  paper->set_position("P1", "NQZ6.CME", 1);
  std::optional<async::AsyncMutex::Guard> resync;
  resync.emplace(testing::drive(io, copy_mirror->lock_group("cg1")));
  std::optional<bool> flat;
  io::AccountScopeInput scope;
  scope.account_id = "P1";
  auto run = [&]() -> boost::asio::awaitable<void> {
    auto out = co_await flatten_with_copies(*copy_mirror, scope, call);
    flat = out.has_value();
  };
  boost::asio::co_spawn(io, run(), boost::asio::detached);
  io.restart();
  io.poll();
  EXPECT_FALSE(flat);
  EXPECT_TRUE(paper->submitted().empty());
  resync.reset();
  io.restart();
  io.poll();
  ASSERT_TRUE(flat);
  EXPECT_TRUE(*flat);
  ASSERT_EQ(paper->submitted().size(), 1u);
  EXPECT_EQ(paper->submitted()[0].account_id.text(), "P1");
}

// An order on a leader reaches the highest environment among it and its unpaused
// followers; one unknown makes it unknown.
TEST_F(CopyFanoutTest, ReachEnvironment) {
  const auto reach = [&](const char* account) { return service->reach_environment(core::AccountId(account)); };
  EXPECT_EQ(reach("P2"), core::Environment::paper);  // no group led
  EXPECT_EQ(reach("P1"), core::Environment::paper);
  auto live_follower = testing::follower("L1");
  set_groups({testing::group("cg1", "P1", {testing::follower("P2"), live_follower}, true)});
  EXPECT_EQ(reach("P1"), core::Environment::live);
  live_follower.paused = true;
  set_groups({testing::group("cg1", "P1", {testing::follower("P2"), live_follower}, true)});
  EXPECT_EQ(reach("P1"), core::Environment::paper);
  set_groups({testing::group("cg1", "P1", {testing::follower("P2"), testing::follower("X9")}, true)});
  EXPECT_EQ(reach("P1"), std::nullopt);
}

}  // namespace
}  // namespace corvane::broker::copy
