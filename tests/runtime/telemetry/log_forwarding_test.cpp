// Forwarding of the runtime's log lines to the analytics service: which lines go, how
// they are batched on the clock, the per-minute cap, the OTLP form, and what a failed
// send leaves.
#include <gtest/gtest.h>

#include <spdlog/logger.h>

#include "runtime/logging/log_forwarding.hpp"
#include "runtime/redaction.hpp"
#include "runtime/telemetry/remote_send.hpp"
#include "runtime/telemetry/telemetry_peer.hpp"
#include "support/runtime_log.hpp"

namespace corvane::runtime::telemetry {
namespace {

using spdlog::level::level_enum;

TEST(LogForwarding, TargetsAndLevelsThatGo) {
  struct Case {
    std::string target;
    level_enum level;
    bool forwarded;
  };
  // The same level can go for one target and not for another: info goes for the market and cli
  // targets but not for "default", where it takes a warning. Parts of the runtime such as
  // telemetry are held back even at error level, so the prefix before "::" alone does not decide.
  const Case cases[] = {
      {"corvane_market", spdlog::level::info, true},
      {"corvane_market", spdlog::level::debug, false},
      {"corvane_broker::orders", spdlog::level::err, true},
      {"default", spdlog::level::warn, true},
      {"default", spdlog::level::info, false},
      {"x", spdlog::level::warn, true},
      {"corvane_runtime::telemetry", spdlog::level::err, false},
      {"corvane_runtime::server", spdlog::level::warn, false},
      {"corvane_runtime::ws", spdlog::level::info, false},
      {"corvane_runtime::cli", spdlog::level::info, true},
  };
  for (const auto& c : cases) EXPECT_EQ(forwards_log_target(c.target, c.level), c.forwarded) << c.target;
}

struct Forwarding : Peer {
  // Each test gets its own forwarder, so waiting lines and the count for the minute do not carry
  // over. It is declared before the logger, which is therefore destroyed first.
  LogForwarder own;
  std::shared_ptr<spdlog::logger> market;

  void SetUp() override {
    // Assigned before the base set-up runs, so that the set-up already finds this forwarder.
    forwarder = &own;
    Peer::SetUp();
    market = std::make_shared<spdlog::logger>("corvane_market", log_forwarding_sink(own));
    // A new spdlog logger drops everything below info by itself. Opened up to trace, it passes
    // every line on, and a debug line that is not sent was refused by the forwarding.
    market->set_level(spdlog::level::trace);
  }

  std::vector<HttpResponder::Request> batches() const { return service.requests_to("/i/v1/logs"); }
  // Counts the lines of one batch, assuming a single resource with a single scope, which is the
  // form the tests here expect.
  std::size_t records(const HttpResponder::Request& r) const {
    return parse(r.body).find("resourceLogs")->as_array()[0].find("scopeLogs")->as_array()[0].find("logRecords")
        ->as_array().size();
  }
  // Runs until the sender waits on the clock again (or has sent `sent` batches).
  void settle(std::size_t sent) {
    // Waiting for a sleeper matters: if the clock moved before the sender had gone to sleep, its
    // wait would only begin at the new time and the batch would not leave.
    ASSERT_TRUE(corvane::testing::run_until(io, [&] { return batches().size() >= sent && clock->sleepers() > 0; },
                                            std::chrono::seconds(10)))
        << batches().size();
  }
  // Lets one full batch wait pass and runs until the batch has arrived. Call it after settle, when
  // the sender is already waiting.
  void after_wait(std::size_t sent) {
    clock->advance(kLogBatchWait);
    ASSERT_TRUE(corvane::testing::run_until(io, [&] { return batches().size() >= sent; }, std::chrono::seconds(10)));
  }
};

TEST_F(Forwarding, OneInfoLineLeavesFiveSecondsLaterAsOtlp) {
  telemetry->set_consent(true, true);
  const std::string secret = "fwd-secret-" + std::to_string(::getpid());
  // Has to come before the line is logged, as the body is expected with the secret already
  // replaced.
  remember_secret(secret);
  market->debug("not forwarded");
  market->info("area opened with {} in /home/pat/notes", secret);
  // With 0 the batch condition holds at once, so this only waits until the sender sleeps with the
  // line in hand.
  settle(0);
  EXPECT_TRUE(batches().empty());
  after_wait(1);
  ASSERT_EQ(batches().size(), 1u);
  const auto sent = batches();
  const auto& r = sent[0];
  EXPECT_EQ(r.header("authorization"), "Bearer phc_test");
  EXPECT_EQ(r.header("content-type"), "application/json");
  const Value body = parse(r.body);
  const Value& resource = body.find("resourceLogs")->as_array()[0];
  EXPECT_EQ(resource.find("resource")->find("attributes")->as_array()[2],
            parse(R"({"key":"os.type","value":{"stringValue":"linux"}})"));
  const Value& scope = resource.find("scopeLogs")->as_array()[0];
  EXPECT_EQ(scope.find("scope")->find("name")->as_string(), "corvane");
  const auto& logs = scope.find("logRecords")->as_array();
  ASSERT_EQ(logs.size(), 1u);
  const Value& line = logs[0];
  // In the OTLP log model INFO starts at severity number 9.
  EXPECT_EQ(*line.find("severityNumber"), Value(9));
  EXPECT_EQ(line.find("severityText")->as_string(), "INFO");
  // The stamp is the time the line was logged. after_wait has since moved the clock by the batch
  // wait of five seconds, which is taken off again here in nanoseconds.
  EXPECT_EQ(line.find("timeUnixNano")->as_string(), std::to_string(clock->utc_now().ns - 5'000'000'000));
  EXPECT_EQ(line.find("body")->find("stringValue")->as_string(), "area opened with [redacted] in ~/notes");
  const auto& attributes = line.find("attributes")->as_array();
  ASSERT_GE(attributes.size(), 2u);
  // The first two attributes are checked by position, so their order is part of what is fixed.
  // More may follow.
  EXPECT_EQ(attributes[0], parse(R"({"key":"posthogDistinctId","value":{"stringValue":")" + telemetry->install_id() +
                                  R"("}})"));
  EXPECT_EQ(attributes[1], parse(R"({"key":"target","value":{"stringValue":"corvane_market"}})"));
}

TEST_F(Forwarding, ABurstGoesInBatchesOfTwoHundredAndTheMinuteCapsAtSixHundred) {
  telemetry->set_consent(true, true);
  for (int i = 0; i < 250; ++i) market->info("line {}", i);
  // The clock has not moved, so the first batch left because it was full. The 50 lines beyond 200
  // stay behind and wait.
  settle(1);
  ASSERT_EQ(batches().size(), 1u);
  EXPECT_EQ(records(batches()[0]), 200u);
  after_wait(2);
  EXPECT_EQ(records(batches()[1]), 50u);

  // 450 more in the same minute: 350 of them make the 600.
  for (int i = 0; i < 450; ++i) market->info("more {}", i);
  // Of the 350 lines the minute still allows, 200 fill the third batch at once and 150 leave with
  // the fourth after the wait. The last 100 are dropped.
  settle(3);
  after_wait(4);
  std::size_t total = 0;
  for (const auto& r : batches()) total += records(r);
  // 200 + 50 + 200 + 150; a dropped line does not come back in a later batch, as the single record
  // of the next minute shows.
  EXPECT_EQ(total, 600u);
  // The next minute takes lines again.
  clock->advance(std::chrono::seconds(60));
  market->info("next minute");
  settle(4);
  after_wait(5);
  EXPECT_EQ(records(batches().back()), 1u);
}

TEST_F(Forwarding, AnEmptyAnswerFailsTheBatchAndNothingIsResent) {
  auto* log = corvane::testing::RuntimeLog::open();
  // The log may not be available. The check of the message is then left out, and the count of
  // batches still holds.
  if (log) log->mark();
  // The status is a success, so it is the body that makes the send fail.
  service.set_handler([](const HttpResponder::Request&) { return HttpResponder::Answer{200, ""}; });
  telemetry->set_consent(true, true);
  market->warn("one");
  settle(0);
  after_wait(1);
  // Several batch waits long, so a second attempt on the same timer would show up in the count.
  clock->advance(std::chrono::seconds(30));
  corvane::testing::run_ready(io);
  EXPECT_EQ(batches().size(), 1u);
  if (log) {
    ASSERT_TRUE(corvane::testing::run_until(
        io, [&] { return log->since_mark().find("a batch of logs did not go through") != std::string::npos; },
        std::chrono::seconds(10)));
  }
}

TEST_F(Forwarding, UsageSwitchedOffDropsTheBatchAndStopsTakingLines) {
  telemetry->set_consent(true, true);
  market->info("collected");
  settle(0);
  telemetry->set_consent(true, std::nullopt);
  market->info("not taken");
  // Passes the time at which the dropped batch would have left, so that a sender still holding it
  // would send it now.
  clock->advance(kLogBatchWait);
  corvane::testing::run_ready(io);
  telemetry->set_consent(true, true);
  market->info("taken again");
  settle(0);
  after_wait(1);
  ASSERT_EQ(batches().size(), 1u);
  // A single record, the one written last: "collected" went with the consent and "not taken" was
  // refused while it was off.
  EXPECT_EQ(records(batches()[0]), 1u);
  EXPECT_NE(batches()[0].body.find("taken again"), std::string::npos);
}

TEST_F(Forwarding, ShutdownSendsWhatWaitsAtOnce) {
  telemetry->set_consent(true, true);
  market->info("last words");
  settle(0);
  // The clock stands still here, so the batch leaves because of the shutdown and not because its
  // wait is over, and it has arrived by the time the task ends.
  corvane::testing::run_task(io, telemetry->shutdown());
  ASSERT_EQ(batches().size(), 1u);
  market->info("after shutdown");
  corvane::testing::run_ready(io);
  EXPECT_EQ(batches().size(), 1u);
}

TEST(RemoteSend, OnlyA2xxJsonAnswerIsDone) {
  asio::io_context io;
  struct Case {
    HttpResponder::Answer answer;
    std::optional<std::string> error_start;  // none: done
  };
  // A success status alone is not enough, and a JSON body does not rescue an error status. The
  // message holds the number and its standard phrase; 470 has none and takes the placeholder.
  const Case cases[] = {
      {{200, R"({"ok":1})"}, std::nullopt},
      {{200, ""}, ""},
      {{404, "{}"}, "PostHog answered 404 Not Found"},
      {{470, "{}"}, "PostHog answered 470 <unknown status code>"},
  };
  for (const auto& c : cases) {
    HttpResponder peer{io, [&](const HttpResponder::Request&) { return c.answer; }};
    auto http = net::make_http_client(io.get_executor(), {});
    net::HttpRequest request;
    request.url = peer.origin() + "/x";
    auto got = corvane::testing::run_task(io, remote_send(*http, std::move(request)));
    // Success is expected exactly when the case names no error. Stopping here on a mismatch keeps
    // error() from being called on a result that holds a value.
    ASSERT_EQ(got.has_value(), !c.error_start.has_value()) << c.answer.status;
    if (c.error_start) {
      EXPECT_TRUE(got.error().starts_with(*c.error_start)) << got.error() << " / " << *c.error_start;
    }
  }
}

}  // namespace
}  // namespace corvane::runtime::telemetry
