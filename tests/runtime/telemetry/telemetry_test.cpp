// The telemetry object against an in-process stand-in for the analytics service: which
// project a run reports to, the consent gate (at capture and again as events leave),
// the install id file, the window's events as they reach the service, and the tools.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

#include <boost/asio/io_context.hpp>

#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "core/version.hpp"
#include "host/invoker.hpp"
#include "runtime/redaction.hpp"
#include "runtime/telemetry/telemetry.hpp"
#include "runtime/telemetry/telemetry_module.hpp"
#include "runtime/telemetry/telemetry_peer.hpp"
#include "support/io_loop.hpp"
#include "support/runtime_log.hpp"

namespace corvane::runtime::telemetry {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using core::json::Value;

// Counts matches that do not overlap: each search resumes after the whole of the last match, so
// "aaaa" holds "aa" twice. The part must not be empty, as the position would then never move on.
std::size_t count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Each row pairs an environment with build defaults and names the key and host that must come out.
// Key and host are checked apart because an unusable host takes away the key but is still reported
// itself.
TEST(TelemetrySettings, KeyAndHostFromTheEnvironmentOverTheBuild) {
  struct Case {
    std::map<std::string, std::string> env;
    TelemetryBuildDefaults build;
    std::optional<std::string> key;
    std::string host;
  };
  const Case cases[] = {
      {{}, {}, std::nullopt, ""},  // a plain build: nothing
      {{{"CORVANE_POSTHOG_KEY", "   "}}, {"", "https://eu.example"}, std::nullopt, "https://eu.example"},
      {{{"CORVANE_POSTHOG_KEY", "  phc_x  "}, {"CORVANE_POSTHOG_HOST", "https://a.example/"}},
       {},
       "phc_x",
       "https://a.example"},
      {{}, {" phc_b ", " https://b.example "}, "phc_b", "https://b.example"},
      {{{"CORVANE_POSTHOG_KEY", "k"}, {"CORVANE_POSTHOG_HOST", "http://127.0.0.1:4100"}}, {}, "k",
       "http://127.0.0.1:4100"},
      // Not https and not this machine, or no port: no client.
      {{{"CORVANE_POSTHOG_KEY", "k"}, {"CORVANE_POSTHOG_HOST", "http://eu.example"}}, {}, std::nullopt,
       "http://eu.example"},
      {{{"CORVANE_POSTHOG_KEY", "k"}, {"CORVANE_POSTHOG_HOST", "http://127.0.0.1"}}, {}, std::nullopt,
       "http://127.0.0.1"},
      {{{"CORVANE_POSTHOG_KEY", "k"}}, {}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto got = read_telemetry_settings(env_of(c.env), c.build);
    EXPECT_EQ(got.key, c.key) << c.host;
    EXPECT_EQ(got.host, c.host);
  }
}

// Each call of make() builds a new Telemetry over the same folder, which stands for another start
// of the program. The file on disk is thus the one thing that can carry an id from one call to the
// next.
TEST(TelemetryInstallId, KeptInItsFileAndReplacedWhenNotAUuid) {
  // The process id in the name keeps test processes that run side by side out of each other's
  // folder.
  auto dir = fs::temp_directory_path() / ("telemetry-id-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto make = [&] { return Telemetry::make({}, dir, {}); };

  const std::string first = make()->install_id();
  ASSERT_TRUE(is_uuid_text(first));
  // Index 14 is the first digit of the third group: 8 digits, a hyphen, 4 digits and a hyphen come
  // before it.
  EXPECT_EQ(first[14], '7');  // version 7
  struct stat st {};
  ASSERT_EQ(::stat((dir / "telemetry-id").c_str(), &st), 0);
  // st_mode also holds the file type, so the mask leaves the permission bits alone. Only the owner
  // may read or write the id.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(make()->install_id(), first);

  struct Case {
    std::string file;
    std::optional<std::string> kept;  // none: a new id replaces it
  };
  // An accepted id comes back as it was written, braces, capitals and a version 4 digit included;
  // just the whitespace around it goes. Digits without hyphens and an empty file count as no id.
  const Case cases[] = {
      {"{0190A5B2-0000-7000-8000-0000000000AB}\n", "{0190A5B2-0000-7000-8000-0000000000AB}"},
      {"  0190a5b2-0000-4000-8000-0000000000ab  ", "0190a5b2-0000-4000-8000-0000000000ab"},
      {"not-a-uuid", std::nullopt},
      {"0190a5b2000070008000000000000000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before make() reads it.
    std::ofstream(dir / "telemetry-id", std::ios::trunc) << c.file;
    auto id = make()->install_id();
    if (c.kept) {
      EXPECT_EQ(id, *c.kept);
    } else {
      // A replacement has the plain form of 32 digits and 4 hyphens, 36 characters with no braces.
      // The file must then hold the same id, or the next start would report another one.
      EXPECT_TRUE(is_uuid_text(id) && id.size() == 36) << id;
      std::ifstream in(dir / "telemetry-id");
      std::string line;
      std::getline(in, line);
      EXPECT_EQ(line, id);
    }
  }

  // A data directory the id cannot be written into (here a file, which root cannot
  // write into either): a fresh id each start, and one warning each.
  std::ofstream(dir / "blocker") << "";
  // With no log to read, the checks on the ids still run and just the count of warnings is left
  // out.
  auto* log = corvane::testing::RuntimeLog::open();
  if (log) log->mark();
  auto a = Telemetry::make({}, dir / "blocker", {})->install_id();
  auto b = Telemetry::make({}, dir / "blocker", {})->install_id();
  EXPECT_NE(a, b);
  EXPECT_TRUE(is_uuid_text(a));
  if (log) {
    EXPECT_EQ(count(log->since_mark(), "the install's telemetry id is not kept"), 2u);
  }
  fs::remove_all(dir);
}

TEST_F(Peer, TheConsentDecidesWhatIsCountedAndWhatArrives) {
  struct Case {
    std::optional<std::string> stored;  // none: nothing stored
    std::uint32_t sent;                 // of one "$exception" and one "area opened"
    std::vector<std::string> arrived;
  };
  // The two consents read odd values differently. Once something is stored, crash reports go out
  // unless "crashes" is false, so a missing value or "yes" lets them through. Usage goes out only
  // for a real true, so null and "yes" hold it back. With nothing stored, neither leaves.
  const Case cases[] = {
      {std::nullopt, 0, {}},
      {R"({"crashes":true,"usage":null})", 1, {"$exception"}},
      {R"({"crashes":false,"usage":true})", 1, {"area opened"}},
      {R"({"usage":true})", 2, {"$exception", "area opened"}},
      {R"({"crashes":"yes","usage":"yes"})", 1, {"$exception"}},
      {R"({"crashes":false,"usage":false})", 0, {}},
  };
  // The service keeps its requests from row to row and received() returns them all, so the events
  // from this index on are those of the current row.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    // A fresh object keeps one row's consent from reaching the next. It must replace the fixture's
    // member, because received() flushes that one.
    telemetry = make(std::string("phc_test"));
    telemetry->apply_stored_consent(c.stored ? std::optional(parse(*c.stored)) : std::nullopt);
    std::vector<WindowEvent> events{event("$exception"), event("area opened")};
    EXPECT_EQ(telemetry->capture_window_events(std::move(events)), c.sent) << c.stored.value_or("nothing");
    auto all = received();
    std::vector<std::string> names;
    for (std::size_t i = seen; i < all.size(); ++i) names.push_back(all[i].find("event")->as_string());
    seen = all.size();
    EXPECT_EQ(names, c.arrived) << c.stored.value_or("nothing");
  }
}

// Both consents are given here, so the missing key is the only thing left that can stop the
// events. Window events and a direct capture are both tried.
TEST_F(Peer, WithoutAKeyNothingIsSentAndNoConsentIsLogged) {
  auto* log = corvane::testing::RuntimeLog::open();
  if (!log) GTEST_SKIP() << "logging was set up elsewhere in this process";
  log->mark();
  telemetry = make(std::nullopt);
  telemetry->set_consent(true, true);
  std::vector<WindowEvent> events{event("$exception"), event("area opened")};
  EXPECT_EQ(telemetry->capture_window_events(std::move(events)), 0u);
  telemetry->capture("order placed", Value::object());
  corvane::testing::run_ready(io);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(count(log->since_mark(), "crash reports"), 0u);
  EXPECT_EQ(count(log->since_mark(), "usage analytics"), 0u);
}

TEST_F(Peer, ConsentChangesAreLoggedAndTakeBackWhatIsNotYetSent) {
  auto* log = corvane::testing::RuntimeLog::open();
  if (!log) GTEST_SKIP() << "logging was set up elsewhere in this process";
  log->mark();
  telemetry->set_consent(true, true);
  EXPECT_EQ(count(log->since_mark(), "crash reports on=true"), 1u);
  EXPECT_EQ(count(log->since_mark(), "usage analytics are shared"), 1u);
  // The session id is learned from a usage event's own properties, and the checks below expect it
  // to be forgotten once usage is withdrawn.
  std::vector<WindowEvent> events{event("area opened", R"({"$session_id":"s1"})")};
  ASSERT_EQ(telemetry->capture_window_events(std::move(events)), 1u);
  EXPECT_EQ(telemetry->session_id(), "s1");
  // Usage withdrawn before the queued event left: the before-send hook drops it.
  telemetry->set_consent(true, std::nullopt);
  EXPECT_EQ(count(log->since_mark(), "usage analytics are not shared"), 1u);
  EXPECT_EQ(telemetry->session_id(), std::nullopt);
  // received() flushes first, so an event that was merely still waiting would show up here.
  EXPECT_TRUE(received().empty());
}

TEST_F(Peer, WindowEventsLeaveWithoutWhatTheWindowMustNotSet) {
  telemetry->set_consent(true, true);
  // The offsets are in nanoseconds: one hour ahead of the fake clock, and below it one second
  // behind.
  const auto future = core::Timestamp(clock->utc_now().ns + 3'600'000'000'000);
  const auto past = core::Timestamp(clock->utc_now().ns - 1'000'000'000);
  // The first event tries to set identity, address, token and version itself. The second has a
  // $set with no survey key and no session of its own. The third is a crash report that does name
  // a session.
  std::vector<WindowEvent> events{
      {"area opened",
       parse(R"({"area":"chart","$session_id":"ses-9","$ip":"1.2.3.4","token":"t","distinct_id":"x",
                 "$user_id":"u","$device_id":"d","$is_identified":true,"$process_person_profile":true,
                 "$set_once":{"a":1},"$set":{"$survey_dismissed/abc":true,"email":"pat@example.com"},
                 "runtime_version":"9.9"})"),
       past},
      {"area closed", parse(R"({"$set":{"plan":"pro"}})"), future},
      {"$exception", parse(R"({"$exception_message":"boom","$session_id":"ses-9"})"), {}},
  };
  ASSERT_EQ(telemetry->capture_window_events(std::move(events)), 3u);
  auto all = received();
  ASSERT_EQ(all.size(), 3u);
  const std::string install = telemetry->install_id();

  // The whole object is compared, so a property that slipped through fails as surely as a missing
  // one. The window's "9.9" gives way to the runtime's own version, its true for
  // $process_person_profile becomes false, and of $set only the survey key stays.
  const Value& opened = *all[0].find("properties");
  EXPECT_EQ(all[0].find("distinct_id")->as_string(), install);
  EXPECT_EQ(*all[0].find("timestamp"), Value(past.to_rfc3339()));
  EXPECT_EQ(opened, parse(R"({"area":"chart","$session_id":"ses-9","$process_person_profile":false,
                               "runtime_version":"0.1.0","build":")" + std::string(core::kBuildProfile) +
                               R"(","$set":{"$survey_dismissed/abc":true}})"));
  // A time ahead of ours is not believed; a $set of nothing a survey sets is dropped.
  EXPECT_EQ(all[1].find("timestamp"), nullptr);
  EXPECT_EQ(all[1].find("properties")->find("$set"), nullptr);
  // This event named no session, so the value was carried over from the event before it in the
  // same call.
  EXPECT_EQ(all[1].find("properties")->find("$session_id")->as_string(), "ses-9");
  // A crash report is anonymous and carries no session.
  const Value& crash = *all[2].find("properties");
  EXPECT_EQ(all[2].find("distinct_id")->as_string(), install);
  EXPECT_EQ(crash.find("$session_id"), nullptr);
  EXPECT_EQ(*crash.find("$process_person_profile"), Value(false));
}

TEST_F(Peer, SnapshotsLeaveAsOneRecordingBatchOfTheCall) {
  telemetry->set_consent(true, true);
  const auto at = core::Timestamp(clock->utc_now().ns - 2'000'000'000);
  // The ordinary event stands between the two snapshots to show that they are still gathered into
  // one post.
  std::vector<WindowEvent> events{
      {"$snapshot", parse(R"({"$session_id":"rec-1","$snapshot_data":[{"type":2,"note":"/home/pat/desk.txt"}]})"), at},
      event("area opened"),
      {"$snapshot", parse(R"({"token":"old","$window_id":"w1"})"), {}},
  };
  ASSERT_EQ(telemetry->capture_window_events(std::move(events)), 3u);
  // No flush is needed for recordings: running the loop is enough for the post to arrive.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return !service.requests_to("/s/").empty(); }));
  const auto posts = service.requests_to("/s/");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  // The project key travels as the token property of each snapshot instead, where it also replaces
  // the "old" one the window sent.
  EXPECT_EQ(posts[0].header("authorization"), "");
  const auto batch = parse(posts[0].body);
  ASSERT_EQ(batch.as_array().size(), 2u);
  const std::string install = telemetry->install_id();
  const Value& first = batch.as_array()[0];
  EXPECT_EQ(first.find("event")->as_string(), "$snapshot");
  EXPECT_EQ(first.find("distinct_id")->as_string(), install);
  EXPECT_EQ(*first.find("timestamp"), Value(at.to_rfc3339()));
  const Value& props = *first.find("properties");
  // The install id stands both on the event and among its properties.
  EXPECT_EQ(props.find("distinct_id")->as_string(), install);
  EXPECT_EQ(*props.find("$process_person_profile"), Value(false));
  EXPECT_EQ(props.find("token")->as_string(), "phc_test");
  EXPECT_EQ(props.find("$session_id")->as_string(), "rec-1");
  // The user's home folder is private here as in every other property that leaves.
  EXPECT_EQ(posts[0].body.find("/home/pat"), std::string::npos) << posts[0].body;
  const Value& second = batch.as_array()[1];
  // The second snapshot came without a time and gets the clock's present one. The fake clock is
  // not advanced in this test, so the two texts can be compared exactly.
  EXPECT_EQ(*second.find("timestamp"), Value(clock->utc_now().to_rfc3339()));
  EXPECT_EQ(second.find("properties")->find("token")->as_string(), "phc_test");
  EXPECT_EQ(second.find("properties")->find("$window_id")->as_string(), "w1");
  // Only the ordinary event went through the analytics client.
  auto captured = received();
  // received() reads only the requests to /batch/, so a snapshot sent that way too would raise
  // this count.
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].find("event")->as_string(), "area opened");
}

TEST_F(Peer, NoRecordingLeavesWithoutUsageShared) {
  telemetry->set_consent(true, std::nullopt);
  std::vector<WindowEvent> events{event("$snapshot", R"({"$window_id":"w1"})")};
  EXPECT_EQ(telemetry->capture_window_events(std::move(events)), 0u);
  // An absence cannot be waited for, so the loop gets a short fixed time in which a wrong post
  // could arrive.
  io.run_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(service.requests_to("/s/").empty());
}

TEST_F(Peer, AServiceThatFailsLosesOnlyWhatItWasSent) {
  telemetry->set_consent(true, true);
  const HttpResponder::Answer failures[] = {{500, "{}"}, {0, "", true}};
  for (const auto& failure : failures) {
    // The answer is captured by value, so the handler does not depend on the loop's variable after
    // the round ends.
    service.set_handler([failure](const HttpResponder::Request&) { return failure; });
    telemetry->capture("order placed", Value::object());
    // Flushing inside the loop sends each event while its own failure is in force; otherwise the
    // handler could change before the event left.
    corvane::testing::run_task(io, telemetry->flush());
  }
  service.set_handler([](const HttpResponder::Request&) { return HttpResponder::Answer{200, "{}"}; });
  telemetry->capture("order modified", Value::object());
  auto all = received();
  // Two failed events and one good one make three, so a failed event that was sent again would
  // break this count.
  ASSERT_EQ(all.size(), 3u);  // the stand-in keeps what it refused, too
  EXPECT_EQ(all.back().find("event")->as_string(), "order modified");
}

TEST_F(Peer, OnlyTheFirstFiftyEventsOfACallAreLookedAt) {
  telemetry->set_consent(true, true);
  std::vector<WindowEvent> events;
  // Doubled braces are how fmt writes a single one, so i = 7 gives {"n":7}. The number tells
  // afterwards which events were kept: 0 to 49, in order.
  for (int i = 0; i < 60; ++i) events.push_back(event("area opened", fmt::format(R"({{"n":{}}})", i)));
  EXPECT_EQ(telemetry->capture_window_events(std::move(events)), 50u);
  auto all = received();
  ASSERT_EQ(all.size(), 50u);
  EXPECT_EQ(*all.back().find("properties")->find("n"), Value(49));
}

TEST_F(Peer, PrivateTextsNeverReachTheService) {
  telemetry->set_consent(true, true);
  // The secret and the account are made known to the redaction below. The token is not, so it has
  // to be recognised by its form alone.
  const std::string secret = "rithmic-password-" + std::to_string(::getpid());
  const std::string account = "APEX-" + std::to_string(::getpid()) + "-77";
  const std::string token = "tsk_" + std::string(64, 'a');
  remember_secret(secret);
  remember_private_name(account);
  const std::string file = (dir / "logs" / "corvane.log").string();
  // The private texts sit at the top level, in an array and in an object within that array, and
  // two share one string, so the cleaning has to reach every depth and handle several finds in one
  // value.
  std::vector<WindowEvent> events{{"area opened",
                                   parse(fmt::format(R"({{"a":"{} {}","b":["{}",{{"c":"{}"}}],"d":"/home/pat/x",
                                                        "e":"/home/sam/notes.txt"}})",
                                                     secret, token, account, file)),
                                   {}}};
  ASSERT_EQ(telemetry->capture_window_events(std::move(events)), 1u);
  telemetry->capture("order placed", parse(fmt::format(R"({{"account":"{}"}})", account)));
  auto all = received();
  ASSERT_EQ(all.size(), 2u);
  std::string bytes;
  // The raw bodies are searched rather than chosen properties, so a leak anywhere in a request is
  // found.
  for (const auto& r : service.requests()) bytes += r.body;
  for (const auto& leak : {secret, account, token, file, std::string("/home/pat"), std::string("/home/sam"),
                           dir.string()})
    EXPECT_EQ(bytes.find(leak), std::string::npos) << leak;
  // The home folder comes from the HOME that the fixture hands to the telemetry, not from the real
  // environment. The data folder is shortened to "~" in the same way.
  EXPECT_EQ(all[0].find("properties")->find("d")->as_string(), "~/x");
  EXPECT_EQ(all[0].find("properties")->find("b")->as_array()[1].find("c")->as_string(), "~/logs/corvane.log");
}

TEST_F(Peer, TheToolsAnswerByKeyAndConsent) {
  host::ToolContext ctx;
  auto status = [&](const std::shared_ptr<Telemetry>& t) {
    return corvane::testing::run_task(io, StatusHandler(t).run({}, ctx))->available;
  };
  auto config = [&](const std::shared_ptr<Telemetry>& t) {
    return core::json::to_text(*corvane::testing::run_task(io, ConfigHandler(t).run({}, ctx)));
  };
  // Consent without a key still gives the empty answer, with "asked" false.
  auto keyless = make(std::nullopt);
  keyless->set_consent(true, true);
  EXPECT_FALSE(status(keyless));
  EXPECT_EQ(config(keyless), R"({"asked":false,"flags":{},"replay":null,"surveys":[]})");

  EXPECT_TRUE(status(telemetry));
  EXPECT_EQ(config(telemetry), R"({"asked":false,"flags":{},"replay":null,"surveys":[]})");
  // Without consent the configuration is answered without asking the service, even though a key is
  // present.
  EXPECT_TRUE(service.requests().empty());
  telemetry->set_consent(true, true);
  // The stand-in answers {} to each request: nothing in it.
  EXPECT_EQ(config(telemetry), R"({"asked":true,"flags":{},"replay":null,"surveys":[]})");
  // The requests made so far are the baseline: a refused capture must add none.
  const auto asked = service.requests().size();

  // The properties are an array instead of an object. That still parses as input, so the refusal
  // has to come from the handler itself.
  auto input = core::json::from_text<TelemetryCaptureInput>(R"({"events":[{"event":"x","properties":[]}]})");
  ASSERT_TRUE(input);
  auto refused = corvane::testing::run_task(io, CaptureHandler(telemetry).run(std::move(*input), ctx));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, host::ToolErrorCode::invalid_input);
  corvane::testing::run_ready(io);
  EXPECT_EQ(service.requests().size(), asked);
}

TEST(WindowEventTime, OnlyADateTimeWithItsZoneIsAnInstant) {
  struct Case {
    std::optional<std::string> text;
    bool instant;
  };
  // A date and time without a zone could mean many instants, so it gives none, and neither does a
  // bare number. A space or a small t may stand between date and time, and a fraction and an
  // offset are accepted.
  const Case cases[] = {
      {std::nullopt, false},        {"2026-12-30", false},
      {"1767225600000000000", false}, {"yesterday", false},
      {"2026-12-30T10:00:00Z", true}, {"2026-12-30 10:00:00.250+01:00", true},
      {"2026-12-30t10:00:00z", true}, {"2026-12-30T10:00:00", false},
  };
  for (const auto& c : cases) EXPECT_EQ(window_event_time(c.text).has_value(), c.instant) << c.text.value_or("null");
}

}  // namespace
}  // namespace corvane::runtime::telemetry
