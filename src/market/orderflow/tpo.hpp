#pragma once
// The market profile (TPO): a span cut into brackets of a fixed number of minutes from
// each session's open, each bracket marking every row from its low to its high once;
// the TPO point of control and value area follow the volume profile's rules over those
// counts, and the initial balance is the first hour's range from the regular open. All
// of it comes from a VolumeProfile's per-minute rows, never from prints.
//
// Pure functions, safe from any thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/session_calendar.hpp"
#include "market/io/compact_rows.hpp"
#include "market/orderflow/profile.hpp"

namespace corvane::market {

struct TpoSessionContext {
  std::optional<std::int64_t> initial_balance_start;
  std::vector<std::int64_t> origins;  // ascending, no duplicates
};

struct TpoBracket {
  std::int64_t start = 0;
  std::int64_t low = 0;   // one-tick row key
  std::int64_t high = 0;  // one-tick row key
  std::uint32_t letter = 0;
  friend bool operator==(const TpoBracket&, const TpoBracket&) = default;
};

struct TpoResult {
  std::optional<std::int64_t> initial_balance_start;
  std::vector<TpoBracket> brackets;
  core::Price row_size;
  std::optional<core::Price> poc;
  std::optional<core::Price> vah;
  std::optional<core::Price> val;
  std::optional<core::Price> ib_high;
  std::optional<core::Price> ib_low;
  std::uint32_t minutes = 0;
};

// As a profile answer writes it.
struct TpoOutput {
  std::uint32_t minutes = 0;
  std::vector<CompactTpoBracket> brackets;
  std::optional<core::Price> poc;
  std::optional<core::Price> vah;
  std::optional<core::Price> val;
  std::optional<core::Timestamp> ib_from;
  std::optional<core::Price> ib_high;
  std::optional<core::Price> ib_low;
  friend bool operator==(const TpoOutput&, const TpoOutput&) = default;
};

TpoSessionContext tpo_session_context(core::SessionCalendar calendar, std::int64_t from, std::int64_t to,
                                      bool regular_only);
std::vector<TpoBracket> tpo_brackets(const VolumeProfile& profile, const TpoSessionContext& context,
                                     std::uint32_t minutes);
TpoResult build_market_profile(const VolumeProfile& profile, const TpoSessionContext& context, std::uint32_t minutes,
                               std::uint32_t factor, double share);
TpoOutput tpo_output(const TpoResult& result);

}  // namespace corvane::market
