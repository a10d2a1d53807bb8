// The group actions over the order service's fake connections: the texts they are made
// of (note, names, error outcomes), the refusals of their targets, a group flatten (flat
// accounts, positions and a working order, paused followers, the follower calls, an
// approval that keeps only its preview's accounts), a resync (an open with the leader's
// bracket, a close of what is over, a flatten then an open, the verdicts, an order on
// its way, the leader locked), the preview restatements and the reach.
#include <gtest/gtest.h>

#include <regex>

#include "broker/copy/copy_fixture.hpp"
#include "broker/copy/sync/actions.hpp"
#include "broker/copy/mirror/new_order.hpp"
#include "broker/copy/sync/status.hpp"
#include "broker/lockout/lockout.hpp"
#include "broker/words.hpp"

namespace corvane::broker::copy::sync {
namespace {

using namespace std::chrono_literals;
using testing::dec;
using testing::follower;
using testing::group;

// The next note on the channel, none when nothing is waiting.
std::optional<CopyNote> next_note(async::Receiver<NotePtr>& notes) {
  // try_recv does not wait, so a test can assert that nothing was noted. The channel may also
  // yield something other than a note, which reads as none too. The note is copied out, so it does
  // not depend on the shared pointer.
  auto got = notes.try_recv();
  if (!got) return std::nullopt;
  auto* note = std::get_if<NotePtr>(&*got);
  return note ? std::optional<CopyNote>(**note) : std::nullopt;
}

CopyResult result(std::string account, CopyOutcome outcome, std::string text) {
  CopyResult r;
  // The id is made from account before the next line moves the text away, so the two lines cannot
  // change places.
  r.account_id = core::AccountId(account);
  r.account = std::move(account);
  r.outcome = outcome;
  r.text = std::move(text);
  return r;
}

TEST(CopyActionTexts, ReportNote) {
  struct Case {
    std::vector<CopyResult> results;
    const char* title;
    const char* detail;
    const char* tone;
  } cases[] = {
      {{result("A", CopyOutcome::copied, "flat already"), result("B", CopyOutcome::copied, "flat · closed 1 · cancelled 0")},
       "Flatten G: copied to 2 of 2", "A: flat already. B: flat · closed 1 · cancelled 0.", "info"},
      {{result("A", CopyOutcome::copied, "x"), result("B", CopyOutcome::skipped, "Order entry is off."),
        result("C", CopyOutcome::nothing, "in sync already")},
       "Flatten G: copied to 1 of 3", "B skipped: Order entry is off. C: in sync already.", "err"},
      {{result("A", CopyOutcome::nothing, "in sync already")}, "Flatten G: copied to 0 of 1", "A: in sync already.",
       "info"},
      {{result("A", CopyOutcome::unknown, "no answer in 60 s; check its orders")}, "Flatten G: copied to 0 of 1",
       "A: no answer in 60 s; check its orders.", "err"},
  };
  for (const auto& c : cases) {
    CopyReport report;
    report.group_id = "cg1";
    report.results = c.results;
    // The title counts copied results out of all of them. A skipped or unknown result turns the
    // tone to err, and the copied accounts then drop out of the detail, as A does in the second
    // case; a result of nothing is still listed and does not change the tone by itself. A text
    // that already ends in a full stop does not get another.
    const auto note = report_note_text(report, "Flatten G", testing::kT0);
    EXPECT_EQ(note.title, c.title);
    EXPECT_EQ(note.detail, c.detail);
    EXPECT_EQ(note.tone, c.tone);
    EXPECT_EQ(note.group_id, "cg1");
  }
}

TEST(CopyActionTexts, NamesTitlesAndErrorOutcomes) {
  EXPECT_EQ(join_names({"A"}), "A");
  EXPECT_EQ(join_names({"A", "B"}), "A and B");
  EXPECT_EQ(join_names({"A", "B", "C"}), "A, B and C");
  // The title is cut off only when the message really starts with it, so a report does not name
  // the account twice.
  EXPECT_EQ(message_without_title("Paper 2 (Paper): Order entry is off.", "Paper 2 (Paper)"), "Order entry is off.");
  EXPECT_EQ(message_without_title("Order entry is off.", "Paper 2 (Paper)"), "Order entry is off.");
  using C = host::ToolErrorCode;
  // These errors leave open whether the order reached the broker, so the outcome is unknown. The
  // codes in the second loop are refusals, which count as skipped.
  for (auto code : {C::unavailable, C::timeout, C::outcome_unknown, C::internal})
    EXPECT_EQ(outcome_of_error(code), CopyOutcome::unknown);
  for (auto code : {C::rejected, C::not_found, C::conflict, C::invalid_input})
    EXPECT_EQ(outcome_of_error(code), CopyOutcome::skipped);
}

// Helpers that run a flatten or a resync to its end and hand back its report. A call that fails
// marks the test as failed and yields an empty report, so tests check the number of results before
// they index into them.
class CopyActionsTest : public testing::CopyFixture {
 protected:
  // Market orders fill within the action itself. The texts that end in filled need this, and so
  // does a second resync that must find the followers already at their size.
  CopyActionsTest() { paper->fill_market_at_once = true; }

  // The approval is set only where a flatten has to keep to the accounts of an earlier preview.
  LeaderCall user_call(std::optional<std::string> approval = std::nullopt) {
    return LeaderCall{core::Origin::user(), std::nullopt, std::move(approval)};
  }
  CopyReport flatten(CopyFlattenInput in, LeaderCall call) {
    auto got = testing::drive(io, copy_flatten(copy_mirror, call, std::move(in)));
    EXPECT_TRUE(got) << got.error().message;
    return got ? got->report : CopyReport{};
  }
  CopyReport resync(CopyResyncInput in) {
    auto got = testing::drive(io, copy_resync(copy_mirror, user_call(), std::move(in)));
    EXPECT_TRUE(got) << got.error().message;
    return got ? got->report : CopyReport{};
  }
  // A check now, then one 3 s later, so a differing follower reads out of sync.
  void age_sync(const std::string& id) {
    auto g = copy_mirror->book().group(id);
    // This check records when the difference was first seen, and the advance then carries it past
    // the settling time. Without it, the resync would be the first to see the difference, and the
    // follower would read as settling.
    testing::drive(io, sync_groups((*copy_mirror), {*g}));
    clock->advance(3s);
  }
  // Puts a reduce-only exit order for 2 NQZ6 on the connection. A stop loss carries the price as
  // its stop price, any other role as its limit price. The order is stored directly, so it does
  // not appear among the submitted ones.
  core::Order leg(std::string id, std::string account, core::OrderRole role, core::Side side, std::string_view price) {
    core::Order o;
    o.id = core::OrderId(std::move(id));
    o.request.account_id = core::AccountId(std::move(account));
    o.request.instrument = *core::InstrumentId::from_str("NQZ6.CME");
    o.request.side = side;
    o.request.qty = core::Qty(dec("2"));
    o.request.reduce_only = true;
    if (role == core::OrderRole::stop_loss) {
      o.request.order_type = core::OrderType::stop;
      o.request.stop_price = core::Price(dec(price));
    } else {
      o.request.order_type = core::OrderType::limit;
      o.request.limit_price = core::Price(dec(price));
    }
    o.role = role;
    o.status = core::OrderStatus::working;
    paper->put_order(o);
    return o;
  }
  // Joins account and text in report order, so one comparison checks who was handled, in which
  // order, and what was said.
  static std::vector<std::string> texts(const CopyReport& r) {
    std::vector<std::string> out;
    for (const auto& x : r.results) out.push_back(x.account_id.text() + " " + x.text);
    return out;
  }
};

TEST_F(CopyActionsTest, TargetsAreRefusedBeforeAnythingIsTouched) {
  use_store();
  set_groups({group("cg1", "P1", {follower("P2")})});
  const auto names = this->names();
  const auto name = [&](std::string_view id) { return name_or_id(names, id); };
  auto& book = copy_mirror->book();
  struct Case {
    std::string group_id;
    std::optional<std::string> account;
    bool resync;
    host::ToolErrorCode code;
    std::string message;
  } cases[] = {
      {" cg9 ", std::nullopt, true, host::ToolErrorCode::not_found, "no copy group cg9"},
      {"cg9", std::nullopt, false, host::ToolErrorCode::not_found, "no copy group cg9"},
      {"cg1", " P1 ", true, host::ToolErrorCode::rejected, "P1 name leads Group cg1; resync puts followers at their size."},
      {"cg1", "P3", true, host::ToolErrorCode::rejected, "P3 name is not in Group cg1."},
      {"cg1", "P3", false, host::ToolErrorCode::rejected, "P3 name is not in Group cg1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Ids are trimmed before they are looked up: " cg9 " is reported as cg9, and " P1 " is
    // recognised as the leader. A resync refuses the leader because its position is the measure
    // for the followers.
    const auto error = c.resync ? resync_group(book, CopyResyncInput{c.group_id, c.account}, name).error()
                                : flatten_targets(book, CopyFlattenInput{c.group_id, c.account}, name).error();
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, c.message);
  }
  // Unlike a resync, a flatten may name the leader, and then it reaches that account alone.
  auto leader = flatten_targets(book, CopyFlattenInput{" cg1 ", " P1 "}, name);
  ASSERT_TRUE(leader);
  EXPECT_EQ(leader->accounts, (std::vector<core::AccountId>{core::AccountId("P1")}));
  EXPECT_TRUE(paper->submitted().empty());
}

TEST_F(CopyActionsTest, GroupFlattenEveryAccountByItself) {
  use_store();
  auto paused = follower("P3");
  paused.paused = true;
  set_groups({group("cg1", "P1", {follower("P2"), paused}, true)});
  // P2 holds two instruments and one working order. The report counts positions, not contracts: 2
  // NQ and 1 ES make closed 2, not 3.
  paper->set_position("P2", "NQZ6.CME", 2);
  paper->set_position("P2", "ESZ6.CME", -1);
  put("W1", "P2");
  auto notes = copy_mirror->book().subscribe_notes();

  const auto report = flatten(CopyFlattenInput{"cg1", std::nullopt}, user_call());
  // The leader comes first, then the followers in group order. Being paused does not keep P3 out
  // of a flatten, and an account with nothing to close still counts as copied.
  EXPECT_EQ(texts(report), (std::vector<std::string>{"P1 flat already", "P2 flat · closed 2 · cancelled 1",
                                                     "P3 flat already"}));
  EXPECT_EQ(report.results[1].orders.size(), 2u);
  for (const auto& r : report.results) EXPECT_EQ(r.outcome, CopyOutcome::copied);
  ASSERT_EQ(calls.size(), 2u) << "only the followers' flattens are recorded";
  // copyOf names the group action behind each follower's call.
  for (const auto& c : calls) EXPECT_EQ(c.input.as_object().find("copyOf")->as_string(), "copy.flatten");
  auto note = next_note(notes);
  ASSERT_TRUE(note) << "a group flatten is noted even when every account flattened";
  EXPECT_EQ(note->title, "Flatten Group cg1: copied to 3 of 3");
  // The report is also kept under the group, apart from the note on the channel.
  ASSERT_EQ(copy_mirror->sync().recent("cg1").size(), 1u);

  // One account named: the action is worded with its name.
  const auto one = flatten(CopyFlattenInput{"cg1", "P2"}, user_call());
  ASSERT_EQ(one.results.size(), 1u);
  EXPECT_EQ(next_note(notes)->title, "Flatten P2 name: copied to 1 of 1");
}

TEST_F(CopyActionsTest, AnApprovedFlattenKeepsToItsPreviewAndTheGroupNow) {
  use_store();
  set_groups({group("cg1", "P1", {follower("P2"), follower("P3")}, true)});
  // The mirror keeps this preview by its input, here the whole group with no account named. The
  // approved flatten further down finds it again by using the same input.
  auto preview = testing::drive(io, copy_flatten_preview(copy_mirror, CopyFlattenInput{"cg1", std::nullopt}));
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->as_object().find("restatement")->as_string(),
            "Flatten P1 name, P2 name and P3 name (Group cg1): cancel their working orders and close every position at market");
  // The group changed before the approval: P3 left, P4 joined. Only P1 and P2 are
  // both in the preview and in the group now.
  set_groups({group("cg1", "P1", {follower("P2"), follower("P4")}, true)});
  const auto approved = flatten(CopyFlattenInput{"cg1", std::nullopt}, user_call("ap-1"));
  // P4 is in the group by now, but the approved text never named it, so it is left alone.
  EXPECT_EQ(texts(approved), (std::vector<std::string>{"P1 flat already", "P2 flat already"}));

  // No kept preview for that input: nothing flattened, nothing recorded.
  auto notes = copy_mirror->book().subscribe_notes();
  const auto none = flatten(CopyFlattenInput{"cg1", "P4"}, user_call("ap-2"));
  // The only preview kept was for the whole group, while this input names P4. An approved call
  // without its preview gives an empty report; it does not fall back to the group as it stands.
  EXPECT_TRUE(none.results.empty());
  EXPECT_FALSE(next_note(notes));
}

TEST_F(CopyActionsTest, ResyncPutsEachFollowerAtItsSize) {
  use_store();
  set_groups({group("cg1", "P1", {follower("P2"), follower("P3"), follower("P4")}, true)});
  // The leader is long 2, and each follower needs a different path: P2 is flat and has to open, P3
  // at 3 has one too many, and P4 is short and has to change sides.
  paper->set_position("P1", "NQZ6.CME", 2);
  leg("S1", "P1", core::OrderRole::stop_loss, core::Side::sell, "20500");
  // A second, lower stop on the same position, so the bracket sent to P2 has to choose between two
  // prices.
  leg("S2", "P1", core::OrderRole::stop_loss, core::Side::sell, "20450");
  leg("T1", "P1", core::OrderRole::take_profit, core::Side::sell, "20700");
  paper->set_position("P3", "NQZ6.CME", 3);
  paper->set_position("P4", "NQZ6.CME", -1);
  age_sync("cg1");

  const auto report = resync(CopyResyncInput{"cg1", std::nullopt});
  ASSERT_EQ(report.results.size(), 3u);
  EXPECT_EQ(report.results[0].text, "Buy 2 NQZ6 market · filled · bracket");
  // 3 held less the 2 wanted leaves 1 to sell. The order only reduces the position, so its text
  // mentions no bracket.
  EXPECT_EQ(report.results[1].text, "Sell 1 NQZ6 market (closes) · filled");
  // A short cannot be trimmed to a long size, so P4 is first closed and then opened at the full 2,
  // and one result reports both steps.
  EXPECT_TRUE(report.results[2].text.starts_with("NQZ6 flat · closed 1 · cancelled 0 · Buy 2 NQZ6 market"))
      << report.results[2].text;
  for (const auto& r : report.results) EXPECT_EQ(r.outcome, CopyOutcome::copied) << r.text;
  const auto& sent = paper->submitted();
  ASSERT_FALSE(sent.empty());
  const auto& open = sent.front();
  ASSERT_TRUE(open.bracket);
  EXPECT_EQ(open.bracket->stop_loss, core::Price(dec("20500"))) << "the highest stop for a long";
  EXPECT_EQ(open.bracket->take_profit, core::Price(dec("20700")));
  // Each recorded follower call carries the action's name, as with a flatten.
  for (const auto& c : calls) EXPECT_EQ(c.input.as_object().find("copyOf")->as_string(), "copy.resync");

  // All in sync now: a whole-group resync plans nobody and records nothing.
  const auto again = resync(CopyResyncInput{"cg1", std::nullopt});
  // No follower differs any longer, so none is planned. A follower asked for by name still gets an
  // answer, as the next check shows.
  EXPECT_TRUE(again.results.empty());
  // Named while in sync.
  EXPECT_EQ(texts(resync(CopyResyncInput{"cg1", "P2"})), (std::vector<std::string>{"P2 in sync already"}));
}

TEST_F(CopyActionsTest, ResyncVerdictsAndWhatHoldsItBack) {
  use_store();
  auto paused = follower("P3");
  paused.paused = true;
  set_groups({group("cg1", "P1", {follower("P2"), paused, follower("X9")}, true)});
  paper->set_position("P1", "NQZ6.CME", 1);
  // P2's market order is on its way; P3 is paused; X9 cannot be read.
  auto on_way = put("M1", "P2");
  // put() gives a limit order. It is turned into a market order with no limit price and stored
  // again under the same id, which replaces the first one.
  on_way.request.order_type = core::OrderType::market;
  on_way.request.limit_price.reset();
  paper->put_order(on_way);
  // Lets the differences settle first, so that the verdicts below come from the followers' own
  // states and not from a difference seen too recently.
  age_sync("cg1");
  const auto report = resync(CopyResyncInput{"cg1", std::nullopt});
  ASSERT_EQ(report.results.size(), 3u);
  EXPECT_EQ(report.results[0].outcome, CopyOutcome::nothing);
  // P2 is flat against a leader that is long 1, but the order on its way may close that gap.
  // Sending another could leave P2 with twice its size, so the outcome is nothing and no order
  // goes out.
  EXPECT_EQ(report.results[0].text, "an order is on its way there; resync once it fills");
  EXPECT_EQ(report.results[1].text, "paused: resync it on its own");
  EXPECT_EQ(report.results[2].outcome, CopyOutcome::unknown);
  // Without X9's position there is no size to work out, so the outcome stays unknown and the text
  // says that nothing went out.
  EXPECT_TRUE(report.results[2].text.ends_with("; nothing sent")) << report.results[2].text;

  // Named, the paused follower is resynced, unless the leader is locked.
  const auto now = clock->utc_now();
  ASSERT_TRUE(service->lockout());
  lockout::ManualCause cause;
  // The lock ends 3600 s after now, and the clock is not moved again, so it still holds during the
  // next resync.
  service->lockout()->add_lock(
      lockout::AccountLock{core::AccountId("P1"), cause, now, core::Timestamp(now.ns + 3600'000'000'000)});
  const auto locked = resync(CopyResyncInput{"cg1", "P3"});
  ASSERT_EQ(locked.results.size(), 1u);
  // Naming P3 gets it past its pause, so what stops it here is the leader's lock: a resync could
  // open a position, and entries are not copied while the leader is locked.
  EXPECT_EQ(locked.results[0].outcome, CopyOutcome::skipped);
  // The lock's end as a clock time, not a raw timestamp.
  EXPECT_TRUE(std::regex_match(locked.results[0].text,
                               std::regex(R"(the leader is locked until \d\d:\d\d: entries are not copied)")))
      << locked.results[0].text;
}

TEST_F(CopyActionsTest, ResyncPreviewAndReach) {
  use_store();
  auto paused = follower("L1");
  paused.paused = true;
  // cg2 has a single follower, L1, which is paused and live, while its leader P1 is a paper
  // account. That contrast is what separates the two kinds of reach at the end.
  set_groups({group("cg1", "P1", {follower("P2"), follower("P3"), follower("P4")}, true),
              group("cg2", "P1", {paused})});
  paper->set_position("P1", "NQZ6.CME", 1);
  age_sync("cg1");
  auto words = [&](CopyResyncInput in) {
    auto p = testing::drive(io, copy_resync_preview(copy_mirror, std::move(in)));
    // A preview that fails marks the test as failed and gives an empty text, which matches none of
    // the sentences below.
    EXPECT_TRUE(p) << p.error().message;
    return p ? p->as_object().find("restatement")->as_string() : std::string();
  };
  EXPECT_EQ(words({"cg1", std::nullopt}), "Resync Group cg1: put P2 name, P3 name and P4 name at their size");
  EXPECT_EQ(words({"cg1", "P2"}), "Resync P2 name in Group cg1: put it at its size");
  // A whole-group resync leaves paused followers out, and L1 is the only one. The preview still
  // succeeds and says there is nothing to send.
  EXPECT_EQ(words({"cg2", std::nullopt}), "Resync Group cg2: no follower is out of sync now; nothing to send");

  // Reach: the unpaused followers (the leader when none), the highest environment.
  auto all_paused = copy_resync_reach(*copy_mirror, {"cg2", std::nullopt});
  ASSERT_TRUE(all_paused);
  // With no unpaused follower left, the leader stands in, so the reach still names an account. Its
  // environment is P1's paper, not the live of the paused L1.
  EXPECT_EQ(all_paused->account_id, "P1");
  EXPECT_EQ(all_paused->environment, core::Environment::paper);
  auto flatten_reach = copy_flatten_reach(*copy_mirror, {"cg2", std::nullopt});
  ASSERT_TRUE(flatten_reach);
  // Closing positions and cancelling orders can only lower risk, so the flatten is marked to run
  // directly.
  EXPECT_TRUE(flatten_reach->run_direct);
  EXPECT_EQ(flatten_reach->environment, core::Environment::live) << "the paused live follower is flattened too";
  // An unknown group gives no reach at all. An unknown account, on the next line, still gives one,
  // but with its environment left empty.
  EXPECT_FALSE(copy_resync_reach(*copy_mirror, {"cg9", std::nullopt}));
  EXPECT_FALSE(copy_flatten_reach(*copy_mirror, {"cg1", "X9"})->environment) << "an unknown account's environment";
}


TEST_F(CopyActionsTest, AnUnknownSendHoldsItsContractUntilItShowsOrAMinutePasses) {
  use_store();
  set_groups({group("cg1", "P1", {follower("P2")}, true)});
  paper->set_position("P1", "NQZ6.CME", 1);
  const auto nq = *core::InstrumentId::from_str("NQZ6.CME");
  // Stands for an order sent to P2 whose result never came back. No such order is ever put on the
  // connection, so here only the passing of time can release the contract.
  copy_mirror->note_unknown_send(core::AccountId("P2"), nq, "rs_lost");
  age_sync("cg1");
  // P2 is short of its size by 1, yet it is held back as if the order were visible, because the
  // lost one may still fill.
  EXPECT_EQ(texts(resync(CopyResyncInput{"cg1", "P2"})),
            (std::vector<std::string>{"P2 an order is on its way there; resync once it fills"}));
  EXPECT_TRUE(paper->submitted().empty());
  // age_sync has already moved the clock by 3 s, so the note is now 63 s old and past the minute.
  clock->advance(60s);
  const auto later = resync(CopyResyncInput{"cg1", "P2"});
  // The lost send no longer holds the contract, so the missing 1 is bought. The leader has no stop
  // or target working here, so the text ends without a bracket.
  EXPECT_EQ(texts(later), (std::vector<std::string>{"P2 Buy 1 NQZ6 market · filled"}));
}

// A follower's copy left working when its leader order was cancelled (the follower was
// paused then, or the link was lost): the positions agree, yet the follower is out of
// sync once 3 s have passed, and resync cancels the copy.
TEST_F(CopyActionsTest, ACopyLeftWorkingWithNoLeaderOrderIsOutOfSyncAndResyncCancelsIt) {
  use_store();
  set_groups({group("cg1", "P1", {follower("P2"), follower("P3")}, true)});
  // The leader order is stored as cancelled already, while its copy on P2 keeps working.
  const auto leader = put("LE", "P1", core::OrderRole::entry, core::OrderStatus::cancelled);
  const auto copy = put("CE", "P2");
  auto& mirror = *copy_mirror;
  // Nothing was copied in this test, so the link is made by hand. It is what ties CE to LE; the
  // positions alone would show no difference.
  mirror.add_link(leader, dec("0"), core::AccountId("P2"), copy.id, 2, "cg1");
  // A copy of an order the leader's connection does not know is left alone.
  core::Order unknown;
  // LX is built here but never put on the connection, so a lookup finds nothing. That does not
  // prove it was cancelled, which is why its copy CX has to survive the resync.
  unknown.id = core::OrderId("LX");
  unknown.request.account_id = core::AccountId("P1");
  mirror.add_link(unknown, dec("0"), core::AccountId("P3"), put("CX", "P3").id, 1, "cg1");

  const auto groups = std::vector<CopyGroup>{*mirror.book().group("cg1")};
  const auto first = testing::drive(io, sync_groups(mirror, groups));
  const auto& p2 = first.groups.at(0).followers.at(0);
  // A difference seen for the first time only settles. The clock has not moved since, and the same
  // check after 3 s reads out of sync.
  EXPECT_EQ(p2.state, SyncState::settling);
  EXPECT_EQ(p2.why, "works " + describe_request(copy.request, nullptr) + " with no leader order");
  EXPECT_EQ(first.groups.at(0).followers.at(1).state, SyncState::in_sync);
  clock->advance(3s);
  const auto later = testing::drive(io, sync_groups(mirror, groups));
  EXPECT_EQ(later.groups.at(0).followers.at(0).state, SyncState::out_of_sync);
  // P3 is not counted, since its copy belongs to an order that cannot be looked up.
  EXPECT_EQ(later.groups.at(0).out_of_sync, 1u);

  const auto report = resync(CopyResyncInput{"cg1", std::nullopt});
  // P3 is in sync, so the whole-group resync gives a result for P2 alone.
  EXPECT_EQ(texts(report), (std::vector<std::string>{"P2 cancelled " + describe_request(copy.request, nullptr)}));
  EXPECT_EQ(report.results.at(0).outcome, CopyOutcome::copied);
  // The cancelled copy is named in the result, although the resync sent no new order.
  EXPECT_EQ(report.results.at(0).orders, std::vector<core::OrderId>{copy.id});
  EXPECT_EQ(paper->order(copy.id)->status, core::OrderStatus::cancelled);
  EXPECT_EQ(paper->order(core::OrderId("CX"))->status, core::OrderStatus::working);
  EXPECT_TRUE(paper->submitted().empty()) << "nothing is opened: the positions agree";
  const auto after = testing::drive(io, sync_groups(mirror, groups));
  // Once the copy is cancelled, the next check reads in sync at once, with no settling time in
  // that direction.
  EXPECT_EQ(after.groups.at(0).followers.at(0).state, SyncState::in_sync);
}

TEST_F(CopyActionsTest, AfterAStartTheFirstResyncKnowsTheCopiesOfWorkingLeaderOrders) {
  use_store();
  set_groups({group("cg1", "P1", {follower("P2")}, true)});
  paper->set_position("P1", "NQZ6.CME", 1);
  put("LE", "P1");  // the leader's working limit entry
  auto copy = put("CE", "P2");
  // The client order id is built from the leader's order, the follower and the role. No link is
  // added by hand here, so this id is what the mirror has to recognise the copy by.
  copy.request.client_order_id = copy_client_order_id("LE", "P2", "entry");
  paper->put_order(copy);
  age_sync("cg1");
  const auto report = resync(CopyResyncInput{"cg1", std::nullopt});
  // The one result is a market buy for the missing position of 1. Without the recovered link, the
  // working copy would have no known leader order.
  EXPECT_EQ(texts(report), (std::vector<std::string>{"P2 Buy 1 NQZ6 market · filled"}))
      << "the copy of the working leader entry is not cancelled";
  // The link found during the resync stays in the mirror and can be asked for afterwards.
  EXPECT_EQ(copy_mirror->leader_of(core::AccountId("P2"), core::OrderId("CE")), core::OrderId("LE"));
}

}  // namespace
}  // namespace corvane::broker::copy::sync
