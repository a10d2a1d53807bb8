#pragma once
// The answer of the volume profile tool: one profile per period (or the composite, or
// the range), each with its rows, value area, totals, gaps and, on request, its market
// profile. Written from their declarations in the key order listed; absent optional
// values are written as null, except `tpo`, which is left out when not asked for.
//
// Threading: plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/instrument.hpp"
#include "core/json/declare.hpp"
#include "core/market.hpp"
#include "core/money.hpp"
#include "core/time.hpp"
#include "market/io/compact_rows.hpp"
#include "market/io/trade_records.hpp"
#include "market/orderflow/tpo.hpp"

namespace corvane::market {

struct ProfileOutput {
  core::Timestamp from;
  core::Timestamp to;
  std::optional<core::Timestamp> session_end;
  std::optional<core::CalendarDate> trade_date;
  core::Price row;
  std::optional<core::Price> poc;
  std::optional<core::Price> vah;
  std::optional<core::Price> val;
  core::Qty value_area_volume;
  core::Qty volume;
  core::Qty buy_volume;
  core::Qty sell_volume;
  core::Qty delta;
  std::optional<core::Price> high;
  std::optional<core::Price> low;
  std::optional<TpoOutput> tpo;
  std::uint64_t prints = 0;
  std::optional<core::Timestamp> first_print;
  std::optional<core::Timestamp> last_print;
  std::vector<PrintGap> gaps;
  std::vector<CompactProfileRow> rows;
  friend bool operator==(const ProfileOutput&, const ProfileOutput&) = default;
};

struct VolumeProfileOutput {
  core::InstrumentId instrument;
  std::uint32_t price_decimals = 0;
  ProfileMode mode = ProfileMode::session;
  std::optional<ProfilePeriod> period;
  double value_area_percent = 70;
  std::vector<std::string> columns;
  std::vector<ProfileOutput> profiles;
  bool filling = false;
  PrintsLoaded loaded;
  std::optional<core::AggressorSource> aggressor_source;
  std::string provider;
  friend bool operator==(const VolumeProfileOutput&, const VolumeProfileOutput&) = default;
};

std::vector<std::string> profile_columns();

const core::json::Record& json_decl(core::json::Tag<TpoOutput>);
const core::json::Record& json_decl(core::json::Tag<ProfileOutput>);
const core::json::Record& json_decl(core::json::Tag<VolumeProfileOutput>);

}  // namespace corvane::market
