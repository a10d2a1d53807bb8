#pragma once
// The bar history read: what the local bar store holds is served from it, the
// connection is asked only for what is missing (in bounded pieces, oldest first,
// written back with the span it now covers), the still-changing newest bars are
// fetched fresh, and everything is shaped into the requested timeframe. When the
// store cannot help (no base series on the connection, a store failure, too much
// missing, too few bars within four passes) the connection answers as asked.
//
// Threading: coroutines on the task runtime; every store call runs on the
// context's blocking pool. Reads of one series fill its gaps one at a time under
// the series read lock; live tails of one series are fetched one at a time.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "market/history/history_context.hpp"

namespace corvane::market {

inline constexpr std::int64_t kSecondPieceNs = 9'000 * kSecondNs;    // 2 h 30 min of 1s bars
inline constexpr std::int64_t kMinutePieceNs = 540'000 * kSecondNs;  // 150 h of 1m bars
inline constexpr int kMaxHistoryPasses = 4;

template <class T>
using StoreStep = std::expected<T, std::string>;

// The error text of a failed store step: "the bar store failed: " and the cause.
std::string bar_store_failed(std::string_view cause);
// The invalid-request error "from is after to".
MarketError from_after_to_error();

boost::asio::awaitable<StoreStep<std::vector<store::TimeSpan>>> store_coverage(HistoryContext& ctx,
                                                                               const HistoryKey& key);
// Stored bars with max(from, tradable_from) <= t < to.
boost::asio::awaitable<StoreStep<std::vector<core::Bar>>> store_read_bars(HistoryContext& ctx, const HistoryKey& key,
                                                                          std::int64_t from, std::int64_t to);
// Once per key and run: removes the bars from before the contract could trade.
boost::asio::awaitable<StoreStep<void>> purge_before_tradable(HistoryContext& ctx, const HistoryKey& key);
// The parts of [from, to) that neither the coverage nor `asked` holds.
boost::asio::awaitable<StoreStep<std::vector<store::TimeSpan>>> history_gaps(HistoryContext& ctx,
                                                                             const HistoryKey& key,
                                                                             std::vector<store::TimeSpan> asked,
                                                                             std::int64_t from, std::int64_t to);

// The connection would not serve the piece (its unsupported error's text).
struct PieceRefused {
  std::string why;
};
struct StoreFailure {
  std::string text;
};
using PieceResult = std::variant<std::uint64_t, PieceRefused, MarketError, StoreFailure>;

// Asks the connection for one piece [from, to) of the base series, writes what it
// answered with the span now known, and tells the notice channel.
boost::asio::awaitable<PieceResult> fetch_and_store_piece(HistoryContext& ctx, MarketDataProvider& connection,
                                                          const HistoryKey& key, core::SessionCalendar calendar,
                                                          std::int64_t from, std::int64_t to);

boost::asio::awaitable<MarketResult<BarHistory>> read_history(HistoryContext& ctx, ProviderPtr connection,
                                                              BarHistoryRequest request, HistoryMode mode);

}  // namespace corvane::market
