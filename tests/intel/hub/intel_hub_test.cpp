// The provider registry: ids compared exactly, order kept, the change signal, and calls
// in flight on a removed provider; and how the provider errors display.
#include "intel/hub/intel_hub.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "async/task.hpp"
#include "intel/scripted_provider.hpp"
#include "support/io_loop.hpp"

namespace corvane::intel {
namespace {

using testing::ScriptedProvider;

// Flattening the listing to ids lets one vector comparison check membership, order and count
// together.
std::vector<std::string> ids(const IntelHub& hub) {
  std::vector<std::string> out;
  for (const auto& p : hub.providers()) out.push_back(p->id());
  return out;
}

TEST(IntelHub, IdsAreComparedExactlyAndASecondOfOneIdIsRefused) {
  IntelHub hub;
  EXPECT_TRUE(hub.add(std::make_shared<ScriptedProvider>("acme")));
  auto again = hub.add(std::make_shared<ScriptedProvider>("acme"));
  // This has to stop the test on success, because the next line reads the error, which carries the
  // refused id itself.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "acme");
  EXPECT_TRUE(hub.add(std::make_shared<ScriptedProvider>("ACME"))) << "letter case makes another id";
  EXPECT_EQ(ids(hub), (std::vector<std::string>{"acme", "ACME"}));
  EXPECT_EQ(hub.provider("ACME")->id(), "ACME");
  EXPECT_EQ(hub.provider(" acme"), nullptr) << "no trimming";
}

TEST(IntelHub, RemovingTheMiddleOfThreeKeepsTheOthersInOrder) {
  IntelHub hub;
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(hub.add(std::make_shared<ScriptedProvider>(id)));
  // Taken after the three additions, so the only change it can report is the removal that follows.
  auto changes = hub.changes();
  EXPECT_EQ(hub.remove("b")->id(), "b");
  EXPECT_EQ(ids(hub), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(changes.has_changed());
  (void)changes.get_and_update();
  // The pending change was consumed just above, so the last check in this test speaks for this
  // second removal alone.
  EXPECT_EQ(hub.remove("b"), nullptr);
  EXPECT_EQ(hub.provider("b"), nullptr);
  EXPECT_FALSE(changes.has_changed()) << "removing an absent id signals nothing";
}

TEST(IntelHub, AReceiverSeesOnlyLaterChangesAndARefusalIsNone) {
  boost::asio::io_context io;
  IntelHub hub;
  ASSERT_TRUE(hub.add(std::make_shared<ScriptedProvider>("a")));
  ASSERT_TRUE(hub.add(std::make_shared<ScriptedProvider>("b")));
  auto changes = hub.changes();
  EXPECT_FALSE(changes.has_changed()) << "made after two additions";
  ASSERT_FALSE(hub.add(std::make_shared<ScriptedProvider>("a")));
  EXPECT_FALSE(changes.has_changed()) << "a refused addition";
  int wakes = 0;
  // The receiver and the counter are held by reference, so both must outlive the task. The loop
  // ends only when changed() yields false.
  auto wait = [](async::WatchReceiver<std::uint64_t>& r, int& n) -> boost::asio::awaitable<void> {
    while (co_await r.changed()) ++n;
  };
  auto task = async::spawn(io.get_executor(), wait(changes, wakes));
  // Running the loop here parks the task in changed(), so the next addition has to wake a receiver
  // that is already waiting.
  corvane::testing::run_ready(io);
  ASSERT_TRUE(hub.add(std::make_shared<ScriptedProvider>("c")));
  corvane::testing::run_ready(io);
  EXPECT_EQ(wakes, 1);
  // The task is still waiting for a further change. Aborting it and running the loop once more
  // lets it unwind while the locals it refers to still exist.
  task.abort();
  corvane::testing::run_ready(io);
}

TEST(IntelHub, ACallInFlightOnARemovedProviderCompletes) {
  boost::asio::io_context io;
  IntelHub hub;
  auto acme = std::make_shared<ScriptedProvider>("acme");
  acme->gate = std::make_shared<async::Notify>();
  acme->answer(testing::update({testing::level("acme.classic.zero_gamma", "21500")}, 1));
  // Kept separately because acme is moved into the hub below. The test must hold no strong pointer
  // to the provider, or the expiry check would prove nothing.
  auto gate = acme->gate;
  ASSERT_TRUE(hub.add(std::move(acme)));

  std::optional<IntelResult<protocol::LevelsUpdate>> got;
  // The provider is taken by value, so the coroutine frame owns a share of it for the whole call;
  // the result goes out through a reference.
  auto call = [](std::shared_ptr<IntelProvider> p,
                 std::optional<IntelResult<protocol::LevelsUpdate>>& out) -> boost::asio::awaitable<void> {
    out = co_await p->levels("NQZ6.CME", std::nullopt);
  };
  auto task = async::spawn(io.get_executor(), call(hub.provider("acme"), got));
  corvane::testing::run_ready(io);
  ASSERT_FALSE(got);
  // The pointer returned by remove() dies at the end of this statement, since only a weak one is
  // kept. What still owns the provider afterwards is the suspended call.
  std::weak_ptr<IntelProvider> removed = hub.remove("acme");
  EXPECT_EQ(hub.provider("acme"), nullptr);
  EXPECT_FALSE(removed.expired()) << "the call holds it";
  gate->notify_one();
  corvane::testing::run_ready(io);
  // Two layers are checked: the outer optional says the coroutine finished, the inner result that
  // it holds an update and not an error.
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->levels.size(), 1u);
}

TEST(IntelHub, AWrappingHubListsTheWrapperUnderTheInnerId) {
  std::vector<std::string> wrapped;
  IntelHub hub([&](std::shared_ptr<IntelProvider> inner) {
    wrapped.push_back(inner->id());
    return inner;
  });
  ASSERT_TRUE(hub.add(std::make_shared<ScriptedProvider>("acme")));
  ASSERT_FALSE(hub.add(std::make_shared<ScriptedProvider>("acme")));
  // The refused second addition is recorded too, so the wrapping step runs even for an id that is
  // already listed.
  EXPECT_EQ(wrapped, (std::vector<std::string>{"acme", "acme"})) << "every added provider passes the step";
  EXPECT_EQ(ids(hub), (std::vector<std::string>{"acme"}));
}

TEST(IntelError, DisplaysItsTextOrItsInstant) {
  EXPECT_EQ(IntelError::no_intelligence("NQZ6.CME").to_string(), "no intelligence for NQZ6.CME");
  EXPECT_EQ(IntelError::unsupported("no stream").to_string(), "unsupported: no stream");
  EXPECT_EQ(IntelError::unavailable(" rate limited ").to_string(), "unavailable:  rate limited ");
  // The instant counts nanoseconds since the Unix epoch: 1767364200 seconds is 14:30 UTC on 2
  // January 2026.
  EXPECT_EQ(IntelError::no_snapshot(core::Timestamp{1'767'364'200'000'000'000}).to_string(),
            "no snapshot at or before 2026-01-02T14:30:00+00:00");
}

TEST(IntelProvider, StreamingIsUnsupportedByDefault) {
  ScriptedProvider acme("acme");
  auto s = acme.stream("NQZ6.CME");
  ASSERT_FALSE(s);
  // The text is built from the provider's id and the instrument exactly as it was passed.
  EXPECT_EQ(s.error(), IntelError::unsupported("acme does not stream levels for NQZ6.CME"));
}

}  // namespace
}  // namespace corvane::intel
