#pragma once
// The bytes of a recorded depth minute: a sequence of column records, each
// the column's time as an offset from the minute, a flag byte and a body of
// price levels (count, first key, then per level the key step, count × 2 +
// mark and the size in sixteenths). The depth recorder writes them, the depth
// store keeps them compressed, the depth history reads them back.
//
// Reading never trusts a length found in the data: the walk over records
// stops at the first record that runs past the end (what came before is
// kept), and a column body that does not add up is an error value.
//
// Threading: pure functions; safe from any thread.
#include <cstdint>
#include <span>
#include <vector>

#include "store/block.hpp"

namespace corvane::store {

inline constexpr std::int64_t kDepthMinuteNs = 60'000'000'000;

struct DepthLevel {
  std::int64_t key = 0;
  std::uint64_t count = 0;  // below 2^63: stored as count × 2 + mark
  bool mark = false;
  double size = 0;  // kept to a sixteenth
  friend bool operator==(const DepthLevel&, const DepthLevel&) = default;
};

struct DepthColumn {
  std::int64_t time = 0;  // UTC nanoseconds
  bool flag = false;
  std::vector<DepthLevel> levels;
  friend bool operator==(const DepthColumn&, const DepthColumn&) = default;
};

// One stored record of a payload: the column's time and its body, not yet
// decoded.
struct DepthRecord {
  std::int64_t time = 0;
  bool flag = false;
  ByteSpan body;
};

// The minute a time belongs to (floored, also before 1970).
constexpr std::int64_t depth_minute_of(std::int64_t t) {
  std::int64_t q = t / kDepthMinuteNs;
  if (t % kDepthMinuteNs != 0 && t < 0) --q;
  return q * kDepthMinuteNs;
}

// Appends one column record to a minute's payload. A time before the minute
// is stored as offset 0; a size is rounded to a sixteenth, negative sizes as
// 0 and sizes past the 64-bit range at its end.
void append_depth_column(Bytes& payload, std::int64_t minute, const DepthColumn& column);
// Appends a column record whose body is already encoded (a column moved from one
// payload to another keeps its bytes).
void append_depth_record(Bytes& payload, std::int64_t minute, std::int64_t time, bool flag, ByteSpan body);

// The complete records of a payload, in order; stops quietly at a record cut
// short.
std::vector<DepthRecord> depth_records(ByteSpan payload, std::int64_t minute);

// The levels of one record's body; "a depth minute is truncated",
// "... has a bad number" or "... is malformed: length / trailing bytes".
StoreResult<std::vector<DepthLevel>> decode_depth_body(ByteSpan body);

// Records and bodies together: every complete column of a payload.
StoreResult<std::vector<DepthColumn>> decode_depth_payload(ByteSpan payload, std::int64_t minute);

}  // namespace corvane::store
