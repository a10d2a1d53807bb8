/*
 * Reads time bars for a span by cutting it into chunks and asking the history plant for one chunk
 * after another. bar_replay takes chunks from the front of a BarChunkQueue, turns the replies into
 * bars with time_bar_from_reply, and lets split_chunk_on_cap judge whether the answer may have
 * been cut short. A chunk that is split goes back as two halves and its bars are thrown away, so
 * the halves are read afresh. One failed request ends the whole read with its error.
 */
#include "rithmic/history/bar_replay.hpp"

#include <algorithm>
#include <limits>
#include <sstream>

#include <date/date.h>

#include "core/calendar.hpp"
#include "core/instant_math.hpp"
#include "rithmic/price.hpp"
#include "rithmic/proto/history.pb.h"
#include "rithmic/session.hpp"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
namespace rp = rprotocol;
using market::MarketResult;

namespace {

constexpr std::int64_t kNs = 1'000'000'000;

// The request's index is a signed 32-bit number: times before the epoch become 0 and those past
// 2147483647 become that maximum.
std::int32_t clamp_index(std::int64_t seconds) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(seconds, 0, std::numeric_limits<std::int32_t>::max()));
}

// The trade date (cme_globex) of an instant as the number YYYYMMDD.
std::int32_t trade_date_index(std::int64_t seconds) {
  const auto d = core::trade_date(core::SessionCalendar::cme_globex,
                                  core::Timestamp{core::saturating_mul(seconds, kNs)});
  // 15 March 2024 gives 2024 * 10000 + 3 * 100 + 15 = 20240315.
  return static_cast<std::int32_t>(d.year() * 10000 + static_cast<int>(d.month()) * 100 + static_cast<int>(d.day()));
}

std::optional<core::CalendarDate> marker_date(std::int32_t marker) {
  std::istringstream in(std::to_string(marker));
  date::year_month_day ymd{};
  in >> date::parse("%Y%m%d", ymd);
  // A number that is no real date, such as 20240230, gives none.
  if (in.fail() || !ymd.ok()) return std::nullopt;
  return core::CalendarDate(ymd);
}

}  // namespace

BarChunkQueue BarChunkQueue::cut(std::int64_t start, std::int64_t end, std::int64_t step) {
  BarChunkQueue q;
  q.step = step;
  // A step below 1 counts as 1, which keeps the width positive and the loop moving forward.
  const std::int64_t width = core::saturating_mul(std::max<std::int64_t>(step, 1), kBarsPerChunk);
  for (std::int64_t from = start; from < end;) {
    // The last chunk is shortened to end at the span's end, and each chunk begins where the one
    // before it ended. A start at or after the end yields no chunks.
    const std::int64_t to = std::min(core::saturating_add(from, width), end);
    q.chunks.push_back({from, to});
    from = to;
  }
  return q;
}

ChunkVerdict split_chunk_on_cap(BarChunkQueue& queue, const BarChunk& chunk, std::size_t answers) {
  // An answer that reaches the cap may lack later bars, so its chunk is read again in smaller
  // pieces.
  if (answers < kReplayAnswerCap) return ChunkVerdict::keep;
  const std::int64_t step = std::max<std::int64_t>(queue.step, 1);
  const std::int64_t k = (chunk.to - chunk.from) / step;
  // A chunk under two steps cannot be halved on a step boundary, so its answer is kept as it is.
  // This also ends repeated splitting.
  if (k < 2) return ChunkVerdict::keep;
  // For a chunk from 0 to 300 with step 60, k is 5 and the cut falls at 60 * 2 = 120, giving 0 to
  // 120 and 120 to 300.
  const std::int64_t m = chunk.from + step * (k / 2);
  // The later half is pushed first so that the earlier one ends up in front and chunks are still
  // read in time order.
  queue.chunks.push_front({m, chunk.to});
  queue.chunks.push_front({chunk.from, m});
  ++queue.splits;
  return ChunkVerdict::split;
}

std::optional<core::Bar> time_bar_from_reply(const rp::ResponseTimeBarReplay& reply, bool daily, std::int64_t step,
                                             core::SessionCalendar calendar,
                                             const std::optional<core::ExactDecimal>& tick_size) {
  if (!reply.has_marker()) return std::nullopt;
  core::Bar bar;
  if (daily) {
    const auto day = marker_date(reply.marker());
    if (!day) return std::nullopt;
    // A date whose midnight lies outside the range of instants makes no bar.
    const auto open = core::local_instant(core::calendar_zone(calendar), *day, 0, 0);
    if (!open) return std::nullopt;
    bar.t = *open;
  } else {
    // An intraday marker is the bar's end in seconds, while a bar's time is its start: marker
    // 1700000060 with step 60 gives 1700000000.
    bar.t = core::Timestamp{core::saturating_mul(std::int64_t{reply.marker()} - step, kNs)};
  }
  auto price = [&](bool has, double value) {
    return rithmic_price(has ? std::optional<double>(value) : std::nullopt, tick_size);
  };
  const auto o = price(reply.has_open_price(), reply.open_price());
  const auto h = price(reply.has_high_price(), reply.high_price());
  const auto l = price(reply.has_low_price(), reply.low_price());
  const auto c = price(reply.has_close_price(), reply.close_price());
  // One missing or unusable price discards the whole bar; a missing volume only counts as 0.
  if (!o || !h || !l || !c) return std::nullopt;
  bar.o = *o;
  bar.h = *h;
  bar.l = *l;
  bar.c = *c;
  const std::uint64_t volume = reply.has_volume() ? reply.volume() : 0;
  // Capped at the signed 64-bit maximum before the conversion.
  bar.v = core::Qty::from_u64(std::min<std::uint64_t>(volume, std::numeric_limits<std::int64_t>::max()));
  if (!bar.is_consistent()) return std::nullopt;
  return bar;
}

asio::awaitable<MarketResult<std::vector<core::Bar>>> bar_replay(std::shared_ptr<RithmicSession> session,
                                                                 BarReplayPlan plan) {
  auto plant = co_await session->history_plant();
  if (!plant) co_return std::unexpected(std::move(plant.error()));
  const auto calendar = calendar_for_symbol(plan.contract.symbol);
  const auto tick = session->feeds().tick_size(plan.contract.symbol, plan.contract.exchange);

  // Daily plans are cut in steps of 86,400 seconds whatever plan.step holds.
  auto queue = BarChunkQueue::cut(plan.start, plan.end, plan.daily ? 86'400 : plan.step);
  std::vector<core::Bar> bars;
  while (!queue.chunks.empty()) {
    const BarChunk chunk = queue.chunks.front();
    queue.chunks.pop_front();
    rp::RequestTimeBarReplay m;
    m.set_template_id(templates::kRequestTimeBarReplay);
    m.set_symbol(plan.contract.symbol);
    m.set_exchange(plan.contract.exchange);
    m.set_bar_type(static_cast<rp::RequestTimeBarReplay::BarType>(plan.bar_type));
    m.set_bar_type_period(plan.bar_type_period);
    // Daily requests carry trade dates as YYYYMMDD, the others seconds since the epoch.
    m.set_start_index(plan.daily ? trade_date_index(chunk.from) : clamp_index(chunk.from));
    m.set_finish_index(plan.daily ? trade_date_index(chunk.to) : clamp_index(chunk.to));
    m.set_direction(rp::RequestTimeBarReplay::FIRST);
    m.set_time_order(rp::RequestTimeBarReplay::FORWARDS);
    auto answers = co_await session->history_request(*plant, RequestKind::time_bar_replay,
                                                     templates::kRequestTimeBarReplay, m, "bar replay");
    if (!answers) co_return std::unexpected(std::move(answers.error()));
    std::vector<core::Bar> got;
    for (const auto& a : *answers)
      if (const auto* r = dynamic_cast<const rp::ResponseTimeBarReplay*>(a.get()))
        if (auto bar = time_bar_from_reply(*r, plan.daily, plan.step, calendar, tick)) got.push_back(*bar);
    // The cap is compared with the number of messages received, not with the bars made from them,
    // because skipped replies count toward a full answer too.
    if (split_chunk_on_cap(queue, chunk, answers->size()) == ChunkVerdict::keep)
      bars.insert(bars.end(), got.begin(), got.end());
  }
  co_return bars;
}

}  // namespace corvane::rithmic
