// What a level source tells the hub about itself: what it offers, how often to follow it,
// how it is doing, and the description the source listing shows.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/generated_id.hpp"
#include "intel/source/provider/level_source_provider.hpp"
#include "intel/source/provider/schedule_words.hpp"
#include "intel/source/provider/source_health.hpp"

namespace corvane::intel {

namespace {

// The one place for the default name, so the call counts and the history entry agree on the pool.
std::string history_pool(const HistoryApiSpec& history) { return history.pool.value_or("history"); }

}  // namespace

core::IntelCapabilities LevelSourceProvider::capabilities() const {
  core::IntelCapabilities caps;
  caps.vendor = spec_.vendor;
  // Each package is listed once, in the order the spec first names it.
  for (const auto& r : spec_.requests)
    if (std::find(caps.packages.begin(), caps.packages.end(), r.package) == caps.packages.end())
      caps.packages.push_back(r.package);
  caps.levels = true;
  // One instrument with a conversion of either form is enough.
  caps.conversions = std::any_of(spec_.instruments.begin(), spec_.instruments.end(),
                                 [](const InstrumentMapping& m) { return m.convert.has_value(); });
  caps.history = spec_.history.has_value();
  // True only for a named session; a window given by start and end does not count.
  caps.rth_only = spec_.schedule.window && spec_.schedule.window->session.has_value();
  return caps;
}

// Clamped to 1 to 15 s: an interval of 0 gives 1, 5 stays 5 and 300 gives 15. Being polled more
// often than the schedule does not by itself send a call, because run_request returns early when
// is_due says no.
async::Duration LevelSourceProvider::poll_every() const {
  return std::chrono::seconds(std::clamp<std::uint32_t>(spec_.schedule.every_seconds, 1, 15));
}

// Lists each pool the spec names, even one not yet called, with today's count and its cap. It
// locks mutex_ itself, so source_info calls it without holding the lock.
std::vector<io::PoolCalls> LevelSourceProvider::pool_calls() const {
  // A set, so a pool shared by several requests appears once and the list comes out in name order.
  std::set<std::string> names;
  for (const auto& r : spec_.requests) names.insert(r.pool.value_or("default"));
  for (const auto& m : spec_.instruments) {
    if (!m.convert) continue;
    // Only a conversion that asks the vendor has a pool; other forms add none.
    if (const auto* ask = std::get_if<ConvertRequest>(&*m.convert)) names.insert(ask->pool.value_or("default"));
  }
  if (spec_.history) names.insert(history_pool(*spec_.history));
  const auto today = spec_.limits.quota_day(clock_->utc_now());
  std::vector<io::PoolCalls> out;
  std::lock_guard lock(mutex_);
  for (const auto& name : names) {
    io::PoolCalls calls{name, 0, std::nullopt};
    // A count from an earlier quota day reads as 0. The stored number is not touched here;
    // run_request restarts it at the next call.
    if (auto it = state_.pools.find(name); it != state_.pools.end() && it->second.day == today)
      calls.used = it->second.calls;
    // The history cap wins for its pool, even when ordinary requests use the same name.
    calls.cap = spec_.history && name == history_pool(*spec_.history) ? std::optional(spec_.history->daily_cap)
                                                                      : pool_cap(name);
    out.push_back(std::move(calls));
  }
  return out;
}

core::ProviderHealth LevelSourceProvider::health() const {
  const auto now = clock_->utc_now();
  std::lock_guard lock(mutex_);
  return source_health(spec_, name_, state_, now);
}

// Takes no lock of its own: pool_calls() and health() each lock in turn. The two are separate
// snapshots, so a call may be recorded between them.
std::optional<io::LevelSourceInfo> LevelSourceProvider::source_info() const {
  io::LevelSourceInfo info;
  info.provider_id = spec_.id;
  info.display_name = name_;
  info.vendor = spec_.vendor;
  for (const auto& r : spec_.requests) {
    // Packages are matched by this key, not by name: two names with the same slug share one entry,
    // which keeps the first name.
    const std::string key = spec_.id + "." + core::slugify(r.package);
    auto package = std::find_if(info.packages.begin(), info.packages.end(),
                                [&](const io::DeclaredPackage& p) { return p.key == key; });
    if (package == info.packages.end()) {
      // push_back can move the whole vector, so the iterator is taken afresh from the end.
      info.packages.push_back(io::DeclaredPackage{key, spec_.vendor, r.package, {}, false});
      package = std::prev(info.packages.end());
    }
    // The names of list items are known only from an answer, so the package is marked open instead
    // of declaring them.
    if (r.items) package->open = true;
    // The fallbacks for label, group and endpoint match those in extract_answer_levels, so a
    // declared level and an extracted one carry the same texts. A change here needs the same
    // change there.
    for (const auto& f : r.fields) {
      package->levels.push_back(io::DeclaredLevel{key + "." + f.field, f.field, f.label.value_or(f.field), f.short_tag,
                                                  f.group.value_or(r.group.value_or("levels")),
                                                  r.endpoint.value_or(r.id), f.description, f.concept_annotation,
                                                  f.style});
    }
  }
  for (const auto& m : spec_.instruments) info.instruments.push_back(m.root);
  info.schedule = schedule_in_words(spec_.schedule.every_seconds, spec_.schedule.window);
  info.calls_today = pool_calls();
  info.spec = spec_;
  info.editable = true;
  info.sends_secret = spec_.auth.has_value();
  if (spec_.history)
    info.history = io::HistoryReach{spec_.history->days_back, history_pool(*spec_.history), spec_.history->daily_cap,
                                    spec_.history_tickers()};
  info.health = health();
  return info;
}

}  // namespace corvane::intel
