// What telemetry.config makes of the project's answers: the flags of either answer form,
// the replay setting, which surveys the window may show, and the 30-minute answer that
// concurrent and repeated calls share.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/version.hpp"
#include "runtime/telemetry/project_config.hpp"
#include "runtime/telemetry/telemetry_peer.hpp"

namespace corvane::runtime::telemetry {
namespace {

TEST(ProjectConfig, FlagsOfBothAnswerForms) {
  struct Case {
    std::string answer;
    std::string flags;
  };
  // In the flags form, a flag with a variant gives the variant's text and one without gives true.
  // An enabled that is not a real true, such as "yes", or an entry that is no object gives false.
  // The featureFlags form passes its values through, and anything else yields no flags.
  const Case cases[] = {
      {R"({"flags":{"a":{"enabled":true},"b":{"enabled":true,"variant":"test"},"c":{"enabled":"yes"},"d":1}})",
       R"({"a":true,"b":"test","c":false,"d":false})"},
      {R"({"featureFlags":{"x":3}})", R"({"x":3})"},
      {R"({"flags":[1]})", "{}"},
      {"[]", "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(flags_from_answer(parse(c.answer)), parse(c.flags)) << c.answer;
}

TEST(ProjectConfig, ReplayFromTheRemoteConfiguration) {
  struct Case {
    std::string config;
    std::string flags;
    std::optional<TelemetryReplay> replay;
  };
  // No value means no replay; an empty TelemetryReplay means replay without limits. Numbers may
  // come as text: "0.25" is read as 0.25 and "1500.9" is cut to 1500. A negative duration becomes
  // 0, 1e30 is held at the largest 64-bit value, and "often" counts as unset. A linked flag that
  // the flags lack switches replay off, while a linkedFlag of 7 names no flag and is ignored.
  const Case cases[] = {
      {R"({"sessionRecording":false})", "{}", std::nullopt},
      {R"({})", "{}", std::nullopt},
      {"7", "{}", std::nullopt},
      {R"({"sessionRecording":{}})", "{}", TelemetryReplay{}},
      {R"({"sessionRecording":{"sampleRate":"0.25","minimumDurationMilliseconds":-5}})", "{}",
       TelemetryReplay{0.25, 0}},
      {R"({"sessionRecording":{"sampleRate":1,"minimumDurationMilliseconds":"1500.9"}})", "{}",
       TelemetryReplay{1.0, 1500}},
      {R"({"sessionRecording":{"sampleRate":"often","minimumDurationMilliseconds":1e30}})", "{}",
       TelemetryReplay{std::nullopt, UINT64_MAX}},
      {R"({"sessionRecording":{"linkedFlag":{"flag":"rec"}}})", R"({"rec":""})", std::nullopt},
      {R"({"sessionRecording":{"linkedFlag":{"flag":"rec"}}})", R"({"rec":"on"})", TelemetryReplay{}},
      {R"({"sessionRecording":{"linkedFlag":{"flag":"rec"}}})", "{}", std::nullopt},
      {R"({"sessionRecording":{"linkedFlag":"rec"}})", R"({"rec":true})", TelemetryReplay{}},
      {R"({"sessionRecording":{"linkedFlag":7}})", "{}", TelemetryReplay{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(replay_from_config(parse(c.config), parse(c.flags)), c.replay) << c.config << " " << c.flags;
}

TEST(ProjectConfig, OnlyStartedApiSurveysWhoseFlagsAreOn) {
  const std::string question = R"("questions":[{"type":"open","id":"q1","question":"Why?","description":"  "}])";
  // Builds a survey that would be kept and appends extra at the end. An extra "type" or
  // "start_date" therefore stands twice in the object, and the cases that use this rely on the
  // parser keeping the later one.
  auto survey = [&](std::string id, std::string extra) {
    return parse(R"({"id":")" + id + R"(","type":"api","start_date":"2026-01-01",)" + question +
                 (extra.empty() ? "" : "," + extra) + "}");
  };
  // Each entry differs from an acceptable survey in one respect. Null counts as absent, which
  // rules out a null start but allows a null end or a null flag key. A flag key of 5 names no flag
  // and does not hold the survey back, and one question of an unsupported type drops the whole
  // survey.
  const std::vector<Value> surveys = {
      survey("kept", R"("name":"Kept")"),
      survey("popover", R"("type":"popover")"),
      parse(R"({"id":"unstarted","type":"api",)" + question + "}"),
      survey("null start", R"("start_date":null)"),
      survey("ended", R"("end_date":"2026-02-01")"),
      survey("open end", R"("end_date":null)"),
      survey("flag on", R"("linked_flag_key":"on","targeting_flag_key":null)"),
      survey("variant", R"("targeting_flag_key":"variant")"),
      survey("flag off", R"("linked_flag_key":"off")"),
      survey("empty variant", R"("internal_targeting_flag_key":"empty")"),
      survey("unknown flag", R"("linked_flag_key":"nobody")"),
      survey("flag not a text", R"("linked_flag_key":5)"),
      parse(R"({"id":"rating","type":"api","start_date":"x","questions":[{"type":"open","id":"a","question":"A"},
               {"type":"rating","id":"b","question":"B"}]})"),
      parse(R"({"id":"no questions","type":"api","start_date":"x","questions":[]})"),
      parse(R"({"id":7,"type":"api","start_date":"x",)" + question + "}"),
      parse("[]"),
  };
  // A variant counts as on through its text. A flag missing from this object, like "nobody",
  // counts as off.
  const Value flags = parse(R"({"on":true,"variant":"b","off":false,"empty":""})");
  std::vector<std::string> kept;
  for (const auto& s : select_surveys(surveys, flags)) kept.push_back(s.id);
  // The kept surveys stay in the order of the answer.
  EXPECT_EQ(kept, (std::vector<std::string>{"kept", "open end", "flag on", "variant", "flag not a text"}));
  // Without flags (their request failed) every survey that names a flag is left out.
  kept.clear();
  for (const auto& s : select_surveys(surveys, Value::object())) kept.push_back(s.id);
  EXPECT_EQ(kept, (std::vector<std::string>{"kept", "open end", "flag not a text"}));

  // Reading a survey is separate from selecting it: this one has neither type nor start date and
  // is still read. The number among its choices is skipped, and the missing name becomes an empty
  // text.
  auto read = survey_from_json(parse(R"({"id":"s","questions":[{"type":"single_choice","id":"q","question":"Pick",
      "description":"One line","choices":["a",2,"b"],"optional":true}]})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, "");
  EXPECT_EQ(read->questions[0],
            (TelemetrySurveyQuestion{"q", TelemetrySurveyKind::single_choice, "Pick", "One line", {"a", "b"}, true}));
  EXPECT_EQ(survey_from_json(surveys[0])->questions[0].description, std::nullopt);  // blank: none
}

struct Project : Peer {
  // When set, the service withdraws the usage consent while it answers the flags request, which
  // places the change in the middle of a fetch.
  bool withdraw_on_flags = false;
  void SetUp() override {
    Peer::SetUp();
    // The three answers depend on each other: replay is linked to "rec" and the survey to "beta",
    // so both appear in the result only if the flags were read first.
    service.set_handler([this](const HttpResponder::Request& r) -> HttpResponder::Answer {
      if (r.target == "/flags/?v=2") {
        if (withdraw_on_flags) telemetry->set_consent(true, std::nullopt);
        return {200, R"({"flags":{"rec":{"enabled":true},"beta":{"enabled":true,"variant":"b"}}})"};
      }
      if (r.target == "/array/phc_test/config") return {200, R"({"sessionRecording":{"linkedFlag":"rec"}})"};
      if (r.target == "/api/surveys/?token=phc_test")
        return {200, R"({"surveys":[{"id":"s1","type":"api","start_date":"2026-01-01","linked_flag_key":"beta",
                         "questions":[{"type":"open","id":"q","question":"How?"}]}]})"};
      return {404, "{}"};
    });
  }
  // Each fetch asks for the flags once, so the number of these requests stands for the number of
  // fetches.
  std::size_t fetches() const { return service.requests_to("/flags/?v=2").size(); }
  // Runs one call to its end and returns it as text, which lets a test compare a repeated answer
  // with the first one as a whole.
  std::string config() { return core::json::to_text(corvane::testing::run_task(io, telemetry->project_config())); }
};

TEST_F(Project, OneFetchServesFor30MinutesAndOneDistinctId) {
  telemetry->set_consent(true, true);
  // Two concurrent first calls: one set of requests, equal answers.
  auto a = asio::co_spawn(io, telemetry->project_config(), asio::use_future);
  // Both calls are started before io runs, so the second comes in while the first has no answer
  // yet.
  auto b = asio::co_spawn(io, telemetry->project_config(), asio::use_future);
  ASSERT_TRUE(corvane::testing::run_until(io, [&] {
    // Polls without blocking. The futures are completed by io on this same thread, so a plain
    // get() before they are ready would wait forever.
    return a.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
           b.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  const auto first = core::json::to_text(a.get());
  EXPECT_EQ(first, core::json::to_text(b.get()));
  EXPECT_EQ(first, R"({"asked":true,"flags":{"beta":"b","rec":true},"replay":{"sampleRate":null,)"
                   R"("minimumDurationMs":null},"surveys":[{"id":"s1","name":"","questions":[{"id":"q",)"
                   R"("kind":"open","question":"How?","description":null,"choices":[],"optional":false}]}]})");
  EXPECT_EQ(fetches(), 1u);
  const auto flags = service.requests_to("/flags/?v=2");
  // The request goes out under the install's id with signed_in false, as nobody is signed in yet.
  EXPECT_EQ(parse(flags[0].body), parse(R"({"api_key":"phc_test","distinct_id":")" + telemetry->install_id() +
                                        R"(","person_properties":{"app_version":")" + std::string(core::kVersion) +
                                        R"(","build":")" + std::string(core::kBuildProfile) +
                                        R"(","os":"linux","signed_in":false},"geoip_disable":true})"));

  // One second short of 30 minutes the kept answer still serves. The step to exactly 1800 seconds
  // already brings a new fetch, so the limit itself is no longer covered.
  clock->advance(std::chrono::seconds(1799));
  EXPECT_EQ(config(), first);
  EXPECT_EQ(fetches(), 1u);
  clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(config(), first);
  EXPECT_EQ(fetches(), 2u);
  // Another distinct id (a sign-in) asks again.
  std::optional<std::string> person = "usr_5";
  // The clock has not moved since the second fetch, so the third can only come from the change of
  // distinct id.
  telemetry->set_person_source([&] { return person; });
  config();
  EXPECT_EQ(fetches(), 3u);
  EXPECT_NE(service.requests_to("/flags/?v=2").back().body.find(R"("signed_in":true)"), std::string::npos);
}

TEST_F(Project, NothingIsKeptWhenUsageStopsDuringTheRequests) {
  telemetry->set_consent(true, true);
  withdraw_on_flags = true;
  // The call that was under way still gets its answer, with asked true. What the withdrawal
  // prevents is keeping that answer for later calls.
  EXPECT_NE(config().find(R"("asked":true)"), std::string::npos);
  // With usage off the result is the empty one, and the service is not asked.
  EXPECT_EQ(config(), R"({"asked":false,"flags":{},"replay":null,"surveys":[]})");
  withdraw_on_flags = false;
  telemetry->set_consent(true, true);
  config();
  // One request from the first call and one from the last. Had the first answer been kept, it
  // would still be fresh now and the count would stay at 1.
  EXPECT_EQ(fetches(), 2u);
}

TEST_F(Project, FailedRequestsLeaveTheirPartEmpty) {
  // Only the surveys request succeeds; the flags and the remote configuration both get a 500.
  service.set_handler([](const HttpResponder::Request& r) -> HttpResponder::Answer {
    if (r.target == "/api/surveys/?token=phc_test")
      return {200, R"({"surveys":[{"id":"s1","type":"api","start_date":"x","questions":[{"type":"open","id":"q",
                       "question":"Q"}]},{"id":"s2","type":"api","start_date":"x","linked_flag_key":"beta",
                       "questions":[{"type":"open","id":"q","question":"Q"}]}]})"};
    return {500, "{}"};
  });
  telemetry->set_consent(true, true);
  const auto got = corvane::testing::run_task(io, telemetry->project_config());
  // asked tells that the requests were made, not that they succeeded.
  EXPECT_TRUE(got.asked);
  EXPECT_EQ(got.flags, Value::object());
  EXPECT_EQ(got.replay, std::nullopt);
  // With the flags empty, s2 falls out because it names "beta", while s1 names no flag and stays.
  ASSERT_EQ(got.surveys.size(), 1u);
  EXPECT_EQ(got.surveys[0].id, "s1");
}

}  // namespace
}  // namespace corvane::runtime::telemetry
