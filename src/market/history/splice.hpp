#pragma once
// Joining an archived run of time-keyed records to a live one at a cut: the older
// run is kept from its last record at or before the cut on, then the newer records
// that come after the last older record kept. Both runs are ordered by time.
//
// Threading: pure, safe from any thread.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace corvane::market {

template <class T, class TimeOf>
std::vector<T> splice_at_cut(std::vector<T> older, const std::vector<T>& newer, std::int64_t cut, TimeOf time_of) {
  if (older.empty()) return newer;
  const auto at_or_before = static_cast<std::size_t>(
      std::upper_bound(older.begin(), older.end(), cut,
                       [&](std::int64_t c, const T& record) { return c < time_of(record); }) -
      older.begin());
  const std::size_t keep_from = at_or_before > 0 ? at_or_before - 1 : 0;
  older.erase(older.begin(), older.begin() + static_cast<std::ptrdiff_t>(keep_from));
  const auto last = time_of(older.back());
  for (const auto& record : newer)
    if (time_of(record) > last) older.push_back(record);
  return older;
}

}  // namespace corvane::market
