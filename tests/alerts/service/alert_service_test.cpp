// The alerts service: creating, changing, pausing, deleting and listing alerts, the one
// write path of a stored alert, loading, the live view and the firing's call record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "alerts/alert_service_fixture.hpp"
#include "alerts/service/alert_messages.hpp"
#include "store/transaction.hpp"
#include "support/log_capture.hpp"

namespace corvane::alerts {
namespace {

using core::Timestamp;
using host::ToolErrorCode;
namespace json = core::json;

// Puts one alerts service through its whole life by way of the fixture: a test calls the service,
// then compares three views of the result, namely the returned alert, the document in the store
// and the events on the topic. Calling events() also empties the topic, so a bare call drops what
// the setup published. Tests that call change_alert hold the write gate first, while create,
// update, pause and remove are called with it free. Some tests write to the store directly or
// build the service over a ready map, to reach states that its own calls would not give.
bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// `prefix` and 32 lower-case hex digits.
bool is_generated_id(const std::string& id, std::string_view prefix) {
  // The length is checked along with the prefix, so "al_" needs exactly 3 + 32 = 35 characters.
  if (!starts_with(id, prefix) || id.size() != prefix.size() + 32) return false;
  // The search begins after the prefix, because "al_" itself holds characters that are not hex
  // digits.
  return id.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

TEST_F(AlertServiceFixture, CreateFillsTheDefaultsStoresAndPublishesOnce) {
  auto alert = create();
  EXPECT_TRUE(is_generated_id(alert.id, "al_")) << alert.id;
  EXPECT_EQ(alert.symbol, "NQ");
  EXPECT_EQ(alert.instrument.str(), "NQZ6.CME");
  EXPECT_EQ(alert.interval.to_string(), "1m");
  EXPECT_EQ(alert.repeat, io::AlertRepeat::once);
  EXPECT_EQ(alert.cooldown_secs, 60u);
  EXPECT_EQ(alert.deliver, (io::AlertDelivery{true, true, false}));
  EXPECT_EQ(alert.status, io::AlertStatus::active);
  EXPECT_EQ(alert.created_by, "user");
  EXPECT_EQ(alert.title, "NQ crosses above 21000");
  EXPECT_EQ(alert.created_at, Timestamp{kNow});
  // The stored document is the whole returned alert, defaults included, so a reload needs nothing
  // that only the caller was told.
  EXPECT_EQ(stored(alert.id), json::to_value(alert));
  auto published = events();
  ASSERT_EQ(published.size(), 1u);
  // The event is compared as exact text, so the order of its keys and the printing of the alert
  // inside it are part of what is checked.
  EXPECT_EQ(published[0], R"({"type":"changed","alert":)" + json::to_text(alert) + "}");
}

// Each row is refused with one exact message, and after all of them the topic and the service are
// still empty. A change in the order of the checks can show up here as another message.
TEST_F(AlertServiceFixture, CreateRefusals) {
  // An expiry equal to the present moment already counts as past; CreateDefaultsAndLimits shows
  // that one nanosecond later is accepted.
  const std::string late = ",\"expiresAt\":" + std::to_string(kNow);
  // One character over the limit of 500.
  const std::string long_message = ",\"message\":\"" + std::string(501, 'x') + "\"";
  struct Row {
    std::string steps;
    std::string extra;
    std::string message;
    // The spaces around the default show that the typed instrument is trimmed: with " NQ " the
    // rows get past the instrument check and on to the fault they are about.
    std::string instrument = " NQ ";
  };
  // The first row has a blank instrument and no steps at all, and the instrument is what gets
  // reported, so that check comes before the one on steps.
  const std::vector<Row> rows{
      {"[]", "", "instrument is required", "   "},
      {kCross, "", "unknown instrument XYZ; try market.search_instruments", "XYZ"},
      {"[]", "", "an alert has 1 to 4 steps"},
      {R"([{"op":"above","target":{"kind":"price"}}])", "",
       "step 1: the price is compared with a value, a level, a line or a plot, not with itself"},
      {R"([{"subject":{"kind":"big_trade","side":"ask"},"op":"at_least","target":{"kind":"value","value":0}}])", "",
       "step 1: a big trade or a print is compared with a size in contracts, more than 0"},
      {R"([{"subject":{"kind":"stacked_imbalance","side":"ask"},"op":"at_least","target":{"kind":"value","value":2.5}}])",
       "", "step 1: a stacked imbalance is compared with its minimum stack, 1 to 50 rows"},
      {R"([{"subject":{"kind":"plot","indicator":"ema","plot":"ema"},"op":"above","target":{"kind":"price"}}])", "",
       "step 1: an indicator's plot is read at bar close; set on: bar_close"},
      {R"([{"op":"at_least","target":{"kind":"value","value":3}}])", "",
       "step 1: a big trade or a print is compared at_least with a size, a stacked imbalance at_least with a stack in "
       "rows, and at_least compares only those"},
      {R"([{"op":"above","target":{"kind":"level","key":"  "}}])", "", "step 1: a level needs its key"},
      {kCross, ",\"withinBars\":0", "withinBars is 1 to 500"},
      {kCross, ",\"withinBars\":501", "withinBars is 1 to 500"},
      {kCross, long_message, "a message is at most 500 characters"},
      {kCross, late, "expiresAt is already past"},
      {kCross, ",\"askAnalyst\":true",
       "only an alert the analyst created can ask it to look; this one has no analyst session"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(create_refusal(row.steps, row.extra, core::Origin::user(), row.instrument), row.message) << row.extra;
  }
  // The same field gets another refusal by origin: a user is told that the alert has no analyst
  // session, an external client that it may not turn this on.
  EXPECT_EQ(create_refusal(kCross, ",\"askAnalyst\":true", core::Origin::external("c1")),
            "only the user turns on asking the analyst when an alert fires");
  // Checked once after every refusal above, so no single one of them may publish or keep anything.
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(service->size(), 0u);
}

// Covers the input that is accepted but adjusted, as opposed to the refusals above: values that
// are dropped, capped or kept at the very edge of their range.
TEST_F(AlertServiceFixture, CreateDefaultsAndLimits) {
  const std::string two =
      R"([{"op":"crosses_above","target":{"kind":"value","value":21000}},{"op":"below","target":{"kind":"value","value":21000},"on":"bar_close"}])";
  // A window limits the wait between steps, so with a single step the valid value 3 is dropped
  // without an error.
  EXPECT_FALSE(create(kCross, ",\"withinBars\":3").within_bars);
  auto windowed = create(two, ",\"withinBars\":3");
  EXPECT_EQ(windowed.within_bars, 3u);
  EXPECT_EQ(windowed.title, "NQ crosses above 21000, then a 1m bar closes below it within 3 bars");
  // A cooldown that is too long is cut to 86400 seconds, one day, and not refused.
  EXPECT_EQ(create(kCross, ",\"cooldownSecs\":100000").cooldown_secs, 86400u);
  // Zero is a real choice and must not be taken for a missing value, which would give the default
  // of 60.
  EXPECT_EQ(create(kCross, ",\"cooldownSecs\":0").cooldown_secs, 0u);
  // A message of spaces alone is stored as no message.
  EXPECT_FALSE(create(kCross, ",\"message\":\"   \"").message);
  std::string wide;
  // This makes 500 characters but 2000 bytes, so it passes only if the limit counts characters and
  // not bytes.
  for (int i = 0; i < 500; ++i) wide += "\xF0\x9F\x94\x94";  // a 4-byte bell, 500 times
  EXPECT_EQ(create(kCross, ",\"message\":\"" + wide + "\"").message, wide);
  EXPECT_EQ(create(kCross, ",\"expiresAt\":" + std::to_string(kNow + 1)).expires_at, Timestamp{kNow + 1});
  // The client's own id "c1" does not appear in the alert: the creator is just "external", with no
  // session.
  auto external = create(kCross, "", core::Origin::external("c1"));
  EXPECT_EQ(external.created_by, "external");
  EXPECT_FALSE(external.session_id);
  // The agent's session is kept on the alert, but asking the analyst stays off unless the input
  // turns it on.
  auto agent = create(kCross, "", core::Origin::agent(core::SessionId("S1"), "codex"));
  EXPECT_EQ(agent.session_id, "S1");
  EXPECT_FALSE(agent.ask_analyst);
}

// At the limit a create is refused for that reason alone, even when its input has other faults.
TEST_F(AlertServiceFixture, TheLimitComesBeforeEveryOtherCheck) {
  std::map<std::string, io::Alert> held;
  // With 499 alerts held there is room for exactly one more, so the two creates below fall on
  // either side of the limit of 500.
  for (int i = 0; i < 499; ++i) {
    io::Alert a;
    a.id = "al_" + std::to_string(1000 + i);
    held.emplace(a.id, a);
  }
  // The service is replaced by one that starts from the map, which spares the test 499 creates.
  service = std::make_shared<AlertService>(parts(), held);
  EXPECT_EQ(create_refusal(kCross), "<created>");
  // The blank instrument and the empty steps would each be refused too; getting the limit's
  // message shows that it is checked first.
  EXPECT_EQ(create_refusal("[]", "", core::Origin::user(), "  "), "at most 500 alerts are kept; delete spent ones first");
}

// Runs one alert through a series of updates in which each step builds on the state left by the
// one before, so their order matters.
TEST_F(AlertServiceFixture, Update) {
  auto alert = create();
  events();
  // One second passes, so that updated_at can be told from created_at.
  advance_ns(1'000'000'000);
  // The input is read from JSON text, so a field left out of the text is absent from the update
  // and leaves the alert's value alone.
  auto update = [&](std::string text) {
    auto in = json::from_text<io::AlertsUpdateInput>(text);
    EXPECT_TRUE(in) << text;
    return run(service->update(*in, core::Origin::user()));
  };
  // An update that names only the id changes no setting, yet it still stamps updated_at and
  // publishes one event.
  auto same = update(R"({"id":")" + alert.id + "\"}");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->updated_at, Timestamp{kNow + 1'000'000'000});
  EXPECT_EQ(same->title, alert.title);
  EXPECT_EQ(events().size(), 1u);

  // A price alone moves the target of the one step, and the title is built anew from it: 21000
  // becomes 21050 in both.
  auto moved = update(R"({"id":")" + alert.id + R"(","price":21050})");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->title, "NQ crosses above 21050");
  EXPECT_EQ(moved->steps[0].target, io::Operand(io::Operand::Value{21050}));

  const std::string two =
      R"([{"op":"crosses_above","target":{"kind":"value","value":1}},{"op":"below","target":{"kind":"value","value":1}}])";
  // The alert still has one step at a fixed price at this point, so the refusal comes from judging
  // the price against the new steps in the same input.
  EXPECT_EQ(update(R"({"id":")" + alert.id + R"(","steps":)" + two + R"(,"price":5})").error().message,
            "only a one-step alert at a fixed price moves to a price; change its steps instead");

  auto windowed = update(R"({"id":")" + alert.id + R"(","steps":)" + two + R"(,"withinBars":4})");
  ASSERT_TRUE(windowed);
  EXPECT_EQ(windowed->within_bars, 4u);
  // On an update 0 clears the window, while a create refuses 0 as out of range.
  auto dropped = update(R"({"id":")" + alert.id + R"(","withinBars":0})");
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(dropped->within_bars);
  events();

  // A late field's refusal leaves the store, the map and the topic as they were.
  const auto before = stored(alert.id);
  // The steps in this input are valid and only the message, at 501 characters, is not. Were the
  // fields applied to the held alert as they are read, it would be left with one step and not two.
  auto refused = update(R"({"id":")" + alert.id + R"(","steps":)" + std::string(kCross) + R"(,"message":")" +
                        std::string(501, 'x') + "\"}");
  EXPECT_EQ(refused.error().message, "a message is at most 500 characters");
  EXPECT_EQ(stored(alert.id), before);
  EXPECT_EQ(service->alert(alert.id)->steps.size(), 2u);
  EXPECT_TRUE(events().empty());

  // The id is not trimmed: the trailing space makes it another id, and the message repeats it as
  // it was given.
  auto spaced = update(R"({"id":")" + alert.id + " \"}");
  EXPECT_EQ(spaced.error().code, ToolErrorCode::not_found);
  EXPECT_EQ(spaced.error().message, "no alert " + alert.id + " ; alerts.list shows them");
}

// A triggered alert that is past its expiry is resumed and then paused twice, with a live view set
// in between.
TEST_F(AlertServiceFixture, PauseAndResume) {
  auto alert = create(kCross, ",\"expiresAt\":" + std::to_string(kNow + 5));
  // A firing makes it triggered; the engine's live view stays in memory only.
  auto gate = hold_gate();
  // The alert repeats once by default, so a single counted firing is enough to end its active
  // state.
  ASSERT_TRUE(run(service->change_alert(alert.id, changes::count_fire(Timestamp{kNow}, Timestamp{kNow}))));
  // A held gate makes a writer wait, as WritersRunInGateOrder shows, so it is released before
  // pause is called.
  gate.unlock();
  io::AlertLive live{21010.0, 0, 2, std::nullopt};
  service->set_live(alert.id, live);
  // Drops the events so far, so that the three counted below are the resume and the two pauses.
  events();
  advance_ns(10);  // past the expiry

  auto resumed = run(service->pause(alert.id, false));
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->status, io::AlertStatus::active);
  EXPECT_EQ(resumed->fire_count, 1u);
  // The expiry was kNow + 5 and the clock now stands at kNow + 10, so a kept expiry would already
  // be past for the alert just made active.
  EXPECT_FALSE(resumed->expires_at);
  EXPECT_EQ(resumed->live, live);
  // The returned alert carries the live view, but the stored one holds the blank view, with no
  // price and zero counts.
  EXPECT_EQ(json::print(*stored(alert.id).as_object().find("live")), R"({"bars":0,"price":null,"problem":null,"step":0})");

  ASSERT_TRUE(run(service->pause(alert.id, true)));
  advance_ns(1);
  // Pausing a paused alert is no error, and it is written and published again.
  ASSERT_TRUE(run(service->pause(alert.id, true)));
  EXPECT_EQ(events().size(), 3u);
  EXPECT_EQ(run(service->pause("al_missing", true)).error().message, "no alert al_missing; alerts.list shows them");
}

TEST_F(AlertServiceFixture, DeleteRemovesTheAlertAndItsFirings) {
  auto alert = create();
  // The firing is put in the store directly. The history call after it shows that the service sees
  // it, so the empty history after the delete means it was removed.
  ASSERT_TRUE(store::DocumentsRepo(db, "alert_fires")
                  .put("af_1", alert.id, json::to_value(io::AlertFire{.id = "af_1", .alert_id = alert.id, .instrument = alert.instrument}), kNow));
  ASSERT_EQ(run(service->history(alert.id, 50))->size(), 1u);
  events();
  EXPECT_EQ(run(service->remove(alert.id)), true);
  EXPECT_EQ(events(), std::vector<std::string>{R"({"type":"removed","id":")" + alert.id + "\"}"});
  EXPECT_TRUE(run(service->history(alert.id, 50))->empty());
  EXPECT_TRUE(stored(alert.id).is_null());
  // A second delete succeeds with false, for nothing deleted, and publishes nothing.
  EXPECT_EQ(run(service->remove(alert.id)), false);
  EXPECT_TRUE(events().empty());
}

TEST_F(AlertServiceFixture, ListIsNewestFirstWithTiesByGreaterId) {
  std::map<std::string, io::Alert> held;
  // "al_c" and "al_d" share the time 30, so the greater id, "al_d", goes first.
  for (auto [id, t] : std::vector<std::pair<std::string, std::int64_t>>{{"al_a", 10}, {"al_c", 30}, {"al_b", 20},
                                                                        {"al_d", 30}}) {
    io::Alert a;
    a.id = id;
    a.created_at = Timestamp{t};
    held.emplace(id, a);
  }
  service = std::make_shared<AlertService>(parts(), held);
  std::vector<std::string> ids;
  for (const auto& a : service->list()) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"al_d", "al_c", "al_b", "al_a"}));
}

// The write path with each change, against a stored alert in a given state.
TEST_F(AlertServiceFixture, WritePathChanges) {
  // `writes` stands for both the changed document and its one event; `counted` is the flag that
  // the change hands back.
  struct Row {
    std::string name;
    io::AlertStatus status;
    std::function<AlertChange()> change;
    bool writes;
    bool counted;
  };
  const Timestamp t{kNow + 100};
  // A firing counts only on an active alert. Expiring a paused one writes nothing but still comes
  // back as counted, so the flag must not be read as a sign that something was stored.
  const std::vector<Row> rows{
      {"count on active", io::AlertStatus::active, [&] { return changes::count_fire(t, t); }, true, true},
      {"count on paused", io::AlertStatus::paused, [&] { return changes::count_fire(t, t); }, false, false},
      {"count on triggered", io::AlertStatus::triggered, [&] { return changes::count_fire(t, t); }, false, false},
      {"count on expired", io::AlertStatus::expired, [&] { return changes::count_fire(t, t); }, false, false},
      {"expire active", io::AlertStatus::active, [&] { return changes::expire_alert(t); }, true, true},
      {"expire paused", io::AlertStatus::paused, [&] { return changes::expire_alert(t); }, false, true},
  };
  for (const auto& row : rows) {
    // Each row gets a fresh alert, made before the gate is taken; the gate of the previous row was
    // released when its turn of the loop ended.
    auto alert = create();
    // The wanted state is forced through the write path itself, with a change that sets the
    // status. Its gate lives only in this block, because the gate is taken again below.
    if (row.status != io::AlertStatus::active) {
      auto gate = hold_gate();
      auto forced = run(service->change_alert(alert.id, [&](io::Alert& a) -> std::expected<bool, ToolErrorInfo> {
        a.status = row.status;
        return true;
      }));
      ASSERT_TRUE(forced) << row.name;
    }
    events();
    const auto before = stored(alert.id);
    auto gate = hold_gate();
    auto changed = run(service->change_alert(alert.id, row.change()));
    ASSERT_TRUE(changed) << row.name;
    EXPECT_EQ(changed->counted, row.counted) << row.name;
    // Compares the whole document, so a change that touched only a time would count as a write
    // too.
    EXPECT_EQ(stored(alert.id) != before, row.writes) << row.name;
    EXPECT_EQ(events().size(), row.writes ? 1u : 0u) << row.name;
  }
}

// Two alerts on the same contract, one typed as "NQ" and one as "NQZ6.CME", are both moved to the
// next contract. The instrument changes in the first while its symbol stays; in the second the
// symbol follows.
TEST_F(AlertServiceFixture, RetargetMovesTheSymbolOnlyWhenItNamedTheContract) {
  auto root = create();
  auto contract = run(service->create(
      [] {
        auto in = input(kCross);
        in.instrument = "NQZ6.CME";
        return in;
      }(),
      core::Origin::user()));
  ASSERT_TRUE(contract);
  auto gate = hold_gate();
  auto to = *core::InstrumentId::parse("NQH7.CME");
  auto a = run(service->change_alert(root.id, changes::retarget_alert(to, Timestamp{kNow})));
  auto b = run(service->change_alert(contract->id, changes::retarget_alert(to, Timestamp{kNow})));
  EXPECT_EQ(a->alert->symbol, "NQ");
  EXPECT_EQ(a->alert->instrument.str(), "NQH7.CME");
  EXPECT_EQ(b->alert->symbol, "NQH7.CME");
}

// Both documents are altered behind the service's back, so its memory and the store disagree when
// the next change comes.
TEST_F(AlertServiceFixture, AGoneDocumentIsRemovedOnceAndAnUnreadableOneIsAStoreError) {
  auto gone = create();
  auto bad = create();
  ASSERT_TRUE(store::DocumentsRepo(db, "alerts").remove(gone.id));
  ASSERT_TRUE(store::DocumentsRepo(db, "alerts").put(bad.id, std::nullopt, json::Value("not an alert"), kNow));
  events();
  auto gate = hold_gate();
  // A missing document is no error: the call succeeds without an alert, and subscribers are told
  // of the removal.
  auto first = run(service->change_alert(gone.id, changes::expire_alert(Timestamp{kNow})));
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->alert);
  EXPECT_EQ(events(), std::vector<std::string>{R"({"type":"removed","id":")" + gone.id + "\"}"});
  // The same call again still succeeds but publishes nothing, so the removal is announced once.
  ASSERT_TRUE(run(service->change_alert(gone.id, changes::expire_alert(Timestamp{kNow}))));
  EXPECT_TRUE(events().empty());

  // An unreadable document is an error instead. It is neither overwritten nor removed, and the
  // alert stays in memory.
  auto broken = run(service->change_alert(bad.id, changes::expire_alert(Timestamp{kNow})));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, ToolErrorCode::internal);
  EXPECT_TRUE(starts_with(broken.error().message, "the store: ")) << broken.error().message;
  EXPECT_EQ(stored(bad.id), json::Value("not an alert"));
  EXPECT_TRUE(service->alert(bad.id));
}

TEST_F(AlertServiceFixture, WritersRunInGateOrder) {
  auto alert = create();
  events();
  // Holding the gate here makes both updates queue behind the test.
  auto held = hold_gate();
  std::vector<std::string> order;
  // The coroutine reads its captures from the lambda object, so the lambda must be a named
  // variable that outlives the run and not a temporary in the spawn.
  auto first = [&]() -> boost::asio::awaitable<void> {
    io::AlertsUpdateInput in{.id = alert.id, .message = std::string("first")};
    co_await service->update(in, core::Origin::user());
    order.push_back("first");
  };
  auto second = [&]() -> boost::asio::awaitable<void> {
    io::AlertsUpdateInput in{.id = alert.id, .message = std::string("second")};
    co_await service->update(in, core::Origin::user());
    order.push_back("second");
  };
  boost::asio::co_spawn(io, first(), boost::asio::detached);
  // Lets the first update reach the gate before the second is started; this is what fixes their
  // places in the queue.
  corvane::testing::run_ready(io);
  boost::asio::co_spawn(io, second(), boost::asio::detached);
  corvane::testing::run_ready(io);
  // Neither update has finished while the gate is held.
  EXPECT_TRUE(order.empty());
  held.unlock();
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  // The writer that came last through the gate has the last word.
  EXPECT_EQ(service->alert(alert.id)->message, "second");
}

TEST_F(AlertServiceFixture, LiveViewIsPublishedOnlyWhenItChanges) {
  auto alert = create();
  events();
  io::AlertLive live{21000.5, 1, 2, std::nullopt};
  service->set_live(alert.id, live);
  service->set_live(alert.id, live);
  EXPECT_EQ(events().size(), 1u);
  live.bars = 3;
  service->set_live(alert.id, live);
  EXPECT_EQ(events().size(), 1u);
  // NaN is not equal to itself, so a view holding it differs from its own copy and both calls
  // below publish.
  live.price = std::numeric_limits<double>::quiet_NaN();
  service->set_live(alert.id, live);
  service->set_live(alert.id, live);
  EXPECT_EQ(events().size(), 2u);
  // An unknown id is passed over without an event.
  service->set_live("al_missing", live);
  EXPECT_TRUE(events().empty());
}

// Keeps a copy of every record, so the firing can be changed and used again between calls.
class RecordingRecorder final : public ToolCallRecorder {
 public:
  void record(const host::ToolCallRecord& r) override { records.push_back(r); }
  std::vector<host::ToolCallRecord> records;
};

// Four firings are sent, the first before a recorder is set, which leaves three records.
TEST_F(AlertServiceFixture, AFiringIsRecordedAsAFinishedCall) {
  auto alert = create();
  io::AlertFire fire{.id = "af_1", .alert_id = alert.id, .instrument = alert.instrument, .title = alert.title};
  fire.at = Timestamp{kNow};
  fire.price = 21000.25;
  service->record_fire_call(alert, fire);  // no recorder yet: nothing
  auto recorder = std::make_shared<RecordingRecorder>();
  service->set_call_recorder(recorder);
  service->record_fire_call(alert, fire);
  // A whole price is printed without decimals: the summary ends in "at 21000", where the first one
  // ended in "at 21000.25".
  fire.price = 21000;
  fire.target = std::numeric_limits<double>::quiet_NaN();
  service->record_fire_call(alert, fire);
  // JSON has no infinity, so this price must turn up as null in the recorded input.
  fire.price = std::numeric_limits<double>::infinity();
  service->record_fire_call(alert, fire);
  ASSERT_EQ(recorder->records.size(), 3u);
  const auto& r = recorder->records[0];
  EXPECT_EQ(r.tool, "alerts.fire");
  EXPECT_EQ(r.status, host::ToolCallStatus::ok);
  EXPECT_EQ(r.risk, host::ToolRisk::read);
  EXPECT_TRUE(is_generated_id(r.call_id, "call_")) << r.call_id;
  EXPECT_EQ(json::print(r.input), R"({"alertId":")" + alert.id + R"(","at":)" + std::to_string(kNow) +
                                      R"(,"createdBy":"user","instrument":"NQZ6.CME","price":21000.25,"target":null})");
  EXPECT_EQ(r.summary, "NQ crosses above 21000 at 21000.25");
  // The firing is already over when it is recorded, so the call takes no time.
  EXPECT_EQ(r.finished_at, r.started_at);
  EXPECT_EQ(recorder->records[1].summary, "NQ crosses above 21000 at 21000");
  EXPECT_TRUE(recorder->records[2].input.as_object().find("price")->is_null());
}

TEST_F(AlertServiceFixture, LoadingBringsTheAlertsBackAndSkipsAnUnreadableOne) {
  auto a = create();
  io::AlertLive live{1.0, 1, 1, std::string("x")};
  // This body's id, "al_other", differs from its document key, "doc_other"; the service finds the
  // alert by the id in the body.
  auto with_live = a;
  with_live.live = live;
  with_live.id = "al_other";
  ASSERT_TRUE(store::DocumentsRepo(db, "alerts").put("doc_other", std::nullopt, json::to_value(with_live), kNow));
  ASSERT_TRUE(store::DocumentsRepo(db, "alerts").put("al_bad", std::nullopt, json::Value(5), kNow));
  // The capture must be in place before the reload, which is when the warning is logged.
  corvane::testing::LogCapture logs;
  reload();
  EXPECT_EQ(service->size(), 2u);
  EXPECT_EQ(service->alert(a.id), a);
  ASSERT_TRUE(service->alert("al_other"));
  // A live view found in the store is not taken over: loading starts the alert with a blank one.
  EXPECT_EQ(service->alert("al_other")->live, io::AlertLive{});
  auto warned = logs.lines_with("ignoring an unreadable alert");
  // The bad body is a bare number without an id, so the warning names the document key.
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("alert=al_bad"), std::string::npos) << warned[0];
}

// Three documents carry the same id: the one from create, then one put at kNow + 1 and one at kNow
// + 2. The last is kept.
TEST_F(AlertServiceFixture, OfTwoBodiesWithOneIdTheNewestIsKept) {
  auto a = create();
  auto older = a;
  older.title = "older";
  auto newer = a;
  newer.title = "newer";
  ASSERT_TRUE(store::DocumentsRepo(db, "alerts").put("doc_1", std::nullopt, json::to_value(older), kNow + 1));
  ASSERT_TRUE(store::DocumentsRepo(db, "alerts").put("doc_2", std::nullopt, json::to_value(newer), kNow + 2));
  reload();
  EXPECT_EQ(service->alert(a.id)->title, "newer");
}

TEST_F(AlertServiceFixture, SnapshotHoldsEveryAlertTheRecentFiringsAndTheFlag) {
  // With nothing stored, both lists are written as empty arrays and not left out.
  EXPECT_EQ(run(service->snapshot_text()), R"({"type":"snapshot","alerts":[],"recent":[],"discord":false})");
}

}  // namespace
}  // namespace corvane::alerts
