#pragma once
// The events the market hub publishes on "market.bars", "market.trades", "market.depth"
// and "market.footprint". Each is written once, as compact JSON text with its keys in
// field order (not sorted), and that text is what every subscriber receives. Rows go
// through the row codecs of compact_rows.hpp, so whole prices and sizes come out as
// integers. Every key is written; an absent optional value is null, except the trades
// batch's `bigTrades` and `segment`, which are left out when the batch has none. Read back,
// those two may also be null, or left off the end of the array form.
//
// Threading: plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/market.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "market/io/big_trade_records.hpp"
#include "market/io/compact_rows.hpp"
#include "market/orderflow/footprint_builder.hpp"

namespace corvane::market {

// One bar of an instrument's timeframe; `closed` once the bar is final.
struct BarUpdate {
  std::string instrument;
  core::Timeframe tf;
  CompactBar bar;
  bool closed = false;
  core::DataSource source;
  friend bool operator==(const BarUpdate&, const BarUpdate&) = default;
};

// A batch of prints of one instrument, numbered by the hub.
struct TradesUpdate {
  std::string instrument;
  std::uint64_t seq = 0;
  PrintRows trades;
  std::optional<core::AggressorSource> aggressor_source;
  core::DataSource source;
  // The big trades the batch completed (or a tick released), numbered by their first
  // print; none when there are none.
  std::optional<std::vector<BigTrade>> big_trades;
  std::optional<std::uint64_t> segment;  // the recording the prints belong to
  friend bool operator==(const TradesUpdate&, const TradesUpdate&) = default;
};

// What a depth event carries: the whole book of both sides, only the levels that
// changed (a price that left the book with size 0), or nothing but the latest
// `seq` and `ts`.
enum class DepthUpdateKind : std::uint8_t { snapshot, delta, heartbeat };

// The resting book of a depth stream, best levels first on each side.
struct DepthUpdate {
  std::string instrument;
  core::Timestamp ts;
  std::uint64_t seq = 0;
  DepthUpdateKind kind = DepthUpdateKind::snapshot;
  std::uint32_t levels = 0;  // levels per side of the stream
  std::vector<CompactLevel> bids;
  std::vector<CompactLevel> asks;
  core::DataSource source;
  friend bool operator==(const DepthUpdate&, const DepthUpdate&) = default;
};

// A footprint bar of a stream: the forming one (`closed` false) or the finished one.
// `partial` says the bar carries only the rows that changed since the last event.
struct FootprintUpdate {
  std::string instrument;
  core::Timeframe tf;
  CompactFootprint bar;
  bool closed = false;
  bool partial = false;
  std::optional<std::uint64_t> seq;
  core::DataSource source;
  friend bool operator==(const FootprintUpdate&, const FootprintUpdate&) = default;
};

const core::json::Record& json_decl(core::json::Tag<BarUpdate>);
const core::json::Record& json_decl(core::json::Tag<TradesUpdate>);
const core::json::Enum& json_decl(core::json::Tag<DepthUpdateKind>);
const core::json::Record& json_decl(core::json::Tag<DepthUpdate>);
const core::json::Record& json_decl(core::json::Tag<FootprintUpdate>);

// Book levels as rows: the first `n` of a side (all by default).
struct BookLevel;
std::vector<CompactLevel> compact_levels(const std::vector<BookLevel>& side, std::size_t n = SIZE_MAX);

}  // namespace corvane::market
