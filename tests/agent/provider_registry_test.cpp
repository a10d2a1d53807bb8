// The analyst service's provider entries with a scripted provider on a fake clock: the
// look-ups and their refusals, when a check runs and when one is reused, what applying
// new settings does to an entry, the 60 s watch, and the analyst's model choices.
#include "agent/provider_registry.hpp"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "agent/agent_service.hpp"
#include "scripted_provider.hpp"
#include "support/io_loop.hpp"

namespace corvane::agent {
namespace {

namespace asio = boost::asio;
using core::HealthStatus;
using testing::run_ready;
using testing::run_task;
using testing::run_until;

// Drives a registry with a single provider entry whose factory keeps each ScriptedProvider it
// builds, so a test can reach the one in use and count its checks and resets. Settings go in by
// two steps: set_settings hands them over, and apply_settings brings the entry in line, which may
// reset, rebuild or check the provider. Coroutines move only while the test runs io, and time only
// when it advances the fake clock, so overlaps and waits are laid out step by step. The last test
// needs no registry and checks which session summary is picked.
class ProviderRegistryTest : public ::testing::Test {
 protected:
  ProviderRegistryTest() {
    // The factory writes to built through this, so built has to outlive the registry; it is
    // declared earlier and thus destroyed later.
    registry = ProviderRegistry::create({{"claude-code", [this](const ProviderSettings& s) {
                                           built.push_back(std::make_shared<ScriptedProvider>(s));
                                           return built.back();
                                         }}},
                                        clock);
  }
  // The provider in use is the last one built. Creating the registry builds the first, so this
  // works before any settings are applied.
  ScriptedProvider& current() { return *built.back(); }
  // Passing nothing leaves claude-code out of the map, which has to count as off.
  void apply(std::optional<ProviderSettings> s) {
    std::map<std::string, ProviderSettings> map;
    if (s) map.emplace("claude-code", *s);
    map.emplace("codex", ProviderSettings{.enabled = true});  // names no provider here
    registry->set_settings(std::move(map));
    run_task(io, registry->apply_settings());
  }
  protocol::AgentProviderInfo listed(bool recheck = false) { return run_task(io, registry->list(recheck)).at(0); }

  asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  std::vector<std::shared_ptr<ScriptedProvider>> built;
  std::shared_ptr<ProviderRegistry> registry;
};

TEST_F(ProviderRegistryTest, LookUpsRefuseUnknownAndOffProviders) {
  // An id the registry does not have is invalid input, while a known provider that is off is
  // unavailable and retryable, since the user can turn it on.
  auto unknown = registry->usable("codex");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, host::ToolErrorCode::invalid_input);
  EXPECT_EQ(unknown.error().message, "no agent provider codex");
  auto off = registry->usable("claude-code");
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().code, host::ToolErrorCode::unavailable);
  EXPECT_TRUE(off.error().retryable);
  EXPECT_EQ(off.error().message, "Claude Code is off: the user turns it on in Settings \u203a Analyst");
  EXPECT_EQ(registry->ids(), std::vector<std::string>{"claude-code"});
  EXPECT_FALSE(registry->is_ready("claude-code"));
}

TEST_F(ProviderRegistryTest, AnOffProviderListsDisabledAndIsNeverChecked) {
  // Even a forced listing must not check a provider that is off.
  const auto info = listed(true);
  EXPECT_EQ(info.status, HealthStatus::disabled);
  EXPECT_FALSE(info.enabled);
  EXPECT_EQ(info.config_home, std::nullopt);
  EXPECT_EQ(info.checked_at, std::nullopt);
  EXPECT_EQ(current().checks, 0);
  EXPECT_TRUE(registry->health_records().empty());
}

TEST_F(ProviderRegistryTest, ReadyRefusesWithASentenceForTheUser) {
  apply(ProviderSettings{.enabled = true});
  // A provider that is down passes on its own detail, or a general sentence when it has none; one
  // that is not signed in gets a sentence telling the user where to do it.
  const struct {
    ProviderHealth found;
    std::optional<std::string> error;
  } cases[] = {
      {{HealthStatus::ok, "Claude \u00b7 Max"}, std::nullopt},
      {{HealthStatus::disconnected, "Not signed in"},
       "Claude Code is not signed in: the user signs it in in Settings \u203a Analyst"},
      {{HealthStatus::down, "Claude Code is not installed"}, "Claude Code is not installed"},
      {{HealthStatus::down, std::nullopt}, "Claude Code is not available"},
  };
  for (const auto& c : cases) {
    current().next = c.found;
    run_task(io, current().reset());  // not ok: ready checks again
    auto r = run_task(io, registry->ready("claude-code"));
    EXPECT_EQ(r ? std::nullopt : std::optional<std::string>(r.error().message), c.error);
  }
}

TEST_F(ProviderRegistryTest, ChecksRunWhenNeverCheckedOrForcedAndAreShared) {
  apply(ProviderSettings{.enabled = true});
  EXPECT_EQ(current().checks, 1) << "turned on: checked once";
  // A plain listing reuses the check made on turning on. The clock has not moved since, so that
  // check's time equals the current one.
  const auto first = listed();
  EXPECT_EQ(current().checks, 1);
  EXPECT_EQ(first.status, HealthStatus::ok);
  EXPECT_EQ(first.checked_at, clock->utc_now());
  listed(true);
  EXPECT_EQ(current().checks, 2);

  // Two forced checks at once run one after the other; a plain one waiting behind a
  // check reuses it.
  current().hold = true;
  auto a = asio::co_spawn(io, registry->check("claude-code", true), asio::use_future);
  auto b = asio::co_spawn(io, registry->check("claude-code", true), asio::use_future);
  auto c = asio::co_spawn(io, registry->check("claude-code", false), asio::use_future);
  run_ready(io);
  // Two checks came before, and a is now the third, held at the gate; b and c wait behind it.
  EXPECT_EQ(current().checks, 3);
  current().gate.notify_one();
  run_ready(io);
  // With a done, b runs a check of its own because it was forced, and c still waits.
  EXPECT_EQ(current().checks, 4);
  current().gate.notify_one();
  // Here c finishes on b's result, and the count stays at 4.
  ASSERT_TRUE(run_until(io, [&] { return c.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(current().checks, 4);
  EXPECT_TRUE(a.get() && b.get() && c.get());
}

TEST_F(ProviderRegistryTest, ACheckOverlappingASettingsChangeDoesNotCountForTheNewSettings) {
  apply(ProviderSettings{.enabled = true});
  // The launch settings stay the same throughout, so the provider is not rebuilt and this stays
  // the one in use.
  auto& p = current();
  p.hold = true;
  auto forced = asio::co_spawn(io, registry->check("claude-code", true), asio::use_future);
  run_ready(io);
  EXPECT_EQ(p.checks, 2);
  // Off and on again while that check runs: the check after the change waits for it,
  // and still runs, since the one it waited for belonged to the old settings.
  registry->set_settings({});
  auto off = asio::co_spawn(io, registry->apply_settings(), asio::use_future);
  run_ready(io);
  registry->set_settings({{"claude-code", ProviderSettings{.enabled = true}}});
  auto on = asio::co_spawn(io, registry->apply_settings(), asio::use_future);
  run_ready(io);
  // Cleared before the gate opens, so the check that follows the held one does not stop there too.
  p.hold = false;
  p.gate.notify_one();
  ASSERT_TRUE(run_until(io, [&] { return on.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(forced.get());
  off.get();
  // The three checks are the one on turning on, the forced one, and the one after the change.
  // Taking over the forced result would leave the count at 2.
  EXPECT_EQ(p.checks, 3);
  // The single reset comes from turning off; turning on again does not reset.
  EXPECT_EQ(p.resets, 1);
  EXPECT_TRUE(listed().checked_at);
  EXPECT_EQ(p.checks, 3);
}

TEST_F(ProviderRegistryTest, WhatApplyingSettingsDoesToAnEntry) {
  ProviderSettings launch_a{.enabled = false, .binary_path = "/a"};
  ProviderSettings launch_b{.enabled = false, .binary_path = "/b"};
  auto on = [](ProviderSettings s) {
    s.enabled = true;
    return s;
  };
  // The rows follow three rules. A provider that was on is reset when its settings change. A new
  // launch path rebuilds it, on or off. A check runs when it ends up on and was either off before
  // or rebuilt.
  const struct {
    const char* row;
    ProviderSettings from;
    ProviderSettings to;
    bool reset;
    bool rebuilt;
    bool checked;
  } rows[] = {
      {"same, on", on(launch_a), on(launch_a), false, false, false},
      {"same, off", launch_a, launch_a, false, false, false},
      {"on, new launch", on(launch_a), on(launch_b), true, true, true},
      {"on to off", on(launch_a), launch_a, true, false, false},
      {"on to off, new launch", on(launch_a), launch_b, true, true, false},
      {"off to on", launch_a, on(launch_a), false, false, true},
      {"off to on, new launch", launch_a, on(launch_b), false, true, true},
      {"off, new launch", launch_a, launch_b, false, true, false},
  };
  for (const auto& r : rows) {
    apply(r.from);
    // Counted after the starting settings are applied, so neither that step nor earlier rows show
    // up in the differences.
    const auto before = built.size();
    // The pointer stays valid after a rebuild because built keeps the old provider, whose resets
    // are read below.
    auto* was = built.back().get();
    const int checks = was->checks;
    const int resets = was->resets;
    apply(r.to);
    EXPECT_EQ(was->resets - resets, r.reset ? 1 : 0) << r.row;
    EXPECT_EQ(built.size() - before, r.rebuilt ? 1u : 0u) << r.row;
    // A rebuilt provider starts counting at 0, so the earlier count is taken off only when the
    // same one is still in use.
    EXPECT_EQ(current().checks - (r.rebuilt ? 0 : checks), r.checked ? 1 : 0) << r.row;
    EXPECT_EQ(current().settings.binary_path, r.rebuilt ? r.to.binary_path : was->settings.binary_path) << r.row;
  }
  apply(std::nullopt);
  EXPECT_EQ(listed().status, HealthStatus::disabled) << "left out: off";
}

TEST_F(ProviderRegistryTest, TheWatchAppliesOnceThenRechecksWhatIsNotOkEveryMinute) {
  // The settings are only handed over here; the watch has to apply them itself, which brings the
  // first check.
  registry->set_settings({{"claude-code", ProviderSettings{.enabled = true}}});
  current().next = {HealthStatus::disconnected, "Not signed in"};
  auto watch = registry->spawn_watch(io.get_executor());
  // Once something sleeps on the clock, the watch has finished its first pass. Advancing sooner
  // could move the time before its wait has begun.
  ASSERT_TRUE(run_until(io, [&] { return clock->sleepers() > 0; }));
  EXPECT_EQ(current().checks, 1);
  clock->advance(std::chrono::seconds(59));
  run_ready(io);
  EXPECT_EQ(current().checks, 1);
  clock->advance(std::chrono::seconds(1));
  // 59 and 1 seconds make the full minute. Waiting for the sleeper as well makes sure the next
  // advance meets a wait already under way.
  ASSERT_TRUE(run_until(io, [&] { return current().checks == 2 && clock->sleepers() > 0; }));
  current().next = {HealthStatus::ok, "Claude \u00b7 Max"};
  clock->advance(std::chrono::seconds(60));
  ASSERT_TRUE(run_until(io, [&] { return current().checks == 3 && clock->sleepers() > 0; }));
  EXPECT_EQ(registry->health_records().at(0).status, HealthStatus::ok);
  clock->advance(std::chrono::seconds(60));
  run_ready(io);
  EXPECT_EQ(current().checks, 3) << "ok: left alone";
  // The loop is run once more after the abort so the watch can wind up while the fixture still
  // exists.
  watch.abort();
  run_ready(io);
}

AgentSessionSummary session(const char* id, const char* provider, std::int64_t updated, const char* model = nullptr) {
  AgentSessionSummary s;
  s.id = core::SessionId(id);
  s.provider = provider;
  s.updated_at = core::Timestamp(updated);
  if (model) s.model = model;
  return s;
}

TEST(LatestReadySummaryTest, TheNewestReadyOneAndTheLaterOnATie) {
  // Only claude-code counts as ready, so sessions of other providers are passed over however new
  // they are.
  auto ready = [](const std::string& p) { return p == "claude-code"; };
  auto pick = [&](std::vector<AgentSessionSummary> live, std::vector<AgentSessionSummary> stored) {
    auto s = latest_ready_summary(std::move(live), std::move(stored), ready);
    return s ? s->id.text() : std::string("none");
  };
  EXPECT_EQ(pick({}, {}), "none");
  EXPECT_EQ(pick({session("a", "codex", 50)}, {session("b", "gone", 60)}), "none");
  // The session at 30 is the newest, but its provider is not ready, so the newest ready one, at
  // 20, is picked.
  EXPECT_EQ(pick({session("a", "claude-code", 10), session("b", "claude-code", 20)}, {session("c", "codex", 30)}), "b");
  // On equal times the later one in order wins, with the stored list counted after the live one.
  EXPECT_EQ(pick({session("live", "claude-code", 20)}, {session("stored", "claude-code", 20)}), "stored");
  EXPECT_EQ(pick({}, {session("s1", "claude-code", 5), session("s2", "claude-code", 5)}), "s2");
  EXPECT_EQ(pick({session("l1", "claude-code", 5), session("l2", "claude-code", 5)}, {}), "l2");
  EXPECT_EQ(pick({session("new", "claude-code", 30)}, {session("new-stored", "claude-code", 10)}), "new");
  // Times before 1970 are negative and must compare as signed numbers: -5 is older than 0, but
  // read as unsigned it would be the newest.
  EXPECT_EQ(pick({session("before1970", "claude-code", -5)}, {session("later", "claude-code", 0)}), "later");
}

}  // namespace
}  // namespace corvane::agent
