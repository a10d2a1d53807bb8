// How the feedback records read: the tools' inputs (as a tool reads them, texts bounded),
// the outbox file with its lenient defaults, and the report inside it.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "protocol/feedback.hpp"
#include "runtime/feedback/outbox.hpp"

namespace corvane::runtime::feedback {
namespace {

namespace json = core::json;

// Gives the error of whichever stage fails, the JSON syntax or the record's own rules; no value
// means that T was read.
template <class T>
std::optional<std::string> read_error(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return value.error().to_string();
  auto read = json::from_value<T>(*value, json::Texts::bounded);
  if (read) return std::nullopt;
  return read.error().to_string();
}

// The optional fields are left out, so that their defaults can be checked on what is read.
constexpr std::string_view kReport =
    R"({"id":"fb-1","kind":"bug","title":"t","text":"x","app_version":"0.1.0","created_at":"2026-01-01T00:00:00+00:00"})";

// `rest` is pasted behind the report inside the outer object, so it must be empty or begin with a
// comma.
std::string queued(std::string_view rest) { return "{\"report\":" + std::string(kReport) + std::string(rest) + "}"; }

// Null may stand for an absent text such as the title, but not for `steps`, which can be left out
// yet not be null. The array form goes by position, so ["bug"] fails because the required text is
// missing.
TEST(FeedbackRecords, ToolInputsReadAsTheWindowSendsThem) {
  const struct {
    std::string_view text;
    bool ok;
  } send_cases[] = {
      {R"({})", false},                                  // kind and text are required
      {R"({"kind":"bug","text":"t"})", true},
      {R"({"kind":"Bug","text":"t"})", false},           // words as declared
      {R"({"kind":"bug","text":"t","steps":null})", false},
      {R"({"kind":"bug","text":"t","title":null,"expected":null,"screenshot":null})", true},
      {R"({"kind":"bug","text":"t","extra":1})", false},  // closed
      {R"(["bug",null,"t"])", true},                      // the array form
      {R"(["bug"])", false},
  };
  for (const auto& c : send_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(!read_error<protocol::FeedbackSendInput>(c.text).has_value(), c.ok)
        << read_error<protocol::FeedbackSendInput>(c.text).value_or("");
  }
  auto empty = json::from_text<protocol::FeedbackContextInput>("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, protocol::FeedbackContextInput{});
  // An input without fields reads from an empty object and from an empty array, and still refuses
  // a key it does not know.
  EXPECT_TRUE(read_error<protocol::FeedbackOutboxInput>("{}") == std::nullopt);
  EXPECT_TRUE(read_error<protocol::FeedbackOutboxInput>("[]") == std::nullopt);
  EXPECT_TRUE(read_error<protocol::FeedbackOutboxInput>(R"({"x":1})").has_value());
  // Items of a kept context take unknown keys and leave the detail out.
  auto item = json::from_text<protocol::FeedbackItem>(R"({"key":"k","label":"l","value":"v","seen":true})");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->detail, std::nullopt);
}

// 8 MiB and one byte are 8,388,609 bytes, or 2,796,203 groups of three, and each group takes four
// characters: 11,184,812. Reading has to let this through, so that the report's own size check can
// answer with its clearer message.
TEST(FeedbackRecords, AScreenshotOfEightMegabytesReadsAsAToolInput) {
  const std::string data(11'184'812, 'A');  // the base64 of 8 MiB and one byte
  const auto text = R"({"kind":"bug","text":"t","screenshot":{"type":"image/png","data":")" + data + "\"}}";
  EXPECT_EQ(read_error<protocol::FeedbackSendInput>(text), std::nullopt);
}

// Unlike a tool input, an outbox file may hold unknown keys, and attempts that are missing read as
// 0. Attempts that are given must be a whole number in 32 bits: 4294967296 is one past the
// largest, and null does not count as missing.
TEST(FeedbackRecords, OutboxFilesReadWithDefaults) {
  const struct {
    std::string text;
    std::optional<std::uint32_t> attempts;  // none: refused
  } cases[] = {
      {queued(""), 0},
      {queued(R"(,"attempts":2,"last_error":"x","extra":[1,{}])"), 2},
      {queued(R"(,"attempts":-1)"), std::nullopt},
      {queued(R"(,"attempts":4294967296)"), std::nullopt},
      {queued(R"(,"attempts":2.5)"), std::nullopt},
      {queued(R"(,"attempts":null)"), std::nullopt},
      {"[" + std::string(kReport) + "]", 0},
      {"[]", std::nullopt},
      {R"({"report":{"id":"fb-1","kind":"bug","title":"t","text":"x","app_version":"0.1.0","createdAt":"z"}})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    auto read = json::from_text<Queued>(c.text);
    EXPECT_EQ(read ? std::optional(read->attempts) : std::nullopt, c.attempts);
  }
  auto read = json::from_text<Queued>(queued(""));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->last_error, std::nullopt);
  EXPECT_TRUE(read->report.steps.empty());
  EXPECT_TRUE(read->report.context.empty());
  EXPECT_FALSE(read->report.written_up);
  EXPECT_EQ(read->report.screenshot, std::nullopt);
  // The misspelt `createdAt` is passed over as an unknown key, so the error names the field that
  // is missing.
  auto missing = json::from_text<Queued>(
      R"({"report":{"id":"fb-1","kind":"bug","title":"t","text":"x","app_version":"0.1.0","createdAt":"z"}})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().to_string().find("missing field `created_at`"), std::string::npos)
      << missing.error().to_string();
}

}  // namespace
}  // namespace corvane::runtime::feedback
