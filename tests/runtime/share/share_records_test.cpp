/*
 * Checks how JSON text is read into the share inputs, both as objects with named keys and as
 * arrays in field order. The first half compares whole records that must read; the table then
 * gathers inputs that must be refused and looks for a telling piece of each message. Only shape
 * and type are settled at this level: a width of 0 and empty picture data read without complaint.
 */
#include "runtime/share/share_records.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace corvane::runtime::share {
namespace {

namespace json = core::json;

// Gives the error text, or the marker "read" when the text was accepted, so a table of strings can
// hold either outcome.
template <class T>
std::string refusal(std::string_view text) {
  auto read = json::from_text<T>(text);
  if (read) return "read";
  return read.error().to_string();
}

TEST(ShareInputReaders, ReadObjectsAndArraysAndRefuseWhatTheyDoNotDeclare) {
  const ShareImageInput picture{"image/png", "", 0, 480};
  EXPECT_EQ(json::from_text<ShareChartInput>(R"({"image":{"type":"image/png","data":"","width":0,"height":480}})"),
            (ShareChartInput{picture, std::nullopt, std::nullopt}));
  // Elements fill the fields in order: the null leaves the instrument empty and "5m" lands in the
  // timeframe.
  EXPECT_EQ(json::from_text<ShareChartInput>(R"([["image/png","",0,480],null,"5m"])"),
            (ShareChartInput{picture, std::nullopt, "5m"}));
  // A missing trailing showPnl means false, in an array as in an object. An explicit null is not
  // the same as leaving it out, and the table below expects it to be refused.
  EXPECT_EQ(json::from_text<ShareConversationInput>(R"(["S15"])"), (ShareConversationInput{"S15", false}));
  EXPECT_EQ(json::from_text<ShareConversationInput>(R"({"sessionId":"S15","showPnl":true})"),
            (ShareConversationInput{"S15", true}));
  EXPECT_TRUE(json::from_text<ShareListInput>("{}").has_value());

  // Where two fields are missing, the first is named: with neither type nor height, the message
  // speaks of `type`. Widths must be whole numbers as written, so 640.0 is refused along with -1
  // and "640". Keys match by exact case, and unknown keys are refused even on the list input,
  // which accepts "{}".
  struct Case {
    std::string_view what;
    std::string got;
    std::string_view holds;
  } cases[] = {
      {"no image", refusal<ShareChartInput>("{}"), "missing field `image`"},
      {"null image", refusal<ShareChartInput>(R"({"image":null})"), "struct ShareImageInput"},
      {"no type or height", refusal<ShareChartInput>(R"({"image":{"data":"","width":1}})"), "missing field `type`"},
      {"no height", refusal<ShareChartInput>(R"({"image":{"type":"","data":"","width":1}})"), "missing field `height`"},
      {"negative width", refusal<ShareImageInput>(R"({"type":"","data":"","width":-1,"height":1})"), "u32"},
      {"fractional width", refusal<ShareImageInput>(R"({"type":"","data":"","width":640.0,"height":1})"), "u32"},
      {"text width", refusal<ShareImageInput>(R"({"type":"","data":"","width":"640","height":1})"), "u32"},
      {"three elements", refusal<ShareImageInput>(R"(["","",1])"), "struct ShareImageInput with 4 elements"},
      {"empty chart array", refusal<ShareChartInput>("[]"), "struct ShareChartInput with 3 elements"},
      {"null showPnl", refusal<ShareConversationInput>(R"({"sessionId":"S1","showPnl":null})"), "a boolean"},
      {"null second element", refusal<ShareConversationInput>(R"(["S1",null])"), "a boolean"},
      {"no session", refusal<ShareConversationInput>("{}"), "missing field `sessionId`"},
      {"other case", refusal<ShareConversationInput>(R"({"sessionID":"S1"})"), "sessionID"},
      {"a key on the list input", refusal<ShareListInput>(R"({"all":true})"), "all"},
      {"a key on the delete input", refusal<ShareDeleteInput>(R"({"id":"a","force":true})"), "force"},
      {"a number", refusal<ShareChartInput>("5"), "struct ShareChartInput"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(c.got, "read");
    // Only a fragment is matched, so the rest of the wording may change without breaking the
    // table.
    EXPECT_NE(c.got.find(c.holds), std::string::npos) << c.got;
  }
}

}  // namespace
}  // namespace corvane::runtime::share
