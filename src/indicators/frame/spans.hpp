#pragma once
// The rows a computation asks for and whether a frame can serve them with the study's
// warm-up: the row range of a span, the open of the period holding its first row, and the
// coverage check against how far back the frame's history is held. Pure reads of the row
// table; callers hold the frame's lock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "indicators/frame/frame_rows.hpp"
#include "indicators/studies/study.hpp"

namespace corvane::indicators {

// How far back a frame's history is held: from a row time on, the whole available history,
// or not known yet.
struct HistoryStart {
  enum class Kind : std::uint8_t { from, complete, unknown };
  Kind kind = Kind::unknown;
  std::int64_t time = 0;  // for `from`

  static HistoryStart From(std::int64_t t) { return {Kind::from, t}; }
  static HistoryStart Complete() { return {Kind::complete, 0}; }
  static HistoryStart Unknown() { return {Kind::unknown, 0}; }
  friend bool operator==(const HistoryStart&, const HistoryStart&) = default;
};

// The rows of a computation: `from` and `to` inclusive when given, then the newest `limit`.
struct ComputeSpan {
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> to;
  std::uint64_t limit = 0;
};

// The half-open row range [begin, end) of the span.
std::pair<std::size_t, std::size_t> span_bounds(const ComputeSpan& span, const FrameRows& rows);

// The open of the period holding the span's first row, when earlier than that row.
std::optional<std::int64_t> warm_up_start(const ComputeSpan& span, const FrameRows& rows, Period kind);

// Whether the rows, with history held back to `reach`, serve the span and its warm-up.
bool span_covered(const ComputeSpan& span, const FrameRows& rows, const HistoryStart& reach, Period kind);

}  // namespace corvane::indicators
