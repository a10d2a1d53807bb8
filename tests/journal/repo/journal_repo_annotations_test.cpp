// JournalRepo's annotations, tags, files, days, checklist, setups, saved filters and
// settings over a fresh corvane.db with a clock that moves only when told to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "journal/repo/journal_repo.hpp"
#include "store/test_dir.hpp"
#include "support/set_wall_clock.hpp"

namespace corvane::journal {
namespace {

using store::Row;

// Drives JournalRepo's public calls and checks what comes back, going past it with raw SQL where a
// test needs a row the repo would not write itself or a look at a stored body. SetUp opens the
// store first and then builds the repo on it, handing over clock_, so a test can predict the times
// the repo stamps. gtest makes a new fixture for each test, so rows never carry over, but within a
// test the blocks build on the rows saved before them. Much of what is checked is how a body that
// does not read is treated, which differs by kind: a default, an empty list, or a row left out.
class AnnotationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store::StoreOptions options;
    options.temp_root = tmp_.path();
    auto s = store::Store::open_temp(options);
    ASSERT_TRUE(s) << s.error().to_string();
    store_.emplace(std::move(*s));
    repo_.emplace(*store_, clock_);
  }
  // A failed ASSERT_TRUE returns from this helper and not from the test, so the test is marked
  // failed but its next lines still run.
  void exec(std::string_view sql, std::initializer_list<store::SqlParam> params = {}) {
    auto c = store_->conn();
    auto r = (*c)->execute(sql, params);
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
  }
  // The first star takes off the result and the second the row that may be absent, so sql has to
  // match at least one row.
  std::string text(std::string_view sql) {
    auto c = store_->conn();
    auto stmt = (*c)->prepare(sql);
    return **stmt->query_row({}, [](const Row& r) { return r.text(0); });
  }
  const JournalRepo& repo() { return *repo_; }

  // Members are destroyed in reverse order: the repo goes before the store it works on, and the
  // store before the directory its database lies in. Keep this order when adding a member.
  corvane::testing::SetWallClock clock_{1'000};
  store::testing::TestDir tmp_;
  std::optional<store::Store> store_;
  std::optional<JournalRepo> repo_;
};

TEST_F(AnnotationsTest, TradeMetaTagsTicksAndDrawings) {
  ASSERT_TRUE(repo().save_trade_meta("t1", TradeMeta{}));
  // Without a WHERE this works because t1 is still the sole row. All ten keys are written even
  // when nothing is set.
  EXPECT_EQ(json::parse(text("SELECT body FROM journal_trade_meta"))->as_object().size(), 10u);
  TradeMeta planned;
  // JSON has no NaN, so the price is stored as null and reads back as no price, not as NaN.
  planned.stop_price = std::numeric_limits<double>::quiet_NaN();
  planned.notes = "late entry";
  ASSERT_TRUE(repo().save_trade_meta("t2", planned));
  EXPECT_NE(text("SELECT body FROM journal_trade_meta WHERE trade_id = 't2'").find(R"("stopPrice":null)"),
            std::string::npos);
  exec("INSERT INTO journal_trade_meta (trade_id, updated_at, body) VALUES ('t3', 1, '{\"rating\":900}')");
  // The bad body of t3 does not fail the read: t1 and t2 still come back with their own values.
  auto meta = *repo().list_trade_meta();
  EXPECT_EQ(meta.at("t1"), TradeMeta{});
  EXPECT_EQ(meta.at("t2").notes, "late entry");
  EXPECT_FALSE(meta.at("t2").stop_price.has_value());
  EXPECT_EQ(meta.at("t3"), TradeMeta{});  // unreadable: the default
  EXPECT_EQ(trade_notes(meta, "t2"), "late entry");
  // An empty string means there is meta without notes, while no value means there is no meta at
  // all. A caller has to keep the two apart.
  EXPECT_EQ(trade_notes(meta, "t1"), "");
  EXPECT_FALSE(trade_notes(meta, "no-meta").has_value());  // never matches a search through notes

  ASSERT_TRUE(repo().save_tag(Tag{"tag-a", "Breakout", "#111111", "Setups", 0, 0}));
  EXPECT_FALSE(repo().save_tag(Tag{"tag-b", "breakout", "#222222", "Setups", 0, 0}));  // one group, case folded
  ASSERT_TRUE(repo().save_tag(Tag{"tag-c", "breakout", "#222222", "Other", 0, 0}));
  ASSERT_TRUE(repo().save_tag(Tag{"tag-d", "Zed", "#333333", "Setups", 0, 0}));
  ASSERT_TRUE(repo().save_tag(Tag{"tag-e", "alpha", "#444444", "Setups", 0, 0}));
  std::vector<std::string> order;
  const auto tags = repo().list_tags();
  ASSERT_TRUE(tags);
  for (const Tag& t : *tags) order.push_back(t.id);
  // "Other" sorts before "Setups"; inside Setups the capitals B and Z have lower byte values than
  // the a of "alpha", so that comes last. Case is folded for uniqueness but not for order.
  EXPECT_EQ(order, (std::vector<std::string>{"tag-c", "tag-a", "tag-d", "tag-e"}));  // grp, then bytes

  const std::vector<std::string> first{"tag-a", "tag-c"};
  ASSERT_TRUE(repo().set_trade_tags("t1", first));
  // tag-d exists and tag-missing does not. The call must fail as a whole: storing tag-d, or
  // clearing the old tags first and stopping there, would break the check below.
  const std::vector<std::string> unknown{"tag-d", "tag-missing"};
  EXPECT_FALSE(repo().set_trade_tags("t1", unknown));
  EXPECT_EQ(repo().list_trade_tags()->at("t1"), first);  // unchanged
  // The count is of tags, so the link to t1 that goes with tag-a does not add to it.
  EXPECT_EQ(*repo().delete_tag("tag-a"), 1u);
  EXPECT_EQ(repo().list_trade_tags()->at("t1"), std::vector<std::string>{"tag-c"});  // the cascade
  EXPECT_EQ(*repo().delete_tag("tag-a"), 0u);

  ASSERT_TRUE(repo().set_rule_check("t1", "r1", true));
  ASSERT_TRUE(repo().set_rule_check("t1", "r1", false));
  // The second call overwrites the tick for the same trade and rule. Unticking leaves an entry
  // that says false, which is why at() finds it.
  EXPECT_FALSE(repo().list_rule_checks()->at("t1").at("r1"));

  const std::vector<json::Value> drawings{*json::parse(R"({"z":1,"a":[2,{"y":0,"b":1}]})")};
  ASSERT_TRUE(repo().save_trade_drawings("t1", drawings));
  auto back = *repo().get_trade_drawings("t1");
  ASSERT_EQ(back.size(), 1u);
  // Keys come back sorted at both depths, z after a and y after b, while the array keeps its
  // order.
  EXPECT_EQ(json::print(back[0]), R"({"a":[2,{"b":1,"y":0}],"z":1})");
  ASSERT_TRUE(repo().save_trade_drawings("t1", {}));
  EXPECT_TRUE(repo().get_trade_drawings("t1")->empty());
  // An object where a list belongs reads as no drawings instead of an error.
  exec("INSERT INTO journal_trade_drawings (trade_id, updated_at, body) VALUES ('t9', 1, '{}')");
  EXPECT_TRUE(repo().get_trade_drawings("t9")->empty());
}

TEST_F(AnnotationsTest, Files) {
  // a is created at 5 and b at 3, so b has to be listed first although it is added second.
  AttachmentInfo a{"file-1", "chart.png", "image/png", 10, std::nullopt, core::Timestamp{5}};
  AttachmentInfo b{"file-2", "notes.pdf", "application/pdf", 20, std::string("plan"), core::Timestamp{3}};
  ASSERT_TRUE(repo().add_attachment("trade", "t1", "aa", a));
  ASSERT_TRUE(repo().add_attachment("trade", "t1", "bb", b));
  ASSERT_TRUE(repo().add_attachment("day", "2026-12-16", "cc", AttachmentInfo{"file-3", "d.png", "image/png", 1, {}, {}}));
  EXPECT_FALSE(repo().add_attachment("trade", "t1", "aa", a));  // a plain insert
  auto listed = *repo().list_attachments("trade", "t1");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].info, b);  // oldest first
  EXPECT_EQ(listed[1].sha256, "aa");
  EXPECT_EQ(repo().trade_attachment_counts()->at("t1"), 2u);
  // file-3 belongs to a day, so it must not show up among the trades.
  EXPECT_EQ(repo().trade_attachment_counts()->size(), 1u);
  EXPECT_EQ(repo().get_attachment("file-1")->value().info, a);
  EXPECT_FALSE(repo().get_attachment("nope")->has_value());
  EXPECT_EQ(*repo().delete_attachment("file-1"), 1u);
  EXPECT_EQ(*repo().delete_attachment("file-1"), 0u);
}

TEST_F(AnnotationsTest, DaysAndTheChecklist) {
  // An empty note still stores the day, and with it the start time 100 that the later saves must
  // not replace with 200 or clear with nullopt.
  ASSERT_TRUE(repo().save_day("2026-12-15", "", core::Timestamp{100}));
  // Moving the clock lets the check below tell the update time, 2'000, from the 1'000 of the first
  // save.
  clock_.set(2'000);
  ASSERT_TRUE(repo().save_day("2026-12-15", "Gap up", core::Timestamp{200}));
  ASSERT_TRUE(repo().save_day("2026-12-15", "Gap up, faded", std::nullopt));
  auto day = repo().get_day("2026-12-15")->value();
  EXPECT_EQ(day, (StoredDay{"Gap up, faded", core::Timestamp{100}, core::Timestamp{2'000}}));  // first start kept
  ASSERT_TRUE(repo().save_day("2026-12-16", " \t\n", std::nullopt));
  ASSERT_TRUE(repo().save_day("2026-12-17", "Flat", std::nullopt));
  auto recent = *repo().recent_days(10);
  // The 16th holds nothing but white space and is skipped, which leaves the 17th and the 15th,
  // newest first.
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].day, "2026-12-17");
  EXPECT_EQ(repo().list_days()->size(), 3u);  // the blank one has content
  EXPECT_FALSE(repo().get_day("2026-01-01")->has_value());

  const std::vector<ChecklistItem> items{{"pre-market", "Pre-market check", true}, {"check-2", "Levels", false}};
  ASSERT_TRUE(repo().save_checklist(items));
  ASSERT_TRUE(repo().set_day_check("2026-12-15", "check-2", true));
  ASSERT_TRUE(repo().set_day_check("2026-12-15", "pre-market", false));
  EXPECT_FALSE(repo().set_day_check("2026-12-15", "unknown", true));  // the foreign key
  const std::vector<ChecklistItem> reordered{{"check-2", "Levels", true}, {"pre-market", "Pre-market check", true}};
  // Ticks are deleted with their item, so a save has to keep the items whose ids stay. Clearing
  // the list and writing it anew would lose both ticks, which the size check below would show.
  ASSERT_TRUE(repo().save_checklist(reordered));
  EXPECT_EQ(*repo().get_checklist(), reordered);
  EXPECT_EQ(repo().day_checks("2026-12-15")->size(), 2u);
  ASSERT_TRUE(repo().save_checklist(std::vector{reordered[0]}));
  EXPECT_EQ(*repo().day_checks("2026-12-15"), (std::map<std::string, bool>{{"check-2", true}}));
  ASSERT_TRUE(repo().save_checklist({}));
  EXPECT_TRUE(repo().get_checklist()->empty());
  EXPECT_TRUE(repo().day_checks("2026-12-15")->empty());  // ticks went with their items
}

TEST_F(AnnotationsTest, SetupsFiltersAndSettings) {
  SetupBody body;
  body.name = "Opening drive";
  body.rules.push_back(SetupRule{"rule-1", "Wait for the range", "entry"});
  ASSERT_TRUE(repo().save_setup("setup-1", body));
  clock_.set(5'000);
  body.name = "Opening drive v2";
  ASSERT_TRUE(repo().save_setup("setup-1", body));
  exec("INSERT INTO journal_setups (setup_id, created_at, updated_at, body) VALUES "
       "('setup-2', 9000, 9000, '{\"rules\":[{\"id\":\"r\"}]}')");
  // setup-1 was saved at 1'000 and again at 5'000, so its creation time shows whether the second
  // save replaced the row's first stamp.
  auto setups = *repo().list_setups();
  ASSERT_EQ(setups.size(), 2u);
  EXPECT_EQ(setups[0].created_at.ns, 1'000);  // kept on update
  EXPECT_EQ(setups[0].body.name, "Opening drive v2");
  EXPECT_EQ(setups[1].body, SetupBody{});  // unreadable: the default, still listed
  EXPECT_EQ(*repo().delete_setup("setup-2"), 1u);

  ASSERT_TRUE(repo().save_filter(SavedFilter{"filter-a", "A", TradeFilter{}, true}));
  clock_.set(6'000);
  // Saving a second default takes the flag off filter-a's column without rewriting its body, so
  // the column decides and the body may lag behind.
  ASSERT_TRUE(repo().save_filter(SavedFilter{"filter-b", "B", TradeFilter{}, true}));
  exec("INSERT INTO journal_filters (filter_id, created_at, body) VALUES ('filter-x', 7000, '{\"id\":1}')");
  auto filters = *repo().list_filters();
  // The unreadable filter-x is left out, unlike the unreadable setup above, which is listed with a
  // default body.
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].id, "filter-a");
  EXPECT_FALSE(filters[0].is_default);  // reported from the column ...
  EXPECT_NE(text("SELECT body FROM journal_filters WHERE filter_id = 'filter-a'").find(R"("isDefault":true)"),
            std::string::npos);  // ... while its body still says it was
  EXPECT_TRUE(filters[1].is_default);
  EXPECT_EQ(*repo().delete_filter("filter-b"), 1u);

  EXPECT_EQ(*repo().get_settings(), JournalSettings::defaults());
  JournalSettings s = JournalSettings::defaults();
  s.breakeven_threshold = 5;
  s.sessions.pop_back();
  ASSERT_TRUE(repo().save_settings(s));
  EXPECT_EQ(*repo().get_settings(), s);
  // The settings lie under the key "settings" of the same store that set_value writes to. An
  // incomplete body is not merged with the defaults: the 4 is dropped along with the rest.
  ASSERT_TRUE(repo().set_value("settings", R"({"breakevenThreshold":4})"));
  EXPECT_EQ(*repo().get_settings(), JournalSettings::defaults());  // unreadable: the defaults
  EXPECT_FALSE(repo().get_value("activity_backfill")->has_value());
  ASSERT_TRUE(repo().set_value("activity_backfill", "1"));
  EXPECT_EQ(repo().get_value("activity_backfill")->value(), "1");
}

}  // namespace
}  // namespace corvane::journal
