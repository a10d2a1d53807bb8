// The step checks' edges, who may make an alert ask the analyst, and the analyst's prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/discord/discord_message.hpp"
#include "alerts/io/words.hpp"
#include "alerts/service/alert_rules.hpp"
#include "core/json/json.hpp"

namespace corvane::alerts {
namespace {

namespace json = core::json;
using host::ToolErrorCode;

// Goes through JSON as a caller's steps would, so defaults such as an omitted subject apply before
// the checks. "<valid>" stands for no fault, which lets one table hold both results.
std::string steps_fault(std::string_view steps) {
  auto read = json::from_text<std::vector<io::AlertStep>>(steps);
  EXPECT_TRUE(read) << steps;
  auto fault = validate_steps(*read);
  return fault ? *fault : "<valid>";
}

// Builds a list of one at_least step. The value is text pasted in as a JSON number, so "0.5"
// arrives as 0.5 and not as a string.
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
  // Each step is valid by itself, so the count of five is the one thing that can be at fault.
  for (int i = 0; i < 5; ++i) five_steps += std::string(i ? "," : "") + R"({"op":"above","target":{"kind":"value","value":1}})";
  five_steps += "]";
  // The stack's bounds are inclusive: 50 passes, while 0 and 51 fail. A big trade has no such
  // range and takes 0.5. A step without a subject is about the price, so a price target then
  // compares the price with itself, yet the same target is fine for a plot. Faults number steps
  // from 1, and the last row shows that a later step is checked after a valid first one.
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

// What a step names in the title is bounded where the steps are set, so that the longest
// alert's Discord post, message and all, stays within Discord's 2,000 characters and is
// never cut.
TEST(AlertRules, NamesFitTheTitleAndTheTitleFitsAPost) {
  // With both a label and a key, the label is the name that gets measured; "zg" stays short
  // throughout.
  const auto level = [](std::string label) {
    return R"([{"op":"crosses_above","target":{"kind":"level","key":"zg","label":")" + label + R"("}}])";
  };
  EXPECT_EQ(steps_fault(level(std::string(120, 'L'))), "<valid>");
  // 119 letters and an é make 120 characters but 121 bytes in UTF-8, so a byte count would wrongly
  // refuse it.
  EXPECT_EQ(steps_fault(level(std::string(119, 'L') + "é")), "<valid>");  // characters, not bytes
  const std::string too_long =
      "step 1: the target's name is at most 120 characters (its label, key, name or value as the title reads it)";
  EXPECT_EQ(steps_fault(level(std::string(121, 'L'))), too_long);
  EXPECT_EQ(steps_fault(level(std::string(3000, 'L'))), too_long);
  // Without a label the key is the name, and it meets the same bound.
  EXPECT_EQ(steps_fault(R"([{"op":"above","target":{"kind":"level","key":")" + std::string(121, 'k') + R"("}}])"),
            too_long);
  // Written out in full this number has 131 digits, so even a plain value can be too long for the
  // title.
  EXPECT_EQ(steps_fault(R"([{"op":"above","target":{"kind":"value","value":1e130}}])"), too_long);
  EXPECT_EQ(steps_fault(R"([{"op":"above","target":{"kind":"indicator_line","indicator":"x","label":")" +
                        std::string(100, 'a') + R"(","name":")" + std::string(20, 'n') + R"("}}])"),
            too_long);  // "label (name)" reads in 123
  // The subject is held to the same limit, and the fault says which of the two sides is too long.
  EXPECT_EQ(steps_fault(R"([{"subject":{"kind":"plot","indicator":"ema","plot":"ema","label":")" +
                        std::string(121, 'p') + R"("},"op":"above","target":{"kind":"value","value":1},"on":"bar_close"}])"),
            "step 1: the subject's name is at most 120 characters (its label, key, name or value as the title reads "
            "it)");

  // The longest alert there can be: four steps, each a plot crossing a line, both named at
  // the bound, on the longest bar, a window of 500 bars, a message of 500 characters.
  std::string steps = "[";
  // Each name sits exactly on the bound. The plot's label is 120 characters, and the line reads as
  // label (name): 100 + 2 + 17 + 1 = 120. One more character on either would fail the check after
  // the loop.
  for (int i = 0; i < 4; ++i) {
    steps += std::string(i ? "," : "") + R"({"subject":{"kind":"plot","indicator":"ema","plot":"ema","label":")" +
             std::string(120, static_cast<char>('a' + i)) +
             R"("},"op":"crosses_above","target":{"kind":"indicator_line","indicator":"x","label":")" +
             std::string(100, 'L') + R"(","name":")" + std::string(17, 'N') + R"("},"on":"bar_close"})";
  }
  steps += "]";
  // Asserted, because the length measured below says something about real alerts just as long as
  // these steps are allowed.
  ASSERT_EQ(steps_fault(steps), "<valid>");
  io::Alert alert;
  alert.symbol = std::string(64, 'S');
  alert.interval = *core::Timeframe::parse("365D");
  alert.steps = *json::from_text<std::vector<io::AlertStep>>(steps);
  alert.within_bars = 500;
  io::AlertFire fire;
  // Taken from the real title builder, so a change to its wording that makes titles longer is
  // caught here.
  fire.title = io::condition_title(alert);
  fire.message = std::string(500, 'm');
  // Many digits on purpose, as are those of the price: both are there to make the post longer.
  fire.size = 123456789012.5;
  fire.price = 12345678901.123456;
  fire.at = core::Timestamp{1'797'433'200'500'000'000};
  // Zones differ in how long their name or offset reads, so the limit is checked with several.
  for (std::string_view zone : {"UTC", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe"}) {
    const std::string content = discord::format_fire(fire, *core::ExchangeTz::find(zone)).content;
    std::size_t characters = 0;
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), which gives one per
    // character: é is C3 A9 and counts once.
    for (unsigned char c : content) characters += (c & 0xC0) != 0x80;
    EXPECT_LE(characters, 2000u) << zone;
    // Staying under 2,000 is not enough by itself, since a text that had been cut would pass. The
    // message comes last, so finding it complete shows that nothing was dropped.
    EXPECT_TRUE(content.ends_with(*fire.message)) << "the message is whole";
  }
}

TEST(AlertRules, AskingTheAnalyst) {
  const auto user = core::Origin::user();
  const auto agent = core::Origin::agent(core::SessionId("S1"), "codex");
  // An alert that does not ask the analyst passes with nothing else granted.
  EXPECT_TRUE(check_ask_analyst(agent, false, false, false));
  // The last argument decides for an agent: false is denied and true, on the next line, is
  // allowed. A user passes without it.
  EXPECT_EQ(check_ask_analyst(agent, true, true, false).error().code, ToolErrorCode::permission_denied);
  EXPECT_TRUE(check_ask_analyst(agent, true, true, true));
  EXPECT_TRUE(check_ask_analyst(user, true, true, false));
  // Being the user does not help here: with the third argument false the request is invalid input,
  // not a matter of permission, and trying again would not change it.
  auto no_session = check_ask_analyst(user, true, false, false);
  EXPECT_EQ(no_session.error().code, ToolErrorCode::invalid_input);
  EXPECT_FALSE(no_session.error().retryable);
}

TEST(AlertRules, AnalystPrompt) {
  io::Alert alert;
  alert.id = "al_1";
  alert.title = "NQ crosses above 21000";
  io::AlertFire fire;
  fire.price = 21000.25;
  // Ends in half a second, so the expected text shows that the prompt keeps milliseconds:
  // 15:00:00.500.
  fire.at = core::Timestamp{1'797'433'200'500'000'000};
  // With the flag false the prompt asks for a look and forbids placing anything. The alert has no
  // message yet, so no note appears.
  EXPECT_EQ(analyst_fire_prompt(alert, fire, false),
            "Alert al_1 fired: NQ crosses above 21000 at 21000.25 (2026-12-16T15:00:00.500+00:00). Look at the chart "
            "now and tell me what you see; place nothing.");
  // The note's own trailing dots are dropped, because the prompt closes the sentence itself:
  // "watch the open..." becomes "watch the open." and not a run of four dots.
  alert.message = "watch the open...";
  // With the flag true the closing words change to acting on the session's instructions, while the
  // part up to the time stays the same.
  EXPECT_EQ(analyst_fire_prompt(alert, fire, true),
            "Alert al_1 fired: NQ crosses above 21000 at 21000.25 (2026-12-16T15:00:00.500+00:00). Its note: watch "
            "the open. Look now and act on it as your session's instructions say.");
}

}  // namespace
}  // namespace corvane::alerts
