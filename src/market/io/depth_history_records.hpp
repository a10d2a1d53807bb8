#pragma once
// Input and output of market.get_depth_history: per price, statistics of the recorded
// resting book over a span, for the largest resting bids and asks. Prices here are
// floating-point numbers, not decimals; sizes are float means.
//
// Threading: plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/instrument.hpp"
#include "core/json/declare.hpp"
#include "core/time.hpp"

namespace corvane::market {

enum class RestingSide : std::uint8_t { bid, ask };

struct GetDepthHistoryInput {
  std::string instrument;
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;
  std::optional<double> price_from;
  std::optional<double> price_to;
  std::optional<std::uint32_t> top;
  friend bool operator==(const GetDepthHistoryInput&, const GetDepthHistoryInput&) = default;
};

// One price's resting size over a span of the recording.
struct DepthLevelStat {
  double price = 0;
  RestingSide side = RestingSide::bid;
  double mean_size = 0;
  double max_size = 0;
  std::uint64_t decreases = 0;
  double presence = 0;
  friend bool operator==(const DepthLevelStat&, const DepthLevelStat&) = default;
};

struct DepthHistoryOutput {
  core::InstrumentId instrument;
  std::uint32_t price_decimals = 0;
  double tick = 0;
  core::Timestamp from;
  core::Timestamp to;
  std::optional<core::Timestamp> recorded_from;
  bool recording = false;
  std::uint64_t recorded_ms = 0;
  std::vector<DepthLevelStat> bids;
  std::vector<DepthLevelStat> asks;
  std::string provider;
  friend bool operator==(const DepthHistoryOutput&, const DepthHistoryOutput&) = default;
};

const core::json::Enum& json_decl(core::json::Tag<RestingSide>);
const core::json::Record& json_decl(core::json::Tag<GetDepthHistoryInput>);
const core::json::Record& json_decl(core::json::Tag<DepthLevelStat>);
const core::json::Record& json_decl(core::json::Tag<DepthHistoryOutput>);

}  // namespace corvane::market
