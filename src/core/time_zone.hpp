#pragma once
// Time zones of the IANA database (from the operating system's tz files) and the
// shared cell holding the user's display zone.
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace date {
class time_zone;
}

namespace corvane::core {

// A zone of the IANA database named exactly as the database names it, link names
// included ("America/New_York", "US/Eastern", "UTC", "Zulu"). A small value: it
// points at the process-wide database, which lives until exit. Safe from any thread.
class ExchangeTz {
 public:
  // UTC.
  ExchangeTz();
  // Exact, case-sensitive lookup. Empty for a name the database does not hold.
  static std::optional<ExchangeTz> find(std::string_view name);
  static ExchangeTz utc() { return ExchangeTz(); }

  std::string_view name() const;
  const date::time_zone& zone() const { return *zone_; }

  friend bool operator==(const ExchangeTz& a, const ExchangeTz& b) { return a.zone_ == b.zone_; }

 private:
  explicit ExchangeTz(const date::time_zone* zone) : zone_(zone) {}
  const date::time_zone* zone_;
};

// The message of a refused zone name.
inline constexpr std::string_view kUnknownZoneMessage = "failed to parse timezone";

// The computer's own zone: $TZ when it names a known zone, else the zone of
// /etc/localtime; "UTC" when neither can be determined.
ExchangeTz local_time_zone();
// The zone named `os_name` when it is known, else UTC (the fallback rule of
// local_time_zone, separated so it can be exercised without touching the OS).
ExchangeTz zone_or_utc(std::optional<std::string_view> os_name);

// A shared, reference-counted cell holding the user's display zone. Copies share
// the same cell. Readers take a shared lock, set takes the exclusive lock, each
// only for the copy. Safe from any thread.
class DisplayZone {
 public:
  // A new cell holding local_time_zone().
  DisplayZone();
  // A new cell holding `zone`.
  explicit DisplayZone(ExchangeTz zone);

  void set(ExchangeTz zone);
  ExchangeTz get() const;

 private:
  struct Cell {
    mutable std::shared_mutex mutex;
    ExchangeTz zone;
  };
  std::shared_ptr<Cell> cell_;
};

}  // namespace corvane::core

template <>
struct fmt::formatter<corvane::core::ExchangeTz> : fmt::formatter<std::string_view> {
  auto format(const corvane::core::ExchangeTz& z, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(z.name(), ctx);
  }
};
