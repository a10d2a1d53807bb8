/*
 * Builds volume profiles for a range, for recent periods, or for several periods merged into one
 * composite. check_profile_input turns the request into settings, which become spans made of
 * pieces of time. A Reader measures each span through the hub's profile caches, and answer_of
 * turns each measurement into output rows, with the time profile when asked for. Spans are read
 * newest first, while the answer lists its profiles oldest first. The Reader also gathers the
 * filling flag and aggressor source over the reads of the call.
 */
#include "market/orderflow/volume_profile_tool.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "host/invoker.hpp"
#include "market/orderflow/flow_frame.hpp"
#include "market/orderflow/flow_messages.hpp"
#include "market/orderflow/print_scan.hpp"
#include "market/orderflow/profile_periods.hpp"
#include "market/orderflow/tpo.hpp"

namespace corvane::market {

namespace {

host::ToolErrorInfo invalid(std::string text) {
  return host::ToolErrorInfo{host::ToolErrorCode::invalid_input, std::move(text)};
}

// Drops the first and last characters of the JSON text, which are the quotes of a string, so the
// bare word can stand in an error message. Text shorter than two characters is returned unchanged.
std::string word_of(ProfileMode mode) {
  auto text = core::json::to_text(mode);
  return text.size() >= 2 ? text.substr(1, text.size() - 2) : text;
}
std::string word_of(ProfilePeriod period) {
  auto text = core::json::to_text(period);
  return text.size() >= 2 ? text.substr(1, text.size() - 2) : text;
}

// `pieces` are the stretches actually read, while `from` and `to` are the bounds the answer
// reports. The scheduled end and trade date stay empty for a range and a composite.
struct Span {
  std::optional<std::int64_t> scheduled_end;
  std::vector<store::TimeSpan> pieces;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::optional<core::CalendarDate> trade_date;
};

// The profile may be the very object a cache holds, so anything that needs to add to it must merge
// it into a new one.
struct Measured {
  SharedProfile profile;
  std::vector<store::TimeSpan> gaps;
  bool filling = false;
};

// What the reads of one call share.
struct Reader {
  // A plain reference: the Reader must not outlive the shared pointer that `run` holds.
  MarketHub& hub;
  std::string instrument;
  std::string source;
  core::Price tick;
  std::int64_t now = 0;
  // Handed to every scan as its load floor, and used again by `run` to limit the coverage it
  // reports.
  std::int64_t floor = 0;
  // Gathers the flag over all scans of the call, unlike the flag in Measured, which covers one
  // piece or span.
  bool filling = false;
  std::optional<core::AggressorSource> aggressor_source;

  // Adds the prints of one stretch to a profile the caller owns. The visitor refers to that
  // profile, so it must live until the scan ends. A failed scan may leave it partly filled, and
  // callers then return the error and drop the profile.
  boost::asio::awaitable<MarketResult<PrintScan>> read_into(VolumeProfile& profile, std::int64_t a, std::int64_t b) {
    PrintVisitor visit = [&profile](const core::Print& p) { profile.add_print(p); };
    auto scan = co_await hub.scan_prints(instrument, floor, a, b, false, visit);
    if (scan) {
      filling = filling || scan->filling;
      // The first scan that names a source wins. As periods are read newest first, that is the
      // newest period with one.
      if (!aggressor_source && scan->aggressor_source) aggressor_source = scan->aggressor_source;
    }
    co_return scan;
  }

  // Measures one piece of a span. A piece ending close to now is split into a settled part, which
  // can be cached and extended, and a fresh tail, which is read on each call. An older piece is
  // taken from the finished cache or read whole.
  boost::asio::awaitable<MarketResult<Measured>> piece(std::int64_t start, std::int64_t end) {
    auto& caches = hub.profile_pieces();
    Measured out;
    if (end > now - kLiveMargin) {
      // With a margin of 10 and now at 100, the piece 20 to 100 is settled up to 90. A piece
      // starting at 95 is clamped to 95, so it has no settled part and nothing is stored.
      const auto needed = std::clamp(now - kLiveMargin, start, end);
      VolumeProfile profile(tick);
      std::int64_t held = start;
      // Prints cannot be taken back out of a profile, so an entry already held past `needed` is of
      // no use and the read begins at `start`. In the example, an entry held to 70 leaves only 70
      // to 90 to read.
      if (auto entry = caches.live(source, instrument, start); entry && entry->held_to <= needed) {
        profile = *entry->profile;  // the cache keeps its own
        held = entry->held_to;
      }
      auto settled = co_await read_into(profile, held, needed);
      if (!settled) co_return std::unexpected(std::move(settled.error()));
      merge_gaps(out.gaps, settled->gaps);
      out.filling = settled->filling;
      // Stored only without gaps, because a later call resumes from `needed` and would not go back
      // for the missing prints. The copy must be made before the fresh read below adds its prints
      // to the same profile.
      if (settled->gaps.empty() && needed > held)
        caches.store_live(source, instrument, start, {std::make_shared<const VolumeProfile>(profile), needed});
      auto fresh = co_await read_into(profile, needed, end);
      if (!fresh) co_return std::unexpected(std::move(fresh.error()));
      merge_gaps(out.gaps, fresh->gaps);
      out.filling = out.filling || fresh->filling;
      out.profile = std::make_shared<const VolumeProfile>(std::move(profile));
      co_return out;
    }
    // A hit carries no gaps or filling flag, which is right because only reads without gaps are
    // stored here.
    if (auto hit = caches.finished(source, instrument, start, end)) {
      out.profile = std::move(hit);
      co_return out;
    }
    auto profile = std::make_shared<VolumeProfile>(tick);
    auto scan = co_await read_into(*profile, start, end);
    if (!scan) co_return std::unexpected(std::move(scan.error()));
    out.gaps = scan->gaps;
    out.filling = scan->filling;
    out.profile = profile;
    if (scan->gaps.empty()) caches.store_finished(source, instrument, start, end, out.profile);
    co_return out;
  }

  // A single piece is passed on without merging, so a cached profile is shared rather than copied.
  // Several pieces are merged into a new profile with their gaps joined, and a span without pieces
  // gives an empty profile. The first failing piece ends the span.
  boost::asio::awaitable<MarketResult<Measured>> span(const Span& s) {
    if (s.pieces.size() == 1) co_return co_await piece(s.pieces.front().first, s.pieces.front().second);
    Measured out;
    auto merged = std::make_shared<VolumeProfile>(tick);
    for (const auto& [a, b] : s.pieces) {
      auto one = co_await piece(a, b);
      if (!one) co_return std::unexpected(std::move(one.error()));
      merged->merge(*one->profile);
      merge_gaps(out.gaps, one->gaps);
      out.filling = out.filling || one->filling;
    }
    out.profile = std::move(merged);
    co_return out;
  }
};

// Turns one measured span into the answer's form.
ProfileOutput answer_of(const Span& span, const Measured& m, const ProfileSettings& s,
                        core::SessionCalendar calendar) {
  const auto& profile = *m.profile;
  // Chosen once and used for both the time profile and the volume summary, so their rows are
  // grouped alike.
  const auto factor = choose_row_factor(s.row_ticks, s.max_rows, profile);
  // The settings hold a percentage and the calculations take a fraction: 70 becomes 0.7.
  const double share = s.value_area_percent / 100.0;
  ProfileOutput out;
  if (s.tpo_minutes) {
    const auto context = tpo_session_context(calendar, span.from, span.to, s.regular_only);
    out.tpo = tpo_output(build_market_profile(profile, context, *s.tpo_minutes, factor, share));
  }
  const auto sum = profile.summarize(factor, share);
  out.from = core::Timestamp{span.from};
  out.to = core::Timestamp{span.to};
  if (span.scheduled_end) out.session_end = core::Timestamp{*span.scheduled_end};
  out.trade_date = span.trade_date;
  out.row = sum.row_height;
  out.poc = sum.poc;
  if (sum.value_area) {
    out.vah = sum.value_area->high;
    out.val = sum.value_area->low;
    out.value_area_volume = sum.value_area->volume;
  }
  out.volume = sum.volume;
  out.buy_volume = sum.buy;
  out.sell_volume = sum.sell;
  // A difference that cannot be represented is reported as zero.
  out.delta = sum.buy.checked_sub(sum.sell).value_or(core::ExactDecimal{});
  out.high = sum.high;
  out.low = sum.low;
  out.prints = sum.prints;
  if (sum.first_print) out.first_print = core::Timestamp{*sum.first_print};
  if (sum.last_print) out.last_print = core::Timestamp{*sum.last_print};
  out.gaps = print_gaps(m.gaps);
  out.rows = sum.rows;
  return out;
}

}  // namespace

// Picks the periods a composite merges, as indexes into the newest-first list. The newest is kept
// even when empty; an older one needs prints or a fill in progress. For print counts 0, 120, 0, 0
// with only the last still filling, the result is 0, 1 and 3.
std::vector<std::size_t> composite_kept(std::span<const PeriodRead> newest_first) {
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < newest_first.size(); ++i)
    if (kept.empty() || newest_first[i].prints > 0 || newest_first[i].filling) kept.push_back(i);
  return kept;
}

// Settles which period a mode works with. An empty optional is a valid answer meaning no period,
// and an error is the message for the caller. Session and composite accept any period and default
// to session, while day, week and month accept only their own name, so week with a period of day
// is refused.
std::expected<std::optional<ProfilePeriod>, std::string> resolve_profile_period(ProfileMode mode,
                                                                               std::optional<ProfilePeriod> period) {
  switch (mode) {
    case ProfileMode::range:
      if (period) return std::unexpected(std::string(flow_text::kRangeTakesNoPeriod));
      return std::nullopt;
    case ProfileMode::composite:
    case ProfileMode::session: return period.value_or(ProfilePeriod::session);
    case ProfileMode::day:
    case ProfileMode::week:
    case ProfileMode::month: {
      const auto own = mode == ProfileMode::day    ? ProfilePeriod::day
                       : mode == ProfileMode::week ? ProfilePeriod::week
                                                   : ProfilePeriod::month;
      if (period && *period != own)
        return std::unexpected(fmt::format(fmt::runtime(flow_text::kModeNamesItsPeriod), word_of(mode), word_of(*period)));
      return own;
    }
  }
  return std::nullopt;
}

// Fills in defaults and checks the request, stopping at the first problem, so the order of the
// checks decides which message is returned.
host::ToolResult<ProfileSettings> check_profile_input(const GetVolumeProfileInput& in, std::int64_t now) {
  ProfileSettings s;
  s.mode = in.mode.value_or(ProfileMode::session);
  s.value_area_percent = in.value_area_percent.value_or(70.0);
  // Written as a negated range so that a NaN, for which both comparisons are false, is refused
  // too.
  if (!(s.value_area_percent >= 1.0 && s.value_area_percent <= 99.0))
    return std::unexpected(invalid(std::string(flow_text::kValueAreaPercentRange)));
  s.max_rows = in.max_rows.value_or(kProfileDefaultRows);
  if (s.max_rows < 1 || s.max_rows > kProfileMaxRows)
    return std::unexpected(invalid(fmt::format(fmt::runtime(flow_text::kMaxRowsRange), kProfileMaxRows)));
  if (in.row_ticks && (*in.row_ticks < 1 || *in.row_ticks > kProfileMaxRowTicks))
    return std::unexpected(invalid(fmt::format(fmt::runtime(flow_text::kRowTicksRange), kProfileMaxRowTicks)));
  s.row_ticks = in.row_ticks;
  if (in.tpo_minutes && (*in.tpo_minutes < 1 || *in.tpo_minutes > kTpoMaxMinutes))
    return std::unexpected(invalid(fmt::format(fmt::runtime(flow_text::kTpoMinutesRange), kTpoMaxMinutes)));
  s.tpo_minutes = in.tpo_minutes;
  // The end never lies after now. The range check below compares `from` with this capped value, so
  // a range lying wholly in the future is refused.
  s.to = in.to ? std::min(in.to->ns, now) : now;
  s.regular_only = in.session == SessionFilter::rth;
  // `count` and `sessions` set the same number. Giving both is accepted when they agree, and
  // either one alone is enough.
  if (in.count && in.sessions && *in.count != *in.sessions)
    return std::unexpected(invalid(std::string(flow_text::kCountAndSessions)));
  auto period = resolve_profile_period(s.mode, in.period);
  if (!period) return std::unexpected(invalid(std::move(period.error())));
  s.period = *period;
  auto days = check_days_to_load(in.days_to_load);
  if (!days) return std::unexpected(std::move(days.error()));
  s.days_to_load = *days;
  if (s.mode == ProfileMode::range) {
    if (!in.from) return std::unexpected(invalid(std::string(flow_text::kRangeNeedsFrom)));
    if (!(in.from->ns < s.to)) return std::unexpected(invalid(std::string(flow_text::kFromBeforeTo)));
    s.from = in.from->ns;
  } else {
    // A composite spans five periods by default and the other modes show one. An explicit zero is
    // refused just below.
    const std::uint32_t fallback = s.mode == ProfileMode::composite ? 5 : 1;
    s.count = in.count ? *in.count : in.sessions ? *in.sessions : fallback;
    if (s.count == 0) return std::unexpected(invalid(std::string(flow_text::kCountAtLeastOne)));
  }
  return s;
}

host::ToolFuture<VolumeProfileOutput> GetVolumeProfileHandler::run(Input input, host::ToolContext& ctx) const {
  auto hub = hub_;
  const std::int64_t now = ctx.started_at.ns;
  auto resolved = co_await resolve_flow_instrument(hub->router(), input.instrument);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto fi = std::move(*resolved);
  if (auto ok = require_prints(fi); !ok) co_return std::unexpected(std::move(ok.error()));
  auto settings = check_profile_input(input, now);
  if (!settings) co_return std::unexpected(std::move(settings.error()));
  const auto& s = *settings;
  const auto calendar = fi.spec.sessions;
  const auto id = fi.id.str();

  // Each mode is reduced to a list of spans here, so the reading code below does not need to know
  // how periods are laid out.
  std::vector<Span> spans;  // oldest first
  if (s.mode == ProfileMode::range) {
    spans.push_back({std::nullopt, range_pieces(calendar, s.from, s.to, s.regular_only), s.from, s.to, std::nullopt});
  } else {
    for (auto& p : profile_periods(calendar, *s.period, s.to, s.count, s.regular_only))
      spans.push_back({p.scheduled_end, std::move(p.pieces), p.from, p.to, p.trade_date});
  }

  // Held until the call ends: the hub records the instrument for a while after it.
  auto subscription = hub->subscribe_with_wait(StreamKey::trades(id), !ctx.origin.is_user());
  // Without a subscription the call ends here, before any print is read.
  if (!subscription) co_return std::unexpected(subscription.error().into_tool_error());
  const auto floor = load_floor(calendar, now, s.days_to_load);
  Reader reader{*hub, id, std::string(fi.connection->id()), fi.spec.tick_size, now, floor, false, std::nullopt};

  VolumeProfileOutput out;
  out.instrument = fi.id;
  out.price_decimals = fi.spec.price_decimals;
  out.mode = s.mode;
  out.period = s.period;
  out.value_area_percent = s.value_area_percent;
  out.columns = profile_columns();
  out.provider = std::string(fi.connection->id());
  std::vector<store::TimeSpan> all_gaps;
  std::optional<std::int64_t> oldest;
  std::optional<std::int64_t> newest_end;

  if (s.mode == ProfileMode::composite) {
    std::vector<Measured> read;  // newest first
    std::vector<PeriodRead> reads;
    // composite_kept expects the newest period first, so the spans are walked backwards, and
    // `reads` and `read` stay in step by index.
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
      auto m = co_await reader.span(*it);
      if (!m) co_return std::unexpected(m.error().into_tool_error());
      // The count must be taken before the next line moves the measurement away.
      reads.push_back({m->profile->prints(), m->filling});
      read.push_back(std::move(*m));
    }
    std::vector<Measured> kept;  // newest first
    std::vector<const Span*> kept_spans;
    for (const auto i : composite_kept(reads)) {
      kept.push_back(std::move(read[i]));
      // Converts a newest-first index back to the oldest-first list: with 5 spans, index 0 is
      // spans[4] and index 1 is spans[3].
      kept_spans.push_back(&spans[spans.size() - 1 - i]);
    }
    Span composite;
    Measured merged;
    auto profile = std::make_shared<VolumeProfile>(fi.spec.tick_size);
    // As the newest period is kept whenever there is one, this happens only without spans. The
    // answer is then an empty profile of zero length at the requested end.
    if (kept.empty()) {
      composite.from = composite.to = s.to;
    } else {
      // `kept_spans` is newest first, so its last entry gives the start and its first gives the
      // end. Dropped periods in between still lie inside these bounds but add no prints or gaps.
      composite.from = kept_spans.back()->from;
      composite.to = kept_spans.front()->to;
      for (auto k = kept.rbegin(); k != kept.rend(); ++k) {
        profile->merge(*k->profile);
        merge_gaps(merged.gaps, k->gaps);
        merged.filling = merged.filling || k->filling;
      }
    }
    merged.profile = profile;
    out.profiles.push_back(answer_of(composite, merged, s, calendar));
    all_gaps = merged.gaps;
    oldest = composite.from;
    newest_end = composite.to;
  } else {
    std::vector<ProfileOutput> newest_first;
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
      auto m = co_await reader.span(*it);
      if (!m) co_return std::unexpected(m.error().into_tool_error());
      newest_first.push_back(answer_of(*it, *m, s, calendar));
      // Gaps are joined over all periods because the day coverage below is worked out once for the
      // whole answer.
      merge_gaps(all_gaps, m->gaps);
    }
    // Reversed into time order. The summary relies on this when it takes the last profile as the
    // newest.
    out.profiles.assign(std::make_move_iterator(newest_first.rbegin()), std::make_move_iterator(newest_first.rend()));
    if (!spans.empty()) {
      oldest = spans.front().from;
      newest_end = spans.back().to;
    }
  }
  out.filling = reader.filling;
  out.aggressor_source = reader.aggressor_source;
  if (oldest && newest_end) {
    // The hub reports a fill for the instrument, yet none of this call's reads met one.
    const bool stalled = !reader.filling && hub->is_filling(id);
    // Coverage starts at the load floor when the oldest span begins before it, so days outside the
    // requested load are not counted.
    out.loaded = day_coverage(calendar, all_gaps, std::max(*oldest, floor), *newest_end, stalled);
  }
  co_return out;
}

std::optional<std::string> GetVolumeProfileHandler::summary(const Output& out) const {
  // Without a profile there is no summary. Otherwise the newest one is shown, with a dash for each
  // price it lacks.
  if (out.profiles.empty()) return std::nullopt;
  const auto& last = out.profiles.back();
  const auto text = [](const std::optional<core::Price>& p) { return p ? p->to_string() : std::string("—"); };
  return fmt::format("{} · POC {} · VA {}–{}", out.instrument.str(), text(last.poc), text(last.val), text(last.vah));
}

}  // namespace corvane::market
