// The updater's slot and locks over a scripted update service: what a check keeps or
// drops, the progress events of a download, a check that lands during a download, and an
// install that fails and may be tried again.
#include <gtest/gtest.h>

#include <set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/json/json.hpp"
#include "desktop/updater/pending_update.hpp"
#include "desktop/update_calls.hpp"

namespace corvane::desktop {
namespace {

namespace asio = boost::asio;

// Puts PendingUpdate on top of a service whose answers are plain fields, so each test sets what
// check, download and install will return and then looks at the slot, the package and the events.
// PendingUpdate gets the service through a factory and reports progress as JSON strings through a
// callback, which the fixture collects in events_. Calls run on the fixture's io_context and come
// back as text. The service counts its calls, which shows when PendingUpdate answered without
// asking it.
struct ScriptedService final : UpdateService {
  std::optional<UpdateRecord> published;
  std::expected<void, std::string> check_fault;
  std::vector<std::size_t> chunks;
  std::optional<std::uint64_t> total;
  std::string download_fault;
  std::function<asio::awaitable<void>()> during_download;  // runs after the first chunk
  std::string install_fault;
  int checks_running = 0, most_checks_at_once = 0, downloads = 0, installs = 0;

  asio::awaitable<std::expected<std::optional<UpdateRecord>, std::string>> check() override {
    ++checks_running;
    most_checks_at_once = std::max(most_checks_at_once, checks_running);
    // Yield, so a second check could overtake were the lock missing.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    --checks_running;
    // A default std::expected<void, ...> holds success, so a check fails only where a test has
    // assigned an error.
    if (!check_fault) co_return std::unexpected(check_fault.error());
    co_return published;
  }
  asio::awaitable<std::expected<Package, std::string>> download(const UpdateRecord& u, Progress progress) override {
    ++downloads;
    Package bytes;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      // The contents do not matter here; the bytes are filled with the length of the version text.
      bytes.insert(bytes.end(), chunks[i], static_cast<std::uint8_t>(u.version.size()));
      progress(chunks[i], total);
      // Awaited in the middle of the loop, so whatever the hook does is finished before the second
      // chunk is reported.
      if (i == 0 && during_download) co_await during_download();
    }
    // The fault comes after the chunks, so progress events have already gone out when the download
    // fails.
    if (!download_fault.empty()) co_return std::unexpected(download_fault);
    co_return bytes;
  }
  std::expected<void, std::string> install(const UpdateRecord&, const Package&) override {
    ++installs;
    if (!install_fault.empty()) return std::unexpected(install_fault);
    return {};
  }
};

class Updates : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedService> service_ = std::make_shared<ScriptedService>();
  std::vector<std::string> events_;
  PendingUpdate pending_{[this]() -> std::expected<std::shared_ptr<UpdateService>, std::string> { return service_; },
                         [this](const std::string& e) { events_.push_back(e); }};
  asio::io_context io_;

  template <class F>
  std::string run(F f) {
    return testing::run_update_call(io_, std::move(f));
  }
  std::string check() { return run([&] { return pending_.check(); }); }
  std::string download() { return run([&] { return pending_.download(); }); }
  // Replaces only what the service would announce. The slot does not change until a check runs.
  void publish(std::string version, std::optional<std::string> notes = std::nullopt) {
    service_->published = UpdateRecord{std::move(version), std::move(notes), "", "https://x/p.tar", ""};
  }
};

TEST_F(Updates, CheckFillsAndEmptiesTheSlot) {
  publish("0.2.0", "Faster charts");
  EXPECT_EQ(check(), R"({"notes":"Faster charts","version":"0.2.0"})");
  EXPECT_EQ(pending_.update_version(), "0.2.0");
  service_->published.reset();
  EXPECT_EQ(check(), "null");
  EXPECT_EQ(pending_.update_version(), std::nullopt);
  // Without an update in the slot a download fails at once.
  EXPECT_EQ(download(), "error: no update has been found");
  publish("0.2.0");
  service_->check_fault = std::unexpected(std::string("the manifest could not be read"));
  EXPECT_EQ(check(), "error: the manifest could not be read");
  EXPECT_EQ(pending_.update_version(), std::nullopt);
}

TEST_F(Updates, ChecksRunOneAfterTheOther) {
  publish("0.2.0");
  std::vector<std::string> answers(2);
  // `a` refers to an element of `answers`, which has its full size beforehand, so the reference
  // still holds when the coroutines run later in io_.run().
  for (auto& a : answers)
    asio::co_spawn(io_, [&]() -> asio::awaitable<void> {
      auto r = co_await pending_.check();
      a = r ? core::json::print(*r) : r.error();
    }, asio::detached);
  io_.run();
  // Each scripted check yields while it is counted as running, so two overlapping checks would
  // make this 2.
  EXPECT_EQ(service_->most_checks_at_once, 1);
  EXPECT_EQ(answers[0], answers[1]);
  EXPECT_EQ(answers[0], R"({"notes":null,"version":"0.2.0"})");
}

TEST_F(Updates, ProgressWithAndWithoutSize) {
  struct Case {
    std::optional<std::uint64_t> total;
    std::size_t size, chunk;
    std::size_t events;  // after the start event
  };
  const Case cases[] = {
      {1000000, 1000000, 16384, 0},   // counted below: one per whole-percent change
      {std::nullopt, 3u << 20, 16384, 4},  // MiB steps 0, 1, 2, 3
      {0, 100, 10, 1},                // a size of 0 counts MiB: step 0 once
  };
  for (const auto& c : cases) {
    DownloadProgress p;
    std::vector<std::uint64_t> sent;
    std::size_t left = c.size;
    while (left > 0) {
      // The last chunk may be shorter: 1,000,000 bytes are 61 chunks of 16,384 and one of 576.
      const std::size_t n = std::min(left, c.chunk);
      left -= n;
      // on_chunk adds the chunk to the total so far and answers whether an event is due;
      // downloaded() is the running sum.
      if (p.on_chunk(n, c.total)) sent.push_back(p.downloaded());
    }
    if (c.total == 1000000u) {
      // Every whole percent 1..100 is reached by some chunk of 16,384 bytes (1.6 %), but
      // not every percent has a chunk of its own.
      std::set<std::uint64_t> steps;
      // Rebuilds the expected steps independently. The bound lets `at` run one chunk past the last
      // full one, and min() cuts that to 1,000,000, or 100 percent. 16,384 bytes give 1 percent
      // and 32,768 give 3, so 2 is skipped; the set ends with 62 values.
      for (std::size_t at = 16384; at < 1000000 + 16384; at += 16384) steps.insert(std::min<std::size_t>(at, 1000000) * 100 / 1000000);
      EXPECT_EQ(sent.size(), steps.size());
      EXPECT_EQ(sent.front(), 16384u);
      EXPECT_EQ(sent.back(), 1000000u);
    } else {
      EXPECT_EQ(sent.size(), c.events);
      // The first chunk is reported even when it completes no step, so a display leaves zero
      // early.
      EXPECT_EQ(sent.front(), std::min<std::size_t>(c.chunk, c.size));
    }
  }
}

TEST_F(Updates, DownloadSendsEventsAndStoresThePackage) {
  publish("0.2.0");
  check();
  service_->chunks.assign(61, 16384);
  // Brings the sum to exactly 1,000,000, as 61 * 16,384 is 999,424. The last event can only then
  // show downloaded equal to total.
  service_->chunks.push_back(1000000 - 61 * 16384);
  service_->total = 1000000;
  EXPECT_EQ(download(), "null");
  EXPECT_TRUE(pending_.has_package());
  ASSERT_GE(events_.size(), 3u);
  // Sent before the service has reported anything, hence the null total.
  EXPECT_EQ(events_.front(), R"({"kind":"downloading","version":"0.2.0","downloaded":0,"total":null})");
  EXPECT_EQ(events_[1], R"({"kind":"downloading","version":"0.2.0","downloaded":16384,"total":1000000})");
  EXPECT_EQ(events_.back(), R"({"kind":"downloading","version":"0.2.0","downloaded":1000000,"total":1000000})");

  // The same version again keeps the package: no second download, no events.
  events_.clear();
  EXPECT_EQ(check(), R"({"notes":null,"version":"0.2.0"})");
  EXPECT_EQ(download(), "null");
  // The second download() answered from the stored package, without reaching the service.
  EXPECT_EQ(service_->downloads, 1);
  EXPECT_TRUE(events_.empty());

  // Another version drops it.
  publish("0.3.0");
  check();
  EXPECT_FALSE(pending_.has_package());
  // The slot holds 0.3.0 by now, but an install needs the package of that version, not just a
  // known update.
  EXPECT_EQ(pending_.install().error(), "no update has been downloaded");
}

TEST_F(Updates, AFailedDownloadLeavesTheSlot) {
  publish("0.2.0");
  check();
  service_->chunks = {10};
  service_->download_fault = "Download request failed with status: 404 Not Found";
  EXPECT_EQ(download(), "error: Download request failed with status: 404 Not Found");
  // The update stays known, so the download can be tried again without another check.
  EXPECT_EQ(pending_.update_version(), "0.2.0");
  EXPECT_FALSE(pending_.has_package());
}

TEST_F(Updates, ACheckDuringTheDownloadChangesTheUpdate) {
  publish("0.2.0");
  check();
  // Two chunks are needed, since the service reads its UpdateRecord again after the hook. The
  // record passed to download must therefore stay alive while the check replaces the one in the
  // slot.
  service_->chunks = {10, 10};
  service_->during_download = [this]() -> asio::awaitable<void> {
    publish("0.3.0");
    // Awaited from inside the running download, so a check must not wait for the download to end;
    // otherwise both would wait for each other.
    auto r = co_await pending_.check();
    EXPECT_TRUE(r);
  };
  EXPECT_EQ(download(), "error: the update changed while it was downloading");
  EXPECT_EQ(pending_.update_version(), "0.3.0");
  EXPECT_FALSE(pending_.has_package());
}

TEST_F(Updates, AFailedInstallMayBeRepeated) {
  publish("0.2.0");
  check();
  service_->chunks = {10};
  download();
  service_->install_fault = "the package holds a link";
  EXPECT_EQ(pending_.install().error(), "the package holds a link");
  // A failed install keeps the package, so the retry needs no new download.
  EXPECT_TRUE(pending_.has_package());
  service_->install_fault.clear();
  EXPECT_TRUE(pending_.install());
  EXPECT_EQ(service_->installs, 2);
  // A successful install empties the slot, version and package alike, so it cannot be run twice.
  EXPECT_EQ(pending_.update_version(), std::nullopt);
  EXPECT_EQ(pending_.install().error(), "no update has been downloaded");
}

}  // namespace
}  // namespace corvane::desktop
