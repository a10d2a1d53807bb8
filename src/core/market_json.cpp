// JSON declarations of the live market records.
#include "core/market.hpp"

namespace corvane::core {

// The tag parameter is unnamed and unused; its type alone picks this overload among the
// `json_decl` functions.
const json::Enum& json_decl(json::Tag<Aggressor>) {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; C++ runs this initialisation once even when threads race for it. The other declarations
  // here work the same way.
  static const json::Enum e =
      json::enumeration<Aggressor>("Aggressor", "Which side initiated a trade.")
          .word(Aggressor::buy, "buy", "Buyer lifted the offer.")
          .word(Aggressor::sell, "sell", "Seller hit the bid.")
          .word(Aggressor::unknown, "unknown", "Unknown (kept explicitly, never guessed).");
  return e;
}

const json::Enum& json_decl(json::Tag<AggressorSource>) {
  // Each word is a string of its own beside the enumerator, so renaming an enumerator in the code
  // does not change the word.
  static const json::Enum e =
      json::enumeration<AggressorSource>(
          "AggressorSource",
          "Where a trade's aggressor side came from. Order-flow views must show it.")
          .word(AggressorSource::exchange, "exchange",
                "The exchange's own flag (e.g. live `LastTrade.aggressor`).")
          .word(AggressorSource::replay_mapped, "replay_mapped",
                "Inferred from replayed bid/ask volume.")
          .word(AggressorSource::inferred, "inferred",
                "Inferred from quote at time of trade (tick rule / quote rule).");
  return e;
}

const json::Record& json_decl(json::Tag<DataSource>) {
  static const json::Record r =
      json::record<DataSource>(
          "DataSource",
          "Which connection a market record came from, so every series is labelled on its own.")
          .field("provider", &DataSource::provider, "Provider (connection) id (`rithmic-apex`).");
  return r;
}

const json::Record& json_decl(json::Tag<SessionStats>) {
  // The member pointer ties a camel-case key to its field, so `tradeDate` stands for `trade_date`.
  // Adjacent literals join with nothing between them, so each piece of a long text carries its own
  // space, and the line break inside the volume text is part of the description.
  static const json::Record r =
      json::record<SessionStats>("SessionStats", "Session statistics shown next to a quote.")
          .field("tradeDate", &SessionStats::trade_date,
                 "Trade date the stats cover (CME session date for futures).")
          .field("open", &SessionStats::open, "Session open.")
          .field("high", &SessionStats::high, "Session high.")
          .field("low", &SessionStats::low, "Session low.")
          .field("prevClose", &SessionStats::prev_close,
                 "Prior session close (or settlement for futures).")
          .field("volume", &SessionStats::volume,
                 "Session volume so far; `None` while the feed has not said it (a subscription "
                 "that just\nstarted), never a zero that would read as a market where nothing "
                 "traded.");
  return r;
}

const json::Record& json_decl(json::Tag<Quote>) {
  // A field added to `Quote` must be listed here by hand: the struct's defaulted comparison picks
  // it up by itself, but this chain still compiles without it. Instrument and time are plain
  // members and the rest are optionals, so an absent bid is told apart from a bid of zero.
  static const json::Record r =
      json::record<Quote>("Quote", "Top of book plus last trade and session stats.")
          .field("instrument", &Quote::instrument, "Instrument.")
          .field("ts", &Quote::ts, "Quote time.")
          .field("bid", &Quote::bid, "Best bid.")
          .field("bidSize", &Quote::bid_size, "Size at best bid.")
          .field("ask", &Quote::ask, "Best ask.")
          .field("askSize", &Quote::ask_size, "Size at best ask.")
          .field("last", &Quote::last, "Last trade (or index value).")
          .field("lastSize", &Quote::last_size, "Size of the last trade.")
          .field("session", &Quote::session, "Session statistics, when known.")
          .field("source", &Quote::source,
                 "The connection the quote came from (set by the runtime's market router).")
          .defaulted();
  return r;
}

}  // namespace corvane::core
