// The Codex provider against a scripted app-server on a fake clock: its start and
// handshake, the account, sign-in, models and reset, threads and turns, and what the
// program's exit does to them.
#include "agent/codex/codex_provider.hpp"

#include <unistd.h>

#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "agent/provider/models.hpp"
#include "scripted_codex.hpp"
#include "support/io_loop.hpp"

namespace corvane::agent {
namespace {

namespace json = core::json;
namespace fs = std::filesystem;
using core::HealthStatus;
using testing::run_ready;
using testing::run_task;
using testing::run_until;

// Dereferences the parse result without a check, so it takes valid JSON alone; the tests hand it
// literals.
json::Value parse(std::string_view text) { return *json::parse(text); }

// Runs a provider whose launcher hands out scripted links instead of starting a process. A test
// changes `answers` or `launch_error` first, calls make(), and the program is launched by the
// first operation that needs it. A launch copies `answers` into its link, so later changes to the
// running program go through server().answers, while changes to `answers` reach the next launch.
class CodexProviderTest : public ::testing::Test {
 public:  // the tables' steps arrange the program
  // Table tests call this again for a fresh case, so it has to clear what the previous case left
  // behind, such as a launch error or the count of launches.
  void SetUp() override {
    launch_error.reset();
    commands.clear();
    links.clear();
    // The process id and test name keep parallel runs apart. Repeated calls within one test give
    // the same path, so cases that need an empty folder run TearDown in between.
    dir = fs::temp_directory_path() / ("corvane-codex-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Assigns the whole map, which also drops overrides from an earlier case. The defaults
    // describe a signed-in program where each step of the handshake and of a turn succeeds.
    answers = {
        {"initialize", answer_result(R"j({"userAgent":"client/2.0.1 (Linux)"})j")},
        {"config/read", answer_result(R"({"config":{"mcp_servers":{"corvane":{},"github":{}}}})")},
        {"account/read", answer_result(R"({"account":{"type":"chatgpt","planType":"plus"}})")},
        {"model/list", answer_result(R"({"data":[{"id":"m1"}]})")},
        {"thread/start", answer_result(R"({"thread":{"id":"thr_new"},"model":"gpt-6-astra"})")},
        {"thread/resume", answer_result(R"({"thread":{"id":"thr_old"}})")},
        {"turn/start", answer_result(R"({"turn":{"id":"turn_1"}})")},
        {"turn/steer", answer_result("{}")},
        {"turn/interrupt", answer_result("{}")},
        {"account/login/start", answer_result(R"({"authUrl":"https://auth.example.test/x"})")},
    };
    // A new channel per call keeps events of an earlier case out of the next one's expectations.
    auto [tx, rx] = async::make_mpsc<SessionEventMessage>();
    sink.emplace(std::move(tx));
    source.emplace(std::move(rx));
  }
  // The provider goes first, then the loop runs so that work released by its end can finish before
  // the folder is removed. A second call after a table's own is harmless: the pointer is already
  // null and remove_all accepts a missing path.
  void TearDown() override {
    provider.reset();
    run_ready(io);
    fs::remove_all(dir);
  }
  // Builds a provider but launches nothing yet. It replaces the previous provider, so a reference
  // from an earlier call must not be used afterwards. The environment lookup finds no variable,
  // which keeps the developer's own settings out of the test.
  CodexProvider& make() {
    auto env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    auto config = codex_config({}, dir / "agents" / "cwd", "0.1.0", env);
    // Captures the fixture, so the launcher reads `launch_error` and `answers` at launch time, not
    // when make() runs.
    CodexLauncher launcher = [this](const boost::asio::any_io_executor&,
                                    const async::ChildCommand& cmd) -> std::expected<std::shared_ptr<CodexLink>, std::string> {
      // Recorded before the error is checked, so commands.size() counts failed launches too, while
      // `links` holds successful ones.
      commands.push_back(cmd);
      if (launch_error) return std::unexpected(*launch_error);
      auto link = std::make_shared<ScriptedLink>();
      link->answers = answers;
      links.push_back(link);
      return link;
    };
    provider = std::make_shared<CodexProvider>(std::move(config), clock, std::move(launcher));
    return *provider;
  }
  // For operations that finish by themselves. One that needs the clock moved or the program ended
  // meanwhile is spawned with use_future instead, so that the test can act while it waits.
  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return run_task(io, std::move(op));
  }
  // Returns null after a recorded failure, so callers assert on the session before using it. Tests
  // that expect the opening to fail build their own parameters.
  std::shared_ptr<AgentSession> open(std::optional<std::string> thread = std::nullopt) {
    SessionOpenParams params{"ses_1", "http://127.0.0.1:5/mcp", "tsk_secret", std::nullopt, std::nullopt, thread,
                             std::make_shared<const std::string>("Be brief"), *sink};
    auto opened = run(provider->open_session(std::move(params)));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().shown());
    return opened ? *opened : nullptr;
  }
  // Lets ready work finish, then empties the queue, so a call returns what arrived since the last
  // one. Tests also call it just to discard the events of an opening.
  std::vector<ProviderEvent> events() {
    run_ready(io);
    std::vector<ProviderEvent> out;
    while (auto e = source->try_recv()) {
      EXPECT_EQ(e->session_id, "ses_1");
      out.push_back(std::move(e->event));
    }
    return out;
  }
  // The program launched last. It needs at least one successful launch, and after a reset and
  // restart it names the new program, so a test that needs the old one keeps its pointer
  // beforehand.
  ScriptedLink& server() { return *links.back(); }

  // Declared first and therefore destroyed last, after the provider, links and channel ends that
  // may have work on it.
  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  fs::path dir;
  std::map<std::string, ScriptedLink::Answer> answers;
  std::optional<std::string> launch_error;
  std::vector<async::ChildCommand> commands;
  // Shared ownership keeps an ended program's link here, so its written lines can still be
  // examined.
  std::vector<std::shared_ptr<ScriptedLink>> links;
  std::shared_ptr<CodexProvider> provider;
  std::optional<EventSink> sink;
  std::optional<EventSource> source;
};

TEST_F(CodexProviderTest, AStartShakesHandsAndLearnsVersionAndAccount) {
  auto& p = make();
  EXPECT_EQ(run(p.check()), (ProviderHealth{HealthStatus::ok, "ChatGPT \u00b7 plus"}));
  // Taken from the user agent: "client/2.0.1 (Linux)" gives 2.0.1, whatever name stands before the
  // slash.
  EXPECT_EQ(p.version(), "2.0.1");
  EXPECT_EQ(p.server_pid(), 4242);
  std::vector<std::string> methods;
  for (const auto& m : server().written()) methods.push_back(m.find("method")->as_string());
  // Four lines but three requests: "initialized" has no id and waits for no answer. The
  // configuration is read before the account.
  EXPECT_EQ(methods, (std::vector<std::string>{"initialize", "initialized", "config/read", "account/read"}));
  EXPECT_EQ(server().written()[0], parse(R"({"id":1,"method":"initialize","params":{
      "capabilities":{"experimentalApi":true},"clientInfo":{"name":"corvane","title":"Corvane","version":"0.1.0"}}})"));
  EXPECT_EQ(server().written()[1], parse(R"({"method":"initialized"})"));
  EXPECT_TRUE(fs::is_directory(dir / "agents" / "cwd"));
  // Looks at the parent folder: the provider creates the missing levels, and `agents` is open to
  // its owner alone.
  EXPECT_EQ(fs::status(dir / "agents").permissions(), fs::perms::owner_all);
  // Signed in and running: a check asks nothing.
  EXPECT_EQ(run(p.check()).status, HealthStatus::ok);
  // Still the four lines of the handshake, so the second check wrote nothing.
  EXPECT_EQ(server().written().size(), 4u);
  EXPECT_EQ(commands.size(), 1u);
  EXPECT_EQ(p.config_home(), "~/.codex");  // no HOME to spell it out with
}

TEST_F(CodexProviderTest, WhatAFailedStartLeaves) {
  // The folder case puts a plain file where `agents` belongs, so creating `agents/cwd` fails with
  // "Not a directory". It creates the test folder first because SetUp merely names it, and the
  // file could not be written otherwise.
  const struct {
    const char* name;
    std::function<void(CodexProviderTest&)> arrange;
    ProviderHealth health;
    std::string error;
  } cases[] = {
      {"not installed", [](auto& t) { t.launch_error = "codex not started (codex): No such file or directory"; },
       {HealthStatus::down, "Codex is not installed"}, "codex not started (codex): No such file or directory"},
      {"initialize refused", [](auto& t) { t.answers["initialize"] = answer_error("boom"); },
       {HealthStatus::down, "Codex did not start: boom"}, "boom"},
      {"no working folder", [](auto& t) { fs::create_directories(t.dir); std::ofstream(t.dir / "agents") << "x"; },
       {HealthStatus::down, "Codex is not installed"}, "working directory: Not a directory"},
  };
  for (const auto& c : cases) {
    // The cases need separate programs, so the loop runs its own SetUp and TearDown inside the
    // pair that the framework calls around the test.
    SetUp();
    c.arrange(*this);
    auto& p = make();
    auto signed_in = run(p.sign_in());
    ASSERT_FALSE(signed_in) << c.name;
    // The caller gets the bare cause, while the health wraps it for display: "boom" here, "Codex
    // did not start: boom" there.
    EXPECT_EQ(signed_in.error(), ProviderError::refused(c.error)) << c.name;
    EXPECT_EQ(p.health(), c.health) << c.name;
    EXPECT_EQ(run(p.check()), c.health) << c.name;
    EXPECT_EQ(p.server_pid(), std::nullopt) << c.name;
    TearDown();
  }
}

TEST_F(CodexProviderTest, AnUnansweredInitializeFailsAfterSixtySeconds) {
  answers["initialize"] = no_answer();
  auto& p = make();
  auto check = boost::asio::co_spawn(io, p.check(), boost::asio::use_future);
  // The limit counts from the moment the request begins to sleep on the clock. Advancing before
  // that would leave the full 60 s still to run, and the check would not finish.
  ASSERT_TRUE(run_until(io, [&] { return clock->sleepers() > 0; }));
  clock->advance(std::chrono::seconds(60));
  ASSERT_TRUE(run_until(io, [&] { return check.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(check.get(), (ProviderHealth{HealthStatus::down, "Codex did not start: initialize: timed out"}));
  // Gives the ended program's exit a chance to be handled, so the second look at the health would
  // show a change if the exit caused one.
  run_ready(io);
  // The program whose handshake failed was ended, and its exit changed nothing.
  EXPECT_EQ(p.health(), (ProviderHealth{HealthStatus::down, "Codex did not start: initialize: timed out"}));
}

TEST_F(CodexProviderTest, TwoCallersAtOnceShareOneAppServer) {
  auto& p = make();
  // Neither operation runs until the loop does, so both are queued before a program exists. Two
  // separate starts would show as two recorded commands.
  auto a = boost::asio::co_spawn(io, p.check(), boost::asio::use_future);
  auto b = boost::asio::co_spawn(io, p.models(), boost::asio::use_future);
  ASSERT_TRUE(run_until(io, [&] {
    return a.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
           b.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  EXPECT_EQ(commands.size(), 1u);
  EXPECT_EQ(b.get().front().id, "m1");
}

TEST_F(CodexProviderTest, AccountLabelsAfterTheHandshakeAndLater) {
  // No account, but none required either, counts as healthy. The label then comes from the
  // configuration: model_provider "local" is looked up in model_providers, whose name "Local"
  // gives "via Local".
  answers["account/read"] = answer_result(R"({"account":null,"requiresOpenaiAuth":false})");
  answers["config/read"] =
      answer_result(R"({"config":{"model_provider":"local","model_providers":{"local":{"name":"Local"}}}})");
  auto& p = make();
  EXPECT_EQ(run(p.check()), (ProviderHealth{HealthStatus::ok, "via Local"}));

  // Restores the default answers and empties `links` for a second provider. The first one lives
  // until make() replaces it, so `p` is not used below this point.
  SetUp();
  answers["account/read"] = answer_result(R"({"account":null,"requiresOpenaiAuth":true})");
  auto& q = make();
  EXPECT_EQ(run(q.check()), (ProviderHealth{HealthStatus::disconnected, "Not signed in"}));
  // Signed in from outside: the next check reads the account again.
  server().answers["account/read"] = answer_result(R"({"account":{"type":"chatgpt","planType":"pro"}})");
  // Unlike a signed-in provider, one without an account asks again on a check, which is how a
  // sign-in made elsewhere is noticed.
  EXPECT_EQ(run(q.check()), (ProviderHealth{HealthStatus::ok, "ChatGPT \u00b7 pro"}));
  // Codex announces a change of account itself.
  server().answers["account/read"] = answer_result(R"({"account":null,"requiresOpenaiAuth":true})");
  server().print(R"({"method":"account/login/completed","params":{}})");
  // The notice carries no account, so the new state comes from another account/read. That takes
  // further turns of the loop, hence the wait for the health to change.
  ASSERT_TRUE(run_until(io, [&] { return q.health().status == HealthStatus::disconnected; }));
  server().answers["account/read"] = answer_result(R"({"account":{"type":"apiKey"}})");
  server().print(R"({"method":"account/updated"})");
  ASSERT_TRUE(run_until(io, [&] { return q.health() == ProviderHealth{HealthStatus::ok, "API key"}; }));
}

TEST_F(CodexProviderTest, SignInAsksForAPage) {
  auto& p = make();
  auto started = run(p.sign_in());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->page, (protocol::AgentSignInPage{"https://auth.example.test/x", false, false}));
  EXPECT_FALSE(started->done);
  // The sign-in started the program itself, with no check before it, and then sent one login
  // request.
  EXPECT_EQ(server().requests("account/login/start"), std::vector<json::Value>{parse(R"({"type":"chatgpt"})")});
  server().answers["account/login/start"] = answer_result(R"({"url":"https://x"})");
  // An answer without `authUrl` is a failure even though it holds another address field. Errors
  // from a running program are `failed`, whereas a program that does not start gives `refused`.
  EXPECT_EQ(run(p.sign_in()).error(), ProviderError::failed("Codex gave no sign-in page"));
  server().answers["account/login/start"] = answer_error("busy");
  EXPECT_EQ(run(p.sign_in()).error(), ProviderError::failed("busy"));
  EXPECT_EQ(run(p.submit_code("1")).error().shown(), "Codex takes no sign-in code");
  EXPECT_EQ(run(p.install()).error().shown(), "Codex installs from its own download page");
  EXPECT_FALSE(p.reads_pdfs());
}

TEST_F(CodexProviderTest, ModelsComePageByPageAndAreKeptUntilReset) {
  // Captured by reference, so the copies of the answer function held by the map and by the links
  // share one count. It has to go back to 0 before the list is fetched again, since there are
  // three pages to index.
  int page = 0;
  answers["model/list"] = [&page](const json::Value& params) -> std::optional<json::Value> {
    ++page;
    const std::string pages[] = {
        R"({"data":[{"id":"a"},{"id":"b","isDefault":true},{"id":"h","hidden":true}],"nextCursor":"p2"})",
        R"({"data":[{"id":"c"},{"id":"d","isDefault":true}],"nextCursor":"p3"})",
        R"({"data":[{"id":"e"}],"nextCursor":""})"};
    json::Value reply = json::Value::object();
    reply["result"] = parse(pages[page - 1]);
    // The first request has empty parameters; the later ones pass on the cursor of the page
    // before. The empty cursor on page three ends the listing.
    EXPECT_EQ(params, page == 1 ? parse("{}") : parse(page == 2 ? R"({"cursor":"p2"})" : R"({"cursor":"p3"})"));
    return reply;
  };
  auto& p = make();
  std::vector<std::string> ids;
  for (const auto& m : run(p.models())) ids.push_back(m.id);
  // The default model moves to the front of its own page, not of the whole list: page one gives b,
  // a and drops the hidden h, page two gives d, c, and page three adds e.
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "d", "c", "e"}));
  run(p.models());
  // Three requests for two listings: the second came from the kept list.
  EXPECT_EQ(server().requests("model/list").size(), 3u);

  run(p.reset());
  EXPECT_EQ(p.health(), ProviderHealth{});
  EXPECT_EQ(p.version(), std::nullopt);
  page = 0;
  EXPECT_EQ(run(p.models()).size(), 5u);
  // The reset dropped the program along with the list, so asking for models launched a second one.
  EXPECT_EQ(commands.size(), 2u);
}

TEST_F(CodexProviderTest, ModelListingsThatGiveNothingFallBackWithoutCaching) {
  const struct {
    const char* name;
    ScriptedLink::Answer answer;
    std::size_t requests;
  } cases[] = {
      {"empty pages", answer_result(R"({"data":[]})"), 1},
      {"an endless cursor", answer_result(R"({"data":[],"nextCursor":"again"})"), 10},
      {"a failure", answer_error("no"), 1},
  };
  // A listing without models gives the built-in list. The endless cursor is cut off after 10
  // requests, and since the fallback is not kept, a second listing asks again and brings the total
  // to 20.
  for (const auto& c : cases) {
    SetUp();
    answers["model/list"] = c.answer;
    auto& p = make();
    EXPECT_EQ(run(p.models()), codex_models()) << c.name;
    EXPECT_EQ(server().requests("model/list").size(), c.requests) << c.name;
    run(p.models());
    EXPECT_EQ(server().requests("model/list").size(), 2 * c.requests) << c.name;
    TearDown();
  }
  SetUp();
  launch_error = "codex not started (codex): No such file or directory";
  EXPECT_EQ(run(make().models()), codex_models());
}

TEST_F(CodexProviderTest, AThreadStartsWithItsSafetyAndReportsItself) {
  auto& p = make();
  auto session = open();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->thread_id(), "thr_new");
  const auto started = server().requests("thread/start");
  ASSERT_EQ(started.size(), 1u);
  // With no model chosen the member is absent, not null.
  EXPECT_EQ(started[0].find("model"), nullptr);
  EXPECT_EQ(*started[0].find("developerInstructions"), json::Value("Be brief"));
  EXPECT_EQ(*started[0].find("cwd"), json::Value((dir / "agents" / "cwd").string()));
  const auto& config = *started[0].find("config");
  // The setting's key is one dotted string, not nested objects. The name "github" comes from the
  // config/read answer; "corvane" is listed there too but is left alone, as the next expectation
  // shows.
  EXPECT_EQ(*config.find("mcp_servers.github.enabled"), json::Value(false));
  EXPECT_EQ(config.find("mcp_servers.corvane.enabled"), nullptr);
  auto got = events();
  // The model comes from the thread/start answer and is reported ahead of the thread id.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(std::get<provider_event::Model>(got[0]), provider_event::Model{"gpt-6-astra"});
  EXPECT_EQ(std::get<provider_event::Thread>(got[1]), provider_event::Thread{"thr_new"});
  // The thread's notifications reach the session in order, pieces of answers included.
  server().print(R"({"method":"item/started","params":{"threadId":"thr_new","item":{"type":"agentMessage","id":"m"}}})");
  server().print(R"({"method":"item/agentMessage/delta","params":{"threadId":"thr_new","itemId":"m","delta":"Hi"}})");
  server().print(R"({"method":"item/completed","params":{"threadId":"thr_new","item":{"type":"agentMessage","id":"m","text":"Hi"}}})");
  ASSERT_TRUE(run_until(io, [&] { return source->is_ready(); }));
  got = events();
  // One event for each printed line: the start of an answer becomes the writing activity, its
  // piece a delta, and its completion the message with the full text.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(std::get<provider_event::Activity>(got[0]).state, AgentActivity::writing);
  EXPECT_EQ(std::get<provider_event::Delta>(got[1]), (provider_event::Delta{"m", "Hi"}));
  EXPECT_EQ(std::get<provider_event::Message>(got[2]), (provider_event::Message{"m", "Hi"}));
  (void)p;
}

TEST_F(CodexProviderTest, OpeningAThreadFailsOrFallsBack) {
  // A thread Codex forgot is started afresh.
  answers["thread/resume"] = answer_error("no such thread");
  make();
  auto session = open("thr_gone");
  ASSERT_TRUE(session);
  // The caller asked for "thr_gone" but gets another id, so whoever stores the thread must take it
  // from the session.
  EXPECT_EQ(session->thread_id(), "thr_new");
  const auto resumed = server().requests("thread/resume");
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(*resumed[0].find("threadId"), json::Value("thr_gone"));
  EXPECT_EQ(*resumed[0].find("excludeTurns"), json::Value(true));
  EXPECT_EQ(server().requests("thread/start").size(), 1u);

  // A refusal and a malformed answer differ: an error from thread/start is `refused`, while a
  // success whose thread id is the number 5 is `failed`, since an id has to be text. An account
  // answer of "{}" counts as signed out.
  const struct {
    const char* name;
    std::function<void(CodexProviderTest&)> arrange;
    ProviderError error;
  } cases[] = {
      {"signed out", [](auto& t) { t.answers["account/read"] = answer_result("{}"); },
       ProviderError::refused("Codex is not signed in")},
      {"start refused", [](auto& t) { t.answers["thread/start"] = answer_error("full"); },
       ProviderError::refused("Codex could not open a thread: full")},
      {"no thread id", [](auto& t) { t.answers["thread/start"] = answer_result(R"({"thread":{"id":5}})"); },
       ProviderError::failed("Codex answered without a thread")},
  };
  for (const auto& c : cases) {
    SetUp();
    c.arrange(*this);
    make();
    // Built by hand because open() records a failure when the opening fails. It also passes no
    // instructions, as a null pointer.
    SessionOpenParams params{"ses_1", "u", "t", std::nullopt, std::nullopt, std::nullopt, nullptr, *sink};
    auto opened = run(provider->open_session(std::move(params)));
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
    TearDown();
  }
}

TEST_F(CodexProviderTest, TurnsSteersAndInterrupts) {
  make();
  auto session = open();
  ASSERT_TRUE(session);
  // Discards the model and thread events, so the count after the turn covers the turn alone.
  events();
  // Nothing runs yet: neither a steer nor an interrupt sends anything.
  TurnInput in1{"more"};
  EXPECT_EQ(run(session->steer(in1)), SteerOutcome::no_turn);
  EXPECT_EQ(run(session->interrupt()), false);

  TurnInput input{"Hello", {}, "gpt-6-luna", "high"};
  ASSERT_TRUE(run(session->send(input)));
  EXPECT_EQ(server().requests("turn/start"), std::vector<json::Value>{parse(R"({"threadId":"thr_new",
      "input":[{"type":"text","text":"Hello","text_elements":[]}],"summary":"concise","model":"gpt-6-luna","effort":"high"})")});
  TurnInput more{"more", {}, "ignored"};
  EXPECT_EQ(run(session->steer(more)), SteerOutcome::taken);
  // The model given with the steer does not appear in the request. The expected turn id is the one
  // from the turn/start answer.
  EXPECT_EQ(server().requests("turn/steer"), std::vector<json::Value>{parse(R"({"threadId":"thr_new",
      "input":[{"type":"text","text":"more","text_elements":[]}],"expectedTurnId":"turn_1"})")});
  // True means that the request was sent and accepted; the turn itself ends with the completion
  // notice below.
  EXPECT_EQ(run(session->interrupt()), true);
  EXPECT_EQ(server().requests("turn/interrupt"), std::vector<json::Value>{parse(R"({"threadId":"thr_new","turnId":"turn_1"})")});
  // The completion ends the turn; then nothing is steered or interrupted any more.
  server().print(R"({"method":"turn/completed","params":{"threadId":"thr_new","turn":{"id":"turn_1","status":"interrupted"}}})");
  auto got = events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<provider_event::TurnFinished>(got[0]).outcome, TurnEnd::interrupted);
  TurnInput in2{"late"};
  EXPECT_EQ(run(session->steer(in2)), SteerOutcome::no_turn);

  // A turn answered without an id cannot be steered; a refused one is an error.
  server().answers["turn/start"] = answer_result("{}");
  TurnInput in3{"again"};
  ASSERT_TRUE(run(session->send(in3)));
  TurnInput in4{"x"};
  // The send succeeded, but without an id there is nothing to put into expectedTurnId, so the
  // steer reports no turn.
  EXPECT_EQ(run(session->steer(in4)), SteerOutcome::no_turn);
  server().answers["turn/start"] = answer_error("busy");
  TurnInput in5{"again"};
  EXPECT_EQ(run(session->send(in5)).error(), ProviderError::refused("busy"));

  run(session->close());
  server().print(R"({"method":"item/started","params":{"threadId":"thr_new","item":{"type":"agentMessage"}}})");
  // The same kind of notice produced an activity event while a session was open; after close it
  // reaches nobody.
  EXPECT_TRUE(events().empty());
}

TEST_F(CodexProviderTest, AnExitStopsEverySessionOnceAndTheNextOpenStartsAgain) {
  // Leaves the turn request waiting, so that the program ends while a send is in flight.
  answers["turn/start"] = no_answer();
  auto& p = make();
  auto session = open();
  ASSERT_TRUE(session);
  events();
  TurnInput in6{"Hi"};
  auto turn = boost::asio::co_spawn(io, session->send(in6), boost::asio::use_future);
  // The request has to be on its way before the program ends; otherwise the test would cover a
  // send that begins after the exit.
  run_ready(io);
  server().end();
  ASSERT_TRUE(run_until(io, [&] { return turn.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(turn.get().error(), ProviderError::refused("codex app-server exited"));
  auto got = events();
  // The failed send adds no event of its own: the session reports one stop and no finished turn.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<provider_event::Stopped>(got[0]), provider_event::Stopped{"Codex stopped"});
  EXPECT_EQ(p.health(), (ProviderHealth{HealthStatus::down, "Codex stopped; it restarts with the next session"}));
  EXPECT_EQ(p.server_pid(), std::nullopt);

  auto again = open("thr_new");
  ASSERT_TRUE(again);
  EXPECT_EQ(commands.size(), 2u);
  EXPECT_EQ(server().requests("thread/resume").size(), 1u);
  // The scripted resume answers "thr_old" although "thr_new" was asked for, which shows that the
  // session takes its id from the answer.
  EXPECT_EQ(again->thread_id(), "thr_old");
  // The old session still speaks to the program that opened its thread, which is gone.
  TurnInput in7{"Hi"};
  EXPECT_EQ(run(session->send(in7)).error(), ProviderError::refused("codex app-server exited"));
}

TEST_F(CodexProviderTest, AReplacedServersExitIsIgnored) {
  auto& p = make();
  run(p.check());
  // Kept by pointer because server() names the second program once it is launched.
  auto first = links.back();
  first->ends_on_stop = false;  // its exit comes only once the next program runs
  // A reset takes the program away without waiting for its exit; a new one starts.
  answers["account/read"] = answer_result(R"({"account":{"type":"apiKey"}})");
  run(p.reset());
  auto session = open();
  ASSERT_TRUE(session);
  events();
  ASSERT_EQ(commands.size(), 2u);
  first->end();
  run_ready(io);
  // The late exit is still handled for the old link, which gets closed, but the current health,
  // the new session and the process id stay as they were.
  EXPECT_TRUE(first->closed);
  EXPECT_EQ(p.health(), (ProviderHealth{HealthStatus::ok, "API key"}));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(p.server_pid(), 4242);
}

}  // namespace
}  // namespace corvane::agent
