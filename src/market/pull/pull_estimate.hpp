#pragma once
// market.estimate_pull: what the prints still missing from a date range would cost
// before a pull fetches them: the range's trading days, how many are saved whole or
// out of the connection's reach, the bytes the missing prints would take (scaled from
// the same market's prints already saved from the connection by the 1-minute volumes
// of the gaps) and the seconds their download would take at the connection's pace.
// Registers no pull and stores no print; only 1-minute bars are asked.
//
// Threading: one coroutine on the call's task; store work on the blocking pool.
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/pulls.hpp"
#include "market/io/pull_records.hpp"
#include "market/market_router.hpp"
#include "market/pull/pull_error.hpp"
#include "store/market_stores.hpp"

namespace corvane::market {

// Prints of one market already saved from one connection, to scale from.
struct SavedPrintsSample {
  std::uint64_t bytes = 0;
  std::uint64_t prints = 0;
  double volume = 0;
  bool measured = false;
};

inline constexpr std::size_t kSampleDays = 5;
inline constexpr std::uint64_t kSampleStopPrints = 200'000;

// One day that is neither out of reach nor saved whole, with its gaps in time order.
struct DayGaps {
  core::PullDay day;
  std::vector<store::TimeSpan> gaps;
};

// The days saved whole and the gaps of the others; out-of-reach days are neither.
std::pair<std::uint32_t, std::vector<DayGaps>> missing_spans_by_day(const std::vector<core::PullDay>& days,
                                                                    const store::TickStore& ticks, core::Scope scope,
                                                                    core::SessionCalendar calendar);

// The newest five saved dates (at most, stopping once 200,000 prints are counted) of
// the series of `root` saved from `connection`.
store::StoreResult<SavedPrintsSample> measure_saved_prints(const store::TickStore& ticks, std::string_view connection,
                                                           std::string_view root);

// bytes and prints scaled from the sample by the missing volume; none without a
// measured sample or volume.
std::optional<SizeEstimate> scale_size(const SavedPrintsSample& sample, std::optional<double> missing_volume,
                                       bool nothing_missing);
// Rounded half away from zero; 0 for negative or not-a-number, the largest for above.
std::uint64_t to_u64(double value);

struct EstimateContext {
  std::shared_ptr<const store::TickStore> ticks;  // none: the runtime keeps no trades
  std::shared_ptr<MarketRouter> router;
  std::shared_ptr<async::Clock> clock;
  async::BlockingPool* pool = nullptr;
};

boost::asio::awaitable<std::expected<PullEstimate, PullError>> estimate_pull(EstimateContext context,
                                                                           EstimatePullInput input);

}  // namespace corvane::market
