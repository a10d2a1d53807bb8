/*
 * Turns a time span into a list of prints by walking from its newest second to its oldest, one
 * request at a time. tick_replay picks a window, waits out the shared pacer, asks the history
 * plant and counts the answers. A count under the cap keeps the piece and lets next_tick_window
 * size the next; a count at the cap discards the piece and repeats it with half the window. At the
 * end the pieces are put in time order and trimmed to the nanosecond span.
 */
#include "rithmic/history/tick_replay.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/instant_math.hpp"
#include "rithmic/history/bar_replay.hpp"
#include "rithmic/price.hpp"
#include "rithmic/proto/history.pb.h"
#include "rithmic/session.hpp"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
namespace rp = rprotocol;
using market::MarketError;
using market::MarketResult;

namespace {

constexpr std::int64_t kNs = 1'000'000'000;
constexpr std::int64_t kTargetPrints = 8'000;
constexpr std::int64_t kLongestWindow = 3'600;

// The request's index fields are 32-bit, so seconds are held to 0 to 2147483647 instead of
// wrapping in the cast.
std::int32_t clamp_index(std::int64_t seconds) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(seconds, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::optional<async::MonoTime> TickReplayPacer::not_before() const {
  std::lock_guard lock(mutex_);
  return not_before_;
}

// Replays sharing the pacer may call this in any order; an earlier moment leaves a later one
// standing.
void TickReplayPacer::set(async::MonoTime at) {
  std::lock_guard lock(mutex_);
  if (!not_before_ || at > *not_before_) not_before_ = at;
}

// Scales the last window by the density it met: 120 s with 4000 answers gives 240 s, with 9999
// answers 96 s. No answers count as one, so an empty 120 s runs into the upper limit of 480 s. The
// result is at least 1, which keeps the caller's loop moving.
std::int64_t next_tick_window(std::int64_t len, std::size_t answers) {
  const std::int64_t n = static_cast<std::int64_t>(std::max<std::size_t>(answers, 1));
  const std::int64_t wanted = core::saturating_mul(len, kTargetPrints) / n;
  const std::int64_t most = std::max<std::int64_t>(std::min(core::saturating_mul(len, 4), kLongestWindow), 1);
  return std::clamp<std::int64_t>(wanted, 1, most);
}

std::optional<core::Print> print_from_tick_reply(const rp::ResponseTickBarReplay& reply, const std::string& instrument,
                                                 const std::optional<core::ExactDecimal>& tick_size) {
  std::int64_t seconds = 0;
  std::int64_t usecs = 0;
  // Seconds and microseconds are taken from the same index, so both belong to one moment; absent
  // microseconds count as 0.
  if (reply.data_bar_ssboe_size() >= 2 && reply.data_bar_ssboe(1) > 0) {
    seconds = reply.data_bar_ssboe(1);
    usecs = reply.data_bar_usecs_size() >= 2 ? reply.data_bar_usecs(1) : 0;
  } else {
    if (reply.data_bar_ssboe_size() < 1 || reply.data_bar_ssboe(0) < 1) return std::nullopt;
    seconds = reply.data_bar_ssboe(0);
    usecs = reply.data_bar_usecs_size() >= 1 ? reply.data_bar_usecs(0) : 0;
  }
  if (!reply.has_volume() || reply.volume() == 0) return std::nullopt;
  const auto price =
      rithmic_price(reply.has_close_price() ? std::optional<double>(reply.close_price()) : std::nullopt, tick_size);
  if (!price) return std::nullopt;
  core::Print p;
  p.instrument = instrument;
  p.time = core::saturating_add(core::saturating_mul(seconds, kNs), core::saturating_mul(usecs, 1000));
  p.price = *price;
  p.size = core::Qty::from_u64(std::min<std::uint64_t>(reply.volume(), std::numeric_limits<std::int64_t>::max()));
  const bool bid = reply.has_bid_volume() && reply.bid_volume() > 0;
  const bool ask = reply.has_ask_volume() && reply.ask_volume() > 0;
  p.aggressor = bid && !ask ? core::Aggressor::buy : ask && !bid ? core::Aggressor::sell : core::Aggressor::unknown;
  p.aggressor_source = core::AggressorSource::replay_mapped;
  return p;
}

asio::awaitable<MarketResult<std::vector<core::Print>>> tick_replay(std::shared_ptr<RithmicSession> session,
                                                                   std::shared_ptr<TickReplayPacer> pacer,
                                                                   TickReplayRequest request) {
  auto& clock = *session->clock();
  std::int64_t first = core::floor_div(request.from, kNs);
  // One past the second that holds `to`: 10.5 s gives 11, and so does 10 s exactly. The surplus is
  // trimmed at the end.
  std::int64_t end = core::saturating_add(core::floor_div(request.to, kNs), 1);
  std::int64_t window = kFirstTickWindow;
  std::vector<std::vector<core::Print>> pieces;  // newest first
  while (first < end) {
    const std::int64_t start = std::max(first, end - window);
    auto plant = co_await session->history_plant();
    if (!plant) co_return std::unexpected(std::move(plant.error()));
    if (const auto at = pacer->not_before(); at && clock.now() < *at) co_await clock.sleep_until(*at);

    rp::RequestTickBarReplay m;
    m.set_template_id(templates::kRequestTickBarReplay);
    m.set_symbol(request.contract.symbol);
    m.set_exchange(request.contract.exchange);
    m.set_bar_type(rp::RequestTickBarReplay::TICK_BAR);
    m.set_bar_sub_type(rp::RequestTickBarReplay::REGULAR);
    m.set_bar_type_specifier("1");
    m.set_start_index(clamp_index(start));
    m.set_finish_index(clamp_index(end));
    m.set_user_max_count(static_cast<std::int32_t>(kReplayAnswerCap));
    m.set_direction(rp::RequestTickBarReplay::FIRST);
    m.set_time_order(rp::RequestTickBarReplay::FORWARDS);
    auto answers = co_await session->history_request(*plant, RequestKind::tick_bar_replay,
                                                     templates::kRequestTickBarReplay, m, "tick replay");
    // Set before the failure check, so a failed request holds back the next one too.
    pacer->set(clock.now() + TickReplayPacer::kSpacing);
    if (!answers) co_return std::unexpected(std::move(answers.error()));

    const auto tick = session->feeds().tick_size(request.contract.symbol, request.contract.exchange);
    std::size_t n = 0;
    std::vector<core::Print> prints;
    for (const auto& a : *answers) {
      const auto* r = dynamic_cast<const rp::ResponseTickBarReplay*>(a.get());
      if (!r || r->data_bar_ssboe_size() == 0) continue;
      // Counted before the print is checked, since the cap applies to answers, usable or not.
      ++n;
      auto p = print_from_tick_reply(*r, request.instrument, tick);
      // Half-open because the next, older piece finishes at this `start`: a print on that second
      // is kept in one piece, not in both.
      if (p && p->time >= core::saturating_mul(start, kNs) && p->time < core::saturating_mul(end, kNs))
        prints.push_back(std::move(*p));
    }
    const std::int64_t len = end - start;
    if (n < kReplayAnswerCap) {
      pieces.push_back(std::move(prints));
      end = start;
      window = next_tick_window(len, n);
      continue;
    }
    // A one-second window cannot be halved: 1 / 2 is 0, and the loop would ask for an empty span
    // without end.
    if (len < 2)
      co_return std::unexpected(MarketError::unsupported(
          fmt::format("Rithmic holds more than {} prints of {} within the second at {}", kReplayAnswerCap,
                      request.instrument, core::saturating_instant_from_seconds(start))));
    // `end` stays put and the cut answer's prints are dropped, so the same end is asked for again
    // with a shorter reach.
    window = len / 2;
  }
  std::vector<core::Print> out;
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
    for (auto& p : *it)
      if (p.time >= request.from && p.time < request.to) out.push_back(std::move(p));
  // Stable, so prints with equal times keep the order in which they were answered.
  std::stable_sort(out.begin(), out.end(), [](const core::Print& a, const core::Print& b) { return a.time < b.time; });
  co_return out;
}

}  // namespace corvane::rithmic
