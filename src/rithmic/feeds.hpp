#pragma once
// Stand-in for the instrument feed registry of a Rithmic session, until the registry
// itself (books, quote and print channels, subscription sync) is built. It holds the
// operations the session calls on a reconnect, a forced logout, a lost update burst
// and for health, and counts them so the session's tests can see them happen.
// Threading: safe from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "async/clock.hpp"
#include "rithmic/plant.hpp"

namespace corvane::rithmic {

class RithmicFeeds {
 public:
  // One update of the ticker plant (market data, or a failure that does not end the
  // connection).
  void on_update(const PlantUpdate&) { updates_.fetch_add(1); }
  // Ends every print stream and clears every book's subscribers (they get Clear).
  void reset_streams() { resets_.fetch_add(1); }
  // Every live book is cleared and waits for a fresh snapshot.
  void rebuild_books() { rebuilds_.fetch_add(1); }
  // Starts an immediate subscription sync of every instrument.
  void resync_all() { resyncs_.fetch_add(1); }
  // Drops every instrument feed (the connection stopped).
  void clear() { clears_.fetch_add(1); }

  struct FailedBook {
    std::string instrument;
    std::string failure;
  };
  // Instruments whose depth is wanted (a subscriber, or the last left less than
  // `linger` ago) and whose book has failed.
  std::vector<FailedBook> failed_books(async::MonoTime, std::chrono::nanoseconds) const { return {}; }

  struct Counts {
    std::uint64_t updates, resets, rebuilds, resyncs, clears;
  };
  Counts counts() const { return {updates_.load(), resets_.load(), rebuilds_.load(), resyncs_.load(), clears_.load()}; }

 private:
  std::atomic<std::uint64_t> updates_{0}, resets_{0}, rebuilds_{0}, resyncs_{0}, clears_{0};
};

}  // namespace corvane::rithmic
