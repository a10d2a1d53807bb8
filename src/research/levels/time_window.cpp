#include "research/levels/time_window.hpp"

#include "core/json/declare.hpp"

namespace corvane::research {

namespace json = core::json;

const json::Record& json_decl(json::Tag<TimeWindow>) {
  using W = TimeWindow;
  static const json::Record r =
      json::record<W>("TimeWindow", "A daily time-of-day window a study trades in.")
          .field("start", &W::start,
                 "Start, `HH:MM` (inclusive): the first bar that may hold a position opens at or "
                 "after it.")
          .field("end", &W::end,
                 "End, `HH:MM` (exclusive): positions are closed at the first bar's open at or "
                 "after it.")
          .field("timeZone", &W::time_zone, "IANA zone (default `America/New_York`).")
          .defaulted()
          .refuse_unknown();
  return r;
}

}  // namespace corvane::research
