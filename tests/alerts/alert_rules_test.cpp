// The step checks' edges, who may make an alert ask the analyst, and the analyst's prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/service/alert_rules.hpp"
#include "core/json/json.hpp"

namespace corvane::alerts {
namespace {

namespace json = core::json;
using host::ToolErrorCode;

// Reads the steps from JSON as a request would give them, so members left out get the reader's
// defaults. Returning "<valid>" for no fault lets good and bad rows share one table of strings.
std::string steps_fault(std::string_view steps) {
  auto read = json::from_text<std::vector<io::AlertStep>>(steps);
  EXPECT_TRUE(read) << steps;
  auto fault = validate_steps(*read);
  return fault ? *fault : "<valid>";
}

// Both arguments are pasted in as raw JSON: the subject must be a whole object, and the value
// appears without quotes.
std::string flow(std::string_view subject, std::string_view value) {
  return std::string(R"([{"subject":)") + std::string(subject) + R"(,"op":"at_least","target":{"kind":"value","value":)" +
         std::string(value) + "}}]";
}

TEST(AlertRules, StepEdges) {
  const std::string stack = R"({"kind":"stacked_imbalance","side":"ask"})";
  const std::string big = R"({"kind":"big_trade","side":"ask"})";
  const std::string min_stack = "step 1: a stacked imbalance is compared with its minimum stack, 1 to 50 rows";
  struct Row {
    std::string steps;
    std::string fault;
  };
  const std::string five(R"([{"op":"above","target":{"kind":"value","value":1}})");
  std::string five_steps = "[";
  // Each of the five steps would pass alone, as the first step of the last row shows, so only
  // their number can be at fault.
  for (int i = 0; i < 5; ++i) five_steps += std::string(i ? "," : "") + R"({"op":"above","target":{"kind":"value","value":1}})";
  five_steps += "]";
  // Limits are tried at their edges: a minimum stack of 0 or 51 is refused and 50 passes, and a
  // ratio of 1.4 falls just under 1.5. Faults number steps from 1. A step with no subject is about
  // the price, which is why a price target is then a comparison with itself.
  for (const Row& row : std::vector<Row>{
           {five_steps, "an alert has 1 to 4 steps"},
           {flow(big, "0.5"), "<valid>"},
           {flow(stack, "0"), min_stack},
           {flow(stack, "51"), min_stack},
           {flow(stack, "50"), "<valid>"},
           {flow(R"({"kind":"stacked_imbalance","side":"ask","ratio":1.4})", "2"),
            "step 1: a stacked imbalance's ratio is 1.5 to 20"},
           {flow(R"({"kind":"stacked_imbalance","side":"ask","rowTicks":0})", "2"),
            "step 1: a stacked imbalance's rowTicks is 1 to 100"},
           {R"([{"subject":{"kind":"plot","indicator":"ema","plot":"ema"},"op":"above","target":{"kind":"price"},"on":"bar_close"}])",
            "<valid>"},
           {R"([{"op":"above","target":{"kind":"price"},"on":"bar_close"}])",
            "step 1: the price is compared with a value, a level, a line or a plot, not with itself"},
           {R"([{"subject":{"kind":"value","value":1},"op":"above","target":{"kind":"price"}}])",
            "step 1: the subject is the price, an indicator's plot, a big trade, a print or a stacked imbalance"},
           {R"([{"op":"above","target":{"kind":"value","value":1}},{"op":"above","target":{"kind":"print","side":"ask"}}])",
            "step 2: a big trade, a print or a stacked imbalance is a subject, compared at_least with a value"},
       }) {
    EXPECT_EQ(steps_fault(row.steps), row.fault) << row.steps;
  }
}

// The first flag says whether the alert asks at all; when it is false nothing else matters. An
// agent also needs the last flag, which a user does not. A missing session, the second flag, is
// refused even for a user.
TEST(AlertRules, AskingTheAnalyst) {
  const auto user = core::Origin::user();
  const auto agent = core::Origin::agent(core::SessionId("S1"), "codex");
  EXPECT_TRUE(check_ask_analyst(agent, false, false, false));
  EXPECT_EQ(check_ask_analyst(agent, true, true, false).error().code, ToolErrorCode::permission_denied);
  EXPECT_TRUE(check_ask_analyst(agent, true, true, true));
  EXPECT_TRUE(check_ask_analyst(user, true, true, false));
  auto no_session = check_ask_analyst(user, true, false, false);
  EXPECT_EQ(no_session.error().code, ToolErrorCode::invalid_input);
  // Trying again with the same input cannot help, so the error must not invite a retry.
  EXPECT_FALSE(no_session.error().retryable);
}

TEST(AlertRules, AnalystPrompt) {
  io::Alert alert;
  alert.id = "al_1";
  alert.title = "NQ crosses above 21000";
  io::AlertFire fire;
  fire.price = 21000.25;
  // Half a second past 15:00:00 UTC, so the prompt has to show the milliseconds as .500.
  fire.at = core::Timestamp{1'797'433'200'500'000'000};
  // With false the prompt ends by forbidding orders; with true, below, it tells the analyst to act
  // on the session's instructions.
  EXPECT_EQ(analyst_fire_prompt(alert, fire, false),
            "Alert al_1 fired: NQ crosses above 21000 at 21000.25 (2026-12-16T15:00:00.500+00:00). Look at the chart "
            "now and tell me what you see; place nothing.");
  // The note ends in three dots, but the prompt shows one full stop: closing dots are dropped
  // before the sentence gets its own.
  alert.message = "watch the open...";
  EXPECT_EQ(analyst_fire_prompt(alert, fire, true),
            "Alert al_1 fired: NQ crosses above 21000 at 21000.25 (2026-12-16T15:00:00.500+00:00). Its note: watch "
            "the open. Look now and act on it as your session's instructions say.");
}

}  // namespace
}  // namespace corvane::alerts
