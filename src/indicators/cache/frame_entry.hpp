#pragma once
// One cached frame: its key, the frame behind an asynchronous lock, its size as last
// estimated, the number of series tasks that keep it current, the signal those tasks wait
// on, and the flag a series stream sets when the frame must be brought up to date.
// Threading: `frame` only under `lock`; the counters and flags from any thread.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/mutex.hpp"
#include "async/notify.hpp"
#include "indicators/cache/frame_key.hpp"
#include "indicators/frame/bar_frame.hpp"

namespace corvane::indicators {

// A wanted series of a custom indicator, as the service re-resolves them.
struct CustomSeries {
  std::string series_key;
  std::string instrument;
  core::Timeframe tf;
  std::optional<core::PrintBars> print_bars;
  std::optional<market::SessionFilter> session;
  std::optional<InputValues> inputs;
};

struct FrameEntry {
  FrameEntry(FrameKey k, BarSpec spec) : key(std::move(k)), frame(std::move(spec)) {}

  const FrameKey key;
  async::AsyncMutex lock;
  BarFrame frame;  // under `lock`
  std::atomic<std::uint64_t> size{0};
  std::atomic<std::uint64_t> live_tasks{0};
  async::Notify changed;
  std::atomic<bool> catch_up_pending{false};

  // The frame's wanted series of custom indicators, read under the lock.
  boost::asio::awaitable<std::vector<CustomSeries>> custom_series();
};

}  // namespace corvane::indicators
