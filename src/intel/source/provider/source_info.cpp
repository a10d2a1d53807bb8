// What a level source tells the hub about itself: what it offers, how often to follow it,
// how it is doing, and the description the source listing shows.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/generated_id.hpp"
#include "intel/source/provider/level_source_provider.hpp"
#include "intel/source/provider/schedule_words.hpp"

namespace corvane::intel {

namespace {

constexpr std::uint64_t kNanosPerMinute = 60'000'000'000;

std::string history_pool(const HistoryApiSpec& history) { return history.pool.value_or("history"); }

}  // namespace

core::IntelCapabilities LevelSourceProvider::capabilities() const {
  core::IntelCapabilities caps;
  caps.vendor = spec_.vendor;
  for (const auto& r : spec_.requests)
    if (std::find(caps.packages.begin(), caps.packages.end(), r.package) == caps.packages.end())
      caps.packages.push_back(r.package);
  caps.levels = true;
  caps.conversions = std::any_of(spec_.instruments.begin(), spec_.instruments.end(),
                                 [](const InstrumentMapping& m) { return m.convert.has_value(); });
  caps.history = spec_.history.has_value();
  caps.rth_only = spec_.schedule.window && spec_.schedule.window->session.has_value();
  return caps;
}

async::Duration LevelSourceProvider::poll_every() const {
  return std::chrono::seconds(std::clamp<std::uint32_t>(spec_.schedule.every_seconds, 1, 15));
}

std::vector<io::PoolCalls> LevelSourceProvider::pool_calls() const {
  std::set<std::string> names;
  for (const auto& r : spec_.requests) names.insert(r.pool.value_or("default"));
  for (const auto& m : spec_.instruments) {
    if (!m.convert) continue;
    if (const auto* ask = std::get_if<ConvertRequest>(&*m.convert)) names.insert(ask->pool.value_or("default"));
  }
  if (spec_.history) names.insert(history_pool(*spec_.history));
  const auto today = spec_.limits.quota_day(clock_->utc_now());
  std::vector<io::PoolCalls> out;
  std::lock_guard lock(mutex_);
  for (const auto& name : names) {
    io::PoolCalls calls{name, 0, std::nullopt};
    if (auto it = state_.pools.find(name); it != state_.pools.end() && it->second.day == today)
      calls.used = it->second.calls;
    calls.cap = spec_.history && name == history_pool(*spec_.history) ? std::optional(spec_.history->daily_cap)
                                                                      : pool_cap(name);
    out.push_back(std::move(calls));
  }
  return out;
}

core::ProviderHealth LevelSourceProvider::health() const {
  const auto now = clock_->utc_now();
  const bool in_window = WindowSpec::contains(spec_.schedule.window, now);
  core::ProviderHealth h;
  h.provider_id = spec_.id;
  h.kind = core::ProviderKind::intelligence;
  h.display_name = name_;
  h.checked_at = now;
  std::lock_guard lock(mutex_);
  h.last_message_at = state_.last_levels_at;
  std::optional<core::Timestamp> until;
  for (const auto& [name, pool] : state_.pools)
    if (pool.blocked_until && *pool.blocked_until > now && (!until || *pool.blocked_until > *until))
      until = pool.blocked_until;
  bool answered = false;
  const RequestFailure* failing = nullptr;
  for (const auto& [address, rs] : state_.requests) {
    answered = answered || rs.answer != nullptr;
    if (!failing && rs.failure) failing = &*rs.failure;
  }
  const auto set = [&](core::HealthStatus status, std::optional<std::string> message) {
    h.status = status;
    h.message = std::move(message);
  };
  if (state_.key_error) {
    set(core::HealthStatus::down, *state_.key_error);
  } else if (until) {
    // Whole minutes, a started one counted: until lies after now, so the difference fits.
    const std::uint64_t left = static_cast<std::uint64_t>(until->ns) - static_cast<std::uint64_t>(now.ns);
    const std::uint64_t minutes = left / kNanosPerMinute + (left % kNanosPerMinute != 0 ? 1 : 0);
    set(core::HealthStatus::degraded, fmt::format("{} is rate limiting the requests; asking again in {} min.",
                                                  spec_.vendor, std::max<std::uint64_t>(minutes, 1)));
  } else if (!state_.asked) {
    set(core::HealthStatus::ok, "Asked when a chart shows an instrument it covers.");
  } else if (!answered) {
    set(core::HealthStatus::down, failing ? failing->message : std::string("No answer yet."));
  } else if (failing) {
    set(core::HealthStatus::degraded, failing->message);
  } else if (in_window) {
    set(core::HealthStatus::ok, std::nullopt);
    h.latency_ms = state_.latency_ms;
  } else if (state_.last_levels_at) {
    set(core::HealthStatus::ok, "Market closed; showing the last levels it sent.");
  } else {
    set(core::HealthStatus::ok, std::nullopt);
    h.latency_ms = state_.latency_ms;
  }
  return h;
}

std::optional<io::LevelSourceInfo> LevelSourceProvider::source_info() const {
  io::LevelSourceInfo info;
  info.provider_id = spec_.id;
  info.display_name = name_;
  info.vendor = spec_.vendor;
  for (const auto& r : spec_.requests) {
    const std::string key = spec_.id + "." + core::slugify(r.package);
    auto package = std::find_if(info.packages.begin(), info.packages.end(),
                                [&](const io::DeclaredPackage& p) { return p.key == key; });
    if (package == info.packages.end()) {
      info.packages.push_back(io::DeclaredPackage{key, spec_.vendor, r.package, {}, false});
      package = std::prev(info.packages.end());
    }
    if (r.items) package->open = true;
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
