// The analyst service's session side on a real database: the start-up reset, summaries
// live and stored, appends that store before they publish, the retry of entries that
// failed to store, and the log of a stored transcript with a hole.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent_fixture.hpp"

#include "agent/agent_service.hpp"
#include "agent/sessions_message.hpp"
#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "store/agent_repo.hpp"
#include "support/log_capture.hpp"

namespace corvane::agent {
namespace {

namespace json = core::json;

// Everything but the id, status and update time is fixed, so two calls with equal arguments
// compare equal. The start-up test relies on this to show that a row was left untouched. The mode
// is full_access, which differs from the modes the tests expect from the service.
AgentSessionSummary summary(const char* id, AgentSessionStatus status, std::int64_t updated = 1000) {
  AgentSessionSummary s;
  s.id = core::SessionId(id);
  s.title = std::string("Plan ") + id;
  s.preset = "Trader";
  s.provider = "codex";
  s.mode = SessionMode::full_access;
  s.status = status;
  s.created_at = core::Timestamp(10);
  s.updated_at = core::Timestamp(updated);
  return s;
}

// The row carries the summary twice, as separate columns and as JSON in the last field. Both come
// from the same object here, so they agree.
store::AgentSessionRow row_of(const AgentSessionSummary& s) {
  return {s.id.text(), s.title, s.preset, s.provider, s.model, std::string(json::word_of(s.mode)),
          std::string(json::word_of(s.status)), s.created_at.ns, s.updated_at.ns, json::to_text(s)};
}

class AgentServiceTest : public ::testing::Test {
 protected:

  // Start-up work happens inside create, so a test that wants stored sessions present at start-up
  // must put them before it calls this.
  std::shared_ptr<AgentService> make() {
    // Jobs run at once, in order: the order the service hands them over is what is checked.
    return AgentService::create({db, bus, clock, [](std::function<void()> job) { job(); }});
  }
  void put(const AgentSessionSummary& s) { ASSERT_TRUE(repo().put_session(row_of(s))); }
  // Writes the log rows with plain SQL, past the repository, under exactly the given numbers. The
  // JSON body is pasted between single quotes, so event texts used here must not contain an
  // apostrophe.
  void put_events(const char* id, std::vector<std::uint64_t> seqs) {
    std::vector<store::AgentEventRow> rows;
    for (auto seq : seqs) {
      AgentEventEnvelope e{.session_id = core::SessionId(id), .seq = seq, .ts = core::Timestamp(1),
                           .event = UserMessage{.text = "m" + std::to_string(seq)}};
      rows.push_back({id, seq, 1, std::nullopt, "user_message", json::to_text(e)});
    }
    // One at a time, so that a log with a hole can be made.
    for (auto& r : rows) {
      auto c = db.conn();
      ASSERT_TRUE(c);
      ASSERT_TRUE((*c)->execute_batch(fmt::format(
          "INSERT INTO agent_events(session_id, seq, ts, turn_id, type, body) VALUES('{}', {}, 1, NULL, 'user_message', '{}')",
          r.session_id, r.seq, r.body)));
    }
  }
  // Mostly used to rename a table away, which makes the service's next store fail, and to bring it
  // back with its rows intact.
  void sql(const std::string& text) {
    auto c = db.conn();
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->execute_batch(text)) << text;
  }
  std::vector<std::uint64_t> stored_seqs(const char* id) {
    std::vector<std::uint64_t> out;
    auto page = repo().events_after<AgentEventEnvelope>(id, 0, 100000);
    EXPECT_TRUE(page);
    if (page)
      for (const auto& e : *page) out.push_back(e.seq);
    return out;
  }
  // Empties the feed, so each call returns only what was published since the previous one. Entries
  // that hold another alternative than an event are skipped.
  static std::vector<std::string> drain(async::Receiver<host::BusEventPtr>& feed) {
    std::vector<std::string> out;
    while (auto r = feed.try_recv())
      if (r->index() == 0) out.push_back(std::get<0>(*r)->json());
    return out;
  }
  store::AgentRepo repo() const { return store::AgentRepo(db); }

  store::Store db = fixtures::migrated_store();
  std::shared_ptr<host::Bus> bus = fixtures::analyst_bus();
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  // Both feeds subscribe while the fixture is built, before any test calls make, so anything
  // published during start-up would be seen. They need the bus, which must stay declared above
  // them.
  async::Receiver<host::BusEventPtr> sessions_feed = std::move(*bus->subscribe(kSessionsTopic)).receiver;
  async::Receiver<host::BusEventPtr> events_feed = std::move(*bus->subscribe(kSessionTopic)).receiver;
};

// A was running with two queued messages, B was idle and C was waiting for the user. All three
// must end idle, but only a session with something in its queue gets the hold.
TEST_F(AgentServiceTest, StartUpIdlesWhatWasLeftRunningAndHoldsItsQueueWithoutPublishing) {
  auto a = summary("A", AgentSessionStatus::running, 5000);
  a.queue = {protocol::QueuedMessage{.id = "q1", .text = "one"}, protocol::QueuedMessage{.id = "q2", .text = "two"}};
  put(a);
  put(summary("B", AgentSessionStatus::idle, 4000));
  put(summary("C", AgentSessionStatus::needs_you, 3000));
  auto service = make();

  auto back = *repo().get_session<AgentSessionSummary>("A");
  EXPECT_EQ(back->status, AgentSessionStatus::idle);
  EXPECT_TRUE(back->queue_held);
  EXPECT_EQ(back->queue.size(), 2u);
  // The reset keeps the old update time of 5000, so it does not look like new activity in the
  // session.
  EXPECT_EQ(back->updated_at.ns, 5000);
  EXPECT_EQ((*repo().get_session<AgentSessionSummary>("C"))->status, AgentSessionStatus::idle);
  EXPECT_FALSE((*repo().get_session<AgentSessionSummary>("C"))->queue_held);
  EXPECT_EQ(**repo().get_session<AgentSessionSummary>("B"), summary("B", AgentSessionStatus::idle, 4000));
  EXPECT_TRUE(drain(sessions_feed).empty());
}

// The stored mode is full_access and the default is set to supervised, so the mode that comes back
// tells which source was used. The queue and its hold must survive the revival.
TEST_F(AgentServiceTest, SummariesComeFromMemoryWhenLiveAndReviveInTheDefaultMode) {
  auto stored = summary("A", AgentSessionStatus::idle);
  stored.queue = {protocol::QueuedMessage{.id = "q1", .text = "one"}};
  stored.queue_held = true;
  put(stored);
  auto service = make();
  service->set_default_mode(SessionMode::supervised);

  auto revived = service->revive_summary(core::SessionId("A"));
  ASSERT_TRUE(revived);
  EXPECT_EQ(revived->mode, SessionMode::supervised);
  EXPECT_EQ(revived->queue, stored.queue);
  EXPECT_TRUE(revived->queue_held);

  auto missing = service->session_summary(core::SessionId("nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, host::ToolErrorCode::not_found);
  EXPECT_EQ(missing.error().message, "no session nope");
  EXPECT_FALSE(service->is_turn_running(core::SessionId("A")));
  EXPECT_FALSE(service->is_turn_running(core::SessionId("nope")));

  // The append makes the session live. From here on the summary is answered from memory, so the
  // full_access row written next must not show through.
  ASSERT_TRUE(service->append_to_session(core::SessionId("A"), Status{}));
  put(summary("A", AgentSessionStatus::idle, 1));  // an older row under the live session
  EXPECT_EQ(service->session_summary(core::SessionId("A"))->mode, SessionMode::supervised);
}

// The stored log ends at 3, so the new entry must become 4 although this service instance has
// never seen the session before.
TEST_F(AgentServiceTest, AppendsToAStoredSessionContinueItsLogAndArePublishedForItsSession) {
  put(summary("A", AgentSessionStatus::idle));
  put_events("A", {1, 2, 3});
  auto service = make();
  ASSERT_TRUE(service->append_to_session(core::SessionId("A"), AssistantDelta{.message_id = "m", .text = "x"}));
  EXPECT_EQ(stored_seqs("A"), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  auto published = drain(events_feed);
  ASSERT_EQ(published.size(), 1u);
  auto e = json::from_text<AgentEventEnvelope>(published[0]);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->seq, 4u);
  EXPECT_EQ(e->ts, clock->utc_now());
  auto row = repo().events_after<AgentEventEnvelope>("A", 3, 1);
  ASSERT_TRUE(row && row->size() == 1);
  // Compares the text itself: subscribers must receive the same envelope that was stored, with the
  // same number and time.
  EXPECT_EQ(published[0], json::to_text(row->front()));
}

// Cards share the numbering of the log: after the stored entry 1 the card becomes 2. A session
// that does not exist gives not_found instead of starting a log.
TEST_F(AgentServiceTest, ACardIsAnEventOfTheConversation) {
  put(summary("A", AgentSessionStatus::idle));
  put_events("A", {1});
  auto service = make();
  host::TradingSessionReport report;
  report.date = "2026-12-16";
  host::Card card{.id = "card-session-A", .body = report, .actions = {}, .updated_at = clock->utc_now()};
  ASSERT_TRUE(service->add_card(core::SessionId("A"), card));
  auto published = drain(events_feed);
  ASSERT_EQ(published.size(), 1u);
  auto e = json::from_text<AgentEventEnvelope>(published[0]);
  ASSERT_TRUE(e);
  EXPECT_EQ(event_type(e->event), "card");
  EXPECT_EQ(std::get<CardEvent>(e->event).card.id, "card-session-A");
  EXPECT_EQ(stored_seqs("A"), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(service->add_card(core::SessionId("nope"), card).error().code, host::ToolErrorCode::not_found);
}

TEST_F(AgentServiceTest, EntriesThatFailedToStoreGoWithTheNextOneAndWarnOncePerRun) {
  put(summary("A", AgentSessionStatus::idle));
  auto service = make();
  // Stores entry 1 and makes the session live while the table is still in place; only the later
  // appends meet the failure.
  ASSERT_TRUE(service->append_to_session(core::SessionId("A"), Status{}));
  (void)drain(events_feed);
  testing::LogCapture log;
  sql("ALTER TABLE agent_events RENAME TO agent_events_away");
  // Entries 2, 3 and 4 fail to store and wait in memory. Each append still reports success, and
  // the three failures in a row give one warning.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(service->append_event(core::SessionId("A"), Status{}));
  EXPECT_EQ(log.lines_with("agent event not stored yet; retried with the next one").size(), 1u);
  EXPECT_EQ(drain(events_feed).size(), 3u);  // a failed store still publishes

  sql("ALTER TABLE agent_events_away RENAME TO agent_events");
  // Entry 5 takes the waiting 2, 3 and 4 along, so the stored log has no gap and keeps its order.
  ASSERT_TRUE(service->append_event(core::SessionId("A"), Status{}));
  EXPECT_EQ(stored_seqs("A"), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));

  // A success clears the warning: the next run of failures warns again.
  sql("ALTER TABLE agent_events RENAME TO agent_events_away");
  ASSERT_TRUE(service->append_event(core::SessionId("A"), Status{}));
  // The capture has collected lines since the first failure, so 2 means one warning from each run.
  EXPECT_EQ(log.lines_with("agent event not stored yet").size(), 2u);
}

// Three rows are stored but the highest number is 4. Numbering by row count would give 4 again and
// collide with the stored entry; going on from the maximum gives 5 and 6.
TEST_F(AgentServiceTest, ALogWithAHoleNumbersOnAfterItsMaximumSoNewEntriesAreKept) {
  put(summary("A", AgentSessionStatus::idle));
  put_events("A", {1, 2, 4});
  auto service = make();
  ASSERT_TRUE(service->append_to_session(core::SessionId("A"), Status{}));
  ASSERT_TRUE(service->append_event(core::SessionId("A"), Status{}));
  EXPECT_EQ(stored_seqs("A"), (std::vector<std::uint64_t>{1, 2, 4, 5, 6}));
}

TEST_F(AgentServiceTest, AFailedSummaryStoreStillPublishesAndTheNextSaveWritesTheLatest) {
  auto service = make();
  testing::LogCapture log;
  // The service is created before the table goes away, so its start-up still finds the table and
  // only the save fails.
  sql("ALTER TABLE sessions RENAME TO sessions_away");
  service->save_session(summary("A", AgentSessionStatus::idle, 100));
  EXPECT_EQ(log.lines_with("agent session not stored").size(), 1u);
  auto published = drain(sessions_feed);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(published[0].starts_with(R"({"type":"upsert","session":{"id":"A",)")) << published[0];

  sql("ALTER TABLE sessions_away RENAME TO sessions");
  service->save_session(summary("A", AgentSessionStatus::idle, 200));
  // The save at 100 never reached the table, so this row is written by the second save alone.
  EXPECT_EQ((*repo().get_session<AgentSessionSummary>("A"))->updated_at.ns, 200);
}

// A second set_mcp_url is ignored, while custom instructions may be set later and take effect in
// the next prompt that is fetched.
TEST_F(AgentServiceTest, SetOnceLinksKeepTheirFirstValue) {
  auto service = make();
  EXPECT_EQ(service->default_mode(), SessionMode::auto_modify);
  // Pins the size of the built-in prompt, so any edit to that text must be matched in this test.
  EXPECT_EQ(service->system_prompt()->size(), 11'101u);
  service->set_mcp_url("http://127.0.0.1:1/mcp");
  service->set_mcp_url("http://127.0.0.1:2/mcp");
  EXPECT_EQ(service->mcp_url(), "http://127.0.0.1:1/mcp");
  auto before = service->system_prompt();
  // This must put a new prompt in place and not edit the shared one: the pointer taken before
  // still reads 11,101 bytes, while a fresh fetch reads 99 more, 11,200.
  service->set_custom_instructions("x");
  EXPECT_EQ(before->size(), 11'101u);  // a conversation keeps the prompt it took
  EXPECT_EQ(service->system_prompt()->size(), 11'101u + 2 + 95 + 1 + 1);
}

}  // namespace
}  // namespace corvane::agent
