// The four feedback tools over scripted neighbours: the facts of a context, the write-up
// by the user's agents, and a send that is kept first, then filed, kept or refused.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "host/audit_rows.hpp"
#include "runtime/feedback/feedback_fixture.hpp"
#include "store/tool_calls_repo.hpp"
#include "support/runtime_log.hpp"

namespace corvane::runtime::feedback {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using namespace feedback::testing;
using protocol::FeedbackDelivery;
using protocol::FeedbackItem;

core::TradingAccount account(std::string id, std::string name, core::Environment env, std::string broker) {
  core::TradingAccount a;
  a.id = core::AccountId(std::move(id));
  a.display_name = std::move(name);
  a.environment = env;
  a.broker_id = core::BrokerId(std::move(broker));
  return a;
}

// Keeps the order of the items, so a comparison checks both which facts are there and how they are
// arranged.
std::vector<std::string> keys(const protocol::FeedbackContextOutput& out) {
  std::vector<std::string> k;
  for (const auto& i : out.items) k.push_back(i.key);
  return k;
}

// The pointer leads into `out` and is null when no item has the key, so use it only while `out`
// lives and for keys known to be there.
const FeedbackItem* item(const protocol::FeedbackContextOutput& out, std::string_view key) {
  for (const auto& i : out.items)
    if (i.key == key) return &i;
  return nullptr;
}

// Writes one row through the repository, as a call by the user that ended ok. `input` must be
// valid JSON, since the parse is dereferenced. `at` is in nanoseconds since the epoch, so values
// such as 1 and 2 do no more than put the rows in order.
void audit(FeedbackFixture& f, std::string id, std::string tool, std::string input, std::int64_t at) {
  host::ToolCallRecord r;
  r.call_id = std::move(id);
  r.tool = std::move(tool);
  r.origin = core::Origin::user();
  r.input = *json::parse(input);
  r.status = host::ToolCallStatus::ok;
  r.started_at = core::Timestamp{at};
  ASSERT_TRUE(store::ToolCallsRepo(f.store).record(host::to_tool_call_row(r)));
}

// The least a context holds: without accounts the broker, account, lock and chart facts are left
// out altogether, while orders and errors stay and say that there are none.
TEST(FeedbackContext, WithoutAccountsOrEvents) {
  FeedbackFixture f;
  f.writers->writers.clear();
  auto out = f.run(f.module->context({}));
  EXPECT_EQ(keys(out), (std::vector<std::string>{"app", "system", "protect", "orders", "errors"}));
  // The input names no app version, so the runtime's own version stands alone here.
  EXPECT_EQ(item(out, "app")->value, "Corvane 0.1.0");
  EXPECT_EQ(item(out, "protect")->value, "Per entry: each entry keeps its own stop and target");
  EXPECT_EQ(item(out, "orders")->value, "None");
  EXPECT_EQ(item(out, "orders")->detail, std::nullopt);
  EXPECT_EQ(item(out, "errors")->value, "None since Corvane started");
  EXPECT_EQ(out.writer, std::nullopt);
  EXPECT_EQ(out.queued, 0u);
  EXPECT_EQ(out.delivery, FeedbackDelivery::cloud);
}

// The account id picks the second listed account, which brings in its broker, environment and
// lock; the instrument and timeframe bring in the chart. Identifying texts are planted in the
// account, in an audit row and in a recent error, and the closing loop checks that none of them
// reaches a value or a detail.
TEST(FeedbackContext, TheChosenAccountItsLockTheChartAndItsEvents) {
  FeedbackFixture f;
  f.broker->listed = {account("paper-1", "Paper 1", core::Environment::paper, "paper"),
                      account("rithmic-apex:APEX-123", "Pat Apex", core::Environment::live, "rithmic-apex")};
  // 1,767,258,000 seconds is 09:00 UTC on 2026-01-01, nine hours after the broker's now(), and
  // gives the end time in the lock's text.
  f.broker->locks["rithmic-apex:APEX-123"] = {core::LockKind::manual, core::Timestamp{1'767'258'000'000'000'000}};
  f.broker->per_entry_mode = false;
  // The cancel below names only an order id. This entry leads from o-7 to NQZ6.CME, which lets the
  // cancel count as an event on NQ.
  f.broker->orders["o-7"] = "NQZ6.CME";
  // Of the four rows two remain for NQ: c1 through the NQZ6 in its input and c2 through its order.
  // c3 is on ESZ6, and c4 is on NQZ6 but is not an order call. The note in c1 carries the account
  // id, which must not show in the detail.
  audit(f, "c1", "orders.submit", R"({"instrument":"NQZ6","side":"buy","qty":1,"note":"rithmic-apex:APEX-123"})", 1);
  audit(f, "c2", "orders.cancel", R"({"orderId":"o-7"})", 2);
  audit(f, "c3", "orders.submit", R"({"instrument":"ESZ6","side":"sell"})", 3);
  audit(f, "c4", "chart.open", R"({"instrument":"NQZ6"})", 4);
  f.writers->writers = {{"claude-code", "Claude Code", std::nullopt, std::nullopt}};
  // The message holds the short form of the account id, without the part before the colon, so
  // redaction has to cover that form as well.
  f.recent.push({"corvane_runtime::broker", "order for APEX-123 refused", ProblemLevel::error, core::Timestamp{5}});

  protocol::FeedbackContextInput in;
  in.account_id = "rithmic-apex:APEX-123";
  in.instrument = "NQ";
  in.timeframe = "5m";
  in.app = {"0.2.0", "abc1234", "desktop"};
  auto out = f.run(f.module->context(in));
  EXPECT_EQ(keys(out), (std::vector<std::string>{"app", "system", "broker", "account", "protect", "lock", "chart",
                                                 "orders", "errors"}));
  // An app that states its version comes first, with its build in brackets, and the runtime's
  // version follows.
  EXPECT_EQ(item(out, "app")->value, "Corvane 0.2.0 (abc1234) · runtime 0.1.0");
  // The first two parts describe the machine the runtime runs on, so this text holds on Linux
  // x86_64. The third comes from `desktop` in the input.
  EXPECT_EQ(item(out, "system")->value, "Linux · x86_64 · desktop app");
  EXPECT_EQ(item(out, "broker")->value, "Rithmic");
  EXPECT_EQ(item(out, "account")->value, "Live");
  EXPECT_EQ(item(out, "protect")->value, "Grow: one stop and one target for the whole position");
  EXPECT_EQ(item(out, "lock")->value,
            "Locked by the trader: entries refused until 2026-01-01 09:00Z; exits, stops and targets work");
  EXPECT_EQ(item(out, "chart")->value, "NQ · 5m");
  EXPECT_EQ(item(out, "orders")->value, "The last 2 on NQ");
  // Oldest first, with each input cut down to side, quantity and instrument. Starts of 1 and 2
  // nanoseconds both print as the epoch in milliseconds, so only the order of the lines tells them
  // apart.
  EXPECT_EQ(item(out, "orders")->detail,
            "1970-01-01 00:00:00.000Z  orders.submit  trader  ok  buy  1  NQZ6\n"
            "1970-01-01 00:00:00.000Z  orders.cancel  trader  ok  NQZ6.CME");
  EXPECT_EQ(item(out, "errors")->value, "1 since Corvane started");
  EXPECT_EQ(out.writer, (protocol::FeedbackWriter{"claude-code", "Claude Code"}));
  for (const auto& i : out.items) {
    // The short id is also part of the full one, so a search for it finds either form.
    for (const auto* secret : {"APEX-123", "Pat Apex"}) {
      EXPECT_EQ(i.value.find(secret), std::string::npos) << i.value;
      if (i.detail) {
        EXPECT_EQ(i.detail->find(secret), std::string::npos) << *i.detail;
      }
    }
  }
}

// An id that matches no account falls back to the first one listed, yet it is remembered as a text
// to redact. The paper account's own id and name are not in that list.
TEST(FeedbackContext, AnUnknownAccountIdChoosesTheFirstAndIsStillRedacted) {
  FeedbackFixture f;
  // The broker id is in upper case, and the broker fact still reads Paper.
  f.broker->listed = {account("paper-1", "Paper 1", core::Environment::paper, "RITHMIC-PAPER")};
  protocol::FeedbackContextInput in;
  in.account_id = "SECRET-ACCT-9";
  auto out = f.run(f.module->context(in));
  EXPECT_EQ(item(out, "broker")->value, "Paper");
  EXPECT_EQ(item(out, "account")->value, "Paper");
  EXPECT_EQ(f.module->redaction_identifiers(), (std::vector<std::string>{"SECRET-ACCT-9"}));
}

protocol::FeedbackSendInput note(std::string text) {
  protocol::FeedbackSendInput in;
  in.text = std::move(text);
  return in;
}

// Each case has a fixture of its own, so no report carries over to the next. A filed report leaves
// the outbox; in the other cases it stays, and the reason tells the user what it waits for.
TEST(FeedbackSend, KeptFirstThenTriedAtOnce) {
  const struct {
    std::string name;
    FeedbackDelivery delivery;
    std::optional<CloudAnswer> answer;
    protocol::FeedbackStatus status;
    std::optional<std::string> reason;
    // Sending that is off or signed out leaves 0, as no try is counted, while an unreachable cloud
    // and a 500 leave 1. The value in the filed row is not compared, since that report is gone.
    std::uint32_t attempts;  // of the kept report
  } cases[] = {
      {"filed", FeedbackDelivery::cloud, filed(42), protocol::FeedbackStatus::sent, std::nullopt, 0},
      {"no cloud", FeedbackDelivery::off, std::nullopt, protocol::FeedbackStatus::queued,
       "This build has no Corvane Cloud: it stays on this computer", 0},
      {"signed out", FeedbackDelivery::signed_out, std::nullopt, protocol::FeedbackStatus::queued,
       "Not signed in to Corvane: it goes once you sign in", 0},
      {"unreachable", FeedbackDelivery::cloud, unreachable(), protocol::FeedbackStatus::queued,
       "Corvane Cloud can’t be reached: it goes once it can", 1},
      {"server error", FeedbackDelivery::cloud, answered(500), protocol::FeedbackStatus::queued,
       "Corvane Cloud answered 500: it is tried again", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedbackFixture f;
    f.account->delivery = c.delivery;
    // Without a scripted answer the account would file the report, so a module that tried while
    // off or signed out would show up here as sent.
    if (c.answer) f.account->answers = {*c.answer};
    auto out = f.run(f.module->send(note("The chart froze")));
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->status, c.status);
    EXPECT_EQ(out->reason, c.reason);
    EXPECT_EQ(out->delivery, c.delivery);
    EXPECT_EQ(out->issue.has_value(), c.status == protocol::FeedbackStatus::sent);
    if (out->issue) {
      EXPECT_EQ(out->issue->number, 42u);
    }
    auto left = f.module->outbox_store()->get(out->id);
    // Memory and disk have to agree: the file exists exactly when the outbox still holds the
    // report.
    EXPECT_EQ(fs::exists(f.outbox_dir() / (out->id + ".json")), left.has_value());
    if (c.status == protocol::FeedbackStatus::queued) {
      ASSERT_TRUE(left);
      EXPECT_EQ(left->attempts, c.attempts);
      EXPECT_EQ(f.run(f.module->outbox()).queued.at(0).id, out->id);
    } else {
      EXPECT_FALSE(left);
    }
  }
}

// A 422 is final, where a 500 is tried again. The caller gets an error instead of a queued result,
// the outbox no longer holds the report, and its file is found under `refused`.
TEST(FeedbackSend, ARefusalIsAnErrorAndSetsTheReportAside) {
  FeedbackFixture f;
  f.account->answers = {answered(422)};
  auto out = f.run(f.module->send(note("The chart froze")));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, host::ToolErrorCode::rejected);
  EXPECT_EQ(out.error().message,
            "Corvane Cloud refused the report (Corvane Cloud answered 422); it is kept on this computer");
  EXPECT_EQ(f.module->outbox_store()->size(), 0u);
  // The files are counted, not looked up by name, because a failed send hands back no id.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.outbox_dir() / "refused"), fs::directory_iterator()), 1);
}

// The send gives up waiting after 20 seconds on a cloud that takes 25. The caller is then told
// that the report is queued, while the same try runs on and empties the outbox at 25.
TEST(FeedbackSend, ASlowCloudLeavesTheTryRunning) {
  FeedbackFixture f;
  f.account->delay = std::chrono::seconds(25);
  // Spawned instead of passed to run(), which would wait for the end: the clock has to be moved
  // while the send is still waiting.
  auto done = boost::asio::co_spawn(f.io, f.module->send(note("The chart froze")), boost::asio::use_future);
  auto ready = [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  // The two sleepers are the cloud's delay and the send's own limit. Advancing before both are
  // asleep would let one of them start counting from the later time.
  ASSERT_TRUE(corvane::testing::run_until(f.io, [&] { return f.clock->sleepers() == 2; }));
  f.clock->advance(std::chrono::seconds(20));
  ASSERT_TRUE(corvane::testing::run_until(f.io, ready));
  auto out = done.get();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, protocol::FeedbackStatus::queued);
  EXPECT_EQ(out->reason, "Corvane Cloud is slow to answer; it keeps trying");
  // The end of the wait does not take the report out; it stays until the cloud's answer is in.
  EXPECT_EQ(f.module->outbox_store()->size(), 1u);
  // 20 and 5 seconds make the 25 of the delay, so the first try gets its answer now. A new try
  // would need another 25.
  f.clock->advance(std::chrono::seconds(5));
  ASSERT_TRUE(corvane::testing::run_until(f.io, [&] { return f.module->outbox_store()->size() == 0; }));
  EXPECT_FALSE(fs::exists(f.outbox_dir() / (out->id + ".json")));
}

// The background pass and an immediate try can meet on the same report. Once send_due() has filed
// it, deliver_now() must not file a second issue, so the cloud sees one call. The outcome's kind
// is `kept`, and only its text says that the report went out.
TEST(FeedbackSend, ATryAfterThePassFiledItIsAlreadySent) {
  FeedbackFixture f;
  // Put straight into the outbox, past send(), so nothing has tried the report before the pass
  // does.
  ASSERT_TRUE(f.module->outbox_store()->enqueue([] {
    cloud::FeedbackReport r;
    r.id = "fb-000000000001";
    return r;
  }()));
  f.run(f.module->send_due());
  auto outcome = f.run(FeedbackModule::deliver_now(f.module, "fb-000000000001"));
  EXPECT_EQ(outcome.kind, SendOutcome::Kind::kept);
  EXPECT_EQ(outcome.text, "already sent");
  EXPECT_EQ(f.account->sent.size(), 1u);
}

// The older report has the later id, so a list sorted by id or by file name would put the two the
// wrong way round.
TEST(FeedbackOutboxTool, ListsOldestFirstWithTheirAttempts) {
  FeedbackFixture f;
  auto make = [](std::string id, std::string at) {
    cloud::FeedbackReport r;
    r.id = std::move(id);
    r.kind = "idea";
    r.title = "t " + r.id;
    r.created_at = std::move(at);
    return r;
  };
  ASSERT_TRUE(f.module->outbox_store()->enqueue(make("fb-00000000000b", "2026-01-01T00:00:00+00:00")));
  ASSERT_TRUE(f.module->outbox_store()->enqueue(make("fb-00000000000a", "2026-01-02T00:00:00+00:00")));
  // Recorded on the outbox itself without a call to the cloud. It raises the count from 0 to 1 and
  // sets the error that the list shows.
  f.module->outbox_store()->record_attempt("fb-00000000000a", "Corvane Cloud answered 503", f.clock->now());
  auto out = f.run(f.module->outbox());
  ASSERT_EQ(out.queued.size(), 2u);
  EXPECT_EQ(out.queued[0].id, "fb-00000000000b");
  EXPECT_EQ(out.queued[1], (protocol::FeedbackQueued{"fb-00000000000a", "idea", "t fb-00000000000a",
                                                     "2026-01-02T00:00:00+00:00", 1, "Corvane Cloud answered 503"}));
}

protocol::FeedbackWriteUpInput write_up_note(std::string text) {
  protocol::FeedbackWriteUpInput in;
  in.text = std::move(text);
  return in;
}

// The first call has two faults, no agent and a blank note, and the missing agent is the one
// reported, as an error worth retrying. With a writer listed the same note is invalid input.
// Swapping the two checks would change what the user is told first.
TEST(FeedbackWriteUp, TheAgentIsAskedBeforeTheNoteIsChecked) {
  FeedbackFixture f;
  auto out = f.run(f.module->write_up(write_up_note("  ")));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "no agent is connected: the user connects one in Settings › Analyst");
  EXPECT_EQ(out.error().code, host::ToolErrorCode::unavailable);
  EXPECT_TRUE(out.error().retryable);
  // No answer is queued for this writer, so the blank note has to be turned away before the writer
  // is asked.
  f.writers->writers = {{"codex", "Codex", std::nullopt, std::nullopt}};
  out = f.run(f.module->write_up(write_up_note("  ")));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), host::ToolErrorInfo::invalid_input("write a note first"));
}

// Writers are tried in the order listed. An answer that cannot be read as a write-up counts as a
// failure just as an error does: the first text has no braces, so the second writer is asked, and
// the result names the one that wrote it.
TEST(FeedbackWriteUp, AWriterThatFailsHandsOnToTheNext) {
  auto* log = corvane::testing::RuntimeLog::open();
  ASSERT_TRUE(log);
  FeedbackFixture f;
  f.writers->writers = {{"codex", "Codex", std::nullopt, std::nullopt},
                        {"claude-code", "Claude Code", std::string("sonnet"), std::nullopt}};
  f.writers->answers = {std::string("Sure! Here you go, no braces."),
                        std::string("Here:\n```json\n{\"title\":\"Chart froze\",\"steps\":[[\"open\",\"NQ\"],3]}\n```")};
  // Set right before the call, so that only log lines from here on are searched.
  log->mark();
  auto out = f.run(f.module->write_up(write_up_note("it froze")));
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->title, "Chart froze");
  // A step that is itself a list is joined with spaces, and a number becomes its text.
  EXPECT_EQ(out->steps, (std::vector<std::string>{"open NQ", "3"}));
  EXPECT_EQ(out->expected, "");
  EXPECT_EQ(out->writer, (protocol::FeedbackWriter{"claude-code", "Claude Code"}));
  const auto warned = log->since_mark();
  // The first writer has no model set, which is why the line says `its default`.
  EXPECT_NE(warned.find("feedback write-up failed; trying the next model model=its default error=Codex answered "
                        "something that is not a write-up"),
            std::string::npos)
      << warned;
  // Every writer failing: the last one's error.
  f.writers->answers = {std::string("{}"),
                        std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::unavailable,
                                                            "Claude Code did not answer in time"))};
  // `{}` is valid JSON but has no title, so the first writer fails again, and the error of the
  // second is what the caller sees.
  out = f.run(f.module->write_up(write_up_note("it froze")));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "Claude Code did not answer in time");
}

// The note is trimmed and the items are cleaned before the prompt is put together, so the prompt
// never shows an item that cleaning drops.
TEST(FeedbackWriteUp, ThePromptHoldsTheCleanedFacts) {
  FeedbackFixture f;
  protocol::FeedbackWriteUpInput in = write_up_note("  my note \n");
  in.kind = protocol::FeedbackKind::idea;
  // Of the four items two survive: a key may hold capitals, but one that starts with a digit or
  // has a space in it drops its item. The detail is cut from 10000 to 6000 characters with no mark
  // at the cut, and the label is printed, not the key.
  in.context = {{"Orders", "Order events", "The last 2", std::string(10000, 'd')},
                {"1st", "dropped", "x", std::nullopt},
                {"has space", "dropped", "x", std::nullopt},
                {"app", "App", "Corvane 0.1.0", std::nullopt}};
  EXPECT_EQ(write_up_prompt(in, {}), "Kind: idea\n\nThe trader's note:\nmy note\n\nFacts Corvane attached:\n"
                                     "- Order events: The last 2\n```text\n" +
                                         std::string(6000, 'd') + "\n```\n- App: Corvane 0.1.0\n");
  // Without items the heading still stands, and a kind that is not set reads as bug.
  EXPECT_EQ(write_up_prompt(write_up_note("n"), {}),
            "Kind: bug\n\nThe trader's note:\nn\n\nFacts Corvane attached:\n");
}

// What lies between the outer braces is parsed, so prose around the object does no harm. After
// that a title that is not blank is required, and a doubled key or steps that are not a list spoil
// the whole answer.
TEST(FeedbackWriteUp, AnswersAreReadBetweenTheOuterBraces) {
  const struct {
    std::string answer;
    std::optional<std::string> title;
    std::size_t steps = 0;
  } cases[] = {
      {"no object", std::nullopt},
      {"} before {", std::nullopt},
      {R"({"steps":["a"]})", std::nullopt},              // no title
      {R"({"title":"  "})", std::nullopt},               // a blank title
      {R"({"title":"a","title":"b"})", std::nullopt},    // a key twice
      {R"({"title":"T","steps":"one"})", std::nullopt},  // steps not a list
      {R"(prose {"title":"T"} more prose)", "T"},
      {R"({"title":"T","steps":[)" + [] {
         // Makes 25 steps, with a comma before each but the first; the expected 20 shows the cut.
         std::string s;
         for (int i = 0; i < 25; ++i) s += (i ? "," : "") + std::string("\"s\"");
         return s;
       }() + "]}",
       "T", 20},
      {R"({"title":"T","steps":["", null, "x"],"expected":["a","b"],"actual":7,"extra":{}})", "T", 1},
  };
  // In the last row the empty and the null step are dropped, which leaves one, and the unknown key
  // `extra` is let through.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto up = parse_write_up(c.answer, {});
    EXPECT_EQ(up ? std::optional(up->title) : std::nullopt, c.title);
    if (up) {
      EXPECT_EQ(up->steps.size(), c.steps);
    }
  }
  // Texts are as lenient as steps: a list is joined with a space and a number is written out.
  auto up = parse_write_up(R"({"title":"T","expected":["a","b"],"actual":7})", {});
  EXPECT_EQ(up->expected, "a b");
  EXPECT_EQ(up->actual, "7");
}

}  // namespace
}  // namespace corvane::runtime::feedback
