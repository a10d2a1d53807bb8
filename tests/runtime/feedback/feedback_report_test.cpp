// The checks and the cleaning that turn what the user wrote into the report that leaves.
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "runtime/feedback/feedback_report.hpp"

namespace corvane::runtime::feedback {
namespace {

using protocol::FeedbackSendInput;

// 2026-01-01 00:00:00.250 UTC in nanoseconds. The quarter second shows that `created_at` keeps its
// milliseconds.
const core::Timestamp kAt{1'767'225'600'250'000'000};

// The id and the time are fixed to make the result predictable, and the empty last argument leaves
// nothing to redact.
std::expected<cloud::FeedbackReport, host::ToolErrorInfo> build(const FeedbackSendInput& input) {
  return build_report(input, "fb-0123456789ab", kAt, {});
}

FeedbackSendInput with_text(std::string text) {
  FeedbackSendInput in;
  in.text = std::move(text);
  return in;
}

// Takes the size before encoding, because the screenshot limit is on decoded bytes: n = 1 gives
// four characters with their fill.
std::string b64_of_size(std::size_t n) { return core::b64_encode(std::string(n, 'x')); }

// Lengths count characters, not bytes: 7999 letters and an é are 8000 characters in 8001 bytes,
// and pass. A cut title ends in an ellipsis that counts towards the limit, so a title drawn from
// the text has 79 + 1 = 80 characters and one the user gave has 199 + 1 = 200.
TEST(FeedbackReport, ChecksInOrderAndCleansTheRest) {
  const struct {
    std::string name;
    FeedbackSendInput input;
    std::optional<std::string> error;  // none: built
    std::string title = {};
  } cases[] = {
      {"8000 characters", with_text(std::string(7999, 'a') + "é"), std::nullopt, std::string(79, 'a') + "…"},
      {"8001 characters", with_text(std::string(8001, 'a')), "the report is longer than 8000 characters"},
      {"blank title falls back", [] {
         // A blank title counts as none. The title is then the first line of the text that is not
         // blank, trimmed, so the leading line break, the spaces and the carriage return go.
         auto in = with_text("\n  Crash on open \r\nmore");
         in.title = "   ";
         return in;
       }(), std::nullopt, "Crash on open"},
      {"title of 300", [] {
         auto in = with_text("x");
         in.title = std::string(300, 't');
         return in;
       }(), std::nullopt, std::string(199, 't') + "…"},
      {"first line of 100", with_text(std::string(100, 'f')), std::nullopt, std::string(79, 'f') + "…"},
      {"nothing to title", with_text(" \n\t\n"), "the report is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = build(c.input);
    if (c.error) {
      ASSERT_FALSE(report);
      EXPECT_EQ(report.error(), host::ToolErrorInfo::invalid_input(*c.error));
    } else {
      ASSERT_TRUE(report) << report.error().message;
      EXPECT_EQ(report->title, c.title);
    }
  }
}

// The limit itself passes and one byte more fails. The type is compared exactly, so another case
// or the short `image/jpg` is refused.
TEST(FeedbackReport, ScreenshotsArePngOrJpegInStrictBase64UpTo8MiB) {
  const struct {
    std::string type, data;
    std::optional<std::string> error;
  } cases[] = {
      {"image/png", b64_of_size(kScreenshotBytes), std::nullopt},
      {"image/jpeg", b64_of_size(1), std::nullopt},
      {"image/png", b64_of_size(kScreenshotBytes + 1), "the screenshot is larger than 8 MB"},
      {"image/jpg", b64_of_size(1), "the screenshot is not a PNG or JPEG"},
      {"IMAGE/PNG", b64_of_size(1), "the screenshot is not a PNG or JPEG"},
      {"image/png", "eA", "the screenshot is not base64"},      // the fill missing
      {"image/png", "eA=a", "the screenshot is not base64"},    // the fill inside
      {"image/png", "e-A_", "the screenshot is not base64"},    // the URL alphabet
      {"image/png", "eA==\n", "the screenshot is not base64"},  // white space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.data.substr(0, 8));
    auto in = with_text("see the picture");
    in.screenshot = protocol::FeedbackScreenshotInput{c.type, c.data};
    auto report = build(in);
    if (c.error) {
      ASSERT_FALSE(report);
      EXPECT_EQ(report.error().message, *c.error);
    } else {
      ASSERT_TRUE(report) << report.error().message;
      EXPECT_EQ(report->screenshot, (cloud::FeedbackScreenshot{c.type, c.data}));  // kept as given
    }
  }
}

// Blank steps and items with a bad key go before the lists are cut to 20. Here 21 good steps leave
// step 0 to step 19; cutting first would spend a place on the blank one and leave 19.
TEST(FeedbackReport, ListsAreCutAfterEmptyOnesGo) {
  auto in = with_text("steps and facts");
  in.steps.push_back("  ");
  for (int i = 0; i < 21; ++i) in.steps.push_back("step " + std::to_string(i));
  in.context.push_back({"1bad", "dropped", "first", std::nullopt});
  for (int i = 0; i < 25; ++i) in.context.push_back({"k" + std::to_string(i), "L", "v", std::nullopt});
  in.expected = "   ";
  in.actual = "it froze";
  in.written_up = true;
  in.kind = protocol::FeedbackKind::idea;
  // Cut to 64 characters: 63 of the 70 and the ellipsis.
  in.app.version = std::string(70, '9');
  auto report = build(in);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->steps.size(), 20u);
  EXPECT_EQ(report->steps.front(), "step 0");
  ASSERT_EQ(report->context.size(), 20u);
  EXPECT_EQ(report->context.front().key, "k0");
  // A blank text becomes an absent one, not an empty string.
  EXPECT_EQ(report->expected, std::nullopt);
  EXPECT_EQ(report->actual, "it froze");
  EXPECT_TRUE(report->written_up);
  EXPECT_EQ(report->kind, "idea");
  EXPECT_EQ(report->app_version, std::string(63, '9') + "…");
  EXPECT_EQ(report->created_at, "2026-01-01T00:00:00.250+00:00");
  EXPECT_EQ(report->id, "fb-0123456789ab");
  // With no app version given, the runtime's own is used.
  EXPECT_EQ(build(with_text("x"))->app_version, "0.1.0");
}

TEST(FeedbackReport, EveryTextIsRedacted) {
  // The full id and the part behind its colon, since the texts below use both forms.
  const std::vector<std::string> ids{"rithmic-apex:APEX-123", "APEX-123"};
  FeedbackSendInput in;
  in.title = "APEX-123 broke";
  in.text = "account rithmic-apex:APEX-123 lost its stop";
  in.steps = {"open APEX-123"};
  in.expected = "APEX-123 keeps it";
  in.context = {{"k", "APEX-123", "APEX-123", std::string("APEX-123")}};
  auto report = build_report(in, "fb-0123456789ab", kAt, ids);
  ASSERT_TRUE(report);
  // Seven texts are joined so that one search covers them. The short id is part of the full one,
  // so either form left behind would be found.
  const auto body = report->title + report->text + report->steps[0] + *report->expected + report->context[0].label +
                    report->context[0].value + *report->context[0].detail;
  EXPECT_EQ(body.find("APEX-123"), std::string::npos) << body;
}

// 3 characters of prefix and 12 digits make 15. The search starts at 3 to skip the prefix, and
// finding nothing means that the rest is lower-case hex.
TEST(FeedbackReport, IdsAreFbAndTwelveHexDigits) {
  const auto a = new_report_id();
  const auto b = new_report_id();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 15u);
  EXPECT_TRUE(a.starts_with("fb-"));
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 3), std::string::npos) << a;
}

}  // namespace
}  // namespace corvane::runtime::feedback
