// The trader's review over a fresh corvane.db: trade edits one by one and in bulk, drawings,
// tags, setups and compliance, saved filters, settings and the display zone, and the
// catalog; each success announced once, each refusal announcing nothing; and, when a store
// write fails, memory left as the store says with what the store took announced.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "journal/messages.hpp"
#include "journal/service/journal_service.hpp"
#include "journal/trades/trade_record.hpp"
#include "journal/journal_fills_fixture.hpp"
#include "journal/journal_store_fixture.hpp"

namespace corvane::journal {
namespace {

using testing::buy;
using testing::sell;
using Code = host::ToolErrorCode;

// Drives one service through the trader's edits and compares what a call returns with what repo()
// reads from the store, what the trade list shows and what was announced. SetUp stores seven fills
// on one account and instrument, works out the ids of the resulting trades and drops the events so
// far. changes() empties the events it reads, so tests call it bare after preparing something, and
// refused() relies on that having been done. The failure tests rename a table away, which makes
// the writes to it fail, and rename it back before they use it again.
class JournalReviewTest : public testing::JournalStoreFixture {
 protected:
  // Three closed trades (t1 +20, t2 -10, t3 +5 on NQ, point value 20) and an open one.
  void SetUp() override {
    // An override does not run the base version by itself, so it is called here, before open()
    // builds a service on the fixture's store.
    JournalStoreFixture::SetUp();
    service_ = open();
    // Equal quantities bring the position back to flat after each pair, so each pair is a trade of
    // its own: 1 point up is +20, half a point down is -10 and a quarter up is +5. The last buy
    // has no sale and stays open.
    ASSERT_TRUE(service_->store_new_fills({buy("b1", "1", "100", 10), sell("s1", "1", "101", 20),
                                           buy("b2", "1", "100", 30), sell("s2", "1", "99.5", 40),
                                           buy("b3", "1", "100", 50), sell("s3", "1", "100.25", 60),
                                           buy("b4", "1", "100", 70)},
                                          FillStoreKind::fills));
    // A trade's id follows from its account, instrument and opening fill, so the tests can name
    // the trades without searching the list.
    t1_ = trade_id("acc-1", "NQZ6.CME", "b1");
    t2_ = trade_id("acc-1", "NQZ6.CME", "b2");
    t3_ = trade_id("acc-1", "NQZ6.CME", "b3");
    open_ = trade_id("acc-1", "NQZ6.CME", "b4");
    events();
  }
  // The events since the last call without their revision: "reason|id,id".
  std::vector<std::string> changes() {
    // A comma follows each id, so a change of one trade reads "edit|<id>," and one that names no
    // trades reads "edit|".
    std::vector<std::string> out;
    for (const std::string& e : events()) {
      const auto v = json::parse(e).value();
      std::string line(v.as_object().find("reason")->as_string());
      line += "|";
      for (const auto& id : v.as_object().find("tradeIds")->as_array()) line += std::string(id.as_string()) + ",";
      out.push_back(line);
    }
    return out;
  }
  // The reference points into list_, which holds the list after this returns. The next call
  // replaces list_, so a reference should not be used beyond it.
  const JournalTrade& trade(const std::string& id) {
    list_ = service_->journal_trades();
    for (const JournalTrade& t : *list_)
      if (t.id == id) return t;
    // gtest's ASSERT macros need a void function, so a missing trade is thrown instead; gtest
    // reports the exception as a failure of the test.
    throw std::runtime_error("no trade " + id);
  }
  // SQL cannot bind a table name as a parameter, so the names go into the statement's text. Until
  // the table has its name back, reads of it through repo() fail as well as writes.
  void rename(std::string_view from, std::string_view to) {
    auto c = store_->conn().value();
    ASSERT_TRUE(c->execute("ALTER TABLE " + std::string(from) + " RENAME TO " + std::string(to), {}));
  }
  // A field left unset means "keep", so an input with just the id asks for no change; tests set
  // the fields they mean to edit.
  UpdateTradeInput edit(const std::string& id) {
    UpdateTradeInput in;
    in.id = id;
    return in;
  }
  // The group defaults to an empty string, which is the empty group, not to an absent value.
  // Failures are only expected, not asserted, because the function returns a value.
  Tag tag(std::string name, std::string group = "") {
    auto t = service_->save_tag({std::nullopt, std::move(name), std::nullopt, std::move(group)});
    EXPECT_TRUE(t) << t.error().message;
    return *t;
  }
  std::string setup(std::string name, std::vector<SetupRuleInput> rules = {}) {
    SaveSetupInput in;
    in.name = std::move(name);
    in.rules = std::move(rules);
    auto s = service_->save_setup(in);
    EXPECT_TRUE(s) << s.error().message;
    return s->id;
  }
  // A template because the calls return different value types while the error type is the same.
  // The check for no announcement also empties the events, so a test must have taken those of
  // earlier successes first.
  template <class T>
  void refused(const std::expected<T, host::ToolErrorInfo>& r, Code code, const std::string& message) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, code);
    EXPECT_EQ(r.error().message, message);
    EXPECT_TRUE(changes().empty()) << "a refusal announced something";
  }

  std::shared_ptr<JournalService> service_;
  TradeList list_;
  std::string t1_, t2_, t3_, open_;
};

TEST_F(JournalReviewTest, UpdateTradeSetsClearsAndKeeps) {
  const Tag chased = tag("Chased", "Mistake");
  changes();
  auto in = edit(t1_);
  in.notes = json::Change<std::string>::set("Entered late");
  in.rating = json::Change<std::uint8_t>::set(3);
  // The id is given twice on purpose, to show that a repeat neither fails nor links the tag twice.
  in.tag_ids = std::vector<std::string>{chased.id, chased.id};
  in.reviewed = true;
  // The long was entered at 100, so a stop at 99 puts 1 point, or 20, at risk. The trade made 20,
  // hence a multiple of 1.0.
  in.stop_price = json::Change<double>::set(99);
  in.rules = std::vector<RuleTick>{{"rule-not-of-any-setup", true}};
  auto out = service_->update_trade(in);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_TRUE(out->has_notes);
  EXPECT_EQ(out->rating, 3);
  EXPECT_TRUE(out->reviewed);
  EXPECT_EQ(out->r_multiple, 1.0);  // 20 on a planned risk of 1 point
  EXPECT_EQ(out->tags, (std::vector<TagRef>{{chased.id, "Chased", "#7f9fbf", "Mistake"}}));
  // Notes, tags and rule ticks are kept in different tables, yet the edit is announced as one
  // change.
  EXPECT_EQ(changes(), std::vector<std::string>{"edit|" + t1_ + ","});
  EXPECT_EQ(repo().list_trade_tags()->at(t1_).size(), 1u);  // a repeated id is one link
  EXPECT_TRUE(repo().list_rule_checks()->at(t1_).at("rule-not-of-any-setup"));

  // Only `id` and a null `reviewed`: nothing changes, the meta is stored and announced.
  auto nothing = edit(t1_);
  ASSERT_TRUE(service_->update_trade(nothing));
  EXPECT_EQ(changes().size(), 1u);
  EXPECT_TRUE(trade(t1_).reviewed);

  auto clear = edit(t1_);
  clear.notes = json::Change<std::string>::clear();
  clear.rating = json::Change<std::uint8_t>::clear();
  // The list replaces the trade's tags as a whole: an empty one takes them off, while an unset one
  // would keep them.
  clear.tag_ids = std::vector<std::string>{};
  out = service_->update_trade(clear);
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->has_notes);
  EXPECT_FALSE(out->rating);
  EXPECT_TRUE(out->tags.empty());
  EXPECT_TRUE(out->reviewed);
  // Cleared notes are stored as empty text, in a record that stays because the trade is still
  // marked as reviewed.
  EXPECT_EQ(repo().list_trade_meta()->at(t1_).notes, "");
  // A tick not listed stays.
  EXPECT_TRUE(repo().list_rule_checks()->at(t1_).at("rule-not-of-any-setup"));
  changes();

  struct Refusal {
    const char* what;
    UpdateTradeInput in;
    Code code;
    std::string message;
  };
  // The refusals for a known trade use t2_, which this test has not edited before. A record for it
  // at the end could therefore only come from a refused edit.
  auto rating = [&](std::uint8_t r) {
    auto e = edit(t2_);
    e.rating = json::Change<std::uint8_t>::set(r);
    return e;
  };
  auto with_setup = edit(t2_);
  with_setup.setup_id = json::Change<std::string>::set("setup-x");
  auto with_tags = edit(t2_);
  // A known tag stands before two unknown ones, so the message shows that the list is checked in
  // order and the first unknown id is named.
  with_tags.tag_ids = std::vector<std::string>{chased.id, "tag-gone", "tag-also-gone"};
  const std::vector<Refusal> refusals = {
      {"rating 0", rating(0), Code::invalid_input, "a rating is 1 to 5"},
      {"rating 6", rating(6), Code::invalid_input, "a rating is 1 to 5"},
      {"an unknown setup", with_setup, Code::invalid_input, "no setup setup-x"},
      {"the first unknown tag", with_tags, Code::invalid_input, "no tag tag-gone"},
      {"an unknown trade", edit("tnothing"), Code::not_found, "no trade tnothing"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    refused(service_->update_trade(r.in), r.code, r.message);
  }
  EXPECT_FALSE(repo().list_trade_meta()->contains(t2_));
}

TEST_F(JournalReviewTest, BulkUpdate) {
  const Tag late = tag("Late");
  const Tag early = tag("Early");
  const std::string pullback = setup("Pullback");
  // Gives both trades a rating, a setup and a tag, so that the bulk edits below have something to
  // clear and to remove.
  for (const std::string& id : {t1_, t2_}) {
    auto in = edit(id);
    in.rating = json::Change<std::uint8_t>::set(4);
    in.setup_id = json::Change<std::string>::set(pullback);
    in.tag_ids = std::vector<std::string>{early.id};
    ASSERT_TRUE(service_->update_trade(in));
  }
  changes();

  BulkUpdateInput in;
  // An unknown id is passed over and not counted, where update_trade would refuse it.
  in.ids = {"tnothing", t1_};
  // In a bulk edit 0 clears the rating; in update_trade the same 0 is refused and clearing has its
  // own value.
  in.rating = 0;
  EXPECT_EQ(service_->bulk_update(in)->changed, 1u);
  EXPECT_FALSE(trade(t1_).rating);
  EXPECT_EQ(trade(t2_).rating, 4);
  EXPECT_EQ(changes(), std::vector<std::string>{"edit|" + t1_ + ","});

  in = {};
  // The id of t2_ is listed twice and is handled twice: 3 changed and 3 announcements for two
  // trades.
  in.ids = {t2_, t1_, t2_};
  in.add_tags = std::vector<std::string>{late.id, late.id};
  in.remove_tags = std::vector<std::string>{early.id};
  // An empty string takes the trades off their setup, while an unset field would leave it alone.
  in.setup_id = "";
  EXPECT_EQ(service_->bulk_update(in)->changed, 3u);
  EXPECT_EQ(changes().size(), 3u);
  for (const std::string& id : {t1_, t2_}) {
    EXPECT_EQ(trade(id).tags.size(), 1u);
    EXPECT_EQ(trade(id).tags[0].id, late.id);
    EXPECT_FALSE(trade(id).setup_id);
  }

  in = {};
  in.ids = {t1_};
  // The trade carries only the other tag at this point. Removing comes after adding, so a tag in
  // both lists ends up absent.
  in.add_tags = std::vector<std::string>{early.id};
  in.remove_tags = std::vector<std::string>{early.id};
  ASSERT_TRUE(service_->bulk_update(in));
  EXPECT_EQ(trade(t1_).tags.size(), 1u);  // added and removed: without it
  changes();

  in = {};
  // The rating is refused before the ids are gone through: neither the unknown id nor the two good
  // ones change the answer, and t3_ gets no record.
  in.ids = {"tnothing", t3_, t1_};
  in.rating = 6;
  refused(service_->bulk_update(in), Code::invalid_input, "a rating is 1 to 5");
  in = {};
  in.ids = {t3_, t1_};
  in.setup_id = "setup-x";
  refused(service_->bulk_update(in), Code::invalid_input, "no setup setup-x");
  EXPECT_FALSE(repo().list_trade_meta()->contains(t3_));
  in = {};
  // No ids is a valid request that changes nothing, and unlike an edit it is not announced.
  EXPECT_EQ(service_->bulk_update(in)->changed, 0u);
  EXPECT_TRUE(changes().empty());
}

TEST_F(JournalReviewTest, DrawingsUpToOneMebibyte) {
  // ["xxx…"]: 4 bytes of brackets and quotes around the text.
  const auto drawing = [](std::size_t bytes) {
    // The limit applies to the printed array. For 1,048,576 bytes the text is 1,048,572 characters
    // long.
    return std::vector<json::Value>{json::Value(std::string(bytes - 4, 'x'))};
  };
  EXPECT_EQ(service_->save_trade_drawings({t1_, drawing(1'048'576)})->changed, 1u);
  EXPECT_EQ(changes(), std::vector<std::string>{"drawings|" + t1_ + ","});
  const auto kept = repo().get_trade_drawings(t1_).value();
  // What is read back prints to the full size again, so a drawing exactly at the limit is kept
  // whole.
  EXPECT_EQ(json::print(json::Value(json::Value::Array(kept.begin(), kept.end()))).size(), 1'048'576u);
  refused(service_->save_trade_drawings({t1_, drawing(1'048'577)}), Code::invalid_input,
          "a trade's drawings are 1 MB at most");
  // The trade has to exist even when there are no drawings to save for it.
  refused(service_->save_trade_drawings({"tnothing", {}}), Code::not_found, "no trade tnothing");

  auto object = json::parse(R"([{"type":"line","at":[1,2]}])").value();
  ASSERT_TRUE(service_->save_trade_drawings({t1_, object.as_array()}));
  EXPECT_EQ(*repo().get_trade_drawings(t1_), object.as_array());  // the second save replaces the first
  // Saving an empty list is how drawings are removed, and it counts as a change like the save
  // before it.
  ASSERT_TRUE(service_->save_trade_drawings({t1_, {}}));
  EXPECT_TRUE(repo().get_trade_drawings(t1_)->empty());
  EXPECT_EQ(changes().size(), 2u);
}

TEST_F(JournalReviewTest, TagsAreUniquePerGroupAndTakeThePaletteInTurn) {
  const Tag late = tag("Late", "Mistake");
  // "tag-" and 32 more characters make 36.
  EXPECT_EQ(late.id.size(), 36u);
  EXPECT_TRUE(late.id.starts_with("tag-"));
  EXPECT_EQ(late.color, "#7f9fbf");
  EXPECT_EQ(tag("Late").color, "#a597cf");  // the empty group: no clash
  EXPECT_EQ(tag("  Early  ").name, "Early");
  EXPECT_EQ(changes().size(), 3u);

  // Fifty two-byte characters pass; fifty-one do not.
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "\u00e9";
  EXPECT_EQ(tag(fifty).color, "#b98f7a");
  changes();
  struct Refusal {
    const char* what;
    SaveTagInput in;
    Code code;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {"51 characters", {std::nullopt, fifty + "e", std::nullopt, std::nullopt}, Code::invalid_input,
       "a tag name is 1 to 50 characters"},
      {"spaces only", {std::nullopt, " \t ", std::nullopt, std::nullopt}, Code::invalid_input,
       "a tag name is 1 to 50 characters"},
      {"other capitals in the same group", {std::nullopt, "late", std::nullopt, "mistake"}, Code::conflict,
       "a tag late exists"},
      {"the group between spaces", {std::nullopt, " late ", std::nullopt, " Mistake"}, Code::conflict,
       "a tag late exists"},
      {"an unknown id", {"tag-x", "Other", std::nullopt, std::nullopt}, Code::not_found, "no such tag"},
  };
  // Names are compared without outer spaces and without regard to capitals, and so are the groups.
  // The message gives the trimmed name: " late " is refused as "a tag late exists".
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    refused(service_->save_tag(r.in), r.code, r.message);
  }

  // Renaming to its own name in other capitals; without a group or colour it keeps them.
  auto renamed = service_->save_tag({late.id, "LATE", std::nullopt, std::nullopt});
  ASSERT_TRUE(renamed) << renamed.error().message;
  // A tag does not clash with itself. The two zeros at the end are its uses and their net result,
  // as no trade carries it yet.
  EXPECT_EQ(*renamed, (Tag{late.id, "LATE", "#7f9fbf", "Mistake", 0, 0}));
  // An empty group is a value, unlike an unset one: it asks to move the tag to the empty group,
  // where the new spelling meets "Late".
  auto moved = service_->save_tag({late.id, "LATE", "", ""});
  ASSERT_FALSE(moved);  // "Late" is in the empty group already
  EXPECT_EQ(moved.error().code, Code::conflict);
  changes();
  moved = service_->save_tag({late.id, "Too late", "", ""});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->group, "");
  EXPECT_EQ(moved->color, "");  // an empty colour is kept as given

  // Taken off every trade that carried it.
  for (const std::string& id : {t1_, t2_, open_}) {
    auto in = edit(id);
    in.tag_ids = std::vector<std::string>{late.id};
    ASSERT_TRUE(service_->update_trade(in));
  }
  changes();
  EXPECT_EQ(service_->delete_tag(late.id)->changed, 3u);
  // One announcement without trade ids covers the three trades, where editing them one by one gave
  // three.
  EXPECT_EQ(changes(), std::vector<std::string>{"edit|"});
  EXPECT_TRUE(trade(t1_).tags.empty());
  EXPECT_TRUE(repo().list_trade_tags()->empty());
  // Deleting a tag twice is an error, while deleting a filter that does not exist is not.
  refused(service_->delete_tag(late.id), Code::not_found, "no tag " + late.id);
}

TEST_F(JournalReviewTest, SetupsRulesTicksAndCompliance) {
  SaveSetupInput in;
  in.name = "Pullback";
  // The first rule's text is to be trimmed and its missing category becomes entry. "Risk" is no
  // known category and falls back to entry too, while "management" is kept.
  in.rules = std::vector<SetupRuleInput>{{std::nullopt, "  Wait for the pullback \n", std::nullopt},
                                         {std::nullopt, "Size", "Risk"},
                                         {std::nullopt, "Trail", "management"}};
  in.study_id = json::Change<std::string>::set("study-1");
  auto saved = service_->save_setup(in);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(saved->id.starts_with("setup-"));
  EXPECT_EQ(saved->id.size(), 38u);
  EXPECT_EQ(saved->color, "#7f9fbf");
  ASSERT_EQ(saved->rules.size(), 3u);
  EXPECT_EQ(saved->rules[0].text, "Wait for the pullback");
  EXPECT_EQ(saved->rules[1].category, "entry");
  EXPECT_TRUE(saved->adherence.empty());
  EXPECT_EQ(changes(), std::vector<std::string>{"edit|"});
  const std::string id = saved->id;
  const std::string wait = saved->rules[0].id;

  // Filed under it with one rule of three followed; an open trade counts nowhere.
  for (const std::string& t : {t1_, t2_, open_}) {
    auto e = edit(t);
    e.setup_id = json::Change<std::string>::set(id);
    e.notes = json::Change<std::string>::set("kept");
    // t1_ gets a tick, t2_ and the open trade a stored "not followed". The other two rules get no
    // entry at all and count as not followed.
    e.rules = std::vector<RuleTick>{{wait, t == t1_}};
    ASSERT_TRUE(service_->update_trade(e));
  }
  auto compliance = service_->get_compliance({});
  // Of the three trades filed under the setup, the two closed ones count.
  EXPECT_EQ(compliance.trades_with_setups, 2u);
  // The ratio is rounded to four places: 3 rules on 2 trades give 6 checks, and 1 / 6 becomes
  // 0.1667.
  EXPECT_EQ(compliance.overall, 0.1667);  // 1 of 6
  // Two rules are in the entry category, the second by fallback, so 2 rules on 2 trades give 4
  // checks with 1 followed. Management has 2 with none followed, which is 0.0; exit has no rule
  // and therefore no value.
  EXPECT_EQ(compliance.by_category.entry, 0.25);
  EXPECT_EQ(compliance.by_category.management, 0.0);
  EXPECT_FALSE(compliance.by_category.exit);

  // Saved again with the kept rule's id and a new rule: the tick stays, the new one has none.
  SaveSetupInput again;
  again.id = id;
  // The list replaces the setup's rules, so "Size" and "Trail" go. A rule keeps its ticks through
  // its id; without the id the first one would be taken for a new rule.
  again.rules = std::vector<SetupRuleInput>{{wait, "Wait for the pullback", "entry"}, {std::nullopt, "Exit", "exit"}};
  saved = service_->save_setup(again);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->name, "Pullback");
  EXPECT_EQ(saved->study_id, "study-1");  // absent keeps
  EXPECT_EQ(saved->stats.n, 2u);
  auto catalog = service_->catalog();
  ASSERT_TRUE(catalog);
  ASSERT_EQ(catalog->setups.size(), 1u);
  // Followed once, by t1_, out of the 2 closed trades.
  EXPECT_EQ(catalog->setups[0].adherence[0], (RuleAdherence{wait, 1, 2}));
  EXPECT_EQ(catalog->setups[0].adherence[1].followed, 0u);

  again = {};
  again.id = id;
  again.study_id = json::Change<std::string>::clear();
  EXPECT_FALSE(service_->save_setup(again)->study_id);
  changes();

  SaveSetupInput blank;
  refused(service_->save_setup(blank), Code::invalid_input, "a setup needs a name");
  blank.id = id;
  blank.name = "   ";
  refused(service_->save_setup(blank), Code::invalid_input, "a setup needs a name");
  // The name is still blank here, but the id is looked up first, so the answer is "not found" and
  // not the missing name.
  blank.id = "x";
  refused(service_->save_setup(blank), Code::not_found, "no setup x");
  const std::string second = setup("Second");
  // A new setup goes to the end of the catalog. Setups take colours in turn as tags do, and this
  // one gets the second.
  EXPECT_EQ(service_->catalog()->setups.back().id, second);
  EXPECT_EQ(service_->catalog()->setups.back().color, "#a597cf");

  // Deleted: its trades keep their notes, ticks and tags.
  EXPECT_EQ(service_->delete_setup(id)->changed, 3u);
  // The 3 changed trades include the open one, although compliance left it out.
  EXPECT_FALSE(trade(t1_).setup_id);
  EXPECT_TRUE(trade(t1_).has_notes);
  EXPECT_FALSE(repo().list_trade_meta()->at(t2_).setup_id);
  EXPECT_TRUE(repo().list_rule_checks()->at(t1_).at(wait));
  changes();
  refused(service_->delete_setup(id), Code::not_found, "no setup " + id);
  compliance = service_->get_compliance({});
  // "Second" still exists but has no trades. With nothing to check there is no ratio at all, which
  // is different from 0.
  EXPECT_FALSE(compliance.overall);
  EXPECT_EQ(compliance.by_category, ComplianceByCategory{});
}

TEST_F(JournalReviewTest, SavedFilters) {
  SaveFilterInput first{std::nullopt, "  Losers  ", {}, true};
  auto a = service_->save_filter(first);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "Losers");
  EXPECT_TRUE(a->id.starts_with("filter-"));
  // Saved as the default while "Losers" already is: the flag moves here and is taken from the
  // other filter.
  auto b = service_->save_filter({std::nullopt, "Winners", {}, true});
  ASSERT_TRUE(b);
  EXPECT_NE(a->id, b->id);
  auto c = service_->save_filter({std::nullopt, "New", {}, std::nullopt});
  EXPECT_FALSE(c->is_default);
  // Saved again without the flag: still the default, and still in its place.
  EXPECT_TRUE(service_->save_filter({b->id, "Winners 2", {}, std::nullopt})->is_default);
  // Without the flag a save keeps what is stored, and this filter lost the flag when "Winners"
  // took it.
  EXPECT_FALSE(service_->save_filter({a->id, "Losers", {}, std::nullopt})->is_default);
  const auto filters = service_->catalog()->filters;
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].id, a->id);
  EXPECT_EQ(filters[1].name, "Winners 2");
  EXPECT_EQ(std::count_if(filters.begin(), filters.end(), [](const SavedFilter& f) { return f.is_default; }), 1);
  // The five saves that succeeded, each announced once.
  EXPECT_EQ(changes().size(), 5u);
  refused(service_->save_filter({std::nullopt, " ", {}, std::nullopt}), Code::invalid_input, "a filter needs a name");
  // A filter that does not exist is no error: 0 changed, and the call is announced all the same.
  EXPECT_EQ(service_->delete_filter("filter-none")->changed, 0u);
  EXPECT_EQ(changes(), std::vector<std::string>{"edit|"});
  EXPECT_EQ(service_->delete_filter(b->id)->changed, 1u);
  EXPECT_FALSE(service_->catalog()->filters[0].is_default);  // none promoted
}

TEST_F(JournalReviewTest, SettingsAndTheDisplayZone) {
  struct Refusal {
    const char* what;
    SetSettingsInput in;
    std::string message;
  };
  // Leaves the breakeven band unset, so that a refusal can only come from the sessions.
  const auto sessions = [](std::vector<SessionDef> s) { return SetSettingsInput{std::nullopt, std::move(s)}; };
  const SessionDef good{"Night", "18:00", "03:00", "America/New_York"};
  // Both ends of the band and a value that is not a number share one message. Zone names must
  // match in capitals too, though session names in a filter need not.
  const std::vector<Refusal> refusals = {
      {"a cent below 0", {-0.01, std::nullopt}, "the breakeven band is 0 or more"},
      {"a cent above 1,000,000", {1'000'000.01, std::nullopt}, "the breakeven band is 0 or more"},
      {"not a number", {std::nan(""), std::nullopt}, "the breakeven band is 0 or more"},
      {"24:00", sessions({{"Late", "24:00", "01:00", "UTC"}}), "a session has a name and HH:MM start and end"},
      {"12:60", sessions({{"Late", "12:00", "12:60", "UTC"}}), "a session has a name and HH:MM start and end"},
      {"no colon", sessions({{"Late", "9", "12:00", "UTC"}}), "a session has a name and HH:MM start and end"},
      {"seconds", sessions({{"Late", "09:00:00", "12:00", "UTC"}}), "a session has a name and HH:MM start and end"},
      {"a blank name", sessions({{" ", "09:00", "12:00", "UTC"}}), "a session has a name and HH:MM start and end"},
      {"a misspelt zone, the second of three", sessions({good, {"London", "08:00", "14:30", "Europe/Londres"}, good}),
       "session London: Europe/Londres is not an IANA time zone (Europe/London, America/New_York, Asia/Tokyo)"},
      {"other capitals", sessions({{"London", "08:00", "14:30", "europe/london"}}),
       "session London: europe/london is not an IANA time zone (Europe/London, America/New_York, Asia/Tokyo)"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    refused(service_->set_settings(r.in), Code::invalid_input, r.message);
  }
  // None of the refused inputs left a part behind, not even the one whose first session was good.
  EXPECT_EQ(*repo().get_settings(), JournalSettings::defaults());

  // The band decides breakeven: t3 (+5) becomes breakeven under 6.
  EXPECT_EQ(trade(t3_).outcome, Outcome::win);
  auto set = service_->set_settings({6.0, std::nullopt});
  ASSERT_TRUE(set);
  EXPECT_EQ(set->sessions, JournalSettings::defaults().sessions);
  // The list follows the new band at once, without a new service: a result of +5 lies within 6.
  EXPECT_EQ(trade(t3_).outcome, Outcome::breakeven);
  // Only sessions: the band stays. The trades open at 00:00:10 UTC, in a session past
  // midnight, found by its name in other capitals.
  set = service_->set_settings(sessions({{"Night", "23:00", "01:00", "UTC"}}));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->breakeven_threshold, 6.0);
  EXPECT_EQ(*repo().get_settings(), *set);
  ListTradesInput list;
  list.filter = TradeFilter{};
  list.filter->sessions = std::vector<std::string>{"NIGHT"};
  // The four trades open between 00:00:10 and 00:01:10, after the session's start at 23:00 the day
  // before and ahead of its end at 01:00. The open trade is listed too.
  EXPECT_EQ(service_->list_trades(list).total, 4u);
  // Settings with both fields unset change nothing but are accepted and announced, which makes the
  // third event below.
  ASSERT_TRUE(service_->set_settings({}));
  EXPECT_EQ(changes(), (std::vector<std::string>{"edit|", "edit|", "edit|"}));

  // Nothing is announced for UTC, while Tokyo is announced right after: a zone counts as a change
  // when it differs from the one in use.
  service_->set_time_zone(core::ExchangeTz::utc());
  EXPECT_TRUE(changes().empty());
  service_->set_time_zone(*core::ExchangeTz::find("Asia/Tokyo"));
  EXPECT_EQ(changes(), std::vector<std::string>{"edit|"});
  EXPECT_EQ(service_->display_zone().get().name(), "Asia/Tokyo");
}

TEST_F(JournalReviewTest, TheCatalog) {
  // The platform is stored as text. "ninjatrader" is read back as a platform, while "metatrader"
  // on the next account matches none and leaves the field empty.
  ASSERT_TRUE(repo().upsert_account({"acc-2", "Imported", FillOrigin::import, "ninjatrader"}));
  ASSERT_TRUE(repo().upsert_account({"acc-3", "Odd", FillOrigin::import, "metatrader"}));
  service_ = open();  // the accounts are read at start
  // Three pairs and a single buy make 4 trades, as many as acc-1 has, so the two accounts tie on
  // their count and the name has to decide.
  ASSERT_TRUE(service_->store_new_fills({testing::fill("e1", core::Side::buy, "1", "5000", 80, "0", "ESZ6.CME", "acc-2"),
                                         testing::fill("e2", core::Side::sell, "1", "5001", 90, "0", "ESZ6.CME", "acc-2"),
                                         testing::fill("e3", core::Side::buy, "1", "5000", 95, "0", "ESZ6.CME", "acc-2"),
                                         testing::fill("e4", core::Side::sell, "1", "5001", 96, "0", "ESZ6.CME", "acc-2"),
                                         testing::fill("e5", core::Side::buy, "1", "5000", 97, "0", "ESZ6.CME", "acc-2"),
                                         testing::fill("e6", core::Side::sell, "1", "5001", 98, "0", "ESZ6.CME", "acc-2"),
                                         testing::fill("e7", core::Side::buy, "1", "5000", 99, "0", "ESZ6.CME", "acc-2")},
                                        FillStoreKind::fills));
  const Tag unused = tag("Unused");
  const Tag late = tag("Late");
  // The tag goes on the open trade and on t2_, so it has 2 uses but only the -10 of the closed one
  // as its net.
  auto e = edit(open_);
  e.tag_ids = std::vector<std::string>{late.id};
  ASSERT_TRUE(service_->update_trade(e));
  e = edit(t2_);
  e.tag_ids = std::vector<std::string>{late.id};
  ASSERT_TRUE(service_->update_trade(e));
  events();

  auto catalog = service_->catalog();
  ASSERT_TRUE(catalog) << catalog.error().message;
  // acc-1 has no stored row: its trades still show it, under their own account name (its
  // id); acc-2 and acc-1 both hold 4 trades and come in name order, "Imported" first.
  ASSERT_EQ(catalog->accounts.size(), 3u);
  EXPECT_EQ(catalog->accounts[0], (JournalAccount{"acc-2", "Imported", FillOrigin::import, Platform::ninjatrader, 4}));
  EXPECT_EQ(catalog->accounts[1].id, "acc-1");
  EXPECT_EQ(catalog->accounts[1].trades, 4u);
  EXPECT_EQ(catalog->accounts[1].origin, FillOrigin::broker);
  EXPECT_FALSE(catalog->accounts[1].platform);
  EXPECT_EQ(catalog->accounts[2], (JournalAccount{"acc-3", "Odd", FillOrigin::import, std::nullopt, 0}));
  // Symbols are the roots, without contract month or exchange, each listed once however many
  // trades it has.
  EXPECT_EQ(catalog->symbols, (std::vector<std::string>{"ES", "NQ"}));
  ASSERT_EQ(catalog->tags.size(), 2u);
  EXPECT_EQ(catalog->tags[0], (Tag{late.id, "Late", late.color, "", 2, -10}));  // the open trade adds no net
  EXPECT_EQ(catalog->tags[1].uses, 0u);
  EXPECT_EQ(catalog->tags[1].id, unused.id);
  EXPECT_EQ(catalog->trades, 8u);
  EXPECT_EQ(catalog->trash, 0u);
  ASSERT_EQ(catalog->platforms.size(), 6u);
  EXPECT_EQ(catalog->platforms[0].id, Platform::rithmic);
  EXPECT_EQ(catalog->platforms[5].id, Platform::apex);
  EXPECT_EQ(catalog->checklist.size(), 1u);  // the seeded item
  EXPECT_EQ(catalog->revision, service_->revision());
  // One successful save raises the revision by exactly one, which lets a reader tell that its
  // catalog is out of date.
  ASSERT_TRUE(service_->save_filter({std::nullopt, "One", {}, std::nullopt}));
  EXPECT_EQ(service_->catalog()->revision, catalog->revision + 1);
}

TEST_F(JournalReviewTest, ATradeInTheTrashIsNotEdited) {
  // Written to the store behind the service's back, so the service is opened again afterwards; the
  // running one would still list the trade.
  ASSERT_TRUE(repo().trash_fills(std::vector<std::string>{"b3", "s3"}, t3_, core::Timestamp{5}));
  service_ = open();
  events();
  auto in = edit(t3_);
  in.notes = json::Change<std::string>::set("x");
  refused(service_->update_trade(in), Code::not_found, "no trade " + t3_);
  refused(service_->save_trade_drawings({t3_, {json::Value(1)}}), Code::not_found, "no trade " + t3_);
  BulkUpdateInput bulk;
  bulk.ids = {t3_};
  bulk.reviewed = true;
  // Trade ids in the Trash are passed over like unknown ones, while the single edits above refuse
  // them.
  EXPECT_EQ(service_->bulk_update(bulk)->changed, 0u);
  const auto catalog = service_->catalog();
  EXPECT_EQ(catalog->trash, 1u);
  EXPECT_EQ(catalog->trades, 3u);
}

// A fixture of its own, because JournalReviewTest stores fills in its SetUp and this test needs a
// journal without them.
class EmptyJournalTest : public testing::JournalStoreFixture {};

TEST_F(EmptyJournalTest, TheCatalogOfAnEmptyJournal) {
  auto service = open();
  // Published by hand with no edit behind it: this alone brings the revision to the 1 expected
  // below.
  service->publish_journal_change("edit", {});
  const auto catalog = service->catalog();
  ASSERT_TRUE(catalog);
  EXPECT_TRUE(catalog->accounts.empty());
  EXPECT_TRUE(catalog->symbols.empty());
  EXPECT_TRUE(catalog->activity.empty());
  EXPECT_EQ(catalog->trades, 0u);
  EXPECT_EQ(catalog->trash, 0u);
  EXPECT_EQ(catalog->platforms.size(), 6u);
  EXPECT_EQ(catalog->revision, 1u);
  EXPECT_EQ(catalog->settings, JournalSettings::defaults());
}

TEST_F(JournalReviewTest, AFailedMetaWriteChangesNothing) {
  // Stores a first rating, so that the old value can be told from the 5 that fails to be written.
  auto in = edit(t1_);
  in.rating = json::Change<std::uint8_t>::set(2);
  ASSERT_TRUE(service_->update_trade(in));
  changes();
  rename("journal_trade_meta", "parked");
  in.rating = json::Change<std::uint8_t>::set(5);
  in.notes = json::Change<std::string>::set("lost");
  auto failed = service_->update_trade(in);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, Code::internal);
  EXPECT_TRUE(changes().empty());
  rename("parked", "journal_trade_meta");
  // Memory is as the store says: another edit stores the old fields with its own.
  auto reviewed = edit(t1_);
  reviewed.reviewed = true;
  ASSERT_TRUE(service_->update_trade(reviewed));
  // An edit stores the trade's whole record from memory. Had the failed call left its values
  // there, this would read 5 and "lost".
  const TradeMeta stored = repo().list_trade_meta()->at(t1_);
  EXPECT_EQ(stored.rating, 2);
  EXPECT_EQ(stored.notes, "");
  EXPECT_TRUE(stored.reviewed);
}

TEST_F(JournalReviewTest, AFailedTagWriteAfterTheMetaAnnouncesTheMeta) {
  const Tag late = tag("Late");
  changes();
  // Only the tags table is missing. The meta is written before the tags and the ticks after them,
  // so the call stops halfway with the rating stored and no tick written.
  rename("journal_trade_tags", "parked");
  auto in = edit(t1_);
  in.rating = json::Change<std::uint8_t>::set(5);
  in.tag_ids = std::vector<std::string>{late.id};
  in.rules = std::vector<RuleTick>{{"rule-a", true}};
  auto failed = service_->update_trade(in);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, Code::internal);
  // The meta was stored: the trade shows it, without the tags and ticks the store lacks.
  EXPECT_EQ(changes(), std::vector<std::string>{"edit|" + t1_ + ","});
  EXPECT_EQ(trade(t1_).rating, 5);
  EXPECT_TRUE(trade(t1_).tags.empty());
  EXPECT_TRUE(repo().list_rule_checks()->empty());
  rename("parked", "journal_trade_tags");

  // A failing rule tick after the stored tags: memory keeps the tags.
  rename("journal_rule_checks", "parked");
  // The same input again: rating and tags are now stored and the ticks fail, so the call reports
  // an error and still announces the part that was kept.
  ASSERT_FALSE(service_->update_trade(in));
  EXPECT_EQ(changes().size(), 1u);
  EXPECT_EQ(trade(t1_).tags.size(), 1u);
  EXPECT_EQ(repo().list_trade_tags()->at(t1_).size(), 1u);
  rename("parked", "journal_rule_checks");
}

TEST_F(JournalReviewTest, AFailedMetaSaveOfASetupDeletionAnnouncesIt) {
  const std::string id = setup("Pullback");
  for (const std::string& t : {t1_, t2_}) {
    auto e = edit(t);
    e.setup_id = json::Change<std::string>::set(id);
    ASSERT_TRUE(service_->update_trade(e));
  }
  changes();
  // The setup itself can still be deleted; what fails is saving the records of the trades that
  // were filed under it.
  rename("journal_trade_meta", "parked");
  // The setup is deleted before the trades' records are saved, so the error does not mean that
  // nothing happened.
  auto failed = service_->delete_setup(id);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, Code::internal);
  // Gone from the store and from memory: readers are told, and the trades show no setup.
  EXPECT_EQ(changes(), std::vector<std::string>{"edit|"});
  // Memory drops the setup from the trades although their records could not be saved, so no trade
  // shows a setup the catalog no longer has.
  EXPECT_FALSE(trade(t1_).setup_id);
  EXPECT_TRUE(service_->catalog()->setups.empty());
  EXPECT_TRUE(repo().list_setups()->empty());
  rename("parked", "journal_trade_meta");
}

}  // namespace
}  // namespace corvane::journal
