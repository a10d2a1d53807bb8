#pragma once
// How long a manual trading lock holds, when it ends and the words that name it. Times are the
// exchange's own (CME's: New York). Plain value, safe from any thread.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "core/market_session.hpp"
#include "core/session_calendar.hpp"
#include "core/time.hpp"

namespace corvane::core {

struct LockSpan {
  // A number of minutes from now, 1 to 1440 (the range is enforced by `until`).
  // No member initialisers here: GCC 12 would then judge these nested alternatives not
  // default-constructible inside LockSpan, and LockSpan with them. Value-initialise them.
  struct Minutes {
    std::uint32_t minutes;
    friend bool operator==(const Minutes&, const Minutes&) = default;
  };
  // Until today's market close.
  struct MarketClose {
    friend bool operator==(const MarketClose&, const MarketClose&) = default;
  };
  // Until the regular session opens on a later day than today.
  struct NextOpen {
    friend bool operator==(const NextOpen&, const NextOpen&) = default;
  };
  // Until the next session opens.
  struct TradingDay {
    friend bool operator==(const TradingDay&, const TradingDay&) = default;
  };
  // A market's session: until it ends while it runs, else until it opens.
  struct Session {
    MarketSession session;
    friend bool operator==(const Session&, const Session&) = default;
  };

  std::variant<Minutes, MarketClose, NextOpen, TradingDay, Session> kind;

  // When a lock of this span set at `now` ends, measured on `calendar` (the calendar of the
  // instrument the lock follows), or the reason, in the trader's words, that it cannot be set now.
  std::expected<Timestamp, std::string> until(SessionCalendar calendar, Timestamp now) const;
  // The words under which the span is offered ("1 h 30 min", "Until London opens").
  std::string label(Timestamp now) const;

  friend bool operator==(const LockSpan&, const LockSpan&) = default;
};

}  // namespace corvane::core
