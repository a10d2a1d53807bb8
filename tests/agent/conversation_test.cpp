// The analyst service's conversations on the fake clock with a scripted provider:
// starting and opening sessions with their tokens and tool policies, titles and modes,
// sending (turn, steer, queue), turn ends and the queue, and the provider events that
// come back through the pump.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "agent_fixture.hpp"
#include "scripted_provider.hpp"

#include "agent/agent_service.hpp"
#include "agent/sessions_message.hpp"
#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "host/invoker.hpp"
#include "host/tool_registry.hpp"
#include "store/agent_repo.hpp"
#include "support/io_loop.hpp"
#include "support/quiet_observer.hpp"

namespace corvane::agent {
namespace {

namespace json = core::json;
using protocol::Delivered;
using protocol::Delivery;
using testing::run_ready;
using testing::run_task;

// Tokens "tsk_1", "tsk_2", ... with the session each was minted for.
class CountedTokens final : public SessionTokens {
 public:
  std::expected<std::string, std::string> mint(core::Origin origin) override {
    auto token = "tsk_" + std::to_string(++minted);
    live[token] = origin.agent() ? origin.agent()->session_id.text() : "";
    return token;
  }
  // Drops every token the session holds, whichever open minted it, so held_by falls to 0
  // afterwards. The counter is left alone, so a later mint gets a new name and cannot bring a
  // revoked one back.
  void revoke(const core::SessionId& session) override {
    std::erase_if(live, [&](const auto& e) { return e.second == session.text(); });
  }
  // The map is keyed by token, so holders are counted by value. A session that was given a second
  // token while its first was still live counts 2, which is how the tests notice a leaked token.
  std::size_t held_by(const core::SessionId& session) const {
    return static_cast<std::size_t>(std::ranges::count_if(live, [&](const auto& e) { return e.second == session.text(); }));
  }
  // Counts mints over the whole test, revoked ones included, while live holds just those not yet
  // revoked. A zero here therefore proves that nothing was minted, which an empty live map would
  // not.
  int minted = 0;
  std::map<std::string, std::string> live;
};

// One service, one scripted provider and one store share a single io_context that moves only when
// run_task or run_ready drives it. Nothing happens in the background between two statements, so a
// test can check an intermediate state. Member order matters: the service's initializer uses db,
// bus, clock and provider, and the invoker's uses registry, clock and io.
class ConversationTest : public ::testing::Test {
 protected:
  // Prepares everything a session start depends on: the provider is enabled and its settings
  // applied, and the address for the tools is known. Without the address a start is refused, as
  // NoOpeningBeforeTheRuntimeListens shows.
  ConversationTest() {
    service->providers()->set_settings({{"claude-code", ProviderSettings{.enabled = true}}});
    run_task(io, service->providers()->apply_settings());
    service->set_mcp_url("http://127.0.0.1:4100/mcp");
    service->set_session_tokens(tokens);
    watch = service->set_invoker(invoker, io.get_executor());
    service->set_turn_observer([this](const TurnSummary& s) { reports.push_back(s); });
  }
  // The abort only takes effect once the loop runs, so the loop is run here, in the destructor
  // body, while the service, the invoker and the other members still exist.
  ~ConversationTest() override {
    if (watch) watch->abort();
    run_ready(io);
  }

  // A failed start is a non-fatal failure and yields a default summary, because a function with a
  // return value cannot use ASSERT. Tests that expect a refusal call start_session themselves. The
  // message is read only on failure, since error() may not be called on a result that holds a
  // value.
  AgentSessionSummary start(protocol::AgentStartSessionInput in = {.preset = "quant", .provider = "claude-code"}) {
    auto started = run_task(io, service->start_session(std::move(in)));
    EXPECT_TRUE(started) << (started ? "" : started.error().message);
    return started ? *started : AgentSessionSummary{};
  }
  // Waits for the send's own answer, then runs the loop again so that work it left ready is done
  // before the caller looks at the log. Leaving out the delivery passes nullopt, which the service
  // treats as queue while a turn runs.
  std::expected<protocol::AgentSendOutput, host::ToolErrorInfo> send(const core::SessionId& id, std::string text,
                                                                     std::optional<Delivery> delivery = std::nullopt) {
    protocol::AgentSendInput in{.session_id = id, .text = std::move(text), .delivery = delivery};
    auto out = run_task(io, service->send(std::move(in)));
    run_ready(io);
    return out;
  }
  // A second service over the same store and provider, as after a restart.
  std::shared_ptr<AgentService> fresh_service() {
    // Shares the store, bus, clock, token source and scripted provider with the fixture's service,
    // so provider->opens and the token counts add up over both. It gets no invoker and no turn
    // observer, so reports stays that of the first service.
    auto fresh = AgentService::create({db, bus, clock, [](std::function<void()> job) { job(); },
                                       {{"claude-code", [this](const ProviderSettings&) {
                                          return std::shared_ptr<AgentProvider>(provider);
                                        }}}});
    fresh->providers()->set_settings({{"claude-code", ProviderSettings{.enabled = true}}});
    run_task(io, fresh->providers()->apply_settings());
    fresh->set_mcp_url("http://127.0.0.1:4100/mcp");
    fresh->set_session_tokens(tokens);
    return fresh;
  }
  // Reads the row itself instead of asking a service, so it shows what a restart would find. A
  // failed read, a missing row and a session without a thread all come back as nullopt.
  std::optional<std::string> stored_thread(const core::SessionId& id) {
    auto stored = store::AgentRepo(db).get_session<AgentSessionSummary>(id.text());
    return stored && *stored ? (*stored)->thread : std::nullopt;
  }
  // This is the conversation the provider opened last. Once a second session has started it no
  // longer means the first one, so tests that drive two at a time index provider->sessions
  // instead.
  ScriptedSession& conversation() { return *provider->sessions.back(); }
  // Runs the loop after each event, so the event has gone through the pump before the next line.
  // To have several events arrive together, a test calls report on the scripted session directly
  // and runs the loop once at the end.
  void report(ProviderEvent event) {
    conversation().report(std::move(event));
    run_ready(io);
  }
  // Lists the stored log in order by type name. It reads the store and not the feed, so an event
  // that was published but not stored would be missing, and a deleted session gives an empty list.
  std::vector<std::string> types(const core::SessionId& id) {
    std::vector<std::string> out;
    auto page = store::AgentRepo(db).events_after<AgentEventEnvelope>(id.text(), 0, 1000);
    EXPECT_TRUE(page);
    if (page)
      for (const auto& e : *page) out.emplace_back(event_type(e.event));
    return out;
  }
  std::vector<AgentEventEnvelope> entries(const core::SessionId& id) {
    return *store::AgentRepo(db).events_after<AgentEventEnvelope>(id.text(), 0, 1000);
  }
  AgentSessionSummary now(const core::SessionId& id) { return *service->session_summary(id); }
  // Empties the feed while counting, so each call covers only what was published since the call
  // before: 1 after a start, then 0 if asked again at once. Received items other than bus events
  // are drained but not counted.
  std::size_t upserts() {
    std::size_t n = 0;
    while (auto r = feed.try_recv())
      if (r->index() == 0) n += std::get<0>(*r)->json().find("\"upsert\"") != std::string::npos;
    return n;
  }

  // Declared first and so destroyed last: the invoker and the tasks use its executor and must be
  // gone before it is.
  boost::asio::io_context io;
  store::Store db = fixtures::migrated_store();
  std::shared_ptr<host::Bus> bus = fixtures::analyst_bus();
  // Time stands still unless a test calls advance, which makes the boundary between 39 and 40 ms
  // in the streaming test exact.
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>(ProviderSettings{.enabled = true});
  // The job callback runs each job at once on the calling thread, so work the service hands off is
  // finished when the call returns and no worker thread can reorder it.
  std::shared_ptr<AgentService> service = AgentService::create(
      {db, bus, clock, [](std::function<void()> job) { job(); }, {{"claude-code", [this](const ProviderSettings&) {
                                                                       return std::shared_ptr<AgentProvider>(provider);
                                                                     }}}});
  std::shared_ptr<CountedTokens> tokens = std::make_shared<CountedTokens>();
  std::shared_ptr<host::ToolRegistry> registry = std::make_shared<host::ToolRegistry>();
  std::shared_ptr<host::Invoker> invoker =
      host::Invoker::make(registry, std::make_shared<corvane::testing::QuietObserver>(), clock, io.get_executor());
  std::optional<async::TaskHandle<void>> watch;
  std::vector<TurnSummary> reports;
  // Subscribed while the fixture is built, before any test body runs, so the upsert of the first
  // start is already in the feed when upserts() looks.
  async::Receiver<host::BusEventPtr> feed = std::move(*bus->subscribe(kSessionsTopic)).receiver;
};

// ---- Starting and opening ----

TEST_F(ConversationTest, AStartedSessionIsIdleLiveAndHoldsOneTokenAndItsPolicy) {
  // The start below names no model, so the session takes the one listed here. The list has to be
  // in place before start() is called.
  provider->listed = {{.id = "claude-fable-5-1", .label = "Fable", .efforts = {{"medium", "Medium"}}}};
  const auto s = start();
  EXPECT_TRUE(s.id.text().starts_with("ses_"));
  // The prefix takes 4 of the 36 characters, which leaves 32 for the part that tells sessions
  // apart.
  EXPECT_EQ(s.id.text().size(), 36u);
  EXPECT_EQ(s.title, "New session");
  EXPECT_EQ(s.preset, "Quant");
  EXPECT_EQ(s.mode, SessionMode::auto_modify);
  EXPECT_EQ(s.model, "claude-fable-5-1");
  EXPECT_EQ(s.status, AgentSessionStatus::idle);
  EXPECT_TRUE(s.origin.is_user());
  EXPECT_TRUE(s.queue.empty());
  EXPECT_EQ(upserts(), 1u);
  EXPECT_TRUE(types(s.id).empty());
  EXPECT_EQ(tokens->held_by(s.id), 1u);
  const auto& params = conversation().params;
  EXPECT_EQ(params.session_id, s.id.text());
  EXPECT_EQ(params.mcp_url, "http://127.0.0.1:4100/mcp");
  EXPECT_TRUE(tokens->live.contains(params.mcp_token));
  EXPECT_EQ(params.thread, std::nullopt);
  // The policy is looked up by the session's agent origin. It must already be registered when
  // start returns, since the program may call tools as soon as its conversation is open.
  const auto policy = invoker->origin_policy(core::Origin::agent(s.id, "claude-code"));
  EXPECT_EQ(policy, Preset::from_kind("quant").tool_policy(SessionMode::auto_modify));

  // A preset that names none is Trader; a title of spaces is none; one with spaces stays.
  EXPECT_EQ(start({.preset = "nope", .provider = "claude-code", .title = "   "}).preset, "Trader");
  // A given title is kept with its outer spaces at the start, whereas rename_session trims them.
  EXPECT_EQ(start({.preset = "QUANT", .provider = "claude-code", .title = " NQ "}).title, " NQ ");
}

TEST_F(ConversationTest, AFailedStartLeavesNothingBehind) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    host::ToolErrorCode code;
    std::string message;
  } cases[] = {
      {"provider refuses", [&] { provider->open_refusal = ProviderError::failed("no program"); },
       host::ToolErrorCode::unavailable, "no program"},
      {"unknown model", [&] { provider->listed = {{.id = "claude-fable-5-1", .label = "Fable"}}; },
       host::ToolErrorCode::invalid_input, "Claude Code has no model x"},
  };
  // The cases run in order on one service. At first no models are listed, so "x" passes the model
  // check and the provider's refusal decides the outcome. Once a list exists that lacks "x", the
  // model itself is refused, with a different code.
  for (const auto& c : cases) {
    c.arrange();
    auto started = run_task(io, service->start_session({.preset = "quant", .provider = "claude-code", .model = "x"}));
    ASSERT_FALSE(started) << c.name;
    EXPECT_EQ(started.error().code, c.code) << c.name;
    EXPECT_EQ(started.error().message, c.message) << c.name;
    // Checks the live tokens and not the number minted: a token may be made on the way to a failed
    // open, as long as it is revoked again.
    EXPECT_TRUE(tokens->live.empty()) << c.name;
    EXPECT_EQ(upserts(), 0u) << c.name;
    EXPECT_TRUE(service->live_summaries().empty()) << c.name;
  }
}

TEST_F(ConversationTest, NoOpeningBeforeTheRuntimeListens) {
  auto early = AgentService::create({db, bus, clock, [](std::function<void()> job) { job(); },
                                     {{"claude-code", [this](const ProviderSettings&) {
                                        return std::shared_ptr<AgentProvider>(provider);
                                      }}}});
  early->providers()->set_settings({{"claude-code", ProviderSettings{.enabled = true}}});
  run_task(io, early->providers()->apply_settings());
  // Tokens and an enabled provider are in place, so the missing address is the one thing that can
  // stop this start. The zero counts below then show that the address is checked before a token is
  // minted or the provider is asked.
  early->set_session_tokens(tokens);
  auto started = run_task(io, early->start_session({.preset = "quant", .provider = "claude-code"}));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "the runtime is not listening yet");
  EXPECT_TRUE(started.error().retryable);
  EXPECT_EQ(tokens->minted, 0);
  EXPECT_EQ(provider->opens, 0);
}

TEST_F(ConversationTest, OpeningALiveSessionReusesItsConversationAndAStoredOneOpensOnce) {
  const auto s = start();
  auto again = run_task(io, service->open_live_session(s.id));
  ASSERT_TRUE(again);
  // Compares addresses: the caller must get the very conversation the provider made, not an equal
  // one. The unchanged counts below confirm that neither a second open nor a second token was
  // needed.
  EXPECT_EQ(again->get(), provider->sessions.back().get());
  EXPECT_EQ(provider->opens, 1);
  EXPECT_EQ(tokens->minted, 1);

  // A fresh service over the same store: the session is only stored. Two opens at once
  // open it once; the second finds the first's conversation.
  auto fresh = fresh_service();
  // Makes the provider's open wait on open_gate, so the second request arrives while the first is
  // still unfinished. Without the hold the first could complete before the second began, and the
  // test would only repeat the reuse of a live session.
  provider->hold_open = true;
  auto first = async::spawn(io.get_executor(), fresh->open_live_session(s.id), "open");
  auto second = async::spawn(io.get_executor(), fresh->open_live_session(s.id), "open");
  run_ready(io);
  EXPECT_EQ(provider->opens, 2);  // the first open of the fresh service waits in the provider
  provider->hold_open = false;
  // One notification is enough because one open is waiting in the provider. The flag is cleared
  // first, so an open that came later would not wait on the gate again.
  provider->open_gate.notify_one();
  run_ready(io);
  EXPECT_EQ(provider->opens, 2);
  // Both services share the token source and the start's token was still live, so a count of 1
  // means that reopening did not leave a second token beside the old one.
  EXPECT_EQ(tokens->held_by(s.id), 1u);
  ASSERT_EQ(fresh->live_summaries().size(), 1u);
  EXPECT_EQ(fresh->live_summaries().front().status, AgentSessionStatus::idle);
  EXPECT_EQ(upserts(), 1u);  // the start's; making it live publishes nothing
  first.abort();
  second.abort();
}

TEST_F(ConversationTest, AThreadNamedWhileTheConversationOpensIsKept) {
  // The provider names the thread while its open is still in progress, before the session's start
  // has returned. The name must not be lost in that gap, so it is expected both in the returned
  // summary and in the store.
  provider->thread_at_open = "th-1";
  const auto s = start();
  EXPECT_EQ(s.thread, "th-1");
  EXPECT_EQ(stored_thread(s.id), "th-1");

  // Opened again after a restart, on a new thread (the program forgot the old one).
  auto fresh = fresh_service();
  provider->thread_at_open = "th-2";
  ASSERT_TRUE(run_task(io, fresh->open_live_session(s.id)));
  run_ready(io);
  EXPECT_EQ(fresh->session_summary(s.id)->thread, "th-2");
  EXPECT_EQ(stored_thread(s.id), "th-2");
}

TEST_F(ConversationTest, AProviderThatFailsToOpenLeavesNoTokenAndNoConversation) {
  const auto s = start();
  // Ends the live conversation first. Otherwise open_live_session would hand back the existing one
  // and never reach the refusal set on the next line.
  report(provider_event::Stopped{"gone"});
  provider->open_refusal = ProviderError::failed("Claude Code stopped");
  auto opened = run_task(io, service->open_live_session(s.id));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, host::ToolErrorCode::unavailable);
  EXPECT_EQ(tokens->held_by(s.id), 0u);
}

// ---- Title and mode ----

TEST_F(ConversationTest, RenamesTrimAndCutAtOneHundredTwentyCharacters) {
  const auto s = start();
  const std::string long_title = std::string(130, 'n');
  // Trimming comes before cutting: in the first case, cutting first would leave 118 letters after
  // the two leading spaces went. The second case counts characters, not bytes: each accented
  // letter takes 2 bytes in UTF-8, so 120 of them are 240 bytes, and a cut at 120 bytes would keep
  // only 60.
  const struct {
    std::string given;
    std::string kept;
  } cases[] = {
      {"  " + long_title + "  ", std::string(120, 'n')},
      {std::string(60, ' ') + [] {
         std::string t;
         for (int i = 0; i < 125; ++i) t += "\u00e9";
         return t;
       }(),
       [] {
         std::string t;
         for (int i = 0; i < 120; ++i) t += "\u00e9";
         return t;
       }()},
  };
  for (const auto& c : cases) {
    auto renamed = service->rename_session(s.id, c.given);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->title, c.kept);
    EXPECT_EQ(renamed->updated_at, s.updated_at);
  }
  // The id is unknown and the title blank, and the title is what gets reported, so it is checked
  // before the session is looked up. The same id with a usable title then gives the lookup's
  // error.
  auto blank = service->rename_session(core::SessionId("nope"), " ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "a session needs a title");
  EXPECT_EQ(service->rename_session(core::SessionId("nope"), "x").error().message, "no session nope");
}

TEST_F(ConversationTest, AModeChangeRegistersTheNewPolicy) {
  const auto s = start({.preset = "nope", .provider = "claude-code"});
  auto changed = service->set_mode(s.id, SessionMode::read_only);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->mode, SessionMode::read_only);
  // The preset "nope" falls back to Trader, hence the kind "trader" here. The origin is the same
  // one the start registered, so the new policy must replace the old one for calls the running
  // program makes from now on.
  EXPECT_EQ(invoker->origin_policy(core::Origin::agent(s.id, "claude-code")),
            Preset::from_kind("trader").tool_policy(SessionMode::read_only));
}

// ---- Sending and turns ----

TEST_F(ConversationTest, AMessageToAnIdleSessionStartsATurnAndTitlesTheSession) {
  const auto s = start();
  // The title comes from the first line that has words, trimmed: the empty line is skipped, the
  // spaces go and the second line is left out. The provider still gets the text unchanged. Asking
  // to steer makes no difference here, because with no turn running the message starts one.
  auto sent = send(s.id, "\n  Review NQ  \n@say Looking", Delivery::steer);
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->delivered, Delivered::turn);
  EXPECT_EQ(sent->turn_id, s.id.text() + "-t1");
  EXPECT_EQ(sent->queued_id, std::nullopt);
  EXPECT_EQ(types(s.id), (std::vector<std::string>{"turn_started", "user_message", "status"}));
  EXPECT_EQ(now(s.id).title, "Review NQ");
  EXPECT_EQ(now(s.id).status, AgentSessionStatus::running);
  ASSERT_EQ(conversation().sent.size(), 1u);
  EXPECT_EQ(conversation().sent[0].text, "\n  Review NQ  \n@say Looking");

  report(provider_event::Activity{AgentActivity::writing});
  report(provider_event::Activity{AgentActivity::writing});  // already shown: nothing
  report(provider_event::Message{"m1", "Looking"});
  report(provider_event::TurnFinished{.usage = TokenUsage{.input = 5, .output = 7}});
  // The first three entries come from the send. Then the first writing activity adds one status
  // and the repeated one adds nothing, the message adds one entry, and the end adds turn_finished
  // and a closing status, which makes seven.
  EXPECT_EQ(types(s.id), (std::vector<std::string>{"turn_started", "user_message", "status", "status",
                                                   "assistant_message", "turn_finished", "status"}));
  EXPECT_EQ(now(s.id).status, AgentSessionStatus::idle);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].turn_end, TurnEnd::completed);
  EXPECT_EQ(reports[0].usage->output, 7u);

  // The second message does not rename; an activity outside a turn shows nothing.
  report(provider_event::Activity{AgentActivity::thinking});
  ASSERT_TRUE(send(s.id, "Other words"));
  EXPECT_EQ(now(s.id).title, "Review NQ");
}

TEST_F(ConversationTest, BlankMessagesAreRefusedBeforeAnythingChanges) {
  const auto s = start();
  // The model differs from the session's so that a change made before the check would show up
  // below. The attachment, which carries just a kind and a label, does not count as content, so
  // the message is still refused.
  protocol::AgentSendInput in{.session_id = s.id, .text = " \n ", .model = "other"};
  in.attachments.push_back({.kind = protocol::AttachmentKind::chart_snapshot, .label = "NQ 5m"});
  auto sent = run_task(io, service->send(std::move(in)));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "a message needs words or an attachment");
  EXPECT_EQ(now(s.id).model, s.model);
  EXPECT_TRUE(types(s.id).empty());
}

TEST_F(ConversationTest, WhileATurnRunsAMessageIsSteeredOrQueuedByTheProvidersAnswer) {
  const struct {
    const char* name;
    std::expected<SteerOutcome, ProviderError> answer;
    Delivered delivered;
    std::optional<std::string> notice;
  } cases[] = {
      {"taken", SteerOutcome::taken, Delivered::steered, std::nullopt},
      {"no turn", SteerOutcome::no_turn, Delivered::queued, std::nullopt},
      {"unsupported", SteerOutcome::unsupported, Delivered::queued,
       "Claude Code can't take messages mid-run, so it's queued for when this run ends."},
      {"error", std::unexpected(ProviderError::failed("pipe closed")), Delivered::queued,
       "Claude Code didn't take the message mid-run (pipe closed), so it's queued for when this run ends."},
  };
  // Every case gets a session of its own, so conversation() is that session's and its turn is the
  // first. The message "first" must be sent before the steering one, or there would be no turn to
  // steer into.
  for (const auto& c : cases) {
    const auto s = start();
    ASSERT_TRUE(send(s.id, "first"));
    conversation().steer_answer = c.answer;
    auto sent = send(s.id, "more", Delivery::steer);
    ASSERT_TRUE(sent) << c.name;
    EXPECT_EQ(sent->delivered, c.delivered) << c.name;
    EXPECT_EQ(sent->notice, c.notice) << c.name;
    // A steered message joins the running turn: it carries that turn's id and is logged at once.
    // Any other answer keeps the message by queuing it, and the sender gets a notice only when the
    // provider could not or did not take it, not when its turn had just ended.
    if (c.delivered == Delivered::steered) {
      EXPECT_EQ(sent->turn_id, s.id.text() + "-t1");
      EXPECT_EQ(types(s.id).back(), "user_message");
    } else {
      ASSERT_TRUE(sent->queued_id) << c.name;
      EXPECT_EQ(sent->queued_id->size(), 33u);
      EXPECT_EQ(now(s.id).queue.back().id, *sent->queued_id);
    }
  }
  // Delivery queue (the default) never asks the provider.
  const auto s = start();
  ASSERT_TRUE(send(s.id, "first"));
  auto queued = send(s.id, "later");
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->delivered, Delivered::queued);
  EXPECT_TRUE(conversation().steered.empty());
}

TEST_F(ConversationTest, ARefusedTurnStartEndsTheTurnFailed) {
  const auto s = start();
  // The service records the turn before it hands the message to the provider, so a refusal arrives
  // with three entries already logged. The error, the end and the status that follow close that
  // turn, which would otherwise look as if it were still running. The sender gets the same failure
  // as a retryable error.
  conversation().send_answer = std::unexpected(ProviderError::turn_running());
  auto sent = send(s.id, "go");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().code, host::ToolErrorCode::unavailable);
  EXPECT_TRUE(sent.error().retryable);
  EXPECT_EQ(sent.error().message, "a turn is already running");
  EXPECT_EQ(types(s.id), (std::vector<std::string>{"turn_started", "user_message", "status", "error", "turn_finished",
                                                   "status"}));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].turn_end, TurnEnd::failed);
  EXPECT_EQ(reports[0].error, "a turn is already running");
}

TEST_F(ConversationTest, TheQueueMovesOnACompletedTurnAndIsHeldAfterAnyOther) {
  const struct {
    TurnEnd end;
    bool held;
    std::size_t left;
  } cases[] = {{TurnEnd::completed, false, 1}, {TurnEnd::interrupted, true, 2}, {TurnEnd::failed, true, 2}};
  // With "first" running, two messages wait. A completed turn starts "second", leaving 1 waiting
  // and 2 sent. After an interrupted or failed turn nothing starts by itself: 2 stay waiting and 1
  // was sent, until someone releases the queue.
  for (const auto& c : cases) {
    const auto s = start();
    ASSERT_TRUE(send(s.id, "first"));
    ASSERT_TRUE(send(s.id, "second"));
    ASSERT_TRUE(send(s.id, "third"));
    report(provider_event::TurnFinished{.outcome = c.end});
    const auto after = now(s.id);
    EXPECT_EQ(after.queue_held, c.held);
    EXPECT_EQ(after.queue.size(), c.left);
    // Only the oldest starts, with its own turn.
    EXPECT_EQ(conversation().sent.size(), c.held ? 1u : 2u);
    if (!c.held) {
      EXPECT_EQ(conversation().sent.back().text, "second");
    }
  }
}

TEST_F(ConversationTest, QueueEditsRemovalsAndTheRelease) {
  const auto s = start();
  ASSERT_TRUE(send(s.id, "first"));
  const auto a = send(s.id, "second")->queued_id.value();
  const auto b = send(s.id, "third")->queued_id.value();

  // An edit keeps the message's id and its place at the front, so a remains valid for the later
  // calls and is still the next to go out.
  auto edited = service->edit_queued(s.id, a, "second, edited");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->queue.front().text, "second, edited");
  EXPECT_EQ(service->edit_queued(s.id, a, "  ").error().message, "a message needs words or an attachment");
  EXPECT_EQ(service->remove_queued(s.id, "qnope").error().message,
            "no queued message qnope: it was already sent or removed");

  report(provider_event::TurnFinished{.outcome = TurnEnd::interrupted});
  ASSERT_TRUE(now(s.id).queue_held);
  auto removed = service->remove_queued(s.id, b);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->queue_held);  // one is left
  // No turn is running any more, so the release lifts the hold and starts the oldest message
  // immediately. That empties the queue, and from then on its id is answered like one that was
  // removed.
  auto released = run_task(io, service->release_queue(s.id));
  run_ready(io);
  ASSERT_TRUE(released);
  EXPECT_FALSE(released->queue_held);
  EXPECT_TRUE(released->queue.empty());
  EXPECT_EQ(conversation().sent.back().text, "second, edited");
  EXPECT_EQ(service->edit_queued(s.id, a, "late").error().message,
            "no queued message " + a + ": it was already sent or removed");
}

TEST_F(ConversationTest, InterruptAsksTheProviderOnlyWhileATurnRuns) {
  const auto s = start();
  // An idle session and an unknown one both answer false instead of an error, as there is nothing
  // to stop. True only means that the provider was asked.
  EXPECT_EQ(run_task(io, service->interrupt(s.id)), false);
  EXPECT_EQ(conversation().interrupts, 0);
  ASSERT_TRUE(send(s.id, "go"));
  EXPECT_EQ(run_task(io, service->interrupt(s.id)), true);
  EXPECT_EQ(conversation().interrupts, 1);
  EXPECT_EQ(now(s.id).status, AgentSessionStatus::running);  // until the provider reports the end
  EXPECT_EQ(run_task(io, service->interrupt(core::SessionId("nope"))), false);
}

TEST_F(ConversationTest, DeletingARunningSessionStopsItAndLeavesNothing) {
  const auto s = start();
  ASSERT_TRUE(send(s.id, "go"));
  // Taken before the deletion because its counters are read afterwards. A running turn is
  // interrupted as well as closed, and deleting the same id again answers false, not an error.
  auto& c = conversation();
  (void)upserts();
  auto deleted = run_task(io, service->delete_session(s.id));
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(*deleted);
  EXPECT_EQ(c.interrupts, 1);
  EXPECT_EQ(c.closes, 1);
  EXPECT_EQ(tokens->held_by(s.id), 0u);
  EXPECT_TRUE(types(s.id).empty());
  EXPECT_EQ(service->session_summary(s.id).error().code, host::ToolErrorCode::not_found);
  EXPECT_EQ(run_task(io, service->delete_session(s.id)), false);
}

// ---- Provider events ----

TEST_F(ConversationTest, StreamedPiecesWithinFortyMillisecondsAreJoined) {
  const auto s = start();
  ASSERT_TRUE(send(s.id, "go"));
  // The pieces arrive at 0, 10 and 20 ms and the loop ends at 30 ms. The 40 ms count from the
  // first piece and later pieces do not extend them; counted from the last piece, the joined text
  // would come only at 60 ms.
  for (const char* piece : {"Look", "ing ", "up"}) {
    report(provider_event::Delta{"m1", piece});
    clock->advance(std::chrono::milliseconds(10));
    run_ready(io);
  }
  clock->advance(std::chrono::milliseconds(9));  // 39 ms after the first
  run_ready(io);
  EXPECT_EQ(std::ranges::count(types(s.id), "assistant_delta"), 0);
  clock->advance(std::chrono::milliseconds(1));
  run_ready(io);
  auto all = entries(s.id);
  ASSERT_EQ(std::ranges::count(types(s.id), "assistant_delta"), 1);
  EXPECT_EQ(std::get<AssistantDelta>(all.back().event).text, "Looking up");

  // Another message, another session, or any other event ends the joining, in order.
  const auto other = start();
  ASSERT_TRUE(send(other.id, "go"));
  auto& first = *provider->sessions[0];
  auto& second = *provider->sessions[1];
  // All five events go in before the loop runs and the clock stays still, so the timer cannot be
  // what splits them. The other session's "x" ends "a", the new message m3 ends "b", and the
  // finished message ends "c". If these boundaries were missed, "a" and "b" would come out as
  // "ab".
  first.report(provider_event::Delta{"m2", "a"});
  second.report(provider_event::Delta{"m9", "x"});
  first.report(provider_event::Delta{"m2", "b"});
  first.report(provider_event::Delta{"m3", "c"});
  first.report(provider_event::Message{"m3", "c"});
  run_ready(io);
  std::vector<std::string> texts;
  for (const auto& e : entries(s.id))
    if (auto* d = std::get_if<AssistantDelta>(&e.event)) texts.push_back(d->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Looking up", "a", "b", "c"}));
  EXPECT_EQ(types(s.id).back(), "assistant_message");
  EXPECT_EQ(std::get<AssistantDelta>(entries(other.id).back().event).text, "x");
}

TEST_F(ConversationTest, TheStepLimitStopsTheTurnAfterItsLastMessage) {
  invoker->set_guard_settings({.max_steps_per_turn = 2});
  const auto s = start();
  ASSERT_TRUE(send(s.id, "go"));
  // With a limit of 2, the third message goes over it. That message is still logged, which is why
  // three are counted below, and then the provider is asked to stop, once.
  for (const char* id : {"m1", "m2", "m3"}) report(provider_event::Message{id, "step"});
  EXPECT_EQ(conversation().interrupts, 1);
  // Until the program stops, the turn runs: what it still says is not shown, and a
  // message, even one sent to steer, waits for the next turn.
  report(provider_event::Delta{"m4", "more"});
  report(provider_event::Message{"m4", "more"});
  const auto waiting = send(s.id, "next", Delivery::steer);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->delivered, Delivered::queued);
  EXPECT_TRUE(conversation().steered.empty());
  EXPECT_EQ(std::ranges::count(types(s.id), "turn_finished"), 0);
  // The program reports a plain interruption, since it knows nothing of the limit. The service
  // remembers why it asked and records the end as loop_guard, with the limit's error just before
  // it.
  report(provider_event::TurnFinished{std::nullopt, std::nullopt, TurnEnd::interrupted});
  const auto all = entries(s.id);
  const auto t = types(s.id);
  EXPECT_EQ(std::ranges::count(t, "assistant_message"), 3);
  EXPECT_EQ(std::ranges::count(t, "assistant_delta"), 0);
  // types() and entries() list the same log in the same order, so an offset found in one is valid
  // in the other.
  auto error = std::ranges::find(t, "error");
  ASSERT_NE(error, t.end());
  EXPECT_EQ(std::get<Error>(all[error - t.begin()].event).message,
            "Stopped this turn: step limit reached: 2 steps per turn.");
  EXPECT_EQ(*(error - 1), "assistant_message");
  EXPECT_EQ(std::get<TurnFinished>(all[error - t.begin() + 1].event).end, TurnEnd::loop_guard);

  // The queue holds as after any stop; released, its message is the next turn, which
  // counts from zero again.
  EXPECT_TRUE(now(s.id).queue_held);
  ASSERT_TRUE(run_task(io, service->release_queue(s.id)));
  run_ready(io);
  ASSERT_EQ(conversation().sent.size(), 2u);
  EXPECT_EQ(conversation().sent.back().text, "next");
  report(provider_event::Message{"m5", "step"});
  EXPECT_EQ(now(s.id).status, AgentSessionStatus::running);
  report(provider_event::TurnFinished{std::nullopt, std::nullopt, TurnEnd::completed});
  // Searches from the end because earlier turns in this log left events of the same types. The
  // empty tag argument lets the caller choose the event type, and a log without one fails the test
  // and returns a default event.
  const auto last_of = [&]<class E>(std::type_identity<E>) {
    const auto all_now = entries(s.id);
    auto it = std::ranges::find_if(all_now.rbegin(), all_now.rend(),
                                   [](const AgentEventEnvelope& e) { return std::holds_alternative<E>(e.event); });
    EXPECT_NE(it, all_now.rend());
    return it != all_now.rend() ? std::get<E>(it->event) : E{};
  };
  EXPECT_EQ(last_of(std::type_identity<TurnFinished>{}).end, TurnEnd::completed);

  // A program that goes while it stops ends the turn as the step limit's.
  ASSERT_TRUE(send(s.id, "again"));
  for (const char* id : {"m6", "m7", "m8"}) report(provider_event::Message{id, "step"});
  // A program that stops during a turn normally fails the turn with its own message. Here the
  // limit had already been passed, so its error and end take precedence over that message.
  report(provider_event::Stopped{"Claude Code stopped"});
  EXPECT_EQ(last_of(std::type_identity<Error>{}).message, "Stopped this turn: step limit reached: 2 steps per turn.");
  EXPECT_EQ(last_of(std::type_identity<TurnFinished>{}).end, TurnEnd::loop_guard);
}

TEST_F(ConversationTest, ThreadModelAndStoppedEvents) {
  // With no models listed and none asked for, the session has no model until the program reports
  // one. The first report fills it in and the second does not overwrite it.
  provider->listed = {};
  const auto s = start();
  report(provider_event::Thread{"th-1"});
  report(provider_event::Model{"claude-x"});
  report(provider_event::Model{"claude-y"});
  EXPECT_EQ(now(s.id).thread, "th-1");
  EXPECT_EQ(now(s.id).model, "claude-x");
  report(provider_event::ThreadLost{});
  EXPECT_EQ(now(s.id).thread, std::nullopt);

  // Stopped while idle only drops the conversation and its token; during a turn it fails
  // the turn. The next message opens a conversation with a token of its own.
  EXPECT_EQ(tokens->held_by(s.id), 1u);
  report(provider_event::Stopped{"bye"});
  EXPECT_TRUE(types(s.id).empty());
  EXPECT_EQ(tokens->held_by(s.id), 0u);
  ASSERT_TRUE(send(s.id, "go"));
  EXPECT_EQ(provider->opens, 2);
  EXPECT_EQ(tokens->held_by(s.id), 1u);
  report(provider_event::Stopped{"Claude Code stopped: boom"});
  EXPECT_EQ(tokens->held_by(s.id), 0u);
  const auto all = entries(s.id);
  // The log ends with error, turn_finished and status, so the error is third from the end and the
  // turn's end is second.
  EXPECT_EQ(std::get<Error>(all[all.size() - 3].event).message, "Claude Code stopped: boom");
  EXPECT_EQ(std::get<TurnFinished>(all[all.size() - 2].event).end, TurnEnd::failed);
}

}  // namespace
}  // namespace corvane::agent
