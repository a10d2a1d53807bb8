#pragma once
// market.get_depth_history: per price, the recorded resting book over [from, to): the
// time-weighted mean size, the largest one-second mean, how often the size fell and the
// share of the recorded time it had size, for the largest bids and asks by mean. Asking
// starts (or keeps) the recording of the instrument's book.
//
// Threading: the handler is shared read-only; each call runs on its own task and takes
// the live state's lock only to copy the recorded columns.
#include <memory>
#include <optional>
#include <string>

#include "host/tool.hpp"
#include "market/hub/book_recorder.hpp"
#include "market/hub/depth_archiver.hpp"
#include "market/hub/market_hub.hpp"
#include "market/io/depth_history_records.hpp"

namespace corvane::market {

inline constexpr std::uint32_t kMaxDepthHistoryTop = 50;
inline constexpr std::int64_t kDefaultDepthHistorySpanNs = 30ll * 60 * kColumnNs;

// What a span of the recording answers: the statistics of `view`'s columns over
// [from, to), the `top` largest means of each side within the price bounds, prices
// rounded to `price_decimals`. `tick` is the recorder's tick size, else the spec's.
struct DepthHistoryAsk {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::optional<double> price_from;
  std::optional<double> price_to;
  std::uint32_t top = 10;
  std::uint32_t price_decimals = 0;
  core::Price tick;
};
DepthHistoryOutput depth_history_answer(const BookRecorder::View& view, const DepthHistoryAsk& ask);

// The memory's view with the archived columns before it: from the last archived column
// that starts at or before `from`, then the memory's columns after the last archived
// one; `oldest` becomes the earliest column known to either.
BookRecorder::View with_archived(BookRecorder::View memory, ArchivedDepth archived, std::int64_t from);

class GetDepthHistoryHandler {
 public:
  using Input = GetDepthHistoryInput;
  using Output = DepthHistoryOutput;
  explicit GetDepthHistoryHandler(std::shared_ptr<MarketHub> hub) : hub_(std::move(hub)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "12 bids, 9 asks · NQZ6.CME"
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<MarketHub> hub_;
};

}  // namespace corvane::market
