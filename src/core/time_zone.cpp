#include "core/time_zone.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include <date/tz.h>

namespace corvane::core {
namespace {

const date::time_zone* utc_zone() {
  static const date::time_zone* zone = date::locate_zone("UTC");
  return zone;
}

// The zone of /etc/localtime, as the tz library finds it.
ExchangeTz found_os_zone() {
  try {
    if (const date::time_zone* zone = date::current_zone()) return zone_or_utc(zone->name());
  } catch (const std::exception&) {
  }
  return ExchangeTz::utc();
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The tz library resolves the /etc/localtime link with realpath on every call: a system
// call for each part of the path, some 15 us, which callers asking on every request
// (settings.get) paid each time. The zone found is kept with the link's own status and
// looked up again once that changes: setting the zone replaces the link, which gives it
// a new inode and change time. The status is read before the look-up, so a change in
// between is seen by the next call. When /etc/localtime is no link, the library reads
// other files, and the zone is looked up every time as before.
ExchangeTz os_zone() {
  struct Kept {
    std::mutex mutex;
    bool valid = false;     // under mutex
    struct stat link {};    // under mutex
    ExchangeTz zone;        // under mutex
  };
  static Kept kept;
  struct stat link {};
  const bool is_link = ::lstat("/etc/localtime", &link) == 0 && S_ISLNK(link.st_mode) && link.st_size > 0;
  if (is_link) {
    std::lock_guard lock(kept.mutex);
    if (kept.valid && same_file(kept.link, link)) return kept.zone;
  }
  const ExchangeTz zone = found_os_zone();
  if (is_link) {
    std::lock_guard lock(kept.mutex);
    kept.valid = true;
    kept.link = link;
    kept.zone = zone;
  }
  return zone;
}

}  // namespace

ExchangeTz::ExchangeTz() : zone_(utc_zone()) {}

std::optional<ExchangeTz> ExchangeTz::find(std::string_view name) {
  // The OS database also exposes its own "localtime" file, which is no zone name.
  if (name.empty() || name == "localtime") return std::nullopt;
  try {
    return ExchangeTz(date::locate_zone(name));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string_view ExchangeTz::name() const { return zone_->name(); }

ExchangeTz zone_or_utc(std::optional<std::string_view> os_name) {
  if (os_name) {
    if (auto zone = ExchangeTz::find(*os_name)) return *zone;
  }
  return ExchangeTz::utc();
}

ExchangeTz local_time_zone() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string_view name(tz);
    if (name.front() == ':') name.remove_prefix(1);
    if (auto zone = ExchangeTz::find(name)) return *zone;
  }
  return os_zone();
}

DisplayZone::DisplayZone() : DisplayZone(local_time_zone()) {}

DisplayZone::DisplayZone(ExchangeTz zone) : cell_(std::make_shared<Cell>()) {
  cell_->zone = zone;
}

void DisplayZone::set(ExchangeTz zone) {
  std::unique_lock lock(cell_->mutex);
  cell_->zone = zone;
}

ExchangeTz DisplayZone::get() const {
  std::shared_lock lock(cell_->mutex);
  return cell_->zone;
}

}  // namespace corvane::core
