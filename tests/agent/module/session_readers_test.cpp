// The session readers over a real database: the compact entries, paging by position,
// the limits, and the search with its titles.
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "agent/agent_fixture.hpp"

#include "agent/module/session_readers.hpp"
#include "agent/transcript.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "host/invoker.hpp"
#include "store/agent_repo.hpp"
#include "support/io_loop.hpp"

namespace corvane::agent {
namespace {

namespace json = core::json;
using protocol::TranscriptRole;

// Checks how agent events turn into what a reader of a session sees. A table first feeds single
// events to transcript_entry; the fixture then stores sessions and events through AgentRepo and
// reads them back through the transcript and search handlers. Each session keeps a Transcript that
// numbers its events, and the stored rows carry the same numbers, so a session has to be made
// before events are added to it.
struct EntryCase {
  const char* name;
  AgentEvent event;
  std::optional<std::string> text;  // none: no entry
  std::optional<std::string> tool = std::nullopt;
};

TEST(TranscriptEntry, EventsMakeCompactEntriesOrNone) {
  // One character over the limit and exactly on it: the first is cut to 2,000 and gets an
  // ellipsis, the second stays whole. The second is padded with a space on each side in its case,
  // so trimming has to come before counting.
  const std::string long_text(2001, 'x');
  const std::string whole(2000, 'y');
  host::ToolErrorInfo failed(host::ToolErrorCode::timeout, "took too long");
  // An empty text is still an entry: a finished call with neither summary nor error expects "" and
  // its tool, while a delta or a status expects no entry at all.
  const std::vector<EntryCase> cases = {
      {"trimmed message", UserMessage{.text = "  hi  "}, "hi"},
      {"2,001 characters", AssistantMessage{.text = long_text}, std::string(2000, 'x') + "\u2026"},
      {"2,000 characters", AssistantMessage{.text = " " + whole + " "}, whole},
      {"characters, not bytes", AssistantMessage{.text = std::string(2001 / 2, 'a') + [] {
                                  // 2001 / 2 is 1000, so 1,000 one-byte letters and 1,001 two-byte
                                  // ones make 2,001 characters in 3,002 bytes. The expected text
                                  // keeps 1,000 of each; a cut at 2,000 bytes would keep only 500
                                  // of the accented ones.
                                  std::string s;
                                  for (int i = 0; i < 1001; ++i) s += "\u00e9";
                                  return s;
                                }()},
       std::string(1000, 'a') + [] {
         std::string s;
         for (int i = 0; i < 1000; ++i) s += "\u00e9";
         return s;
       }() + "\u2026"},
      {"attachments without words",
       UserMessage{.attachments = {protocol::Attachment{.label = "chart.png"}, protocol::Attachment{.label = "a.csv"}}},
       "[attached: chart.png, a.csv]"},
      {"attachments with words", UserMessage{.text = "look", .attachments = {protocol::Attachment{.label = "chart.png"}}},
       "look [attached: chart.png]"},
      {"call with summary", ToolCallFinished{.tool = "chart_get_state", .result_summary = "NQ 5m"}, "NQ 5m",
       "chart_get_state"},
      {"call with only an error", ToolCallFinished{.tool = "t", .error = failed}, "took too long", "t"},
      {"call with neither", ToolCallFinished{.tool = "t"}, "", "t"},
      {"financial approval", ApprovalRequested{.tool = "orders_submit", .kind = host::ApprovalKind::financial},
       "asked the user to approve (financial)", "orders_submit"},
      {"resolved approval", ApprovalResolved{.status = host::ApprovalStatus::superseded},
       "the approval ended superseded"},
      {"still pending", ApprovalResolved{.status = host::ApprovalStatus::pending}, "the approval ended pending"},
      {"error", Error{.code = "x", .message = " broke "}, "broke"},
      {"delta", AssistantDelta{.text = "x"}, std::nullopt},
      {"reasoning", ReasoningSummary{.text = "x"}, std::nullopt},
      {"status", Status{}, std::nullopt},
      {"turn", TurnStarted{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto entry = transcript_entry(AgentEventEnvelope{.session_id = core::SessionId("S"), .seq = 3, .event = c.event});
    // Presence is compared first and ends the test on a mismatch, so the text is read below only
    // when both sides have one.
    ASSERT_EQ(entry.has_value(), c.text.has_value()) << c.name;
    if (!entry) continue;
    EXPECT_EQ(entry->text, *c.text) << c.name;
    EXPECT_EQ(entry->tool, c.tool) << c.name;
    EXPECT_EQ(entry->seq, 3u) << c.name;
  }
}

class SessionReadersTest : public ::testing::Test {
 protected:
  // The id and title go into the row's own columns and into the summary's JSON. The empty
  // transcript kept here numbers the session's events from 1.
  void session(const char* id, const char* title) {
    protocol::AgentSessionSummary s;
    s.id = core::SessionId(id);
    s.title = title;
    ASSERT_TRUE(store::AgentRepo(db).put_session(
        {id, title, "Trader", "codex", std::nullopt, "supervised", "idle", 0, 0, json::to_text(s)}));
    logs.emplace(id, Transcript(core::SessionId(id)));
  }
  // The push gives the event its seq, and the row and the event's JSON both carry it. An id that
  // was not passed to session() first makes at() throw.
  void add(const char* id, AgentEvent event) {
    const auto& e = logs.at(id).push(std::move(event), core::Timestamp(1));
    store::AgentEventRow row{id, e.seq, 1, std::nullopt, std::string(event_type(e.event)), json::to_text(e)};
    ASSERT_TRUE(store::AgentRepo(db).append_events(id, std::span(&row, 1)));
  }
  host::ToolResult<protocol::AgentTranscriptOutput> transcript(const char* id, std::optional<std::uint64_t> after,
                                                               std::optional<std::uint32_t> limit) {
    GetTranscriptHandler h{db, &blocking};
    host::ToolContext ctx;
    return testing::run_task(io, h.run({core::SessionId(id), after, limit}, ctx));
  }
  host::ToolResult<protocol::AgentSearchOutput> search(std::string query, std::optional<std::uint32_t> limit = {}) {
    SearchSessionsHandler h{db, &blocking};
    host::ToolContext ctx;
    return testing::run_task(io, h.run({std::move(query), limit}, ctx));
  }

  store::Store db = fixtures::migrated_store();
  boost::asio::io_context io;
  async::BlockingPool blocking{2};  // joined before the context it answers on goes
  std::map<std::string, Transcript> logs;
};

TEST_F(SessionReadersTest, PagesCountEntriesAndEndPastTheEventsThatMakeNone) {
  // The log this builds: seqs 1 to 250 are messages, 251 to 850 status events, 851 is "last", 852
  // reasoning and 853 a status. Only 251 of the 853 events make entries.
  session("A", "Plan");
  for (int i = 1; i <= 250; ++i) add("A", UserMessage{.text = "m" + std::to_string(i)});
  for (int i = 0; i < 600; ++i) add("A", Status{});  // more than one batch without an entry
  add("A", AssistantMessage{.text = "last"});
  add("A", ReasoningSummary{.text = "r"});
  add("A", Status{});

  // Without a position the reading starts at the first event, and without a limit a page holds 50
  // entries.
  auto first = transcript("A", std::nullopt, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->entries.size(), 50u);
  EXPECT_TRUE(first->more);
  EXPECT_EQ(first->last_seq, 50u);
  EXPECT_EQ((GetTranscriptHandler{db, &blocking}.summary(*first)), "Plan \u00b7 50 entries, more");

  // Limits outside the range are moved to its ends, not refused: 0 reads one entry and 1,000 reads
  // 200.
  EXPECT_EQ(transcript("A", std::nullopt, 0)->entries.size(), 1u);
  EXPECT_EQ(transcript("A", std::nullopt, 1000)->entries.size(), 200u);

  // After 240 come the ten messages 241 to 250 and then 851, eleven in all. The page has room
  // left, so the reader must go on through 600 events that make no entry; stopping at an empty
  // batch would lose "last".
  auto tail = transcript("A", 240, 200);
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail->entries.size(), 11u);
  EXPECT_EQ(tail->entries.back().text, "last");
  EXPECT_FALSE(tail->more);
  EXPECT_EQ(tail->last_seq, 853u);  // past the reasoning and status events at the end

  // A full page alone does not mean there is more: after 851 only events without entries follow,
  // so the reader has to look ahead before it answers.
  auto exact = transcript("A", 240, 11);  // fills up at the log's last entry
  EXPECT_FALSE(exact->more);
  // Ten entries fill the page at seq 250, yet the position moves on to 850, so the next page
  // starts at 851 without reading the status events again.
  auto short_one = transcript("A", 240, 10);
  EXPECT_TRUE(short_one->more);
  EXPECT_EQ(short_one->last_seq, 850u);  // just before the next entry

  // A position past the end comes back unchanged, so a caller that keeps asking is not sent back
  // to 853.
  auto beyond = transcript("A", 900, std::nullopt);
  EXPECT_TRUE(beyond->entries.empty());
  EXPECT_EQ(beyond->last_seq, 900u);
  EXPECT_FALSE(beyond->more);

  // An unknown session is an error, unlike a known one with nothing left to read, which gives an
  // empty page.
  auto unknown = transcript("nope", std::nullopt, std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, host::ToolErrorCode::not_found);
  EXPECT_EQ(unknown.error().message, "no session nope (agent.list_sessions lists them)");
}

TEST_F(SessionReadersTest, SearchFindsStemsTakesQuotesAsTextAndNamesEachSession) {
  session("A", "Plan");
  session("B", "Gone soon");
  add("A", UserMessage{.text = "price reverted into the open"});
  add("B", AssistantMessage{.text = "reverted again"});
  ASSERT_TRUE(store::AgentRepo(db).delete_session("B"));
  {
    // Index rows the readers cannot place: a session that is gone, and references
    // without a position.
    auto c = db.conn();
    ASSERT_TRUE(c);
    // 'Z:4' can be split into a session and a position, so it is still a hit, with an empty title
    // as no session Z exists. The other two give no position and are skipped.
    ASSERT_TRUE((*c)->execute_batch(
        "INSERT INTO search_fts (kind, ref_id, title, body) VALUES ('agent_event', 'Z:4', '', 'reverts lost'),"
        " ('agent_event', 'nocolon', '', 'revert'), ('agent_event', 'Y:x', '', 'revert')"));
  }
  session("C", "Quotes");
  add("C", UserMessage{.text = R"(he said "buy")"});

  // None of the stored texts holds this exact word; "reverted" and "reverts" match through the
  // stem they share with it.
  auto hits = search("reverting");
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->hits.size(), 2u);  // the deleted session's events went with it
  std::map<std::string, std::pair<std::string, std::uint64_t>> by_session;
  // Keyed by session, so the checks below do not depend on the order of the hits.
  for (const auto& h : hits->hits) by_session[h.session_id.text()] = {h.title, h.seq};
  using Place = std::pair<std::string, std::uint64_t>;
  EXPECT_EQ(by_session["A"], Place("Plan", 1));
  EXPECT_EQ(by_session["Z"], Place("", 4));
  // The snippet marks the match with a bracket. Either hit may come first, and both matching words
  // begin with "rever".
  EXPECT_NE(hits->hits[0].snippet.find("[rever"), std::string::npos) << hits->hits[0].snippet;
  EXPECT_LE(search("reverting", 0)->hits.size(), 1u);  // one index row read; it may be one that is skipped

  // A lone quote would be unfinished syntax in a full-text query. The search succeeds only if the
  // input is taken as plain text.
  EXPECT_TRUE(search(R"("buy)"));
  auto blank = search("   ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "give words to search for");
  EXPECT_EQ(blank.error().code, host::ToolErrorCode::invalid_input);
}

}  // namespace
}  // namespace corvane::agent
