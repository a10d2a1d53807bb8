#pragma once
// Inputs and outputs of the market tools that read one instrument's quote, order book
// or bars: market.get_quote, market.get_depth and market.get_candles. The answer of
// market.get_quote is the core Quote itself.
//
// Tool inputs read from an object (unknown keys refused) or from an array of their
// fields in order; an optional field missing or null is not given, and the handler
// applies the default its description states. The readers check no bound. Outputs
// write every key, null for an absent value, unless a field says otherwise.
//
// Threading: plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/instrument.hpp"
#include "core/json/declare.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "market/io/compact_rows.hpp"

namespace corvane::market {

struct GetQuoteInput {
  std::string instrument;
  friend bool operator==(const GetQuoteInput&, const GetQuoteInput&) = default;
};

struct GetDepthInput {
  std::string instrument;
  std::optional<std::uint32_t> levels;
  friend bool operator==(const GetDepthInput&, const GetDepthInput&) = default;
};

struct DepthOutput {
  core::InstrumentId instrument;
  core::Timestamp ts;
  std::uint32_t price_decimals = 0;
  std::vector<CompactLevel> bids;
  std::vector<CompactLevel> asks;
  std::string provider;
  friend bool operator==(const DepthOutput&, const DepthOutput&) = default;
};

// Which part of a trading day a bar read returns.
enum class SessionFilter : std::uint8_t { all, rth };

struct GetCandlesInput {
  std::string instrument;
  core::Timeframe tf;
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;
  std::optional<std::uint32_t> limit;
  std::optional<SessionFilter> session;
  std::optional<bool> cached_only;
  std::optional<bool> front_months;
  friend bool operator==(const GetCandlesInput&, const GetCandlesInput&) = default;
};

// A stretch of bars that came from one contract.
struct ContractRun {
  core::InstrumentId instrument;
  core::Timestamp from;
  core::Timestamp to;
  friend bool operator==(const ContractRun&, const ContractRun&) = default;
};

struct CandlesOutput {
  core::InstrumentId instrument;
  core::Timeframe tf;
  std::uint32_t price_decimals = 0;
  std::string tz;
  std::vector<std::string> columns;
  std::vector<CompactBar> bars;
  bool last_bar_open = false;
  std::string provider;
  std::vector<ContractRun> contracts;  // left out of the JSON when empty
  friend bool operator==(const CandlesOutput&, const CandlesOutput&) = default;
};

// The column names of a bar row, in order.
std::vector<std::string> bar_columns();

const core::json::Record& json_decl(core::json::Tag<GetQuoteInput>);
const core::json::Record& json_decl(core::json::Tag<GetDepthInput>);
const core::json::Record& json_decl(core::json::Tag<DepthOutput>);
const core::json::Enum& json_decl(core::json::Tag<SessionFilter>);
const core::json::Record& json_decl(core::json::Tag<GetCandlesInput>);
const core::json::Record& json_decl(core::json::Tag<ContractRun>);
const core::json::Record& json_decl(core::json::Tag<CandlesOutput>);

}  // namespace corvane::market
