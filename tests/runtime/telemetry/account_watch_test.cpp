// The account watchers: which changes of the cloud account link the install to the
// person or report a sign-out, what those events carry, and the account identifiers
// that become private names.
#include <gtest/gtest.h>

#include "core/version.hpp"
#include "runtime/redaction.hpp"
#include "runtime/telemetry/account_watch.hpp"
#include "runtime/telemetry/telemetry_peer.hpp"

namespace corvane::runtime::telemetry {
namespace {

using protocol::AccountPhase;
using protocol::AccountState;

// The telemetry object asks the person source through a lambda that reads signed_in at the time of
// each call. A test therefore signs somebody in or out by assigning this one field, and the next
// question gets the new answer.
struct AccountPeer : Peer {
  std::optional<std::string> signed_in;  // what the person source answers

  void SetUp() override {
    Peer::SetUp();
    telemetry->set_person_source([this] { return signed_in; });
  }

  // Joins event name and distinct id, as in "signed out@usr_1", so that one list comparison checks
  // what was sent, in which order and under which id. Each event must have both fields, because
  // the find results are dereferenced unchecked.
  std::vector<std::string> names(const std::vector<Value>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.find("event")->as_string() + "@" + e.find("distinct_id")->as_string());
    return out;
  }
};

AccountState state(AccountPhase phase, bool signing_in = false) {
  AccountState s;
  s.phase = phase;
  s.signing_in = signing_in;
  return s;
}

TEST_F(AccountPeer, OnlyASignInMadeNowIsIdentifiedAndASignOutIsReportedOnce) {
  telemetry->set_consent(true, true);
  const std::string install = telemetry->install_id();
  constexpr auto in = AccountPhase::signed_in;
  constexpr auto out = AccountPhase::signed_out;
  struct Step {
    AccountState state;
    std::optional<std::string> source;  // the person source's answer from this step on
  };
  // One watcher's life: replayed is the state handed to its constructor (none if empty), steps are
  // the changes it then hears, and sent is the exact list of events they may cause.
  struct Case {
    std::string name;
    std::optional<AccountState> replayed;
    std::optional<std::string> source_at_start;
    std::vector<Step> steps;
    std::vector<std::string> sent;
  };
  // A sign-in counts when signing_in was set either on the state before or on the signed-in state
  // itself. Without it, reaching the signed-in phase sends nothing, both after loading and after
  // an unreadable account.
  const Case cases[] = {
      {"a kept session at start", state(AccountPhase::loading), std::nullopt,
       {{state(in), "usr_1"}},
       {}},
      {"the user signs in", state(out), std::nullopt,
       {{state(out, true), std::nullopt}, {state(in, true), "usr_1"}},
       {"$identify@usr_1", "signed in@usr_1"}},
      {"signing in ended in the new state only", state(out), std::nullopt,
       {{state(in, true), "usr_1"}},
       {"$identify@usr_1", "signed in@usr_1"}},
      {"a sign-out after a sign-in, then another", state(out), std::nullopt,
       {{state(in, true), "usr_1"}, {state(out), std::nullopt}, {state(out), std::nullopt}},
       {"$identify@usr_1", "signed in@usr_1", "signed out@usr_1"}},
      {"a sign-out of a session kept at start", std::nullopt, "usr_2",
       {{state(in), "usr_2"}, {state(out), std::nullopt}},
       {"signed out@usr_2"}},
      {"a sign-in that fails", state(out), std::nullopt,
       {{state(out, true), std::nullopt}, {state(out), std::nullopt}},
       {}},
      {"signed in, unreadable, signed in again without a sign-in", state(in), "usr_3",
       {{state(AccountPhase::unreadable), std::nullopt}, {state(in), "usr_3"}},
       {}},
  };
  // All cases share one telemetry object and one service, so received() keeps growing. The index
  // marks where the current case starts: after a case that sent two events, the next one looks
  // only from the third on.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    // Set before the watcher is built, so that the starting answer of the case is in place from
    // its constructor on and no answer of the previous case leaks in.
    signed_in = c.source_at_start;
    AccountWatch watch(telemetry, c.replayed);
    for (const auto& step : c.steps) {
      // The source changes before the watcher hears of the state. On a sign-out it therefore
      // answers nothing any more, and "signed out@usr_1" can only come from an id remembered
      // earlier.
      signed_in = step.source;
      watch.on(step.state);
    }
    auto all = received();
    std::vector<Value> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
    seen = all.size();
    EXPECT_EQ(names(fresh), c.sent) << c.name;
  }

  // What the link carries: both ids and the person properties, no anonymous marker.
  signed_in.reset();
  AccountWatch watch(telemetry, state(out));
  signed_in = "usr_9";
  watch.on(state(in, true));
  auto all = received();
  // Stops the test before all[seen] and all[seen + 1] are read, which would be out of range if the
  // link or the sign-in event were absent.
  ASSERT_GE(all.size(), seen + 2);
  const Value& identify = *all[seen].find("properties");
  // The install id was taken at the top of the test, before anybody signed in. Here it must
  // reappear as the anonymous side of the link, with the person's id as distinct id.
  EXPECT_EQ(identify.find("$anon_distinct_id")->as_string(), install);
  // Compares the whole object, so a property added to the link has to be added here too.
  EXPECT_EQ(*identify.find("$set"), parse(R"({"app_version":")" + std::string(core::kVersion) +
                                          R"(","os":"linux","build":")" + std::string(core::kBuildProfile) + R"("})"));
  EXPECT_EQ(*identify.find("$set_once"), parse(R"({"first_app_version":")" + std::string(core::kVersion) + R"("})"));
  EXPECT_EQ(identify.find("$process_person_profile"), nullptr);
  EXPECT_EQ(all[seen + 1].find("properties")->find("$process_person_profile"), nullptr);
}

TEST_F(AccountPeer, WithoutUsageNothingIsSentAndLaterEventsStillCarryThePerson) {
  // The second consent is the one for usage. Left unset it blocks sending, although the first one
  // is given.
  telemetry->set_consent(true, std::nullopt);
  AccountWatch watch(telemetry, state(AccountPhase::signed_out));
  signed_in = "usr_4";
  watch.on(state(AccountPhase::signed_in, true));
  telemetry->set_consent(true, true);
  telemetry->capture("area opened", Value::object());
  auto all = received();
  // One event, not three: the sign-in that happened while usage was off is neither sent at that
  // time nor made up for once usage is allowed.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].find("event")->as_string(), "area opened");
  EXPECT_EQ(all[0].find("distinct_id")->as_string(), "usr_4");
  // Signed out: the install's id, anonymous again.
  signed_in.reset();
  watch.on(state(AccountPhase::signed_out));
  telemetry->capture("area opened", Value::object());
  all = received();
  // The three are the first "area opened", the "signed out" caused by the watcher, and the second
  // "area opened".
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].find("event")->as_string(), "signed out");
  EXPECT_EQ(all[2].find("distinct_id")->as_string(), telemetry->install_id());
  EXPECT_EQ(*all[2].find("properties")->find("$process_person_profile"), Value(false));
}

TEST(AccountsWatch, AccountIdentifiersBecomePrivateNames) {
  // The private names are reached through free functions and not through an object of this test.
  // The process id makes the identifiers distinctive, so that a match does not come from some
  // fixed text used elsewhere.
  const auto tag = std::to_string(::getpid());
  struct Case {
    std::string event;
    std::vector<std::string> private_now;
    std::vector<std::string> not_private;
  };
  // An id with a prefix, such as "name:APX12", becomes private both whole and as the part after
  // the colon. The display name joins it for the eval account but stays readable for the paper
  // one. Ids that are no text, accounts that are no object and unparsable events add nothing.
  const Case cases[] = {
      {R"({"account":{"id":"rithmic:APX)" + tag + R"(","displayName":"Desk )" + tag +
           R"(","environment":"eval"}})",
       {"rithmic:APX" + tag, "APX" + tag, "Desk " + tag},
       {}},
      {R"({"account":{"id":"paper-)" + tag + R"(","displayName":"Paper )" + tag + R"(","environment":"paper"}})",
       {"paper-" + tag},
       {"Paper " + tag}},
      {R"({"account":{"id":7}})", {}, {}},
      {R"({"account":"NUM)" + tag + R"("})", {}, {"NUM" + tag}},
      {"not json", {}, {}},
  };
  for (const auto& c : cases) {
    const auto before = private_name_count();
    remember_event_account_id(c.event);
    for (const auto& name : c.private_now) {
      // The leading "at " shows that only the name is replaced and the text around it survives.
      const std::string text = "at " + name;
      EXPECT_EQ(scrub_private(std::string_view(text)).str(), "at " + std::string(kPrivateMark)) << c.event;
    }
    for (const auto& name : c.not_private) EXPECT_EQ(scrub_private(std::string_view(name)).str(), name) << c.event;
    // A case that expects no private name must also leave the count as it was, which catches a
    // name that was stored without being listed in the case.
    if (c.private_now.empty()) {
      EXPECT_EQ(private_name_count(), before) << c.event;
    }
  }
  // The same account again adds nothing.
  const auto before = private_name_count();
  remember_event_account_id(cases[0].event);
  EXPECT_EQ(private_name_count(), before);
}

}  // namespace
}  // namespace corvane::runtime::telemetry
