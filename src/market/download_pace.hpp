#pragma once
// How fast each market-data connection answers history downloads: the prints its
// answers held and the time during which at least one download of it ran (busy
// time: overlapping downloads count once). The pull estimate reads it to tell
// prints a second. One table per market router, for the router's life.
//
// Threading: safe from any thread; the table lock is held for one map operation,
// never across a download.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "async/clock.hpp"

namespace corvane::market {

class DownloadPace;

// One running download; ending it (destruction) adds its prints and closes the
// busy period when it was the connection's last.
class DownloadPaceGuard {
 public:
  DownloadPaceGuard(DownloadPaceGuard&& o) noexcept
      : table_(std::exchange(o.table_, nullptr)), clock_(o.clock_), id_(std::move(o.id_)), prints_(o.prints_) {}
  DownloadPaceGuard(const DownloadPaceGuard&) = delete;
  DownloadPaceGuard& operator=(const DownloadPaceGuard&) = delete;
  DownloadPaceGuard& operator=(DownloadPaceGuard&&) = delete;
  ~DownloadPaceGuard();
  // The prints of the answer, counted when the guard ends.
  void set_prints(std::uint64_t prints) { prints_ = prints; }

 private:
  friend class DownloadPace;
  DownloadPaceGuard(DownloadPace& table, const async::Clock& clock, std::string id)
      : table_(&table), clock_(&clock), id_(std::move(id)) {}
  DownloadPace* table_;
  const async::Clock* clock_;
  std::string id_;
  std::uint64_t prints_ = 0;
};

class DownloadPace {
 public:
  struct Usage {
    std::uint64_t prints = 0;
    std::chrono::nanoseconds busy{0};
    friend bool operator==(const Usage&, const Usage&) = default;
  };
  // Opens a download of the connection; `clock` must outlive the guard.
  DownloadPaceGuard begin(std::string_view connection, const async::Clock& clock);
  // Prints and busy time so far, a running busy period included; zeros for a
  // connection that never downloaded.
  Usage usage(std::string_view connection, async::MonoTime now) const;

 private:
  friend class DownloadPaceGuard;
  struct Entry {
    std::optional<async::MonoTime> busy_since;
    std::uint64_t prints = 0;
    std::chrono::nanoseconds busy{0};
    std::uint32_t in_flight = 0;
  };
  void end(const std::string& connection, std::uint64_t prints, async::MonoTime now);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace corvane::market
