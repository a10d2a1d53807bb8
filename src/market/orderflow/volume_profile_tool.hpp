#pragma once
// `market.get_volume_profile`: volume profiles measured from an instrument's prints,
// one per session, day, week or month, one of a free range, or one composite of several
// periods merged; each with its rows, point of control, value area, totals, gaps and on
// request its market profile. Spans are cut into pieces (profile_periods.hpp); finished
// pieces read without gaps come from the hub's piece caches on later calls.
//
// Threading: the handler is shared read-only by every call; each call runs on its own
// task; the caches take their own short locks.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>
#include <string>

#include "host/tool.hpp"
#include "market/hub/market_hub.hpp"
#include "market/io/profile_records.hpp"

namespace corvane::market {

inline constexpr std::uint32_t kProfileDefaultRows = 60;
inline constexpr std::uint32_t kProfileMaxRows = 500;
inline constexpr std::uint32_t kProfileMaxRowTicks = 100'000;
inline constexpr std::uint32_t kTpoMaxMinutes = 240;
inline constexpr std::int64_t kLiveMargin = 2'000'000'000;  // the newest 2 s may still get late prints

// The period a mode answers: none for `range`, or the refusal's text.
std::expected<std::optional<ProfilePeriod>, std::string> resolve_profile_period(ProfileMode mode,
                                                                               std::optional<ProfilePeriod> period);

// The input checks before any read, with the defaults applied.
struct ProfileSettings {
  ProfileMode mode = ProfileMode::session;
  std::optional<ProfilePeriod> period;
  double value_area_percent = 70;
  std::uint32_t max_rows = kProfileDefaultRows;
  std::optional<std::uint32_t> row_ticks;
  std::optional<std::uint32_t> tpo_minutes;
  std::int64_t to = 0;
  bool regular_only = false;
  std::uint32_t days_to_load = 2;
  std::int64_t from = 0;    // range mode
  std::uint64_t count = 1;  // the other modes
};
host::ToolResult<ProfileSettings> check_profile_input(const GetVolumeProfileInput& input, std::int64_t now);

// What a composite keeps of its periods, given newest first as (prints, filling): the
// newest always, an older one when it holds a print or the hub is still filling it.
// Answers the kept positions, newest first.
struct PeriodRead {
  std::uint64_t prints = 0;
  bool filling = false;
};
std::vector<std::size_t> composite_kept(std::span<const PeriodRead> newest_first);

class GetVolumeProfileHandler {
 public:
  using Input = GetVolumeProfileInput;
  using Output = VolumeProfileOutput;
  explicit GetVolumeProfileHandler(std::shared_ptr<MarketHub> hub) : hub_(std::move(hub)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // Of the last profile: "NQZ6.CME · POC 21034.25 · VA 21020–21041.5", "—" for what it
  // lacks; none without a profile.
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<MarketHub> hub_;
};

}  // namespace corvane::market
