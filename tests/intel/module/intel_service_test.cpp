// Routing of level and conversion requests over scripted providers: which provider
// answers, which failure is kept, and the errors a tool caller sees.
#include "intel/module/intel_service.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "intel/resolver_stub.hpp"
#include "intel/scripted_provider.hpp"
#include "support/io_loop.hpp"

namespace corvane::intel {
namespace {

using host::ToolErrorCode;
using testing::ScriptedProvider;

// Counted in nanoseconds since the Unix epoch: 1'767'364'200 seconds with nine zeros behind. The
// expected "at or before" messages spell out the same instant.
constexpr std::int64_t kNoon = 1'767'364'200'000'000'000;  // 2026-01-02T14:30:00Z

struct Fixture {
  boost::asio::io_context io;
  std::shared_ptr<IntelHub> hub = std::make_shared<IntelHub>();
  IntelService service{hub, std::make_shared<testing::ResolverStub>()};

  // The order of these calls is the order in which the service tries the providers. A refused add
  // is reported here, so a repeated id does not go unnoticed.
  std::shared_ptr<ScriptedProvider> add(const std::string& id,
                                        core::IntelCapabilities caps = ScriptedProvider::levels_only()) {
    auto p = std::make_shared<ScriptedProvider>(id, std::move(caps));
    EXPECT_TRUE(hub->add(p));
    return p;
  }
  // Drives the coroutine to its end on io, so a test reads the result as if the call were
  // synchronous.
  host::ToolResult<protocol::LevelsUpdate> levels(io::GetLevelsInput in) {
    return corvane::testing::run_task(io, service.levels(std::move(in)));
  }
  host::ToolResult<core::ConversionRecord> conversion(io::GetConversionInput in) {
    return corvane::testing::run_task(io, service.conversion(std::move(in)));
  }
};

// Keeps levels switched on, so these providers offer both kinds of request.
core::IntelCapabilities with_conversions() {
  auto c = ScriptedProvider::levels_only();
  c.conversions = true;
  return c;
}

// Each case scripts the providers (in hub order) and names the answer.
struct LevelsCase {
  const char* name;
  // Position i scripts the provider whose id is the letter i places after "a", so the second entry
  // belongs to "b".
  std::vector<std::optional<IntelError>> answers;  // none: answers levels
  io::GetLevelsInput input;
  std::optional<std::string> provider;  // who answers; none: the error below
  // This and the next two fields are compared only when no provider is named above.
  ToolErrorCode code = ToolErrorCode::internal;
  std::string message;
  bool retryable = false;
  // Needs an entry for each provider, and at least one, since the loop reads it by provider index
  // and looks at asked[0] in any case.
  std::vector<int> asked;  // calls per provider
};

// Four outcomes steer the search. An answer ends it, and so does a missing snapshot. A provider
// that does not cover the instrument is passed over. An unavailable or unsupported one is
// remembered while the search goes on, and is returned if nobody answers, since it tells the
// caller more than a plain "no intelligence". Thus {unavailable, none} gives the unavailable
// error, still marked retryable.
TEST(IntelService, LevelsGoToTheFirstProviderThatAnswers) {
  const IntelError unavailable = IntelError::unavailable("acme is rate limiting");
  const IntelError none = IntelError::no_intelligence("NQZ6.CME");
  // The input's braces hold the instrument, the asOf and the provider's id, in that order; empty
  // braces leave a value out.
  const std::vector<LevelsCase> cases{
      {"unavailable, then not covering: the unavailable is answered",
       {unavailable, none}, {"NQ", {}, {}}, {}, ToolErrorCode::unavailable, "acme is rate limiting", true, {1, 1}},
      {"unavailable, then an answer: the second one's update",
       {unavailable, std::nullopt}, {"NQ", {}, {}}, "b", {}, {}, false, {1, 1}},
      {"no snapshot at or before asOf ends the search",
       {IntelError::no_snapshot(core::Timestamp{kNoon}), std::nullopt}, {"NQ", core::Timestamp{kNoon}, {}}, {},
       ToolErrorCode::not_found, "no levels snapshot at or before 2026-01-02T14:30:00+00:00", false, {1, 0}},
      {"nobody covers NQ: the resolved id is named",
       {none, none}, {"NQ", {}, {}}, {}, ToolErrorCode::not_found,
       "no intelligence for NQZ6.CME; intel.list_providers shows what is connected", false, {1, 1}},
      {"an unsupported is kept past a provider with nothing",
       {IntelError::unsupported("acme has no Classic package"), none}, {"NQ", {}, {}}, {}, ToolErrorCode::unsupported,
       "acme has no Classic package", false, {1, 1}},
      {"a named provider is the only one asked",
       {std::nullopt, std::nullopt}, {"NQ", {}, "b"}, "b", {}, {}, false, {0, 1}},
      {"a named provider that is not connected",
       {std::nullopt}, {"NQ", {}, "zeta"}, {}, ToolErrorCode::not_found,
       "provider zeta is not connected; intel.list_providers shows what is connected", false, {0}},
      {"an unknown instrument is refused before any provider",
       {std::nullopt}, {"ZZZ", {}, {}}, {}, ToolErrorCode::not_found,
       "no intelligence for unknown instrument ZZZ (unknown instrument); intel.list_providers shows what is connected",
       false, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case starts the hub empty and the call counts at zero.
    Fixture f;
    std::vector<std::shared_ptr<ScriptedProvider>> providers;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      auto p = f.add(std::string(1, static_cast<char>('a' + i)));
      if (c.answers[i]) p->fail(*c.answers[i]);
      else p->answer(testing::update({testing::level("acme.classic.zero_gamma", "21500")}, kNoon));
      providers.push_back(p);
    }
    auto got = f.levels(c.input);
    if (c.provider) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->provider, *c.provider);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code, c.code);
      EXPECT_EQ(got.error().message, c.message);
      EXPECT_EQ(got.error().retryable, c.retryable);
      EXPECT_FALSE(got.error().details);
    }
    // Checks who was asked, not only who answered: a search that went on after an answer or a
    // missing snapshot would show up here.
    for (std::size_t i = 0; i < providers.size(); ++i) EXPECT_EQ(providers[i]->levels_calls, c.asked[i]) << i;
    // Where the first provider was not called its list of asked ids is empty, and front() must not
    // be used on it.
    if (c.asked[0] > 0) {
      EXPECT_EQ(providers[0]->asked.front(), "NQZ6.CME") << "the resolved id is asked";
    }
  }
}

TEST(IntelService, OnlyProvidersOfferingTheRequestAreChosen) {
  Fixture f;
  // An empty hub gives unsupported, not not_found: the instrument is fine, but nobody offers the
  // request.
  EXPECT_EQ(f.levels({"NQ", {}, {}}).error(),
            host::ToolErrorInfo(ToolErrorCode::unsupported,
                                "no connected intelligence provider offers levels; intel.list_providers shows what is "
                                "connected"));
  auto a = f.add("a");  // levels only
  // The named provider is connected, so the error speaks of the missing capability and not of a
  // missing connection.
  auto no_conversions = f.conversion({"NDX", "NQ", "a"});
  ASSERT_FALSE(no_conversions);
  EXPECT_EQ(no_conversions.error().code, ToolErrorCode::unsupported);
  EXPECT_EQ(no_conversions.error().message,
            "no connected intelligence provider offers conversions; intel.list_providers shows what is connected");
}

// Differs from levels in one rule: a missing snapshot does not end the search here. Provider "a"
// fails that way and "b" is still asked.
TEST(IntelService, ConversionsTrimTheSpaceAndKeepSearchingPastEveryFailure) {
  Fixture f;
  auto a = f.add("a", with_conversions());
  auto b = f.add("b", with_conversions());
  a->on_conversion = [](const std::string&, const std::string&) -> IntelResult<core::ConversionRecord> {
    return std::unexpected(IntelError::no_snapshot(core::Timestamp{kNoon}));
  };
  // Records what reaches the provider, which shows how the service rewrote the pair.
  std::vector<std::pair<std::string, std::string>> asked;
  b->on_conversion = [&](const std::string& from, const std::string& to) -> IntelResult<core::ConversionRecord> {
    asked.emplace_back(from, to);
    core::ConversionRecord r;
    r.id = "conv-1";
    r.from = from;
    r.to = *core::InstrumentId::parse(to);
    return r;
  };
  auto got = f.conversion({" NDX ", "NQ", {}});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->id, "conv-1");
  // The source side is only trimmed, " NDX " to "NDX", while the target "NQ" is resolved to its
  // contract. A single entry also proves that "b" was asked once.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"NDX", "NQZ6.CME"}}));

  // Nobody has it: the last failure other than "nothing", else the pair is named.
  b->on_conversion = nullptr;
  // Now "b" has nothing to offer, and the earlier failure from "a" is kept over it.
  EXPECT_EQ(f.conversion({"NDX", "NQ", {}}).error().message,
            "no levels snapshot at or before 2026-01-02T14:30:00+00:00");
  a->on_conversion = nullptr;
  // With no failure worth keeping, the message names the pair as it was asked, trimmed and
  // resolved.
  EXPECT_EQ(f.conversion({"NDX", "NQ", {}}).error().message,
            "no intelligence for NDX \u2192 NQZ6.CME; intel.list_providers shows what is connected");
}

}  // namespace
}  // namespace corvane::intel
