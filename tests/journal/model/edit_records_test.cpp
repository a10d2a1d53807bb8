// The inputs that change what the trader adds to trades, days, tags and setups: the
// three-state fields (absent keeps, null clears, a value sets), the array forms and the
// refusals of each reader.
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "journal/model/calendar.hpp"
#include "journal/model/common.hpp"
#include "journal/model/days.hpp"
#include "journal/model/edits.hpp"
#include "journal/model/settings.hpp"
#include "journal/model/stats.hpp"
#include "journal/model/trash.hpp"
#include "support/json_reads.hpp"

namespace corvane::journal {
namespace {

using corvane::testing::accepted_both;
using corvane::testing::check_reads;
using corvane::testing::check_value_reads;
using corvane::testing::kAccepted;

// Feeds JSON text to the readers of the journal's edit inputs and checks the value read or the
// exact refusal. Tests of field states read a value through update() or accepted_both and look at
// its members, while the tables pair each text with kOk or the expected message. Objects are
// matched by key and arrays by position, so field order is part of what is pinned here. Several
// accepted rows hold odd numbers, because these tests cover only the reading step.
const std::string kOk(kAccepted);
using State = json::Change<std::string>::State;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A refused input is
// reported with the reader's message and replaced by a default, so the calling test runs on.
UpdateTradeInput update(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  auto r = json::from_value<UpdateTradeInput>(*v);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message);
  return r ? *r : UpdateTradeInput{};
}

// Each three-state field, absent, null and given a value.
TEST(UpdateTradeInputReader, ThreeStateFields) {
  // The fields hold different value types, so their State enums are different types too. Casting
  // to int lets one plain function pointer type serve all rows.
  struct Row {
    std::string key;
    std::string value;
    int (*state)(const UpdateTradeInput&);
  };
  // Turns the string field's states into the same int form. The comparison relies on each Change
  // type numbering keep, clear and set alike.
  auto st = [](auto state) { return static_cast<int>(state); };
  const Row rows[] = {
      {"notes", R"("n")", [](const UpdateTradeInput& u) { return static_cast<int>(u.notes.state); }},
      {"setupId", R"("setup-1")", [](const UpdateTradeInput& u) { return static_cast<int>(u.setup_id.state); }},
      {"rating", "4", [](const UpdateTradeInput& u) { return static_cast<int>(u.rating.state); }},
      {"emotion", R"("greedy")", [](const UpdateTradeInput& u) { return static_cast<int>(u.emotion.state); }},
      {"exitReason", R"({"breakeven": null})",
       [](const UpdateTradeInput& u) { return static_cast<int>(u.exit_reason.state); }},
      {"stopPrice", "4500", [](const UpdateTradeInput& u) { return static_cast<int>(u.stop_price.state); }},
      {"targetPrice", "4510.5", [](const UpdateTradeInput& u) { return static_cast<int>(u.target_price.state); }},
  };
  // The value is pasted in as raw JSON, which is why string rows carry their own quotes. For
  // rating the three texts end up without the key, with "rating":null and with "rating":4.
  for (const Row& r : rows) {
    EXPECT_EQ(r.state(update(R"({"id":"t1"})")), st(State::keep)) << r.key;
    EXPECT_EQ(r.state(update(R"({"id":"t1",")" + r.key + R"(":null})")), st(State::clear)) << r.key;
    EXPECT_EQ(r.state(update(R"({"id":"t1",")" + r.key + R"(":)" + r.value + "}")), st(State::set)) << r.key;
  }
  const UpdateTradeInput set = update(
      R"({"id":"t1","rating":4,"exitReason":{"breakeven":null},"stopPrice":4500,"emotion":"greedy"})");
  EXPECT_EQ(set.rating.value, 4);
  // An enum may also come as a map with the variant name as its single key and null as its value.
  EXPECT_EQ(set.exit_reason.value, ExitReason::breakeven);
  EXPECT_EQ(set.stop_price.value, 4500.0);
  EXPECT_EQ(set.emotion.value, Emotion::greedy);

  // Two states only: null reads as absent.
  const UpdateTradeInput nulls = update(R"({"id":"t1","reviewed":null,"tagIds":null,"rules":null})");
  // This tests presence, not content: a reviewed field set to false would count as given and fail
  // here.
  EXPECT_FALSE(nulls.reviewed || nulls.tag_ids || nulls.rules);
  const UpdateTradeInput empty_tags = update(R"({"id":"t1","tagIds":[]})");
  // An empty list must stay distinct from an absent one. The assert guards the dereference below.
  ASSERT_TRUE(empty_tags.tag_ids);
  EXPECT_TRUE(empty_tags.tag_ids->empty());

  // The array form: a left-off element keeps.
  const UpdateTradeInput positional = update(R"(["t1", null, "setup-2"])");
  // Positions follow the order id, notes, setupId, rating, so the null lands on notes and clears
  // it, while rating lies past the end.
  EXPECT_TRUE(positional.notes.is_clear());
  EXPECT_TRUE(positional.setup_id.is_set());
  EXPECT_TRUE(positional.rating.is_keep());
}

// The reader checks type and width only: ratings 0 and 6 fit a u8 and pass, 3.5 has the wrong
// type, and -1 has the wrong value. Key and variant names are matched with their case. The array
// form may stop early after the id but may not run past 11 elements.
TEST(UpdateTradeInputReader, Refusals) {
  // The tail shared by both unknown-variant messages; the variant order is part of the text.
  const std::string emotions =
      "one of `confident`, `neutral`, `anxious`, `fearful`, `greedy`, `frustrated`, `excited`";
  check_value_reads<UpdateTradeInput>({
      {R"(["t1"])", kOk},
      {R"({"id":"t1","rating":0})", kOk},
      {R"({"id":"t1","rating":6})", kOk},
      {R"({"id":"t1","rating":3.5})", "invalid type: floating point `3.5`, expected u8"},
      {R"({"id":"t1","rating":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"id":"t1","stopPrice":"4500"})", R"(invalid type: string "4500", expected f64)"},
      {R"({"id":"t1","targetPrice":"1"})", R"(invalid type: string "1", expected f64)"},
      {"[]", "invalid length 0, expected struct UpdateTradeInput with 11 elements"},
      {R"(["t1",null,null,null,null,null,null,null,null,null,null,null])",
       "invalid length 12, expected fewer elements in array"},
      {R"({"id":"t1","exitReason":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"id":"t1","emotion":{"greedy":1}})", "invalid type: integer `1`, expected unit variant"},
      {R"({"id":"t1","emotion":{}})", "invalid value: map, expected map with a single key"},
      {R"({"id":"t1","emotion":{"calm":null}})", "unknown variant `calm`, expected " + emotions},
      {R"({"id":"t1","emotion":"Calm"})", "unknown variant `Calm`, expected " + emotions},
      {R"({"id":"t1","Notes":"x"})",
       "unknown field `Notes`, expected one of `id`, `notes`, `setupId`, `rating`, `reviewed`, `emotion`, "
       "`exitReason`, `stopPrice`, `targetPrice`, `tagIds`, `rules`"},
      {R"({"notes":"x"})", "missing field `id`"},
      {R"({"id":"t1","rules":[{"ruleId":"r1"}]})", "missing field `followed`"},
      {R"({"id":"t1","rules":[["r1",true]]})", kOk},
  });
  // Written back, a kept and a cleared field are both null.
  EXPECT_TRUE(json::to_value(update(R"({"id":"t1"})")).as_object().find("notes")->is_null());
  // Writing loses the difference between keep and clear. Reading such output back would turn a
  // kept field into a cleared one, so the written form is no substitute for the original input.
  EXPECT_TRUE(json::to_value(update(R"({"id":"t1","notes":null})")).as_object().find("notes")->is_null());
  EXPECT_EQ(json::print(*json::to_value(update(R"({"id":"t1","notes":"n"})")).as_object().find("notes")), R"("n")");

  // The schema must agree with the reader: only id is required, and notes accepts null and
  // defaults to it.
  const json::Value schema = json::schema_document<UpdateTradeInput>(json::Direction::input);
  EXPECT_EQ(json::print(*schema.as_object().find("required")), R"(["id"])");
  const auto& notes = schema.as_object().find("properties")->as_object().find("notes")->as_object();
  EXPECT_TRUE(notes.find("default")->is_null());
  EXPECT_EQ(json::print(*notes.find("type")), R"(["string","null"])");
}

// Array refusals give the position of the first required element that is missing, not the length
// of the array. An empty array therefore says 0 where the first field is required, and 1 where an
// optional id comes before it.
TEST(OtherInputReaders, Tables) {
  check_value_reads<Empty>({
      {"{}", kOk},
      {"[]", kOk},
      {R"({"a":1})", "unknown field `a`, there are no fields"},
      {"[1]", "invalid length 1, expected fewer elements in array"},
  });
  check_value_reads<IdInput>({{"[]", "invalid length 0, expected struct IdInput with 1 element"}, {R"(["x"])", kOk}});
  // The list itself is required and may not be null, but it may be empty. The inner [] reports 1
  // because the item's id may be left off and its text may not.
  check_value_reads<SaveChecklistInput>({
      {R"({"items": null})", "invalid type: null, expected a sequence"},
      {R"({"items": []})", kOk},
      {"{}", "missing field `items`"},
      {R"({"items": [{"text":"a","color":"red"}]})",
       "unknown field `color`, expected one of `id`, `text`, `active`"},
      {R"({"items": [[]]})", "invalid length 1, expected struct ChecklistItemInput with 3 elements"},
  });
  check_value_reads<SaveTagInput>({
      {"[]", "invalid length 1, expected struct SaveTagInput with 4 elements"},
      {R"([null, "A+"])", kOk},
      {R"({"id":"t","NAME":"x"})", "unknown field `NAME`, expected one of `id`, `name`, `color`, `group`"},
  });
  // February 30 has the right shape but is no real day, so it fails on range, while the extra
  // letter fails only after a whole date has been read.
  check_value_reads<SaveDayInput>({
      {R"({"date":"2026-02-30"})", "input is out of range"},
      {R"({"date":"2026-02-28x"})", "trailing input"},
      {"[]", "invalid length 0, expected struct SaveDayInput with 4 elements"},
      {R"({"date":"2026-02-28","checks":[{"ruleId":"pre-market","checked":true}]})", kOk},
  });
  // The limit is required, yet its size is not judged here: 0 and 500 both pass. With just two
  // fields the message joins the names with "or" instead of listing them after "one of".
  check_value_reads<RecentDaysInput>({
      {"{}", "missing field `limit`"},
      {R"({"accounts":null})", "missing field `limit`"},
      {R"({"limit":0})", kOk},
      {R"({"limit":500})", kOk},
      {R"({"limit":5,"x":1})", "unknown field `x`, expected `limit` or `accounts`"},
      {"[25]", kOk},
      {"[]", "invalid length 0, expected struct RecentDaysInput with 2 elements"},
      {"[null]", "invalid type: null, expected u32"},
  });
  // In [[]] the outer array is the input and the inner one is its empty ids list; the other five
  // fields are left off.
  check_value_reads<BulkUpdateInput>({
      {R"({"ids":null})", "invalid type: null, expected a sequence"},
      {"{}", "missing field `ids`"},
      {"[]", "invalid length 0, expected struct BulkUpdateInput with 6 elements"},
      {R"([[]])", kOk},
  });
  check_value_reads<BulkDeleteInput>({{"[]", "invalid length 0, expected struct BulkDeleteInput with 1 element"}});
  // Absent ids and an empty list must not be confused: the first gives no value, the second a list
  // with nothing in it.
  EXPECT_FALSE(accepted_both<PurgeTrashInput>("[]").ids.has_value());
  EXPECT_TRUE(accepted_both<PurgeTrashInput>(R"({"ids":[]})").ids.has_value());
  // The text puts zz first, yet the message names aa, the lower key. The refusal does not follow
  // the order in which the keys were written.
  check_value_reads<GetCalendarInput>({
      {R"({"zz":1,"aa":1})", "unknown field `aa`, expected one of `from`, `to`, `filter`"},
      {R"({"From":"2026-03-01"})", "unknown field `From`, expected one of `from`, `to`, `filter`"},
      {R"({"to":"2026-03-31"})", kOk},
  });
  check_value_reads<GetStatsInput>({
      {R"({"compact":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"filter":"x"})", R"(invalid type: string "x", expected struct TradeFilter)"},
      {"[]", kOk},
  });
  // Drawings must be a list, but its elements may be any JSON: a number, a string or a nested
  // object.
  check_value_reads<SaveTradeDrawingsInput>({
      {R"(["t1"])", "invalid length 1, expected struct SaveTradeDrawingsInput with 2 elements"},
      {R"(["t1", null])", "invalid type: null, expected a sequence"},
      {R"(["t1", [1, "a", {"b": [null]}]])", kOk},
  });
  // The two leading nulls are allowed and the filename is given, so position 3 is the first
  // required element missing. The object row shows that dataBase64 and mediaType complete the set.
  check_value_reads<AddAttachmentInput>({
      {R"([null,null,"a.png"])", "invalid length 3, expected struct AddAttachmentInput with 6 elements"},
      {R"({"filename":"a","mediaType":"image/png","dataBase64":"AA==","date":null})", kOk},
  });
}

// studyId is the ninth and last position, so array length alone decides its state: eight nulls
// stop short of it and keep the link, a ninth null clears it, and a string there sets it. The
// rules field has no clear state, so null reads as absent and only [] gives an empty list.
TEST(SaveSetupInputReader, StudyLinkHasThreeStates) {
  const SaveSetupInput nothing = accepted_both<SaveSetupInput>("{}");
  const SaveSetupInput unlink = accepted_both<SaveSetupInput>(R"({"studyId": null})");
  EXPECT_TRUE(nothing.study_id.is_keep());
  EXPECT_TRUE(unlink.study_id.is_clear());
  // Resetting the link on a copy makes it equal to the empty input, which proves that the link was
  // the only difference and that equality takes its state into account.
  SaveSetupInput same = unlink;
  same.study_id = json::Change<std::string>::keep();
  EXPECT_EQ(same, nothing);

  EXPECT_FALSE(accepted_both<SaveSetupInput>(R"({"id":"s","rules":null})").rules.has_value());
  EXPECT_TRUE(accepted_both<SaveSetupInput>(R"({"id":"s","rules":[]})").rules->empty());
  EXPECT_TRUE(accepted_both<SaveSetupInput>("[null,null,null,null,null,null,null,null]").study_id.is_keep());
  EXPECT_TRUE(accepted_both<SaveSetupInput>("[null,null,null,null,null,null,null,null,null]").study_id.is_clear());
  EXPECT_EQ(accepted_both<SaveSetupInput>(R"([null,null,null,null,null,null,null,null,"study-1"])").study_id,
            json::Change<std::string>::set("study-1"));
  // Refusals inside nested rules surface with the inner type's own message, and the empty inner
  // rule again reports 1, since its id may be left off.
  check_value_reads<SaveSetupInput>({
      {R"({"rules":[{"text":"x","CATEGORY":"e"}]})", "unknown field `CATEGORY`, expected one of `id`, `text`, `category`"},
      {R"({"rules":[[]]})", "invalid length 1, expected struct SetupRuleInput with 3 elements"},
      {R"({"studyId": 5})", "invalid type: integer `5`, expected a string"},
  });
  // The stored rule: all three keys needed, others skipped.
  check_reads<SetupRule>({
      {R"({"id":"r","text":"t","category":"entry","extra":[1]})", kOk},
      {R"({"id":"r","text":"t"})", "missing field `category`"},
      {R"(["r","t"])", "invalid length 2, expected struct SetupRule with 3 elements"},
  });
}

}  // namespace
}  // namespace corvane::journal
