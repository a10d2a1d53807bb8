#pragma once
// A level source over a scripted transport and a fake clock for the provider tests,
// driven on one io_context. The clock starts on Wednesday 4 March 2026 at 10:00 in New
// York (15:00 UTC), inside US market hours.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>

#include "async/clock.hpp"
#include "intel/source/acme_spec.hpp"
#include "intel/source/provider/level_source_provider.hpp"
#include "intel/source/scripted_transport.hpp"
#include "support/io_loop.hpp"

namespace corvane::intel::testing {

using namespace std::chrono_literals;

inline constexpr core::Timestamp kWednesdayTenInNewYork{1'772'636'400'000'000'000};
inline const std::string kClassicUrl = "https://api.acme.example/v1/NDX/classic";

// The Acme spec without its conversion: the vendor's prices are NQ's.
inline LevelSourceSpec plain_spec(std::string_view patch = "{}") {
  auto spec = acme_spec(R"({"instruments":[{"root":"NQ","ticker":"NDX"}]})");
  auto value = core::json::to_value(spec);
  core::json::merge_patch(value, *core::json::parse(patch));
  return *core::json::from_value<LevelSourceSpec>(value);
}

struct ProviderFixture : ::testing::Test {
  std::shared_ptr<LevelSourceProvider> make(LevelSourceSpec spec, std::optional<std::string> secret = std::nullopt) {
    LevelSourceParts parts;
    parts.spec = std::move(spec);
    parts.secret = std::move(secret);
    parts.transport = transport;
    parts.clock = clock;
    parts.raw_answers = raw_answers;
    parts.contracts = contracts;
    auto made = LevelSourceProvider::create(std::move(parts));
    if (!made) throw std::runtime_error("the spec is refused: " + made.error().front());
    return *made;
  }
  IntelResult<ProviderLevels> levels(const LevelSourceProvider& p, std::string instrument = "NQZ6.CME",
                                     std::optional<core::Timestamp> as_of = std::nullopt) {
    return corvane::testing::run_task(io, p.levels_of(std::move(instrument), as_of));
  }
  void run(const LevelSourceProvider& p, const SourceRequest& request) {
    corvane::testing::run_task(io, [&]() -> boost::asio::awaitable<int> {
      co_await p.run_request(request);
      co_return 0;
    }());
  }
  // The state's record of an address (empty when there is none).
  RequestState state_of(const LevelSourceProvider& p, const std::string& address) {
    return p.read_state([&](const SourceState& s) {
      auto it = s.requests.find(address);
      return it == s.requests.end() ? RequestState{} : it->second;
    });
  }
  // The Acme request for NQ.
  SourceRequest classic(const LevelSourceProvider& p) {
    return p.source_requests(*p.spec().instrument_mapping("NQ"), "NQZ6").front();
  }
  void at(core::Timestamp t) { clock->advance(std::chrono::nanoseconds(t.ns - clock->utc_now().ns)); }

  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>(kWednesdayTenInNewYork);
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  std::shared_ptr<RawAnswerStore> raw_answers;
  std::shared_ptr<ContractLookup> contracts;
};

}  // namespace corvane::intel::testing
