// ui.show_area as one table: each case starts from a stored `ui.view` and answers the
// view and area stored after it, or the refusal that leaves both as they were.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "runtime/layout/workspaces/area_switch.hpp"
#include "support/layout_fixture.hpp"

namespace corvane::runtime::layout {
namespace {

using host::ToolErrorCode;

// Runs `show_area` against real settings loaded from the fixture's database, and counts the writes
// to `ui.view` so that a test can tell an untouched view from one written again.
class AreaSwitchTest : public LayoutFixture {
 protected:
  void SetUp() override {
    LayoutFixture::SetUp();
    auto loaded = settings::Settings::load(*db_, clock_, pool_);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    settings_ = *loaded;
    // The listener holds a plain `this`, so the settings must not report changes once the fixture
    // is gone. Other keys, such as `ui.area`, are left out of the count.
    settings_->add_listener([this](std::string_view key, const json::Value&) {
      if (key == "ui.view") ++view_writes_;
    });
  }
  Answer<protocol::UiShowAreaOutput> show(std::string_view in, bool accounts = false) {
    auto input = json::from_text<protocol::UiShowAreaInput>(in);
    EXPECT_TRUE(input) << in;
    return testing::run_task(io_, show_area(settings_, accounts, kAgent, std::move(*input)));
  }
  // Gives "none" when nothing is stored under `ui.view`, which differs from a stored empty object,
  // shown as `{}`.
  std::string stored_view() const {
    auto v = settings_->get_stored("ui.view");
    return v ? json::to_text(*v) : "none";
  }
  std::shared_ptr<settings::Settings> settings_;
  int view_writes_ = 0;
};

// Every row sets up its own starting area and view, so rows do not depend on each other or on
// their order.
TEST_F(AreaSwitchTest, MergesWhatIsAskedIntoTheView) {
  struct Case {
    std::string_view view;  // stored before; "" an empty object
    std::string_view input;
    std::string_view after;  // the stored view after ("none": not written), or the refusal's message
    // `internal` serves as the marker for success because no row expects it as a real refusal.
    ToolErrorCode code = ToolErrorCode::internal;  // internal: no refusal
  };
  // What is asked is laid over the stored view, and keys of other areas stay. In the second row
  // `item` " NQ " is trimmed and wins over `instrument` "ES", while the stored `query` survives.
  // Some fields imply others: a `watchlist` alone sets `list` to "watchlist", and a `tradeId`
  // alone sets `section` to "trades", but an explicit value wins. A journal request without a
  // `tradeId` clears the stored one to null, an empty `query` is stored as null, and an empty
  // `filter` replaces the old filter whole.
  const Case cases[] = {
      {"", R"({"area":"markets"})", "none"},
      {R"({"markets":{"query":"x"},"journal":{"section":"days"},"settings":"chart"})",
       R"({"area":"markets","item":" NQ ","markets":{"instrument":"ES"}})",
       R"({"journal":{"section":"days"},"markets":{"instrument":"NQ","query":"x"},"settings":"chart"})"},
      {"", R"({"area":"markets","markets":{"watchlist":"main"}})", R"({"markets":{"list":"watchlist","watchlist":"main"}})"},
      {"", R"({"area":"markets","markets":{"watchlist":"main","list":"recent"}})",
       R"({"markets":{"list":"recent","watchlist":"main"}})"},
      {"", R"({"area":"markets","markets":{"watchlist":" futures "}})", "no watchlist futures (ids: main)",
       ToolErrorCode::not_found},
      {"", R"({"area":"markets","markets":{"query":"","moving":false}})", R"({"markets":{"moving":false,"query":null}})"},
      {R"({"journal":{"section":"days","tradeId":"T-1"}})", R"({"area":"journal","journal":{}})",
       R"({"journal":{"section":"days","tradeId":null}})"},
      {"", R"({"area":"journal","journal":{"tradeId":"T-12"}})", R"({"journal":{"section":"trades","tradeId":"T-12"}})"},
      {"", R"({"area":"journal","journal":{"tradeId":"T-12","section":"reports"}})",
       R"({"journal":{"section":"reports","tradeId":"T-12"}})"},
      {"", R"({"area":"journal","journal":{"date":"2025-13-99"}})", R"({"journal":{"date":"2025-13-99","tradeId":null}})"},
      {"", R"({"area":"journal","journal":{"date":"2025-1-5"}})", "date is a day, YYYY-MM-DD, not 2025-1-5",
       ToolErrorCode::invalid_input},
      {"", R"({"area":"journal","journal":{"filter":5}})", "filter is an object, as journal.list_trades takes it",
       ToolErrorCode::invalid_input},
      {R"({"journal":{"filter":{"side":"long"}}})", R"({"area":"journal","journal":{"filter":{}}})",
       R"({"journal":{"filter":{},"tradeId":null}})"},
      {"", R"({"area":"settings","item":"trading.commission"})", R"({"settings":"trading.commission"})"},
      {"", R"({"area":"settings","item":"connections.rithmic-1"})", R"({"settings":"connections.rithmic-1"})"},
      {"", R"({"area":"settings","item":"nowhere.x"})",
       "Settings has no nowhere.x: a page (connections, trading, chart, alerts, analyst, data, appearance, app) or a "
       "row id (trading.commission)",
       ToolErrorCode::invalid_input},
      {"", R"({"area":"agents","item":" S1 "})", R"({"agents":"S1"})"},
      {"", R"({"area":"desk","item":" "})", "none"},
      {"", R"({"area":"desk","item":"chart-1"})", "the desk has no item: workspace.focus_tile shows a tile",
       ToolErrorCode::invalid_input},
      {"", R"({"area":"copy","item":"g1","journal":{}})", "`journal` goes with area journal", ToolErrorCode::invalid_input},
      {"", R"({"area":"copy","item":"g1"})", "the Trade copier has no item: it shows every copy group (copy.list)",
       ToolErrorCode::invalid_input},
      {"", R"({"area":"journal","item":"T-1","journal":{}})",
       "the journal opens where `journal` says (section, tradeId, date\u2026), not on an item", ToolErrorCode::invalid_input},
      {"", R"({"area":"journal","item":"T-1"})",
       "the journal opens where `journal` says (section, tradeId, date\u2026), not on an item", ToolErrorCode::invalid_input},
      {"", R"({"area":"desk","markets":{}})", "`markets` goes with area markets", ToolErrorCode::invalid_input},
      {"", R"({"area":"markets","journal":{}})", "`journal` goes with area journal", ToolErrorCode::invalid_input},
      {"", R"({"area":"indicators","journal":{}})", "`journal` goes with area journal", ToolErrorCode::invalid_input},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Starting from `settings` gives `previous` a known value and lets a refusal prove that the
    // area did not move.
    ASSERT_TRUE(testing::run_task(io_, settings_->set("ui.area", json::Value("settings"), kUser)));
    ASSERT_TRUE(
        testing::run_task(io_, settings_->set("ui.view", c.view.empty() ? json::Value(json::Object{}) : js(c.view), kUser)));
    const std::string before = stored_view();
    // Taken after the view is prepared, because that write also reaches the listener and would
    // otherwise be counted against the call under test.
    const int writes = view_writes_;
    auto answer = show(c.input);
    // A refusal must leave both keys alone: no write to the view, and the area still at its
    // starting value.
    if (c.code != ToolErrorCode::internal) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().code, c.code);
      EXPECT_EQ(answer.error().message, c.after);
      EXPECT_EQ(view_writes_, writes);
      EXPECT_EQ(settings_->get_string("ui.area"), "settings");
      continue;
    }
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->previous, protocol::UiArea::settings);
    // The area in the answer is converted to its JSON text, so the stored setting is compared with
    // what was reported, not with the input.
    EXPECT_EQ(settings_->get_string("ui.area"), json::to_value(answer->area).as_string());
    // The area still changes in these rows, but the view must not be written at all. The count is
    // needed besides the text, since writing an equal value would leave the text the same.
    if (c.after == "none") {
      EXPECT_EQ(view_writes_, writes);
      EXPECT_EQ(stored_view(), before);
    } else {
      EXPECT_EQ(stored_view(), c.after);
    }
  }
}

// Availability depends on the `accounts` flag, which `show` leaves false by default. Unlike a
// faulty input, this refusal is marked retryable.
TEST_F(AreaSwitchTest, TheProfileNeedsAccounts) {
  auto refused = show(R"({"area":"profile"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ToolErrorCode::unavailable);
  EXPECT_TRUE(refused.error().retryable);
  EXPECT_EQ(refused.error().message, "this build of Corvane has no accounts, so no profile");
  auto shown = show(R"({"area":"profile"})", true);
  ASSERT_TRUE(shown);
  // Nothing sets `ui.area` in this test, so `desk` is the area reported before any switch. It also
  // shows that the refused call did not move to the profile.
  EXPECT_EQ(shown->previous, protocol::UiArea::desk);
}

}  // namespace
}  // namespace corvane::runtime::layout
