/*
 * Tracks busy time per connection by counting its running downloads: begin opens a period when
 * none runs, the guard's destructor reports back through end, and usage adds the still open period
 * to the closed ones.
 */
#include "market/download_pace.hpp"

namespace corvane::market {

DownloadPaceGuard::~DownloadPaceGuard() {
  // A moved-from guard holds a null table, so one download is ended only once.
  if (table_ != nullptr) table_->end(id_, prints_, clock_->now());
}

DownloadPaceGuard DownloadPace::begin(std::string_view connection, const async::Clock& clock) {
  const auto now = clock.now();
  {
    std::lock_guard lock(mutex_);
    auto& e = entries_[std::string(connection)];
    // Only the first of overlapping downloads sets the start: runs from 0 to 10 s and 5 to 12 s
    // add 12 s, not 17.
    if (e.in_flight == 0) e.busy_since = now;
    ++e.in_flight;
  }
  return DownloadPaceGuard(*this, clock, std::string(connection));
}

void DownloadPace::end(const std::string& connection, std::uint64_t prints, async::MonoTime now) {
  std::lock_guard lock(mutex_);
  auto& e = entries_[connection];
  e.prints += prints;
  if (e.in_flight > 0) --e.in_flight;
  if (e.in_flight == 0 && e.busy_since) {
    // A period whose end reads before its start adds nothing.
    if (now > *e.busy_since) e.busy += now - *e.busy_since;
    e.busy_since.reset();
  }
}

DownloadPace::Usage DownloadPace::usage(std::string_view connection, async::MonoTime now) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string(connection));
  if (it == entries_.end()) return {};
  Usage out{it->second.prints, it->second.busy};
  if (it->second.busy_since && now > *it->second.busy_since) out.busy += now - *it->second.busy_since;
  return out;
}

}  // namespace corvane::market
