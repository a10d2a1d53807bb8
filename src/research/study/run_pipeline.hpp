#pragma once
// A study run from request to stored run: the study loaded and checked, its closed bars
// read through the connection that serves its instrument, its level inputs read and
// measured (the bars cut to the sessions every vendor input covers), its signals computed (a
// built-in rule, or a script on the blocking pool), flattened outside its daily window,
// the bars' saved prints turned into price paths when the runtime keeps a tick store,
// the evaluation run on the blocking pool, the trial counted, the run stored and the
// verdict recorded on the study.
//
// Threading: the coroutines run on the task threads and may run at once, also for one
// study; they meet only in the database. Dropping the run coroutine requests a stop of
// its evaluation, which ends at its next fill case or placebo run.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "core/origin.hpp"
#include "market/market_router.hpp"
#include "research/backtest/backtester.hpp"
#include "research/levels/time_window.hpp"
#include "research/study/ledger.hpp"
#include "research/study/run.hpp"

namespace corvane::research {

inline constexpr std::uint32_t kRunBarLimit = 200'000;
inline constexpr std::uint32_t kSignalBarLimit = 5'000;
inline constexpr std::uint32_t kPlaceboRunCap = 500;
inline constexpr std::size_t kMinimumBars = 50;
inline constexpr double kStartingEquity = 100'000;

// Which bars a load reads: the study's range (a run) or the latest ones (its signal).
enum class LoadMode : std::uint8_t { range, latest };

// What a load answers, owned by the caller.
struct StudyRunData {
  market::ProviderPtr connection;
  core::ContractSpec contract;
  BarColumns bars;                        // with their sessions
  std::optional<core::Timestamp> last_closed;  // the open of the last closed bar read
  StrategySignals signals;
  std::optional<LevelCoverage> levels;    // none: the study reads no level input
};

// The study's bars, contract, level inputs and signals; a market error's text, a level
// input's refusal, "only {n} closed bars of {instrument} at {tf} in that range; widen the
// dates", in a range fewer than 4 sessions covered by every level input, the script's
// failure or the window's refusal.
boost::asio::awaitable<std::expected<StudyRunData, std::string>> load_study_run_data(const ResearchLedger& ledger,
                                                                                     async::BlockingPool& blocking,
                                                                                     const Study& study, LoadMode mode);

// Runs the study with that id and answers the stored run, or the first failure's text.
boost::asio::awaitable<std::expected<StudyRun, std::string>> run_study_pipeline(const ResearchLedger& ledger,
                                                                                async::BlockingPool& blocking,
                                                                                std::string study_id,
                                                                                core::Origin origin);

// The backtest settings of a study on a contract: its execution's brackets and
// commission, the contract's tick size and point value (0 without a positive tick), no
// slippage, $100,000.
BacktestSettings run_settings(const Study& study, const core::ContractSpec& contract);

// The number whose hexadecimal digits are the hash's first 15 characters; 1 without a
// hash or when those are not hexadecimal digits.
std::uint64_t run_seed(const std::optional<std::string>& manifest_hash);

// Flattens each decision whose next bar does not open inside the window; the last
// decision is always flat.
void flatten_outside(std::vector<double>& positions, std::span<const core::Timestamp> times,
                     const ResolvedWindow& window);

// The price paths of bars opening at `times`, each `bar_length` long, from the saved
// prints of `key`: a bar lying whole inside one covered span gets the marks of its prints,
// every other bar stays unknown (also every bar of a span that fails to read). Blocks.
std::vector<BarPath> read_bar_paths(std::span<const core::Timestamp> times, const store::TickStore& ticks,
                                    const store::TickKey& key, std::int64_t bar_length);

}  // namespace corvane::research
