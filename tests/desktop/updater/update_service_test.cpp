// The updater against the fake update server: what a check answers, the progress events
// of a download with and without Content-Length, what a second check keeps of a package
// (also when it lands during the download), and the packages that are dropped (a bad
// signature, another key's, a failed status, one too large) leaving the slot as it was.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include "core/json/json.hpp"
#include "desktop/updater/update_service.hpp"
#include "desktop/fake_updates.hpp"
#include "desktop/minisign_signer.hpp"
#include "desktop/update_calls.hpp"

namespace corvane::desktop {
namespace {

namespace asio = boost::asio;
namespace json = core::json;

// Joins the real update service and PendingUpdate and lets them talk to the fake server over HTTP.
// publish writes a manifest whose package URL carries the server's instructions in its query,
// put_package stores the bytes, and publish_package does both with a matching signature. check()
// and download() run the loop until it is idle and return the answer as text. The factory given to
// pending_ reads the fixture's fields when it is called, so a test can change package_limit_
// afterwards. Events are stored before on_event_ sees them, so a hook can count on events_
// including the current one.
class UpdaterAgainstPeer : public ::testing::Test {
 protected:
  testing::FakeUpdates peer_;
  testing::MinisignSigner signer_;
  asio::io_context io_;
  std::uint64_t package_limit_ = kPackageLimit;
  std::vector<std::string> events_;
  PendingUpdate pending_{[this]() {
                           return make_update_service(io_.get_executor(),
                                                      {.endpoint = peer_.origin(),
                                                       .public_key = signer_.public_key_file(),
                                                       .version = *parse_semver("0.1.0"),
                                                       .install_dir = "/nonexistent",
                                                       .package_limit = package_limit_});
                         },
                         [this](const std::string& e) {
                           events_.push_back(e);
                           if (on_event_) on_event_(e);
                         }};
  std::function<void(const std::string&)> on_event_;

  // The manifest announcing `version` with the package at `query` on /pkg.tar.
  void publish(std::string_view version, std::string_view query = "", std::string signature = {}) {
    // The URL and the base64 signature hold nothing that needs escaping.
    peer_.put("/linux/latest.json",
              fmt::format(R"({{"version":"{}","notes":"Faster charts","pub_date":"2026-12-30T00:00:00Z",)"
                          R"("packages":[{{"platform":"linux-x86_64","url":"{}","signature":"{}"}}]}})",
                          version, peer_.url("/pkg.tar" + std::string(query)), signature));
  }
  void put_package(const std::string& bytes) {
    peer_.put("/pkg.tar", bytes);
  }
  // A signed package of `size` bytes published as 0.2.0 at `query`; its bytes.
  std::string publish_package(std::size_t size, std::string_view query = "") {
    auto package = testing::package_bytes(size);
    put_package(package);
    publish("0.2.0", query, signer_.sign(package));
    return package;
  }

  template <class F>
  std::string run(F f) {
    return testing::run_update_call(io_, std::move(f));
  }
  std::string check() { return run([&] { return pending_.check(); }); }
  std::string download() { return run([&] { return pending_.download(); }); }
};

TEST_F(UpdaterAgainstPeer, CheckAnswersANewerVersionOrNull) {
  // The signature is empty here, and the check still offers the update: signatures are judged on
  // download.
  publish("0.2.0");
  EXPECT_EQ(check(), R"({"notes":"Faster charts","version":"0.2.0"})");
  EXPECT_EQ(check(), R"({"notes":"Faster charts","version":"0.2.0"})");
  // The updater runs as 0.1.0, so the same version is not an update, and neither is 0.1.0-rc.1,
  // which sorts below its release.
  publish("0.1.0");
  EXPECT_EQ(check(), "null");
  EXPECT_EQ(pending_.update_version(), std::nullopt);
  publish("0.1.0-rc.1");
  EXPECT_EQ(check(), "null");
  peer_.put("/linux/latest.json", "not json");
  // The check() after << runs only if the expectation fails, to show the answer.
  EXPECT_TRUE(check().starts_with("error: the update manifest is not JSON")) << check();
  // Removing the file behind the path makes the server answer 404 for the manifest.
  std::filesystem::remove(peer_.path("/linux/latest.json"));
  EXPECT_EQ(check(), "error: Update check failed with status: 404 Not Found");
}

TEST_F(UpdaterAgainstPeer, DownloadSendsOneEventPerPercentWithContentLength) {
  // Pieces of 16,384 bytes are about 1.6 percent each, small enough for many steps.
  publish_package(1'000'000, "?chunk=16384");
  ASSERT_EQ(check(), R"({"notes":"Faster charts","version":"0.2.0"})");
  ASSERT_EQ(download(), "null");
  ASSERT_TRUE(pending_.has_package());
  // Guards front() and back() below, and asks for at least two progress events after the start.
  ASSERT_GE(events_.size(), 3u);
  EXPECT_EQ(events_.front(), R"({"kind":"downloading","version":"0.2.0","downloaded":0,"total":null})");
  EXPECT_EQ(events_.back(), R"({"kind":"downloading","version":"0.2.0","downloaded":1000000,"total":1000000})");
  // Every progress event is a new whole percent.
  std::optional<std::uint64_t> last;
  // Begins at 1 because the start event reports 0 bytes and belongs to no percent step.
  for (std::size_t i = 1; i < events_.size(); ++i) {
    auto e = json::parse(events_[i]);
    ASSERT_TRUE(e.has_value());
    const std::uint64_t downloaded = e->as_object().find("downloaded")->as_uint();
    // Integer division gives the whole percent: 16,384 bytes are 1, 32,768 are 3. Two events
    // inside one percent would give equal values and fail the strict comparison.
    const std::uint64_t percent = downloaded * 100 / 1'000'000;
    if (last) {
      EXPECT_GT(percent, *last) << events_[i];
    }
    last = percent;
  }
  // The same version again: at once, without events.
  events_.clear();
  EXPECT_EQ(download(), "null");
  // The package is already stored, so not even the start event is sent again.
  EXPECT_TRUE(events_.empty());
}

TEST_F(UpdaterAgainstPeer, DownloadWithoutContentLengthSendsOneEventPerMiB) {
  // 3 << 20 is 3,145,728 bytes. Without a length there is no percentage to count, so the steps are
  // whole MiB.
  publish_package(3 << 20, "?chunk=65536&length=none");
  ASSERT_EQ(check(), R"({"notes":"Faster charts","version":"0.2.0"})");
  ASSERT_EQ(download(), "null");
  ASSERT_EQ(events_.size(), 5u);  // the start, then 0, 1, 2 and 3 MiB
  // The total must stay null throughout: the bytes received so far must not be passed off as a
  // size.
  for (const auto& e : events_) EXPECT_NE(e.find(R"("total":null)"), std::string::npos) << e;
  EXPECT_EQ(events_.back(), R"({"kind":"downloading","version":"0.2.0","downloaded":3145728,"total":null})");
}

TEST_F(UpdaterAgainstPeer, ASecondCheckKeepsThePackageOnlyForTheSameVersion) {
  const auto package = publish_package(100'000);
  ASSERT_EQ(check(), R"({"notes":"Faster charts","version":"0.2.0"})");
  ASSERT_EQ(download(), "null");
  ASSERT_EQ(check(), R"({"notes":"Faster charts","version":"0.2.0"})");
  events_.clear();
  EXPECT_EQ(download(), "null");
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(pending_.has_package());

  // The same bytes under another version number: the version alone decides whether the stored
  // package stays.
  publish("0.2.1", "", signer_.sign(package));
  ASSERT_EQ(check(), R"({"notes":"Faster charts","version":"0.2.1"})");
  EXPECT_FALSE(pending_.has_package());
  // Fails for want of a package, before the install folder, which does not exist, could play a
  // part.
  const auto installed = pending_.install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "no update has been downloaded");
}

// The server holds the package after its first piece until the check has found the next
// version, so the check lands inside the download whatever the load.
TEST_F(UpdaterAgainstPeer, ACheckFindingAnotherVersionDuringTheDownloadDropsThePackage) {
  // hold=release makes the server wait until something is put at /release. The first 16,384 of
  // 200,000 bytes are 8 percent, so the first piece is sure to cause an event.
  const auto package = publish_package(200'000, "?chunk=16384&hold=release");
  ASSERT_EQ(check(), R"({"notes":"Faster charts","version":"0.2.0"})");
  std::string during, downloaded;
  // The callback is an ordinary function and cannot await, so it starts the check as a coroutine
  // of its own on the same loop. It runs while the download waits for the held bytes.
  on_event_ = [&](const std::string&) {
    // Lets the hook act once, at the second event. Later events would otherwise publish and check
    // again.
    if (events_.size() != 2) return;  // the start, then the first piece
    publish("0.2.1", "", signer_.sign(package));
    asio::co_spawn(io_, [&]() -> asio::awaitable<void> {
      auto found = co_await pending_.check();
      during = found ? json::print(*found) : "error: " + found.error();
      // Must come after the check has answered. Released earlier, the download could finish first
      // and store 0.2.0 as usual.
      peer_.put("/release", "");
    }, asio::detached);
  };
  asio::co_spawn(io_, [&]() -> asio::awaitable<void> {
    auto r = co_await pending_.download();
    downloaded = r ? json::print(*r) : "error: " + r.error();
  }, asio::detached);
  // The check() above ran the loop until it was out of work, which leaves it stopped; without
  // restart(), run() would return at once and both strings would stay empty.
  io_.restart();
  io_.run();
  EXPECT_EQ(during, R"({"notes":"Faster charts","version":"0.2.1"})");
  EXPECT_EQ(downloaded, "error: the update changed while it was downloading");
  // The check's result wins: the slot keeps 0.2.1, and the finished bytes of 0.2.0 are not stored
  // under it.
  EXPECT_EQ(pending_.update_version(), "0.2.1");
  EXPECT_FALSE(pending_.has_package());
}

TEST_F(UpdaterAgainstPeer, AFailedPackageLeavesTheSlotUnchanged) {
  const auto package = testing::package_bytes(300'000);
  put_package(package);
  testing::MinisignSigner other;
  struct Case {
    std::string name, query, signature, error;
  };
  // The first two cases fetch the whole package and fail on its signature, the third fails on the
  // status, and the last two on the limit, once by Content-Length and once by counting.
  const std::vector<Case> cases = {
      {"another package's signature", "", signer_.sign("something else"),
       "error: the update's signature does not verify"},
      {"another key's signature", "", other.sign(package), "error: the update is signed with another key"},
      {"a failed status", "?status=404", signer_.sign(package),
       "error: Download request failed with status: 404 Not Found"},
      {"too large by its head", "", signer_.sign(package), "error: the update package is larger than 512 MB"},
      {"too large while it streams", "?length=none&chunk=16384", signer_.sign(package),
       "error: the update package is larger than 512 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit is chosen by the start of the case's name, so a renamed case would lose it.
    // 200,000 is below the 300,000 bytes served; the error still says 512 MB, as its text does not
    // follow the limit.
    package_limit_ = c.name.starts_with("too large") ? 200'000 : kPackageLimit;
    publish("0.2.0", c.query, c.signature);
    // The version is 0.2.0 in every round, yet each case has its own URL and signature. A check
    // must therefore take over the new record even when the version has not changed.
    ASSERT_EQ(check(), R"({"notes":"Faster charts","version":"0.2.0"})");
    const auto answer = download();
    EXPECT_EQ(answer, c.error);
    EXPECT_EQ(pending_.update_version(), "0.2.0");
    // Bytes that arrived before the failure must not count as a package, or an install could use
    // them.
    EXPECT_FALSE(pending_.has_package());
  }
}

TEST_F(UpdaterAgainstPeer, AKeyThatCannotBeReadFailsTheCheck) {
  publish("0.2.0");
  // The key is read when the factory runs, not when PendingUpdate is built, so the error comes out
  // as the answer of the first check.
  PendingUpdate broken{[this]() {
                         return make_update_service(io_.get_executor(), {.endpoint = peer_.origin(),
                                                                         .public_key = "not a key",
                                                                         .version = *parse_semver("0.1.0")});
                       },
                       [](const std::string&) {}};
  const auto answer = run([&] { return broken.check(); });
  EXPECT_TRUE(answer.starts_with("error: the updater's public key cannot be read")) << answer;
}

}  // namespace
}  // namespace corvane::desktop
