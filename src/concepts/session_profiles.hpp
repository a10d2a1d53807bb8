#pragma once
// The volume profiles of an instrument's sessions for the concepts levels: closed
// sessions measured once and cached, the open session extended call by call to two
// seconds behind now; and the two steps that turn them into levels: the session,
// prior-session and five-session composite levels, and the week and month levels.
//
// Threading: one store per concepts module, shared by all its callers. The closed cache
// is locked for one lookup or insertion, never across a read (two callers missing one
// session both measure it; the later insert wins). The developing map is one async
// mutex held across its reads, so developing sessions extend one caller at a time.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "concepts/level_parts.hpp"
#include "core/session_calendar.hpp"
#include "market/hub/market_hub.hpp"
#include "market/orderflow/profile.hpp"

namespace corvane::concepts {

// A profile with whether it misses part of its span (no saved or recorded prints there).
struct MeasuredProfile {
  market::VolumeProfile profile;
  bool recorded_part = false;
};

class SessionProfiles {
 public:
  static constexpr std::size_t kClosedMax = 256;
  static constexpr std::size_t kDevelopingMax = 32;
  static constexpr std::int64_t kBehindNs = 2'000'000'000;

  SessionProfiles(std::shared_ptr<market::MarketHub> hub, std::shared_ptr<async::Clock> clock)
      : hub_(std::move(hub)), clock_(std::move(clock)) {}

  boost::asio::awaitable<market::MarketResult<std::shared_ptr<const MeasuredProfile>>> closed_session(
      std::string connection, std::string instrument, core::Price tick, core::TradingSession session);
  // A copy of the open session's profile, extended to min(close, now − 2 s).
  boost::asio::awaitable<market::MarketResult<MeasuredProfile>> developing_session(std::string connection,
                                                                                  std::string instrument,
                                                                                  core::Price tick,
                                                                                  core::TradingSession session,
                                                                                  core::Timestamp now);
  // Adds every print of [from, to) to `into`; a gap marks it a recorded part.
  boost::asio::awaitable<market::MarketResult<void>> fill_profile(const std::string& instrument, std::int64_t from,
                                                                  std::int64_t to, MeasuredProfile& into);

  std::size_t closed_count();

 private:
  struct Developing {
    MeasuredProfile measured;
    std::int64_t through = 0;
    core::CalendarDate trade_date;
  };
  std::shared_ptr<market::MarketHub> hub_;
  std::shared_ptr<async::Clock> clock_;
  std::mutex closed_mutex_;
  std::unordered_map<std::string, std::shared_ptr<const MeasuredProfile>> closed_;
  async::AsyncMutex developing_mutex_;
  std::unordered_map<std::string, Developing> developing_;
};

// POC, VAH and VAL of the profile (one-tick rows, 70% of the volume), named by `kind`;
// none for a profile without rows.
std::vector<core::Level> profile_levels(const MeasuredProfile& profile, ProfileLevelKind kind,
                                        const core::InstrumentId& instrument, core::Timestamp as_of);

struct ProfileStepContext {
  SessionProfiles* profiles = nullptr;
  std::string connection;
  core::InstrumentId instrument;
  core::Price tick;
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
  core::Timestamp now;
};

// The session, prior and composite levels of the last five sessions opened by now.
boost::asio::awaitable<market::MarketResult<ConceptPart>> session_profile_levels(ProfileStepContext context);
// Prior week, week, prior month and month.
boost::asio::awaitable<market::MarketResult<ConceptPart>> period_profile_levels(ProfileStepContext context);

}  // namespace corvane::concepts
