/*
 * Checks the rules that need no connection: the profile made from a system name, the wording of
 * reasons and phases, the answer to a forced logout, and which requests may go out. Time is passed
 * in as plain values and each outcome is read from a return value or a state. The forced logout
 * test drives one memory through a sequence, so its lines depend on their order, while the verdict
 * table builds new rules for each row.
 */
#include <gtest/gtest.h>

#include "rithmic/request_rules.hpp"
#include "rithmic/session_state.hpp"

namespace corvane::rithmic {
namespace {
using namespace std::chrono_literals;
using K = RequestKind;

// In these rows a name that starts with "Rithmic" keeps its display name and becomes the id as a
// slug. Other names gain a "rithmic-" prefix in the id and a suffix in the display name, so "Apex"
// gives "rithmic-apex".
TEST(ConnectionProfile, IdsAndNames) {
  struct Case {
    const char* system;
    const char* id;
    const char* name;
  };
  const Case cases[] = {
      {"Rithmic 01", "rithmic-01", "Rithmic 01"},
      {"Rithmic Test", "rithmic-test", "Rithmic Test"},
      {"Rithmic Paper Trading", "rithmic-paper-trading", "Rithmic Paper Trading"},
      {"Apex", "rithmic-apex", "Apex \u00b7 Rithmic"},
      {"My Prop Firm", "rithmic-my-prop-firm", "My Prop Firm \u00b7 Rithmic"},
  };
  for (const auto& c : cases) {
    const auto p = rithmic_connection_id(c.system);
    EXPECT_EQ(p.id, c.id);
    EXPECT_EQ(p.display_name, c.name);
    EXPECT_EQ(p.request_timeout, 20s);
    EXPECT_EQ(p.forced_logout_window, 600s);
  }
}

TEST(ReasonText, Table) {
  // The message is trimmed before the code is appended. A blank message counts as no message, so
  // the next case leaves only the code.
  EXPECT_EQ(rithmic_reason_text("13", "  permission denied \n"), "permission denied (code 13)");
  EXPECT_EQ(rithmic_reason_text("13", "   "), "code 13");
  EXPECT_EQ(rithmic_reason_text(std::nullopt, "bad"), "bad");
  EXPECT_EQ(rithmic_reason_text(std::nullopt, std::nullopt), "no reason given");
}

TEST(StatusText, Phases) {
  using P = core::ConnectionPhase;
  EXPECT_EQ(status_text({P::Reconnecting{2, "the plant stopped"}}),
            "Rithmic connection lost (the plant stopped); reconnecting, attempt 2");
  EXPECT_EQ(status_text({P::Unreachable{"connect timed out"}}), "cannot reach Rithmic: connect timed out");
  EXPECT_EQ(status_text({P::Refused{"permission denied (code 13)"}}),
            "Rithmic refused the login: permission denied (code 13)");
  EXPECT_EQ(status_text({P::TakenOver{}}), kTakenOverText);
  EXPECT_TRUE(is_changeable({P::Waiting{}}));
  EXPECT_FALSE(is_changeable({P::TakenOver{}}));
  EXPECT_FALSE(is_changeable({P::Stopped{}}));
}

TEST(ForcedLogoutMemory, TableOnAFakeClock) {
  const auto t0 = async::MonoTime{} + 1000s;
  const auto window = 600s;
  using D = ForcedLogoutMemory::Decision;

  ForcedLogoutMemory m;
  EXPECT_EQ(m.on_forced_logout(t0, window), D::log_in_once);             // fresh
  EXPECT_EQ(m.on_forced_logout(t0 + 1s, window), D::already_logging_in);  // relogging
  m.on_relogged(t0 + 2s);
  // The gap runs from the relogin at t0 + 2s, not from the first logout: 300 s is inside the 600 s
  // window, so there is no further login.
  EXPECT_EQ(m.on_forced_logout(t0 + 2s + 300s, window), D::stay_down);  // 5 minutes after the relogin
  EXPECT_EQ(m.on_forced_logout(t0 + 5000s, window), D::stay_down);      // out stays out
  m.on_relogged(t0 + 6000s);  // only a relogging memory moves
  EXPECT_TRUE(std::holds_alternative<ForcedLogoutMemory::Out>(m.state()));

  m.reset();  // the user's reconnect
  EXPECT_EQ(m.on_forced_logout(t0, window), D::log_in_once);
  m.on_relogged(t0);
  // 660 s is more than the window, so one login is allowed again. That puts the memory back into
  // relogging, which is why the next on_relogged takes effect.
  EXPECT_EQ(m.on_forced_logout(t0 + 660s, window), D::log_in_once);  // 11 minutes later
  m.on_relogged(t0 + 700s);
  // The gap is 1300 - 700 = 600 s. Only a gap shorter than the window keeps the login down.
  EXPECT_EQ(m.on_forced_logout(t0 + 700s + 600s, window), D::log_in_once);  // exactly the window
  m.on_relogged(t0 + 2000s);
  // The gap is -1 s here. It counts as inside the window and does not turn into a huge unsigned
  // value.
  EXPECT_EQ(m.on_forced_logout(t0 + 1999s, window), D::stay_down);  // clock before the relogin
  EXPECT_EQ(decision_word(D::stay_down), "StayDown");
}

TEST(RequestRules, VerdictTable) {
  struct Case {
    const char* system;
    bool paper;
    bool forced;
    K kind;
    int tid;
    // On "Rithmic 01" an order without an account is refused just like one for an account that is
    // not listed.
    std::optional<std::string> account;
    std::optional<std::string> refused;  // the refusal's text; none when admitted
  };
  const std::optional<std::string> ok;
  const Case cases[] = {
      {"Rithmic 01", false, true, K::reference_data, 0, {}, std::string(kForcedLogoutText)},
      {"Rithmic 01", false, true, K::login, 0, {}, ok},
      {"Rithmic 01", false, true, K::account_plant, 320, {}, std::string(kForcedLogoutText)},
      {"Rithmic Paper Trading", false, false, K::order_entry, 312, "A1",
       "template 312 (order entry) is refused: paper routing is not enabled"},
      {"Rithmic Paper Trading", true, false, K::order_entry, 312, "anyone", ok},
      {"Rithmic Test", true, false, K::order_entry, 312, {}, ok},
      {"Rithmic 01", false, false, K::order_entry, 316, "B9",
       "template 316 (order entry) is refused: order entry is off for this account"},
      {"Rithmic 01", false, false, K::order_entry, 316, {},
       "template 316 (order entry) is refused: order entry is off for this account"},
      {"Rithmic 01", false, false, K::order_entry, 316, "A1", ok},
      {"Rithmic 01", false, false, K::account_plant, 320, {}, ok},
      {"Rithmic 01", false, false, K::account_plant, 3504, "B9",
       "template 3504 (order entry) is refused: order entry is off for this account"},
      {"Rithmic 01", false, false, K::account_plant, 121, {}, "template 121 is not on the allowlist"},
      {"Rithmic 01", false, false, K::order_entry, 320, {}, "template 320 is not on the allowlist"},
      {"rithmic test", true, false, K::order_entry, 312, {},
       "template 312 (order entry) is refused: order entry is off for this account"},
      {"Rithmic 01", false, false, K::market_data_update, 999, {}, ok},
  };
  for (const auto& c : cases) {
    // The system name is matched exactly: "Rithmic Test" with paper routing admits an order, while
    // "rithmic test" falls under the account list and is refused.
    RequestRules rules(c.system);
    rules.set_paper_routing(c.paper);
    rules.set_forced_logout(c.forced);
    // Only A1 is listed, which is why B9 is refused on "Rithmic 01". With paper routing on, the
    // paper system admits "anyone" without looking at this list.
    rules.set_order_entry_accounts({"A1"});
    // The verdict holds the refusal, so an empty one means admitted. The template matters as well
    // as the kind: 3504 sent as account_plant is still judged as order entry.
    const auto v = rules.verdict(c.kind, c.tid, c.account);
    if (c.refused) {
      ASSERT_TRUE(v) << c.system << " " << c.tid;
      EXPECT_EQ(v->text(), *c.refused);
    } else {
      EXPECT_FALSE(v) << c.system << " " << c.tid << " " << (v ? v->text() : "");
    }
  }
}

TEST(RequestRules, AdmissionCountsOnlyAdmittedRequestsUnderTheirTemplate) {
  RequestRules rules("Rithmic 01");
  EXPECT_FALSE(rules.admit(K::reference_data, 0));
  EXPECT_FALSE(rules.admit(K::reference_data, 777));  // the kind's own template counts
  // Both requests count under template 14, whether the caller passed 0 or 777.
  EXPECT_EQ(rules.count(14), 2u);
  EXPECT_EQ(rules.count(777), 0u);
  // No order entry account has been set on these rules, so the order is refused and its count
  // stays at 0.
  EXPECT_TRUE(rules.admit(K::order_entry, 312));
  EXPECT_EQ(rules.count(312), 0u);
  EXPECT_FALSE(rules.admit(K::account_plant, 320));
  EXPECT_EQ(rules.count(320), 1u);
}

}  // namespace
}  // namespace corvane::rithmic
