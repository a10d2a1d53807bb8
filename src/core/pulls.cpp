#include "core/pulls.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/unicode_space.hpp"

namespace corvane::core {
namespace {

std::string date_text(CalendarDate d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year(), d.month(), d.day());
}

bool is_waiting(const DayStatus& s) {
  return std::holds_alternative<DayStatus::Waiting>(s.kind) ||
         std::holds_alternative<DayStatus::Retry>(s.kind);
}

}  // namespace

std::expected<void, std::string> PullRequest::check_span() const {
  if (to < from) {
    return std::unexpected(fmt::format("from {} is after to {}", date_text(from), date_text(to)));
  }
  if ((to.days() - from.days()).count() > kMaxSpanDays) {
    return std::unexpected(fmt::format("a pull spans at most {} days", kMaxSpanDays));
  }
  return {};
}

std::string PullRequest::id() const {
  std::string symbol{trim_unicode_space(instrument)};
  for (char& c : symbol) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return fmt::format("{}-{}-{}-{}", symbol, date_text(from), date_text(to),
                     scope == Scope::rth ? "rth" : "session");
}

PullSummary PullSummary::build(const StoredPull& pull, const std::optional<RunningPull>& running,
                               const std::optional<RunnerTiming>& timing, Timestamp now) {
  PullSummary out;
  out.id = pull.id;
  out.request = pull.request;
  out.state = pull.state;
  out.automatic = pull.automatic;
  out.days = pull.days;

  PullProgress& p = out.progress;
  p.days = static_cast<std::uint32_t>(pull.days.size());
  for (const auto& day : pull.days) {
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, DayStatus::Waiting> || std::is_same_v<T, DayStatus::Retry>) {
            ++p.waiting;
          } else if constexpr (std::is_same_v<T, DayStatus::Saved>) {
            ++p.saved;
            p.prints += s.prints;
          } else if constexpr (std::is_same_v<T, DayStatus::AlreadySaved>) {
            ++p.already_saved;
          } else if constexpr (std::is_same_v<T, DayStatus::NoTrades>) {
            ++p.no_trades;
          } else if constexpr (std::is_same_v<T, DayStatus::OutOfReach>) {
            ++p.out_of_reach;
          } else if constexpr (std::is_same_v<T, DayStatus::Later>) {
            ++p.later;
          } else {
            ++p.failed;
          }
        },
        day.status.kind);
  }

  const bool is_running = pull.state == PullState::running;
  if (is_running && running && running->pull_id == pull.id) out.current = running->current;

  if (is_running && timing && timing->pieces_finished >= 1) {
    const double elapsed = static_cast<double>(now.ns - timing->started.ns) / 1e9;
    const double per_piece = elapsed / static_cast<double>(timing->pieces_finished);
    double remaining = 0;
    if (!out.current) {
      remaining = p.waiting;
    } else {
      const auto& c = *out.current;
      std::uint64_t others = 0;
      for (const auto& day : pull.days) {
        if (is_waiting(day.status) && day.date != c.date) ++others;
      }
      const double left_today = c.pieces > c.pieces_done ? double(c.pieces - c.pieces_done) : 0.0;
      remaining = left_today + double(std::max<std::uint32_t>(c.pieces, 1)) * double(others);
    }
    const double eta = std::round(per_piece * remaining);  // half away from zero
    out.eta_seconds = eta > 0 ? static_cast<std::uint64_t>(eta) : 0;
  }
  return out;
}

}  // namespace corvane::core
