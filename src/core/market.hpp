#pragma once
// Live market records shared by every subsystem: the top-of-book quote with its
// session statistics, the side that started a trade and where that came from, and
// the connection a market record came from. Plain values, safe from any thread.
#include <optional>
#include <string>

#include "core/instrument.hpp"
#include "core/money.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"

namespace corvane::core {

// Which side initiated a trade. `unknown` is kept, never guessed.
enum class Aggressor : std::uint8_t { buy, sell, unknown };

// Where a trade's aggressor side came from.
enum class AggressorSource : std::uint8_t { exchange, replay_mapped, inferred };

// The connection a market record came from.
struct DataSource {
  std::string provider;
  friend bool operator==(const DataSource&, const DataSource&) = default;
};

struct SessionStats {
  CalendarDate trade_date;
  std::optional<Price> open;
  std::optional<Price> high;
  std::optional<Price> low;
  std::optional<Price> prev_close;
  // None until the feed reports it; never a made-up zero.
  std::optional<Qty> volume;
  friend bool operator==(const SessionStats&, const SessionStats&) = default;
};

struct Quote {
  InstrumentId instrument;
  Timestamp ts;
  std::optional<Price> bid;
  std::optional<Qty> bid_size;
  std::optional<Price> ask;
  std::optional<Qty> ask_size;
  std::optional<Price> last;
  std::optional<Qty> last_size;
  std::optional<SessionStats> session;
  std::optional<DataSource> source;
  friend bool operator==(const Quote&, const Quote&) = default;
};

const json::Enum& json_decl(json::Tag<Aggressor>);
const json::Enum& json_decl(json::Tag<AggressorSource>);
const json::Record& json_decl(json::Tag<DataSource>);
const json::Record& json_decl(json::Tag<SessionStats>);
const json::Record& json_decl(json::Tag<Quote>);

}  // namespace corvane::core
