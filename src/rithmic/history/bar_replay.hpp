#pragma once
// Rithmic's time bars of one contract over a span, from the history plant's time-bar
// replay (template 202). The span goes out in chunks of 9000 Rithmic bars, below the
// 10000 answers at which Rithmic cuts an answer short; a chunk that still reaches 10000
// is asked for again in halves. Bars come back in Rithmic's fixed periods; rolling them
// up to a caller's timeframe is the caller's business.
//
// Threading: the replay is one coroutine; several may run at once on one session and
// share its history plant. The helpers are pure and safe from any thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/bars.hpp"
#include "core/session_calendar.hpp"
#include "market/provider.hpp"
#include "rithmic/symbols.hpp"

namespace corvane::rprotocol {
class ResponseTimeBarReplay;
}

namespace corvane::rithmic {

class RithmicSession;

// Rithmic's bar types of a time-bar replay.
enum class RithmicBarType : std::int32_t { second = 1, minute = 2, daily = 3 };

// What one replay asks for: [start, end) in seconds since the Unix epoch, in bars of
// `step` seconds (86400 for daily bars).
struct BarReplayPlan {
  bool daily = false;
  std::int64_t step = 60;
  RithmicBarType bar_type = RithmicBarType::minute;
  std::int32_t bar_type_period = 1;  // seconds, minutes, or 1 for daily bars
  RithmicContract contract;
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// Answers of one request at which Rithmic has cut the answer short.
inline constexpr std::size_t kReplayAnswerCap = 10'000;
// Rithmic bars asked for in one chunk.
inline constexpr std::int64_t kBarsPerChunk = 9'000;

struct BarChunk {
  std::int64_t from = 0;
  std::int64_t to = 0;
  friend bool operator==(const BarChunk&, const BarChunk&) = default;
};

// The chunks still to ask for, front first.
struct BarChunkQueue {
  std::deque<BarChunk> chunks;
  std::int64_t step = 1;  // the chunk step: 86400 for daily bars, else the plan's step
  std::size_t splits = 0;

  // [start, end) cut into chunks of max(step, 1) x 9000 seconds, in time order.
  static BarChunkQueue cut(std::int64_t start, std::int64_t end, std::int64_t step);
};

enum class ChunkVerdict : std::uint8_t { keep, split };

// A chunk whose request got `answers` answers: kept below the cap, or when it spans
// fewer than two steps; otherwise split at a whole number of steps, its earlier half put
// first in the queue and its later half after it.
ChunkVerdict split_chunk_on_cap(BarChunkQueue& queue, const BarChunk& chunk, std::size_t answers);

// One answer as a bar starting at its period's start; none without a marker, with an
// unreadable date, a missing or unusable price, or prices that do not make a bar. Daily
// markers are dates (YYYYMMDD) whose bar opens at 00:00 New York (UTC for crypto24x7);
// other markers are the bar's end in seconds.
std::optional<core::Bar> time_bar_from_reply(const rprotocol::ResponseTimeBarReplay& reply, bool daily,
                                             std::int64_t step, core::SessionCalendar calendar,
                                             const std::optional<core::ExactDecimal>& tick_size);

// The whole replay: every chunk one after another on one history plant handle. Any
// chunk's failure fails the replay; nothing partial is given back.
boost::asio::awaitable<market::MarketResult<std::vector<core::Bar>>> bar_replay(
    std::shared_ptr<RithmicSession> session, BarReplayPlan plan);

}  // namespace corvane::rithmic
