/*
 * Builds volume profiles from scanned prints and derives the point of control and value area
 * levels from them. Both level steps get a session's profile through `session_profile`, which
 * sends a closed session to the shared cache and an open one to the developing map; on a miss or
 * an extension, both paths read prints with `fill_profile`. Combined profiles are merged into
 * separate copies, so the shared cached ones stay unchanged. A failed read ends the step with its
 * error, and levels gathered so far are discarded.
 */
#include "concepts/session_profiles.hpp"

#include <algorithm>
#include <limits>

#include "core/calendar.hpp"
#include "market/orderflow/print_scan.hpp"
#include "market/orderflow/profile_periods.hpp"

namespace corvane::concepts {
namespace {

constexpr double kValueAreaShare = 0.7;

// The control character between the fields keeps different pairs apart: "ab" with "c" and "a" with
// "bc" would otherwise give the same key.
std::string key_of(const std::string& connection, const std::string& instrument) {
  std::string k = connection;
  k += '\x1f';
  k += instrument;
  return k;
}

// Closed sessions need the date in the key because many are kept per instrument. The developing
// map uses the dateless key and so holds one session per connection and instrument.
std::string key_of(const std::string& connection, const std::string& instrument, core::CalendarDate date) {
  return key_of(connection, instrument) + '\x1f' + date.to_string();
}

// Subtracts the delay but stops at the smallest representable time. The test adds the delay to the
// minimum instead of subtracting it from `now`, so the test itself can't overflow.
core::Timestamp behind(core::Timestamp now) {
  return core::Timestamp{now.ns < std::numeric_limits<std::int64_t>::min() + SessionProfiles::kBehindNs
                             ? std::numeric_limits<std::int64_t>::min()
                             : now.ns - SessionProfiles::kBehindNs};
}

MeasuredProfile empty_profile(const core::Price& tick) { return MeasuredProfile{market::VolumeProfile(tick), false}; }

boost::asio::awaitable<market::MarketResult<MeasuredProfile>> session_profile(const ProfileStepContext& c,
                                                                             const core::TradingSession& s) {
  // At exactly the close the session already counts as closed. The double dereference below goes
  // through the result and then the shared pointer, copying the cached profile so that the caller
  // may change its own.
  if (c.now < s.close)
    co_return co_await c.profiles->developing_session(c.connection, c.instrument.str(), c.tick, s, c.now);
  auto closed = co_await c.profiles->closed_session(c.connection, c.instrument.str(), c.tick, s);
  if (!closed) co_return std::unexpected(std::move(closed.error()));
  co_return **closed;
}

void merge_into(MeasuredProfile& into, const MeasuredProfile& more) {
  into.profile.merge(more.profile);
  // The mark only ever turns on: one incomplete session makes the whole merged profile incomplete.
  into.recorded_part = into.recorded_part || more.recorded_part;
}

void append(std::vector<core::Level>& out, std::vector<core::Level> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

boost::asio::awaitable<market::MarketResult<void>> SessionProfiles::fill_profile(const std::string& instrument,
                                                                                 std::int64_t from, std::int64_t to,
                                                                                 MeasuredProfile& into) {
  // An empty or reversed range succeeds without a scan and leaves `into` untouched.
  if (from >= to) co_return market::MarketResult<void>{};
  market::PrintVisitor visit = [&into](const core::Print& p) { into.profile.add_print(p); };
  auto scan = co_await hub_->scan_prints(instrument, std::nullopt, from, to, false, visit);
  // Prints visited before a failure may already be in `into`, so callers must discard it on error.
  // Both callers here do: one drops its new profile, the other its working copy.
  if (!scan) co_return std::unexpected(std::move(scan.error()));
  if (!scan->gaps.empty()) into.recorded_part = true;
  co_return market::MarketResult<void>{};
}

boost::asio::awaitable<market::MarketResult<std::shared_ptr<const MeasuredProfile>>> SessionProfiles::closed_session(
    std::string connection, std::string instrument, core::Price tick, core::TradingSession session) {
  const auto key = key_of(connection, instrument, session.trade_date);
  {
    // The inner scope ends the lock before the read below. A `std::mutex` has to be unlocked by
    // the thread that locked it, and a coroutine may resume on another.
    std::lock_guard lock(closed_mutex_);
    if (auto it = closed_.find(key); it != closed_.end()) co_return it->second;
  }
  auto measured = std::make_shared<MeasuredProfile>(empty_profile(tick));
  auto filled = co_await fill_profile(instrument, session.open.ns, session.close.ns, *measured);
  if (!filled) co_return std::unexpected(std::move(filled.error()));
  std::shared_ptr<const MeasuredProfile> out = measured;
  std::unordered_map<std::string, std::shared_ptr<const MeasuredProfile>> dropped;  // released after the lock
  {
    std::lock_guard lock(closed_mutex_);
    // With 256 entries the whole cache is emptied before the insertion, so it never grows past
    // `kClosedMax`. Callers still holding a profile keep it alive through their shared pointer.
    if (closed_.size() > kClosedMax - 1) dropped.swap(closed_);
    closed_[key] = out;
  }
  co_return out;
}

boost::asio::awaitable<market::MarketResult<MeasuredProfile>> SessionProfiles::developing_session(
    std::string connection, std::string instrument, core::Price tick, core::TradingSession session,
    core::Timestamp now) {
  // Held until return, because the entry is taken out of the map below and put back only at the
  // end. A second caller in between would find nothing and read the session again from its open.
  auto guard = co_await developing_mutex_.lock();
  const auto key = key_of(connection, instrument);
  Developing entry{empty_profile(tick), session.open.ns, session.trade_date};
  if (auto it = developing_.find(key); it != developing_.end()) {
    // Only an entry of the same trade date is continued; one left from an earlier session is
    // erased, and the new session starts at its open with an empty profile.
    if (it->second.trade_date == session.trade_date) entry = std::move(it->second);
    developing_.erase(it);
  }
  const std::int64_t target = std::min(session.close.ns, behind(now).ns);
  // Ranges are half-open, so no print is counted twice: with `through` at 100 s and `now` at 105
  // s, [100, 103) is read and `through` becomes 103. A later call with `now` at 104 s has target
  // 102, reads nothing and gets the profile up to 103.
  if (entry.through < target) {
    auto copy = entry.measured;
    auto filled = co_await fill_profile(instrument, entry.through, target, copy);
    // A failed extension drops the entry: the next call reads the session from its open.
    if (!filled) co_return std::unexpected(std::move(filled.error()));
    entry.measured = std::move(copy);
    entry.through = target;
  }
  // This call's own entry is already out of the map, so only others are counted. Clearing them
  // costs a re-read from the open when they are next asked for.
  if (developing_.size() >= kDevelopingMax) developing_.clear();
  // Copied before the entry is moved into the map; in the other order the copy would come from a
  // moved-from profile.
  auto out = entry.measured;
  developing_.emplace(key, std::move(entry));
  co_return out;
}

std::size_t SessionProfiles::closed_count() {
  std::lock_guard lock(closed_mutex_);
  return closed_.size();
}

std::vector<core::Level> profile_levels(const MeasuredProfile& measured, ProfileLevelKind kind,
                                        const core::InstrumentId& instrument, core::Timestamp as_of) {
  if (measured.profile.rows().empty()) return {};
  const auto summary = measured.profile.summarize(1, kValueAreaShare);
  // Both are optional and are dereferenced below; without either, no partial set of levels is
  // given.
  if (!summary.poc || !summary.value_area) return {};
  return vp_level_records(kind, instrument, *summary.poc, summary.value_area->high, summary.value_area->low, as_of,
                          measured.recorded_part);
}

boost::asio::awaitable<market::MarketResult<ConceptPart>> session_profile_levels(ProfileStepContext c) {
  const auto sessions = core::recent_sessions(c.calendar, c.now, 5);
  ConceptPart part;
  part.as_of = c.now;
  if (sessions.empty()) co_return part;
  const auto& current = sessions.back();
  auto now_profile = co_await session_profile(c, current);
  if (!now_profile) co_return std::unexpected(std::move(now_profile.error()));
  std::vector<std::shared_ptr<const MeasuredProfile>> earlier;
  // Sessions run oldest to newest, so this takes all but the current one, and `earlier.back()` is
  // the prior session.
  for (std::size_t i = 0; i + 1 < sessions.size(); ++i) {
    auto closed = co_await c.profiles->closed_session(c.connection, c.instrument.str(), c.tick, sessions[i]);
    if (!closed) co_return std::unexpected(std::move(closed.error()));
    earlier.push_back(std::move(*closed));
  }
  const bool closed = c.now >= current.close;
  // For an open session the time is where its data ends, but not before the open: one second after
  // the open, `now` less two seconds would fall before the session, so the open is used.
  const core::Timestamp as_of = closed ? current.close : std::max(current.open, behind(c.now));
  part.as_of = as_of;
  append(part.levels, profile_levels(*now_profile, ProfileLevelKind::session, c.instrument, as_of));
  if (!earlier.empty()) {
    append(part.levels, profile_levels(*earlier.back(), ProfileLevelKind::prior, c.instrument,
                                       sessions[sessions.size() - 2].close));
    // Copies the current profile and merges up to four earlier ones into it. The cached ones are
    // only read.
    MeasuredProfile composite = *now_profile;
    for (const auto& e : earlier) merge_into(composite, *e);
    append(part.levels, profile_levels(composite, ProfileLevelKind::composite, c.instrument, as_of));
  }
  co_return part;
}

boost::asio::awaitable<market::MarketResult<ConceptPart>> period_profile_levels(ProfileStepContext c) {
  ConceptPart part;
  part.as_of = behind(c.now);
  for (const auto kind : {market::ProfilePeriod::week, market::ProfilePeriod::month}) {
    const auto periods = market::profile_periods(c.calendar, kind, c.now.ns, 2, false);
    for (std::size_t i = 0; i < periods.size(); ++i) {
      const auto& period = periods[i];
      MeasuredProfile merged = empty_profile(c.tick);
      if (period.to > period.from) {
        const auto first = core::trade_date(c.calendar, core::Timestamp{period.from});
        // `period.to` is exclusive, so one nanosecond is taken off; otherwise an end on a session
        // boundary could bring in the next trade date.
        const auto last = core::trade_date(c.calendar, core::Timestamp{period.to - 1});
        for (const auto& s : core::sessions_between(c.calendar, first, last)) {
          // A session that has not opened has no prints to read, and `session_profile` would treat
          // it as developing, since `now` is before its close.
          if (s.open > c.now) continue;
          auto one = co_await session_profile(c, s);
          if (!one) co_return std::unexpected(std::move(one.error()));
          merge_into(merged, *one);
        }
      }
      const core::Timestamp as_of = period.finished ? core::Timestamp{period.scheduled_end}
                                                    : std::max(core::Timestamp{period.from}, behind(c.now));
      // The last period returned is the current one. If only one comes back, it is named week or
      // month, not prior.
      const bool current = i + 1 == periods.size();
      const auto level_kind = kind == market::ProfilePeriod::week
                                  ? (current ? ProfileLevelKind::week : ProfileLevelKind::prior_week)
                                  : (current ? ProfileLevelKind::month : ProfileLevelKind::prior_month);
      append(part.levels, profile_levels(merged, level_kind, c.instrument, as_of));
    }
  }
  co_return part;
}

}  // namespace corvane::concepts
