#pragma once
// Where the series cache reads time bars: which market-data connection serves a frame's
// instrument now (its id becomes the frame's source), and a span of the instrument's bars
// from the bar history with the id of the connection that served them. Market errors come
// back as tool errors. `RouterBarReader` reads through the market router and its candles;
// tests script the interface.
// Threading: implementations are called from tasks, any thread, several at once.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "core/bars.hpp"
#include "host/tool_error.hpp"
#include "indicators/cache/frame_key.hpp"
#include "indicators/frame/frame_rows.hpp"
#include "market/provider.hpp"

namespace corvane::market {
class MarketHub;
class MarketRouter;
}

namespace corvane::indicators {

struct TimeBarRequest {
  std::optional<std::int64_t> from;  // inclusive
  std::optional<std::int64_t> to;    // inclusive
  std::uint64_t limit = 0;           // the newest bars of the span
  FrameKey key;
};

struct TimeBars {
  std::string source;
  std::vector<FrameBar> bars;  // oldest first
};

// The one-minute market bars of an opening window, from `from` to `to` (both given).
struct MinuteBarRequest {
  std::string instrument;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::uint64_t limit = 0;
  // The read's mode: the default read for a window of the frame's newest sessions, none
  // (the read's own choice) for an older one.
  std::optional<market::HistoryMode> mode;
};

template <class T>
using ToolResult = std::expected<T, host::ToolErrorInfo>;

class BarReader {
 public:
  virtual ~BarReader() = default;
  virtual boost::asio::awaitable<ToolResult<std::string>> resolve_source(const FrameKey& key) = 0;
  // Time-bar keys only; the cache refuses print-bar keys before asking.
  virtual boost::asio::awaitable<ToolResult<TimeBars>> read_time_bars(const TimeBarRequest& request) = 0;
  // The market bars as read (exact prices), oldest first; a reader without minute bars
  // answers unavailable.
  virtual boost::asio::awaitable<ToolResult<std::vector<core::Bar>>> read_minute_bars(const MinuteBarRequest& request);
};

// Market bars as frame bars (prices and volumes as doubles).
std::vector<FrameBar> to_frame_bars(const std::vector<core::Bar>& bars);

class RouterBarReader final : public BarReader {
 public:
  // `clock` places now for the bar reads.
  RouterBarReader(std::shared_ptr<market::MarketRouter> router, std::shared_ptr<const async::Clock> clock)
      : router_(std::move(router)), clock_(std::move(clock)) {}
  boost::asio::awaitable<ToolResult<std::string>> resolve_source(const FrameKey& key) override;
  boost::asio::awaitable<ToolResult<TimeBars>> read_time_bars(const TimeBarRequest& request) override;
  boost::asio::awaitable<ToolResult<std::vector<core::Bar>>> read_minute_bars(const MinuteBarRequest& request) override;

 private:
  std::shared_ptr<market::MarketRouter> router_;
  std::shared_ptr<const async::Clock> clock_;
};

// Print bars of a print-bar frame, built from the prints of the instrument's current and
// previous sessions. `HubPrintBars` builds them from what the market hub holds.
struct PrintBarLoad {
  std::vector<FrameBar> bars;  // oldest first
  std::optional<std::vector<RowExtras>> extras;  // one per bar
  bool first_row_opens_session = false;
  bool complete = false;  // no older bars dropped and no gap in the prints
};

class PrintBarSource {
 public:
  static constexpr std::uint32_t kSessions = 2;
  virtual ~PrintBarSource() = default;
  virtual boost::asio::awaitable<ToolResult<PrintBarLoad>> build(const FrameKey& key, std::int64_t now) = 0;
};

class HubPrintBars final : public PrintBarSource {
 public:
  explicit HubPrintBars(std::shared_ptr<market::MarketHub> hub) : hub_(std::move(hub)) {}
  boost::asio::awaitable<ToolResult<PrintBarLoad>> build(const FrameKey& key, std::int64_t now) override;

 private:
  std::shared_ptr<market::MarketHub> hub_;
};

}  // namespace corvane::indicators
