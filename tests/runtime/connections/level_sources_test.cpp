// Level sources in the runtime: their transport over the outbound HTTP client against the
// local vendor (statuses as answers, redirects not followed, the query form-encoded, the
// headers as given, time-outs over the whole exchange, the body cap, failure texts
// without the URL), and a source with a secret in an assembled runtime, whose secret
// reaches the vendor and nothing else: no log line, no audit row, no tool output.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "fake_levels.hpp"
#include "host/invoker.hpp"
#include "intel/hub/intel_hub.hpp"
#include "intel/source/provider/level_source_provider.hpp"
#include "runtime/assembly/runtime.hpp"
#include "runtime/intel/level_source_transport.hpp"
#include "store/sqlite.hpp"
#include "support/io_loop.hpp"
#include "support/log_capture.hpp"
#include "support/served_runtime.hpp"
#include "runtime/test_support.hpp"

namespace corvane::runtime {
namespace {

namespace asio = boost::asio;
namespace source = corvane::intel;
using namespace std::chrono_literals;
using fake_levels::Answer;

// Two fixtures drive the level-source code against a vendor served in-process on 127.0.0.1.
// LevelTransport runs one io_context from the test's own thread: a test scripts a path, sends a
// call, then compares the outcome with what the vendor recorded. SourceWithASecret builds a whole
// runtime on three threads, adds a provider to its hub, and searches tool output, audit rows,
// database files and captured log lines for the secret. Answers are scripted before the request
// that needs them, and the vendor's list of received requests shows what really went out.
struct LevelTransport : ::testing::Test {
  LevelTransport() { vendor.start(); }
  source::HttpOutcome send(source::PreparedCall call) {
    // The client and the vendor share this io_context and the fixture starts no thread, so both
    // ends of the exchange advance only while the task is being run here.
    return corvane::testing::run_task(io, transport->send(std::move(call)));
  }
  source::PreparedCall call(std::string_view path) {
    source::PreparedCall c;
    // The path is pasted in as it stands, so it may bring a query of its own, as "/v1/levels?x=1"
    // does.
    c.url = "http://127.0.0.1:" + std::to_string(vendor.port()) + std::string(path);
    c.timeout = 5s;
    return c;
  }
  // Folds both kinds of failure into one comparable string; a time-out is known by its kind, not
  // its text. An unexpected success is recorded as a test failure and returns early, because there
  // is then no error to read.
  std::string failure(const source::HttpOutcome& outcome) {
    EXPECT_FALSE(outcome);
    if (outcome) return {};
    return outcome.error().kind == source::HttpFailure::Kind::timed_out ? "timed out" : outcome.error().text;
  }

  // Declared first because the vendor and the client are built from its executor; members are
  // destroyed in reverse, so it also outlives them.
  asio::io_context io;
  fake_levels::FakeLevels vendor{io.get_executor()};
  // The string given here is the default User-Agent that HeadersGoOutAsGiven reads back.
  std::shared_ptr<const source::HttpTransport> transport =
      intel::client_transport(net::make_http_client(io.get_executor(), net::HttpSettings{"Corvane/0.1.0"}));
};

TEST_F(LevelTransport, EveryStatusIsAnAnswerAndRedirectsAreNotFollowed) {
  vendor.script("/v1/key", {Answer{401, {}, R"({"error":"bad key"})"}});
  vendor.script("/v1/moved", {Answer{302, {{"Location", "https://elsewhere.example/steal"}}, ""}});
  // A 401 still makes a truthy outcome: only an exchange that yields no answer counts as a
  // failure, and judging the status is left to the caller.
  const auto refused = send(call("/v1/key"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->body, R"({"error":"bad key"})");
  const auto moved = send(call("/v1/moved"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(vendor.received().size(), 2u);
}

TEST_F(LevelTransport, TheQueryIsFormEncodedAfterTheUrlsOwn) {
  auto c = call("/v1/levels?x=1");
  // The value covers each encoding case: a space becomes "+", so a real "+" must become %2B; "/"
  // and "&" are escaped; the two UTF-8 bytes c3 a9 are escaped one by one as %C3%A9; "*-._" stay
  // as they are, while "~" becomes %7E. As the URL already has a query, the pairs are joined on
  // with "&".
  c.query = {{"fields", "a b"}, {"symbol", "NDX"}, {"apikey", "k/+&\xc3\xa9*-._~"}};
  (void)send(c);
  ASSERT_EQ(vendor.received().size(), 1u);
  EXPECT_EQ(vendor.received()[0].path, "/v1/levels");
  EXPECT_EQ(vendor.received()[0].query, "x=1&fields=a+b&symbol=NDX&apikey=k%2F%2B%26%C3%A9*-._%7E");
}

TEST_F(LevelTransport, HeadersGoOutAsGiven) {
  auto twice = call("/v1/h");
  // A repeated name must arrive as two fields in the given order, neither merged nor overwritten.
  twice.headers = {{"Accept", "application/json"}, {"Accept", "text/plain"}};
  (void)send(twice);
  auto own_agent = call("/v1/h");
  own_agent.headers = {{"User-Agent", "AcmeClient/2"}};
  (void)send(own_agent);
  const auto seen = vendor.received();
  ASSERT_EQ(seen.size(), 2u);
  std::vector<std::string> accepts, agents;
  for (const auto& [name, value] : seen[0].headers) {
    if (name == "Accept") accepts.push_back(value);
    if (name == "User-Agent") agents.push_back(value);
  }
  EXPECT_EQ(accepts, (std::vector<std::string>{"application/json", "text/plain"}));
  EXPECT_EQ(agents, std::vector<std::string>{"Corvane/0.1.0"});
  agents.clear();
  for (const auto& [name, value] : seen[1].headers)
    if (name == "User-Agent") agents.push_back(value);
  // Comparing the whole list shows that the caller's agent replaces the default; sending both
  // would give two entries.
  EXPECT_EQ(agents, std::vector<std::string>{"AcmeClient/2"});
}

TEST_F(LevelTransport, WhatCannotBeSentFailsBeforeSending) {
  auto line_feed = call("/v1/x");
  // A line feed inside a value would end the header line on the wire and let the rest pass as
  // another header. The failure text names the header but does not quote its value.
  line_feed.headers = {{"X-Note", "a\nb"}};
  EXPECT_EQ(failure(send(line_feed)), "the header X-Note holds a control character");
  auto bad_name = call("/v1/x");
  bad_name.headers = {{"Bad Name", "a"}};
  EXPECT_EQ(failure(send(bad_name)), "a header name cannot be sent");
  auto elsewhere = call("/v1/x");
  elsewhere.url = "http://api.acme.example/v1/x";
  EXPECT_EQ(failure(send(elsewhere)), "plain http is refused outside this computer");
  elsewhere.url = "not a url";
  EXPECT_EQ(failure(send(elsewhere)), "the URL cannot be used");
  // The two calls with bad headers were addressed to this vendor, so its empty list shows that
  // they stopped before anything was sent.
  EXPECT_TRUE(vendor.received().empty());
}

TEST_F(LevelTransport, AnUnreachableVendorIsDescribedWithoutTheUrlOrTheSecret) {
  // Port 0 lets the system pick a free port. It is read while the acceptor is open and then
  // released, so nothing listens there and the connection is refused at once instead of running
  // into the 5 s limit.
  asio::ip::tcp::acceptor closed(io, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = std::to_string(closed.local_endpoint().port());
  closed.close();
  source::PreparedCall c;
  c.url = "http://127.0.0.1:" + port + "/v1/levels";
  c.query = {{"apikey", "sk-live-0123456789"}};
  c.timeout = 5s;
  const auto text = failure(send(c));
  EXPECT_EQ(text, "connect: Connection refused");
  EXPECT_EQ(text.find(port), std::string::npos);
}

TEST_F(LevelTransport, TheTimeOutCoversTheWholeExchange) {
  // Two ways of being late: an answer held back 2 s against a limit of 200 ms, and a 40-byte body
  // spread out by 50 ms pauses against 300 ms. A limit on the wait for the first byte alone would
  // let the second one through.
  vendor.script("/v1/slow", {Answer{200, {}, R"({"a":1})", false, 2s, 0ms}});
  vendor.script("/v1/dribble", {Answer{200, {}, std::string(40, 'x'), false, 0ms, 50ms}});
  auto slow = call("/v1/slow");
  slow.timeout = 200ms;
  EXPECT_EQ(failure(send(slow)), "timed out");
  auto dribble = call("/v1/dribble");
  dribble.timeout = 300ms;
  EXPECT_EQ(failure(send(dribble)), "timed out");
  // The head came at once; the body did not.
  EXPECT_EQ(vendor.received().size(), 2u);
}

TEST_F(LevelTransport, ALongBodyIsRefusedAndAGzipBodyComesAsSent) {
  // 9u << 20 is 9,437,184 bytes, one MiB above the cap of 8,388,608.
  vendor.script("/v1/big", {Answer{200, {}, std::string(9u << 20, 'x')}});
  EXPECT_EQ(failure(send(call("/v1/big"))), "the answer is larger than 8 MiB");
  vendor.script("/v1/day", {Answer{200, {}, R"([{"a":1}])", true}});
  const auto day = send(call("/v1/day"));
  ASSERT_TRUE(day);
  // 1f 8b are the first two bytes of any gzip stream: the client hands the body on still
  // compressed.
  EXPECT_EQ(day->body.substr(0, 2), "\x1f\x8b");
}

TEST_F(LevelTransport, HistoryDayFilesComeAsSentAndLinksMustBeHttps) {
  vendor.script("/v1/hist/NDX/main/2026-03-05", {Answer{200, {}, R"([{"t":1,"zero_gamma":2}])", true}});
  vendor.script("/v2/hist/NDX/main/2026-03-05", {Answer{200, {}, R"({"url":"{origin}/files/d.gz"})"}});
  // Builds a provider from a spec that varies in two places, the base path and the tail of
  // "history". The link argument must start with its own comma, as it is spliced in straight after
  // dailyCap; an empty one closes the object there.
  const auto provider = [&](std::string_view base, std::string_view link) {
    source::LevelSourceParts parts;
    parts.spec = *core::json::from_text<source::LevelSourceSpec>(
        R"({"version":1,"id":"acme","name":"Acme","vendor":"Acme","baseUrl":"http://127.0.0.1:)" +
        std::to_string(vendor.port()) + std::string(base) + R"(","instruments":[{"root":"NQ","ticker":"NDX"}],
        "requests":[{"id":"main","package":"Classic","path":"/x","fields":[{"field":"zero_gamma"}]}],
        "history":{"path":"/hist/{ticker}/{endpoint}/{date}","daysBack":30,"dailyCap":5)" + std::string(link) + "}}");
    parts.transport = transport;
    parts.clock = std::make_shared<async::FakeClock>();
    return *source::LevelSourceProvider::create(std::move(parts));
  };
  const auto fetch = [&](const source::LevelSourceProvider& p) {
    return corvane::testing::run_task(io, p.fetch_history_day("NDX", "classic", core::CalendarDate(2026, 3, 5)));
  };
  // The provider is a temporary that lives to the end of this statement, which is enough because
  // fetch runs the task to its end before returning.
  const auto file = fetch(*provider("/v1", ""));
  ASSERT_TRUE(file) << file.error().text;
  // The name is put together from the date, ticker, package and request id.
  EXPECT_EQ(file->name, "2026-03-05_NDX_classic_main.json.gz");
  ASSERT_GE(file->body.size(), 2u);
  EXPECT_EQ(file->body[0], 0x1f);
  EXPECT_EQ(file->body[1], 0x8b);
  EXPECT_EQ(fetch(*provider("/v2", R"(,"link":"url")")).error(),
            source::IntelError::unavailable("Acme sent no https download link"));
  // One request for each fetch: the link was turned down without its file being asked for.
  EXPECT_EQ(vendor.received().size(), 2u);
}

// A runtime with a data directory, served until the test ends, and one level source with
// a secret connected to its hub.
struct SourceWithASecret : ::testing::Test {
  // The scripted 500 answer below spells out this same value, so the two must change together or
  // the redaction check no longer tests anything.
  static constexpr std::string_view kSecret = "sk-live-0123456789";

  void SetUp() override {
    // The threads must be running before the build below, since this thread blocks on its future.
    for (int i = 0; i < 3; ++i) threads.emplace_back([this] { io.run(); });
    vendor.start();
    ServeConfig config;
    config.data_dir = dir.path();
    auto built = asio::co_spawn(asio::make_strand(io), Runtime::build(std::move(config), {}, io.get_executor(), blocking),
                                asio::use_future)
                     .get();
    ASSERT_TRUE(built.has_value()) << built.error();
    Runtime& rt = **built;
    // The handles the tests need are taken now, because the runtime itself is handed to `served`
    // at the end.
    invoker = rt.invoker;
    hub = rt.intel_hub;
    db.emplace(*rt.store);
    parts.transport = rt.level_transport;
    parts.raw_answers = rt.raw_level_answers;
    parts.clock = rt.clock;
    served.emplace(io, std::move(*built));
  }
  // Serving is stopped while the threads still run its work; only then is the guard dropped and
  // the loop stopped. The threads are joined last, since destroying a joinable std::thread ends
  // the process.
  void TearDown() override {
    stop();
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
  }
  // Runs from the test body and again from TearDown, and also when SetUp failed before `served`
  // was filled, so having no result is not an error.
  void stop() {
    const auto result = served ? served->stop() : std::nullopt;
    if (!result) return;
    EXPECT_TRUE(result->has_value()) << result->error();
  }
  host::CallResult invoke(std::string name) {
    host::ToolCall call;
    call.name = std::move(name);
    call.origin = core::Origin::agent(core::SessionId("S1"), "claude-code");
    call.input = core::json::Value::object();
    // Blocks the calling thread until an io thread has finished the call, so it belongs on the
    // test's thread.
    return asio::co_spawn(io, invoker->invoke(std::move(call)), asio::use_future).get();
  }
  // The first column of every row `sql` selects, one line each.
  std::string texts(const std::string& sql) {
    auto conn = db->conn();
    EXPECT_TRUE(conn);
    auto stmt = (*conn)->prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    std::string out;
    (void)store::collect_rows(*stmt, {}, [&](const store::Row& row) -> store::StoreResult<bool> {
      // A NULL or unreadable column becomes an empty line, so a row still shows up in the result.
      out += row.opt_text(0).value_or(std::nullopt).value_or("") + "\n";
      return true;
    });
    return out;
  }
  // The bytes of the main database and its write-ahead log.
  std::string database_bytes() {
    std::string out;
    // In write-ahead mode recent commits can sit in the log before they reach the main file, so
    // both are read. A file that does not exist adds nothing.
    for (const char* name : {"corvane.db", "corvane.db-wal"}) {
      std::ifstream in(dir.path() / name, std::ios::binary);
      out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }

  testing::TempDir dir;
  asio::io_context io;
  // Keeps io.run() from returning on the threads while there is no work yet.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  std::vector<std::thread> threads;
  async::BlockingPool blocking{2};
  fake_levels::FakeLevels vendor{io.get_executor()};
  std::shared_ptr<host::Invoker> invoker;
  std::shared_ptr<source::IntelHub> hub;
  std::optional<store::Store> db;
  source::LevelSourceParts parts;
  std::optional<corvane::testing::ServedRuntime> served;
};

TEST_F(SourceWithASecret, TheSecretReachesTheVendorAndNothingElse) {
  corvane::testing::LogCapture log;
  const std::string secret(kSecret);
  vendor.script("/v1/NDX/classic", {Answer{200, {}, R"({"zero_gamma":21000})"}});
  // The vendor repeats the key in its error text, the likeliest way for it to reach a log line or
  // a tool's output.
  vendor.script("/v1/NDX/gex", {Answer{500, {}, R"({"error":"key sk-live-0123456789 is over its limit"})"}});
  parts.spec = *core::json::from_text<source::LevelSourceSpec>(
      R"({"version":1,"id":"acme-levels","name":"Acme levels","vendor":"Acme","baseUrl":"http://127.0.0.1:)" +
      std::to_string(vendor.port()) + R"(/v1","auth":{"in":"query","name":"apikey"},
      "instruments":[{"root":"NQ","ticker":"NDX"}],
      "requests":[{"id":"classic","package":"Classic","path":"/{ticker}/classic","fields":[{"field":"zero_gamma"}]},
                  {"id":"gex","package":"Gex","path":"/{ticker}/gex","fields":[{"field":"call_wall"}]}]})");
  parts.secret = secret;
  auto provider = source::LevelSourceProvider::create(parts);
  ASSERT_TRUE(provider);
  ASSERT_TRUE(hub->add(*provider));

  const auto levels =
      asio::co_spawn(io, (*provider)->levels_of("NQZ6.CME", std::nullopt), asio::use_future).get();
  // One request answered 500, yet the call succeeds with the level from the other.
  ASSERT_TRUE(levels) << levels.error().text;
  EXPECT_EQ(levels->levels.front().price->to_string(), "21000");
  EXPECT_TRUE(levels->raw);  // kept in the blob store
  const auto seen = vendor.received();
  ASSERT_EQ(seen.size(), 2u);
  // The secret is the whole query, under the name given by the spec's "auth".
  EXPECT_EQ(seen[0].query, "apikey=" + secret);

  std::string outputs;
  for (const char* tool : {"intel.list_sources", "intel.list_providers"}) {
    const auto result = invoke(tool);
    ASSERT_TRUE(result.ok) << tool;
    outputs += result.output.text();
  }
  EXPECT_NE(outputs.find("Acme had a problem (500): key [redacted] is over its limit."), std::string::npos) << outputs;
  stop();  // the audit rows are written before serve ends

  const auto calls = texts(
      "SELECT tool || ' ' || input || ' ' || coalesce(error, '') || ' ' || coalesce(summary, '') || ' ' || origin "
      "FROM tool_calls");
  // The two spaces after {} enclose the empty error column, which shows that the call was recorded
  // without one.
  EXPECT_NE(calls.find("intel.list_sources {}  1 level sources "), std::string::npos) << calls;
  const auto blobs = texts("SELECT media_type || ' ' || source FROM blobs");
  // Only the 200 answer was stored; the 500 body, which holds the key, was not. The source is the
  // id and the path with its ticker filled in, without the query.
  EXPECT_EQ(blobs, "application/json acme-levels:/NDX/classic\n");
  for (const auto& text : {outputs, calls, database_bytes()}) EXPECT_EQ(text.find(secret), std::string::npos);
  // Proves that the failure was logged at all; otherwise finding no secret in the log would mean
  // little.
  EXPECT_EQ(log.lines_with("levels source request failed").size(), 1u);
  EXPECT_TRUE(log.lines_with(secret).empty());
}

}  // namespace
}  // namespace corvane::runtime
