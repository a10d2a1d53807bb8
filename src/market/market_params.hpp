#pragma once
// The snapshot parameters of the market topics and the small inputs of the
// market tools that read the same way everywhere. Each reads from a JSON
// object or, fields by position in declaration order, from an array; an
// optional field may be null or left off the end of the array.
//
// Threading: plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/declare.hpp"
#include "core/timeframe.hpp"
#include "host/card.hpp"

namespace corvane::market {

struct InstrumentsParams {
  std::vector<std::string> instruments;
  friend bool operator==(const InstrumentsParams&, const InstrumentsParams&) = default;
};

struct BarsParams {
  std::string instrument;
  core::Timeframe tf;
  friend bool operator==(const BarsParams&, const BarsParams&) = default;
};

struct DepthParams {
  std::string instrument;
  std::optional<std::uint32_t> levels;
  friend bool operator==(const DepthParams&, const DepthParams&) = default;
};

struct FootprintParams {
  std::string instrument;
  core::Timeframe tf;
  std::optional<std::uint32_t> row_ticks;
  friend bool operator==(const FootprintParams&, const FootprintParams&) = default;
};

// Which saved days a pull listing shows.
enum class PullDays { open, all };

struct ListPullsInput {
  std::optional<std::string> id;
  std::optional<std::string> instrument;
  std::optional<core::PullState> state;
  std::optional<std::uint32_t> limit;
  std::optional<PullDays> days;
  friend bool operator==(const ListPullsInput&, const ListPullsInput&) = default;
};

// The input of the tools and handlers that take at most an instrument.
struct InstrumentInput {
  std::optional<std::string> instrument;
  friend bool operator==(const InstrumentInput&, const InstrumentInput&) = default;
};

// How large a big trade is for its contract.
enum class BigTradeTier : std::uint8_t { high, medium, low };

const core::json::Record& json_decl(core::json::Tag<InstrumentsParams>);
const core::json::Record& json_decl(core::json::Tag<BarsParams>);
const core::json::Record& json_decl(core::json::Tag<DepthParams>);
const core::json::Record& json_decl(core::json::Tag<FootprintParams>);
const core::json::Enum& json_decl(core::json::Tag<PullDays>);
const core::json::Record& json_decl(core::json::Tag<ListPullsInput>);
const core::json::Record& json_decl(core::json::Tag<InstrumentInput>);
const core::json::Enum& json_decl(core::json::Tag<BigTradeTier>);

}  // namespace corvane::market
