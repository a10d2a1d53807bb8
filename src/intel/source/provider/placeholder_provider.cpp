/*
 * Answers for a source that can no longer run. The constructor composes one message from the name
 * and the id, and health, levels and conversion all give that text back, so the user reads the
 * same advice wherever the source appears. No call leaves the process and nothing changes after
 * construction.
 */
#include "intel/source/provider/placeholder_provider.hpp"

#include <fmt/format.h>

namespace corvane::intel {

PlaceholderProvider::PlaceholderProvider(std::string id, std::string name, bool sends_secret, core::Timestamp at)
    : id_(std::move(id)), name_(std::move(name)), sends_secret_(sends_secret), at_(at) {
  // Formatted from the members, not the parameters, which were moved from in the initialiser list.
  message_ = fmt::format(
      "{} was built into an earlier Corvane and is no longer. Add it again with Any API, with the analyst\u2026 in "
      "Settings \u203a Connections, from the vendor's docs; with the id {} it keeps the key saved here.",
      name_, id_);
}

core::ProviderHealth PlaceholderProvider::health() const {
  core::ProviderHealth h;
  h.provider_id = id_;
  h.kind = core::ProviderKind::intelligence;
  h.display_name = name_;
  h.status = core::HealthStatus::disabled;
  h.message = message_;
  // The construction time, not the time of the ask, so repeated health reads are identical.
  h.checked_at = at_;
  return h;
}

boost::asio::awaitable<IntelResult<protocol::LevelsUpdate>> PlaceholderProvider::levels(
    std::string, std::optional<core::Timestamp>) const {
  co_return std::unexpected(IntelError::unavailable(message_));
}

boost::asio::awaitable<IntelResult<core::ConversionRecord>> PlaceholderProvider::conversion(std::string,
                                                                                          std::string) const {
  co_return std::unexpected(IntelError::unavailable(message_));
}

std::optional<io::LevelSourceInfo> PlaceholderProvider::source_info() const {
  io::LevelSourceInfo info;
  info.provider_id = id_;
  info.display_name = name_;
  info.sends_secret = sends_secret_;
  info.health = health();
  return info;
}

boost::asio::awaitable<IntelResult<HistoryDayFile>> PlaceholderProvider::fetch_history_day(
    std::string ticker, std::string package, core::CalendarDate day) const {
  // Reported as unsupported rather than unavailable, with the asked ticker, package and day in
  // place of the shared message.
  co_return std::unexpected(
      IntelError::unsupported(fmt::format("{} offers no history for {} {} on {}", id_, ticker, package, day)));
}

}  // namespace corvane::intel
