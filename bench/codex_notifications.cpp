// A Codex turn's stream of answer pieces beside the least work it could take: 100,000
// `item/agentMessage/delta` lines through the app-server connection's read loop (each
// line read briefly, told apart from answers and requests, queued as a notice) and the
// notification task (the thread found in the registry, a `Delta` put on its session's
// sink, taken from there as the service takes it), against Boost.JSON parsing the same
// lines, and the runtime's own reader building their value trees.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>

#include "agent/codex/codex_connection.hpp"
#include "agent/codex/codex_threads.hpp"
#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "median_ratios.hpp"

namespace bench {

namespace agent = corvane::agent;
namespace async = corvane::async;
namespace asio = boost::asio;

constexpr int kLines = 100'000;

const std::vector<std::string>& delta_lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    out.reserve(kLines);
    for (int i = 0; i < kLines; ++i)
      out.push_back(R"({"method":"item/agentMessage/delta","params":{"threadId":"thr_0192f0c4","turnId":"turn_7",)"
                    R"("itemId":"msg_0192f0c5","delta":"the next few words )" +
                    std::to_string(i) + R"("}})");
    return out;
  }();
  return lines;
}

// The app-server's output: the lines in order, then its end. As from the program's pipe,
// where a read takes up to 64 KiB and lines are seen where they were read, the reader
// gives way to other tasks once per 64 KiB of lines (rather than queueing all 100,000
// before the notification task takes one).
class LinesLink final : public agent::CodexLink {
 public:
  explicit LinesLink(const std::vector<std::string>& lines) : lines_(lines) {}
  int pid() const override { return 1; }
  asio::awaitable<std::optional<std::string_view>> read_line() override {
    if (next_ == lines_.size()) co_return std::nullopt;
    if (read_ >= kReadBytes) {
      read_ = 0;
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
    read_ += lines_[next_].size() + 1;
    co_return std::string_view(lines_[next_++]);
  }
  std::expected<void, std::string> write(std::string_view) override { return {}; }
  void stop() override {}
  void close() override {}

 private:
  static constexpr std::size_t kReadBytes = 64 * 1024;
  const std::vector<std::string>& lines_;
  std::size_t next_ = 0;
  std::size_t read_ = 0;
};

// The notification task as the provider runs it, for thread notices.
asio::awaitable<void> handle_notices(async::MpscReceiver<agent::CodexNotice> notices,
                                     std::shared_ptr<agent::CodexThreads> threads) {
  std::deque<agent::CodexNotice> queued;
  for (;; queued.pop_front()) {
    while (queued.empty()) {
      if (!notices.take_all(queued)) co_return;
      if (queued.empty()) co_await notices.ready();
    }
    auto& notice = queued.front();
    if (notice.delta)
      threads->on_delta(notice.delta->thread_id, std::move(notice.delta->item_id), std::move(notice.delta->text));
    else if (notice.method != agent::kCodexExited)
      threads->on_notice(notice.method, notice.params);
  }
}

void BM_ReadLoopAndNotifications(benchmark::State& state) {
  const auto& lines = delta_lines();
  auto clock = std::make_shared<async::SystemClock>();
  std::size_t delivered = 0;
  for (auto _ : state) {
    asio::io_context io;
    auto threads = std::make_shared<agent::CodexThreads>(clock);
    auto [event_tx, event_rx] = async::make_mpsc<agent::SessionEventMessage>();
    threads->add("thr_0192f0c4", "ses_1", std::move(event_tx));
    auto connection = std::make_shared<agent::CodexConnection>(std::make_shared<LinesLink>(lines), clock);
    auto [notice_tx, notice_rx] = async::make_mpsc<agent::CodexNotice>();
    auto read_loop = [](std::shared_ptr<agent::CodexConnection> c, agent::CodexNoticeSender tx) -> asio::awaitable<void> {
      co_await c->run(std::move(tx));
    };
    asio::co_spawn(io, read_loop(connection, std::move(notice_tx)), asio::detached);
    asio::co_spawn(io, handle_notices(std::move(notice_rx), threads), asio::detached);
    // The session's events taken as they come, as the service's event pump takes them:
    // what is queued without the wait's machinery.
    delivered = 0;
    auto pump = [](async::MpscReceiver<agent::SessionEventMessage>& events, std::size_t& n) -> asio::awaitable<void> {
      while (n < kLines) {
        if (events.try_recv()) {
          ++n;
          continue;
        }
        auto next = co_await events.recv();
        if (next.index() == 1) co_return;
        ++n;
      }
    };
    asio::co_spawn(io, pump(event_rx, delivered), asio::detached);
    io.run();
    threads->clear();
  }
  if (delivered != lines.size()) state.SkipWithError("not every delta reached the session");
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReadLoopAndNotifications)->Unit(benchmark::kMillisecond);

void BM_BoostJsonParse(benchmark::State& state) {
  const auto& lines = delta_lines();
  for (auto _ : state) {
    for (const auto& line : lines) {
      boost::json::value v = boost::json::parse(line);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BoostJsonParse)->Unit(benchmark::kMillisecond);

// The runtime's own JSON reader building the value tree of each line: what a line that
// is not a piece of an answer costs to read.
void BM_CoreJsonParse(benchmark::State& state) {
  const auto& lines = delta_lines();
  for (auto _ : state) {
    for (const auto& line : lines) {
      auto v = corvane::core::json::parse(line);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_CoreJsonParse)->Unit(benchmark::kMillisecond);

}  // namespace bench

int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  reporter.pair("The read loop and notification task over 100,000 delta lines", "beside Boost.JSON parsing them",
                "BM_ReadLoopAndNotifications", "BM_BoostJsonParse");
  reporter.pair("The value trees of the same lines", "beside Boost.JSON parsing them",
                "BM_CoreJsonParse", "BM_BoostJsonParse");
  return corvane::bench::run_shuffled(argc, argv, reporter);
}
