#pragma once
// The research ledger's own texts, in one place. Research failures are plain sentences
// that the research tools pass on as tool errors (their code picked from the sentence's
// beginning, tools/tool_error.hpp), so these words are part of the interface.
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace corvane::research::msg {

// Before a store error's text: a failing database, whatever the operation.
inline constexpr std::string_view kLedgerFailed = "the research ledger could not be read or written: ";
// "no study {id}", "no run {id}"
inline std::string no_study(std::string_view id) { return "no study " + std::string(id); }
inline std::string no_run(std::string_view id) { return "no run " + std::string(id); }

// The two warnings of the ledger (target corvane_research::study).
inline constexpr std::string_view kEntryLeftOut = "a research ledger entry could not be read and is left out";
inline constexpr std::string_view kPythonLeft = "studies written for an earlier engine were left as they were";

// The body of the script that replaces a strategy written for the Python engine, after
// the old code kept in a block comment.
inline constexpr std::string_view kPythonStub =
    "export function positions() {\n"
    "  throw new Error('These rules were written in Python, which Corvane no longer runs: rewrite them in "
    "JavaScript as positions(bars, inputs). The Python is kept above.');\n"
    "}\n";

// The backtester's refusals of its inputs.
inline constexpr std::string_view kColumnsDiffer = "bars have columns of different lengths";
inline constexpr std::string_view kTimesMustIncrease = "bar times must increase";
inline constexpr std::string_view kTickAndPointValue = "tick and point value must be positive";
// "the strategy gave 9 targets for 10 bars"; `what` is "targets", "stop distances" or
// "target distances".
inline std::string signal_count(std::size_t len, std::string_view what, std::size_t bars) {
  return fmt::format("the strategy gave {} {} for {} bars", len, what, bars);
}

// The evaluation's refusals.
inline constexpr std::string_view kBarWithoutSession = "every bar needs its session";
inline constexpr std::string_view kSessionsBackwards = "sessions must not go backwards";
inline constexpr std::string_view kNoFillCase = "a study needs at least one fill case";
inline constexpr std::string_view kPlaceboNoRoom = "the placebo found no room for the strategy's trades";
// Answered by a run whose caller gave up on it before it finished.
inline constexpr std::string_view kRunAbandoned = "the run was abandoned before it finished";
inline std::string too_few_sessions(std::uint32_t sessions) {
  return fmt::format("{} sessions are too few to split; widen the dates", sessions);
}

// The gates a run is judged by, as their results name them.
inline std::string gate_later_trades(std::uint32_t min) { return fmt::format("Later trades \u2265 {}", min); }
inline std::string gate_later_win_rate(double min) { return fmt::format("Later win rate \u2265 {:.0f}%", min * 100); }
inline constexpr std::string_view kGateInterval = "Later mean trade's interval above zero";
inline constexpr std::string_view kGateHalves = "Each half of the later sessions positive";
inline constexpr std::string_view kGateDevelopment = "Development sessions positive";
inline constexpr std::string_view kTooFewTrades = "too few trades";

// The reasons of the three verdicts.
inline constexpr std::string_view kQualified = "Every gate passed in every fill case.";
inline std::string lead_reason(std::size_t failed, std::size_t gates, std::string_view first) {
  return fmt::format("The later sessions made money in the base case, but {} of {} gates failed, first: {}.", failed,
                     gates, first);
}
inline std::string rejected_reason(std::size_t failed, std::size_t gates) {
  return fmt::format("The later sessions lost money in the base case; {} of {} gates failed.", failed, gates);
}

// The run's refusals of its data.
inline std::string too_few_bars(std::size_t bars, std::string_view instrument, std::string_view tf) {
  return fmt::format("only {} closed bars of {} at {} in that range; widen the dates", bars, instrument, tf);
}
inline std::string strategy_code(std::string_view engine_text) { return fmt::format("the strategy's code: {}", engine_text); }
inline std::string too_few_covered_sessions(std::uint32_t used, std::uint32_t read, std::string_view from,
                                            std::string_view to) {
  return fmt::format("only {} of {} sessions ({} to {}) have history of every level input; a study needs at least 4. "
                     "Import or backfill more history, or let recording run longer",
                     used, read, from, to);
}

}  // namespace corvane::research::msg
