/*
 * Defines the plain aggregates that carry a statistics result, with JournalStats as the root that
 * owns the other output groups by value, so copying it copies the whole curve and every bucket
 * list. RuleAdherence and GetStatsInput stand apart from that tree. Counts and sums start at zero,
 * while figures that may have no value are optionals that start empty. The json_decl overloads at
 * the end connect each struct to its JSON description.
 */
#pragma once
// The records of `journal.get_stats`: its input, the headline figures, the equity curve
// and its drawdowns, the breakdowns, streaks, what follows an outcome, how stops were
// managed, per symbol and month, and a setup rule's adherence. Output records are
// written, never read back. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"
#include "journal/model/bucket.hpp"
#include "journal/model/filter.hpp"

namespace corvane::journal {

// An empty optional means the figure could not be measured, which differs from a measured 0;
// replacing one by a plain double would lose that distinction.
struct Overview {
  Bucket all;
  std::uint32_t open = 0;
  std::optional<double> win_rate_low;
  std::optional<double> win_rate_high;
  std::optional<double> payoff_ratio;
  double largest_win = 0;
  double largest_loss = 0;
  std::optional<double> sharpe;
  std::optional<double> sortino;
  std::optional<double> avg_win_r;
  std::optional<double> avg_loss_r;
  double max_drawdown = 0;
  std::optional<double> max_drawdown_pct;
  double current_drawdown = 0;
  std::optional<double> recovery_factor;
  std::optional<double> calmar;
  double ulcer_index = 0;
  double time_in_drawdown_pct = 0;
  std::uint32_t drawdowns = 0;
  std::optional<double> avg_hold_secs;
  std::optional<double> avg_hold_win_secs;
  std::optional<double> avg_hold_loss_secs;
  // Signed, unlike the two maxima below: 3 stands for three wins in a row and −2 for two losses.
  std::int32_t current_streak = 0;
  std::uint32_t max_win_streak = 0;
  std::uint32_t max_loss_streak = 0;
  std::optional<double> kelly_pct;
  std::uint32_t green_days = 0;
  std::uint32_t red_days = 0;
  std::optional<double> avg_day;
  // Held as whole buckets, which needs the complete Bucket type from bucket.hpp; a forward
  // declaration would not do.
  std::optional<Bucket> best_day;
  std::optional<Bucket> worst_day;
  std::optional<double> avg_mae;
  std::optional<double> avg_mfe;
  std::uint32_t n_excursion = 0;
  std::optional<core::Timestamp> first;
  std::optional<core::Timestamp> last;
  // Compares member by member, with doubles compared exactly: two results that differ by a
  // rounding error are unequal, and a NaN makes a value unequal even to itself.
  friend bool operator==(const Overview&, const Overview&) = default;
};

struct EquityPoint {
  std::uint32_t i = 0;
  std::string trade_id;
  // Has no initializer here, so its starting value is whatever core::Timestamp's own construction
  // gives; whoever builds a point sets it.
  core::Timestamp t;
  double pnl = 0;
  double equity = 0;
  double peak = 0;
  double drawdown = 0;
  friend bool operator==(const EquityPoint&, const EquityPoint&) = default;
};

struct DrawdownPeriod {
  core::Timestamp start;
  core::Timestamp trough;
  std::optional<core::Timestamp> recovered;
  double peak = 0;
  double depth = 0;
  // Optional because a percentage of a peak of 0 does not exist, as when the curve falls from its
  // very start.
  std::optional<double> depth_pct;
  std::uint32_t trades = 0;
  friend bool operator==(const DrawdownPeriod&, const DrawdownPeriod&) = default;
};

struct Streaks {
  // The index is the run length less one, so the vector is as long as the longest run it has to
  // record.
  std::vector<std::uint32_t> win_runs;
  std::vector<std::uint32_t> loss_runs;
  Bucket in_win_runs;
  Bucket in_loss_runs;
  friend bool operator==(const Streaks&, const Streaks&) = default;
};

struct Sequences {
  Bucket after_win;
  Bucket after_loss;
  Bucket after1_loss;
  Bucket after2_losses;
  Bucket after3_losses;
  std::optional<double> trades_per_day_correlation;
  friend bool operator==(const Sequences&, const Sequences&) = default;
};

// Each grouping is a list of the same Bucket type, so a mix-up between two of them compiles; only
// the member name tells them apart.
struct Breakdowns {
  std::vector<Bucket> day;
  std::vector<Bucket> week;
  std::vector<Bucket> month;
  std::vector<Bucket> weekday;
  std::vector<Bucket> hour;
  std::vector<Bucket> session;
  std::vector<Bucket> symbol;
  std::vector<Bucket> side;
  std::vector<Bucket> setup;
  std::vector<Bucket> tag;
  std::vector<Bucket> account;
  std::vector<Bucket> hold;
  std::vector<Bucket> size;
  std::vector<Bucket> r;
  std::vector<Bucket> planned_rr;
  std::vector<Bucket> trades_per_day;
  std::vector<Bucket> emotion;
  std::vector<Bucket> result;
  friend bool operator==(const Breakdowns&, const Breakdowns&) = default;
};

struct StopBehaviour {
  std::uint32_t n_activity = 0;
  std::uint32_t n_partial = 0;
  std::uint32_t n_stop = 0;
  std::vector<Bucket> widened;
  std::vector<Bucket> management;
  std::vector<Bucket> breakeven;
  std::vector<Bucket> unprotected;
  std::vector<Bucket> ended_by;
  std::vector<Bucket> first_move;
  std::optional<double> avg_initial_risk;
  std::optional<double> avg_initial_risk_ticks;
  std::optional<double> avg_moves;
  std::optional<double> avg_unprotected_secs;
  std::optional<double> unprotected_pct;
  std::optional<core::Timestamp> recorded_since;
  friend bool operator==(const StopBehaviour&, const StopBehaviour&) = default;
};

struct SymbolMonth {
  std::string symbol;
  std::string month;  // "YYYY-MM"
  double net = 0;
  std::uint32_t n = 0;
  friend bool operator==(const SymbolMonth&, const SymbolMonth&) = default;
};

struct RuleAdherence {
  std::string rule_id;
  std::uint32_t followed = 0;
  std::uint32_t trades = 0;
  friend bool operator==(const RuleAdherence&, const RuleAdherence&) = default;
};

// Both members are optional, so an omitted `compact` stays distinct from an explicit false until
// the code that reads the input settles it.
struct GetStatsInput {
  std::optional<TradeFilter> filter;
  std::optional<bool> compact;
  friend bool operator==(const GetStatsInput&, const GetStatsInput&) = default;
};

// The `drawdowns` list here holds the periods themselves; the member of the same name in Overview
// is a count.
struct JournalStats {
  double breakeven_threshold = 0;
  std::string timezone;
  Overview overview;
  std::vector<EquityPoint> equity;
  std::vector<DrawdownPeriod> drawdowns;
  Breakdowns by;
  Streaks streaks;
  Sequences sequences;
  StopBehaviour behaviour;
  std::vector<SymbolMonth> by_symbol_month;
  friend bool operator==(const JournalStats&, const JournalStats&) = default;
};

// A new record needs its overload declared here as well as defined, so that other source files can
// find it by its tag.
const json::Record& json_decl(json::Tag<Overview>);
const json::Record& json_decl(json::Tag<EquityPoint>);
const json::Record& json_decl(json::Tag<DrawdownPeriod>);
const json::Record& json_decl(json::Tag<Streaks>);
const json::Record& json_decl(json::Tag<Sequences>);
const json::Record& json_decl(json::Tag<Breakdowns>);
const json::Record& json_decl(json::Tag<StopBehaviour>);
const json::Record& json_decl(json::Tag<SymbolMonth>);
const json::Record& json_decl(json::Tag<RuleAdherence>);
const json::Record& json_decl(json::Tag<GetStatsInput>);
const json::Record& json_decl(json::Tag<JournalStats>);

}  // namespace corvane::journal
