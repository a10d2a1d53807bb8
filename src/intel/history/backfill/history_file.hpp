#pragma once
// A day file of a vendor's history API: snapshots shaped like the live answer of one
// package's request (a JSON list, JSON lines or one JSON value), each read with that
// request's extraction into level values at the snapshot's own time, then thinned to the
// last value of each interval per level.
//
// Threading: a pure function over its arguments; call it on the blocking pool with the
// import that stores its values.
#include <cstdint>
#include <expected>
#include <string>

#include "intel/history/file/level_file.hpp"
#include "intel/history/import.hpp"
#include "intel/source/spec/level_source_spec.hpp"

namespace corvane::intel::history {

// A backfill keeps the last snapshot of each minute.
inline constexpr std::uint32_t kHistoryFileInterval = 60;

// The values of `file` for `package` (one of `source`'s requests), each on `instrument`;
// `basis` is the price space written with every level. A snapshot that does not parse or
// has no time is a row problem; a declared level a snapshot lacks gets no value there.
std::expected<LevelFileRead, std::string> read_history_file(const LevelSourceSpec& source, const RequestSpec& package,
                                                            const std::string& instrument, const std::string& basis,
                                                            const LevelFile& file,
                                                            std::uint32_t interval = kHistoryFileInterval);

}  // namespace corvane::intel::history
