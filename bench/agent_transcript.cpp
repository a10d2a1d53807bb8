// A live session's appends beside the least work they could do: 10,000 `assistant_delta`
// events through AgentService::append_event (the transcript push, the envelope, the
// store transaction and the publish on `agent.session`), against raw INSERTs of the
// same envelope bodies (written beforehand), one BEGIN IMMEDIATE transaction each. Each
// repetition starts on a fresh database; the repetitions of both are shuffled together
// and the ratio of their medians printed last.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "agent/agent_service.hpp"
#include "agent/sessions_message.hpp"
#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "host/bus.hpp"
#include "median_ratios.hpp"
#include "store/agent_repo.hpp"
#include "store/store.hpp"
#include "store/transaction.hpp"

namespace bench {

namespace agent = corvane::agent;
namespace core = corvane::core;
namespace store = corvane::store;
namespace json = corvane::core::json;

constexpr int kAppends = 10'000;

// Puts the session's row into a new temporary database, so creating the session stays outside the
// timed loops.
store::Store session_store(const char* id) {
  store::Store s = store::Store::open_temp().value();
  (void)s.migrate();
  agent::AgentSessionSummary summary;
  summary.id = core::SessionId(id);
  (void)store::AgentRepo(s).put_session(
      {id, "", "", "codex", std::nullopt, "supervised", "idle", 0, 0, json::to_text(summary)});
  return s;
}

// Both benchmarks take their events from here, so the texts match in content and length for the
// same i.
agent::AssistantDelta delta(int i) { return {.message_id = "m1", .text = "the next few words " + std::to_string(i)}; }

void BM_AppendDeltasService(benchmark::State& state) {
  const store::Store s = session_store("S1");
  auto bus = std::make_shared<corvane::host::Bus>();
  (void)bus->register_topic(agent::kSessionTopic, 4096, 0);
  (void)bus->register_topic(agent::kSessionsTopic, 512, 32);
  // The last argument runs each job at once on the calling thread, so work the service hands to it
  // falls inside the timed append.
  auto service = agent::AgentService::create(
      {s, bus, std::make_shared<corvane::async::FakeClock>(), [](std::function<void()> job) { job(); }});
  (void)service->append_to_session(core::SessionId("S1"), agent::Status{});
  for (auto _ : state) {
    for (int i = 0; i < kAppends; ++i) benchmark::DoNotOptimize(service->append_event(core::SessionId("S1"), delta(i)));
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
}
// One iteration per repetition, since the database is made outside the loop and a second pass
// would append to a log already 10,000 events long. An odd count of repetitions makes the median
// one of the measured times.
BENCHMARK(BM_AppendDeltasService)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9);

void BM_AppendDeltasRawSqlite(benchmark::State& state) {
  const store::Store s = session_store("S1");
  std::uint64_t seq = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> bodies;
    bodies.reserve(kAppends);
    // seq is the last number used, and the insert loop raises it before binding, so body and
    // column agree: in the first pass body 0 and row 0 both get 1, the last of each 10,000.
    for (int i = 0; i < kAppends; ++i)
      bodies.push_back(json::to_text(agent::AgentEventEnvelope{
          .session_id = core::SessionId("S1"), .seq = seq + 1 + static_cast<std::uint64_t>(i), .event = delta(i)}));
    state.ResumeTiming();
    auto conn = s.conn().value();
    for (int i = 0; i < kAppends; ++i) {
      auto tx = store::Transaction::begin(*conn, store::TransactionBehavior::Immediate).value();
      // Asked for again inside each transaction, so the cache lookup counts towards the raw time.
      auto stmt = conn->prepare_cached(
                          "INSERT INTO agent_events (session_id, seq, ts, turn_id, type, body) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
                      .value();
      ++seq;
      // The body is passed as a view into bodies, which stays unchanged until the insert loop
      // ends.
      auto n = stmt->execute({"S1", static_cast<std::int64_t>(seq), std::int64_t{0}, nullptr, "assistant_delta",
                              std::string_view(bodies[static_cast<std::size_t>(i)])});
      benchmark::DoNotOptimize(n);
      (void)tx.commit();
    }
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
}
BENCHMARK(BM_AppendDeltasRawSqlite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9);

}  // namespace bench

int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  // The first name's median is divided by the second's: 30 ms for the service and 10 ms raw would
  // give 3.
  reporter.pair("10,000 assistant_delta appends through the service", "beside raw INSERTs",
                "BM_AppendDeltasService", "BM_AppendDeltasRawSqlite");
  return corvane::bench::run_shuffled(argc, argv, reporter);
}
