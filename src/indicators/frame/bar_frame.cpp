/*
 * Merges history, live bars and order flow into one frame's rows and turns the study values that
 * follow into numbered series updates. Bars enter through apply_bars and flow through
 * apply_row_extras; both mark study slots stale from the first changed row and raise a change
 * level. Nothing is computed at that point: collect_updates reads the levels later, catches the
 * due slots up and shares one delta among the series on a slot. Direct reads such as study_output
 * and series_snapshot catch a slot up on demand. The revision, live sequence and generation
 * counters let results read earlier be dropped, replayed over or matched to the rows they were
 * read for.
 */
#include "indicators/frame/bar_frame.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::indicators {

namespace {

// Rows [begin, end) of the newest `limit` rows opening within [from, to].
std::pair<std::size_t, std::size_t> range_rows(std::span<const FrameRow> r, std::optional<std::int64_t> from,
                                               std::optional<std::int64_t> to, std::uint64_t limit) {
  // next_time makes `to` inclusive: a row opening exactly at `to` still falls before end.
  const std::size_t end = to ? row_at_or_after(r, next_time(*to)) : r.size();
  const std::size_t begin = from ? row_at_or_after(r, *from) : 0;
  // The limit counts back from end, not from the newest row of the frame. With end 10, limit 3 and
  // begin 2 the tail is 7 and the result is [7, 10). Testing limit against end first keeps the
  // unsigned subtraction from wrapping.
  const std::size_t tail = limit >= end ? 0 : end - static_cast<std::size_t>(limit);
  // When `from` lies after `to`, end is lifted to begin, so callers get an empty range and not an
  // inverted one.
  return {std::max(begin, tail), std::max(begin, end)};
}


constexpr std::int64_t kMinTime = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxTime = std::numeric_limits<std::int64_t>::max();

// Converts a period held as a double, saturating at the integer limits and mapping NaN to 0,
// because casting a NaN or out-of-range double to an integer is undefined behaviour.
std::int64_t period_number(double v) {
  if (std::isnan(v)) return 0;
  // The constant is 2^63, one more than the largest int64, so equality must saturate too.
  if (v >= 9.2233720368547758e18) return kMaxTime;
  if (v <= -9.2233720368547758e18) return kMinTime;
  return static_cast<std::int64_t>(v);
}

}  // namespace

PrintNeed combine_print_needs(std::span<const PrintNeed> needs) {
  std::optional<PrintNeed> cur;
  for (const auto& n : needs) {
    if (n.kind == PrintNeed::Kind::none) continue;
    if (!cur) {
      cur = n;
      continue;
    }
    // Counts are compared only when both needs are sessions; otherwise the order of the kind
    // enumerators decides. Sessions of 3 followed by sessions of 5 gives 5, and plain prints after
    // either leaves it in place.
    const bool both = n.kind == PrintNeed::Kind::sessions && cur->kind == PrintNeed::Kind::sessions;
    if ((both && n.sessions >= cur->sessions) || (!both && n.kind >= cur->kind)) cur = n;
  }
  return cur.value_or(PrintNeed::none());
}

// Raising the revision makes basis_holds fail for reads begun before the reset, even when the new
// source text equals the old one.
void BarFrame::reset(std::string source_text) {
  ++revision;
  live_updates.clear();
  live_seq = 0;
  source = std::move(source_text);
  rows.reset();
  settled_mark.reset();
  corrections.clear();
  history_start = HistoryStart::Unknown();
  pending_flow.clear();
  generation = 0;
  prints_filling = false;
  prints_refused = false;
  prints_complete = false;
  aggressor_source = 255;
  for (auto& [_, slot] : studies) slot.reset();
}

std::size_t BarFrame::size_bytes() const {
  std::size_t s = rows.heap_size() + sizeof(BarFrame);
  for (const auto& [_, slot] : studies) s += slot.size_bytes();
  return s;
}

// apply_bars calls this before it alters the rows, so there the slots see the old rows together
// with the index of the coming change.
void BarFrame::invalidate_all(const RowChange& change, std::uint8_t level) {
  for (auto& [_, slot] : studies) slot.invalidate(rows.rows(), change, level);
}

std::optional<std::size_t> BarFrame::apply_bars(std::int64_t from, std::int64_t to, std::span<const FrameBar> bars,
                                                const std::vector<RowExtras>* extras,
                                                std::optional<std::uint64_t> mark, std::uint8_t level) {
  // One bar at or after the newest row (the live case): the same result as diff and splice,
  // without building a replacement range.
  if (bars.size() == 1 && !extras && from == to && bars[0].time == from) {
    auto& rs = rows.mutable_rows();
    const std::size_t n = rs.size();
    // Appending: the change starts at index n, one past the rows held so far.
    if (n == 0 || from > rs.back().time) {
      FrameRow row = rows.build_row(bars[0], nullptr, nullptr, mark);
      invalidate_all(RowChange{row.trade_date, n}, level);
      rs.push_back(std::move(row));
      // Set after the push because the question is asked about index n, which exists only now.
      rs.back().opens_session = rows.opens_session_at(n);
      return n;
    }
    if (from == rs.back().time) {
      FrameRow row = rows.build_row(bars[0], nullptr, &rs.back(), mark);
      // Equality covers time, prices, volumes, footprint and print sums. A repeated identical bar
      // therefore invalidates nothing and causes no computation.
      if (FrameRow::eq(row, rs.back())) return std::nullopt;
      invalidate_all(RowChange{row.trade_date, n - 1}, level);
      row.opens_session = rs.back().opens_session;  // same time, same trade date
      rs.back() = std::move(row);
      return n - 1;
    }
  }
  // General path, also taken by a single bar older than the newest row. No difference means no
  // invalidation and no splice.
  auto d = rows.diff(from, to, bars, extras, mark);
  if (!d) return std::nullopt;
  const std::size_t first = d->first;
  // Position of the first changed row inside the replacement rows, which start at frame index lo.
  // With lo 10, first 12 and two replacement rows, k is 2: the replacement holds no changed row
  // and the change only removes rows, so the trade date comes from the row at hi, the first one
  // after the replaced range. If nothing follows, the hint keeps its default date.
  const std::size_t k = first - d->lo;
  RowChange hint;
  hint.first_row = first;
  if (k < d->rows.size()) {
    hint.trade_date = d->rows[k].trade_date;
  } else if (d->hi < rows.size()) {
    hint.trade_date = rows.rows()[d->hi].trade_date;
  }
  // Must come before the splice, which consumes the diff and shifts the rows; `first` was copied
  // out for the same reason.
  invalidate_all(hint, level);
  rows.splice(std::move(*d));
  return first;
}

bool BarFrame::apply_live_bar(const FrameBar& bar, bool closed) {
  ++live_seq;
  // Keeps one entry per bar time, the latest, so a replay never brings back an older state of the
  // same bar. Beyond kLiveUpdates the oldest entry goes.
  std::erase_if(live_updates, [&](const LiveUpdate& u) { return u.bar.time == bar.time; });
  live_updates.push_back({bar, live_seq, closed});
  if (live_updates.size() > kLiveUpdates) live_updates.erase(live_updates.begin());
  std::uint8_t level = 2;
  // An open bar updating the newest row gets level 1, which collect_updates holds back by the
  // study's minimum interval. A closing bar, a new bar or a change to an older row keeps level 2
  // and is due at the next pass.
  if (!closed && rows.size() > 0 && rows.rows().back().time == bar.time) level = 1;
  const bool changed = apply_bars(bar.time, bar.time, std::span(&bar, 1), nullptr, std::nullopt, level).has_value();
  // Order flow can arrive before its bar; apply_bar_flow parks it and it is attached here once the
  // row exists.
  auto pending = std::find_if(pending_flow.begin(), pending_flow.end(),
                              [&](const auto& p) { return p.first == bar.time; });
  if (pending != pending_flow.end()) {
    // Copied and erased before the call, since apply_bar_flow itself edits pending_flow and would
    // invalidate the iterator.
    const BarFootprint fp = pending->second;
    pending_flow.erase(pending);
    apply_bar_flow(bar.time, fp);
  }
  return changed;
}

bool BarFrame::apply_history_batch(std::int64_t from, std::int64_t to, std::span<const FrameBar> bars,
                                   const FrameStatus& basis) {
  if (!basis_holds(basis)) return false;
  // Raised first so the rows of this batch carry a number of their own; clear_marks compares it
  // with the generation a flow read started from.
  ++generation;
  bool changed = apply_bars(from, to, bars, nullptr, generation, 2).has_value();
  // History read at an older live sequence may overwrite newer live bars, so those are applied
  // again. With a basis at 7 and live updates 6, 8 and 9 inside the range, 8 and 9 are replayed.
  // They are copied first because apply_live_bar erases from and appends to live_updates.
  std::vector<LiveUpdate> replays;
  for (const auto& u : live_updates)
    if (u.seq > basis.live_seq && u.bar.time >= from && u.bar.time <= to) replays.push_back(u);
  // The call stands left of the || so that short-circuiting cannot skip a replay.
  for (const auto& u : replays) changed = apply_live_bar(u.bar, u.closed) || changed;
  return changed;
}

bool BarFrame::apply_full_load(std::span<const FrameBar> bars, const std::vector<RowExtras>* extras,
                               bool first_row_flag) {
  // With the session flag of the first row unchanged, the load is an ordinary replacement of the
  // whole time range.
  if (first_row_flag == rows.first_row_opens_session())
    return apply_bars(kMinTime, kMaxTime, bars, extras, std::nullopt, 2).has_value();
  rows.set_first_row_opens_session(first_row_flag);
  // Row comparison does not look at opens_session, so a new flag alone would not show up as a
  // difference; it is written to row 0 directly.
  if (rows.size() > 0) rows.mutable_rows()[0].opens_session = rows.opens_session_at(0);
  apply_bars(kMinTime, kMaxTime, bars, extras, std::nullopt, 2);
  RowChange hint;
  if (rows.size() > 0) hint.trade_date = rows.rows()[0].trade_date;
  // Invalidates with the first row's trade date even if no bar differs, since the flag changed.
  // For the same reason the result is true.
  invalidate_all(hint, 2);
  return true;
}

bool BarFrame::apply_row_extras(std::span<const std::pair<std::int64_t, RowExtras>> items, bool newest_only) {
  const MergeResult m = rows.merge_extras(items);
  if (!m.changed) return false;
  RowChange hint{rows.rows()[m.first].trade_date, m.first};
  // Studies without a print need do not depend on order flow and keep their values. Level 1
  // applies only when the caller says the newest row alone is affected.
  for (auto& [_, slot] : studies)
    if (slot.study->print_need().kind != PrintNeed::Kind::none)
      slot.invalidate(rows.rows(), hint, newest_only ? 1 : 2);
  return true;
}

bool BarFrame::trim_to(std::size_t cap) {
  const std::size_t n = rows.size();
  // The slack of a quarter avoids cutting on each new bar: with a cap of 50,000 nothing happens up
  // to 62,500 rows, then the frame drops back to 50,000.
  if (n <= cap + cap / 4) return false;
  rows.drop_front(n - cap);
  // History now starts at the oldest kept row, even if it was complete before the cut.
  history_start = rows.size() > 0 ? HistoryStart::From(rows.rows()[0].time) : HistoryStart::Unknown();
  // Dropping rows from the front shifts all row indexes, so slots start over instead of being
  // invalidated from some row.
  for (auto& [_, slot] : studies) slot.reset();
  return true;
}

void BarFrame::merge_history_start(const HistoryStart& h) {
  using K = HistoryStart::Kind;
  if (h.kind == K::unknown) return;
  if (history_start.kind == K::unknown) {
    history_start = h;
  } else if (h.kind == K::complete || history_start.kind == K::complete) {
    history_start = HistoryStart::Complete();
  } else {
    history_start = HistoryStart::From(std::min(h.time, history_start.time));
  }
}

// Finds or creates the slot and marks it most recently used. For a known key the stored study
// stays and the passed one is ignored.
StudySlot& BarFrame::touch_study(const StudyKey& key, const StudyPtr& study) {
  ++touch_clock;
  if (auto it = studies.find(key); it != studies.end()) {
    it->second.last_used = touch_clock;
    return it->second;
  }
  StudySlot slot(study);
  slot.last_used = touch_clock;
  studies.emplace(key, std::move(slot));
  // The new slot may not be wanted yet and so counts as idle, but it has the highest last_used and
  // eviction takes the lowest first, so the lookup below finds it.
  evict_idle_studies();
  return studies.at(key);
}

void BarFrame::want_series(const std::string& series_key, const SeriesParams& params, const StudyKey& key,
                           const StudyPtr& study) {
  touch_study(key, study);
  auto it = wanted.find(series_key);
  if (it == wanted.end()) it = wanted.emplace(series_key, WantedSeries{key, params}).first;
  WantedSeries& w = it->second;
  w.subscribers += 1;
  // A series name is bound to one study for all its subscribers. Moving it to another key sets
  // `changed`, which makes the next pass send a full payload.
  if (!(w.study_key == key)) {
    w.study_key = key;
    w.changed = true;
  }
}

void BarFrame::rebind_series(const std::string& series_key, const StudyKey& key, const StudyPtr& study) {
  touch_study(key, study);
  if (auto it = wanted.find(series_key); it != wanted.end() && !(it->second.study_key == key)) {
    it->second.study_key = key;
    it->second.changed = true;
  }
  // Level 2 makes the slot due at the next pass, even when the series already pointed at this key.
  if (auto s = studies.find(key); s != studies.end()) s->second.change_level = 2;
}

void BarFrame::unwant_series(const std::string& series_key) {
  auto it = wanted.find(series_key);
  if (it == wanted.end()) return;
  // The check keeps the unsigned count from wrapping when a series is released more often than it
  // was wanted.
  if (it->second.subscribers > 0) it->second.subscribers -= 1;
  if (it->second.subscribers > 0) return;
  // Copied because the key lives in the entry erased next, and the search for other users still
  // needs it.
  const StudyKey key = it->second.study_key;
  wanted.erase(it);
  const bool used = std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.second.study_key == key; });
  if (!used) {
    if (auto s = studies.find(key); s != studies.end()) {
      // With no series left on the study there is nobody to send deltas to, so the published
      // baseline goes. The slot and its computed columns stay as an idle study until evicted.
      s->second.published.reset();
      s->second.retraction.reset();
      s->second.resend_all = false;
    }
  }
  evict_idle_studies();
}

// Drops the least recently used studies that no wanted series points at until kKeptIdleStudies
// remain. Wanted studies are not counted and not dropped.
void BarFrame::evict_idle_studies() {
  std::vector<std::pair<std::uint64_t, const StudyKey*>> idle;
  for (const auto& [key, slot] : studies) {
    const bool used = std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.second.study_key == key; });
    if (!used) idle.emplace_back(slot.last_used, &key);
  }
  if (idle.size() <= kKeptIdleStudies) return;
  std::sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<StudyKey> drop;
  // With 10 idle studies and 8 kept, indexes 0 and 1 go. The keys are copied first because the
  // pointers refer into the map being erased from.
  for (std::size_t i = 0; i + kKeptIdleStudies < idle.size(); ++i) drop.push_back(*idle[i].second);
  for (const auto& k : drop) studies.erase(k);
}

std::optional<StudyOutput> BarFrame::study_output(const StudyKey& key, std::size_t from, std::size_t to) {
  auto it = studies.find(key);
  if (it == studies.end()) return std::nullopt;
  StudySlot& slot = it->second;
  // Computes stale rows right away, without regard to the study's minimum interval.
  slot.catch_up(rows);
  const std::size_t n = rows.size();
  // Clamps to the rows held: with 100 rows, [90, 200) becomes [90, 100) and [120, 200) becomes the
  // empty [100, 100).
  const std::size_t a = std::min(from, n);
  const std::size_t b = std::max(a, std::min(to, n));
  StudyOutput out;
  // First time and row count describe the whole frame, not the requested range, and the objects
  // are likewise not cut to it.
  if (n > 0) out.first_time = rows.rows()[0].time;
  out.error = slot.error;
  out.times = rows.times(a, b);
  out.columns = columns_in_range(slot.study->columns(), slot.columns, a, b);
  out.objects = slot.objects;
  out.row_count = n;
  out.compute_ms = slot.compute_ms;
  return out;
}

std::optional<StudyOutput> BarFrame::compute_range(const StudyKey& key, const StudyPtr& study,
                                                   std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                                                   std::uint64_t limit) {
  // Adds a missing study first, so that study_output finds a slot.
  touch_study(key, study);
  const auto [begin, end] = range_rows(rows.rows(), from, to, limit);
  return study_output(key, begin, end);
}

std::optional<StudyOutput> BarFrame::computed_range(const StudyKey& key, std::optional<std::int64_t> from,
                                                    std::optional<std::int64_t> to, std::uint64_t limit) {
  auto it = studies.find(key);
  // Only a current slot passes, which leaves catch_up in study_output nothing to compute.
  if (it == studies.end() || !it->second.current(rows.size())) return std::nullopt;
  ++touch_clock;
  it->second.last_used = touch_clock;
  const auto [begin, end] = range_rows(rows.rows(), from, to, limit);
  return study_output(key, begin, end);
}

// Sends each wanted series the rows from `start` up to the first row it already has, and moves
// delivered_from back to match. With rows at 10 to 50 in steps of 10, start 20 and delivered_from
// 40, the payload holds 20 and 30 and delivered_from becomes 20.
std::vector<SeriesUpdate> BarFrame::backfill_outputs(std::int64_t start) {
  std::vector<SeriesUpdate> out;
  const auto r = rows.rows();
  const std::size_t s = row_at_or_after(r, start);
  for (auto& [key, w] : wanted) {
    // A series that was never sent anything has no edge to extend.
    if (!w.delivered_from) continue;
    const std::size_t g = row_at_or_after(r, *w.delivered_from);
    // Besides skipping series that reach back far enough, this guarantees that r[s] and r[g - 1]
    // exist.
    if (s >= g) continue;
    auto it = studies.find(w.study_key);
    if (it == studies.end()) continue;
    StudySlot& slot = it->second;
    slot.catch_up(rows);
    auto p = std::make_shared<SeriesPayload>();
    p->replaces = SeriesPayload::Replaces::span;
    p->from = r[s].time;
    p->to = r[g - 1].time;
    p->times = rows.times(s, g);
    p->columns = columns_in_range(slot.study->columns(), slot.columns, s, g);
    p->error = slot.error;
    p->compute_ms = slot.compute_ms;
    w.delivered_from = r[s].time;
    w.seq += 1;
    out.push_back(make_update(key, w, std::move(p)));
  }
  return out;
}

// Looks at wanted series only, while flow_window below also counts the idle studies in the table.
PrintNeed BarFrame::prints_needed() const {
  std::vector<PrintNeed> needs;
  for (const auto& [_, w] : wanted) {
    auto it = studies.find(w.study_key);
    needs.push_back(it == studies.end() ? PrintNeed::none() : it->second.study->print_need());
  }
  return combine_print_needs(needs);
}

std::optional<MarkedGroup> BarFrame::flow_window(std::int64_t since) const {
  if (rows.spec().print_bars()) return std::nullopt;
  std::vector<PrintNeed> needs;
  for (const auto& [_, slot] : studies) needs.push_back(slot.study->print_need());
  const PrintNeed need = combine_print_needs(needs);
  if (need.kind == PrintNeed::Kind::none) return std::nullopt;
  const auto r = rows.rows();
  const std::size_t i = row_at_or_after(r, since);
  if (i >= r.size()) return std::nullopt;
  MarkedGroup g;
  g.times = rows.times(i, r.size());
  g.trade_date = period_number(r.back().trade_date);
  // Remembers the generation at the time of asking, so the answer cannot clear marks set by a
  // later history batch.
  g.generation = generation;
  g.recent = need.kind == PrintNeed::Kind::sessions;
  return g;
}

namespace {

// The group's times paired with the present flows, as row updates.
void collect_flows(const MarkedGroup& group, const BarFlows& flows,
                   std::vector<std::pair<std::int64_t, RowExtras>>& out) {
  // The answer may be shorter than the group; times beyond it, and entries without a flow, yield
  // no update.
  const std::size_t n = std::min(group.times.size(), flows.flows.size());
  for (std::size_t i = 0; i < n; ++i)
    if (flows.flows[i]) out.emplace_back(group.times[i], *flows.flows[i]);
}

// Clears the marks of rows whose flow was read. For a group of generation 4, a mark of 4 is
// cleared and a mark of 5 stays, because that row was rewritten after the read began. Times that
// no longer have a row are skipped.
void clear_marks(FrameRows& rows, std::span<const std::int64_t> times, std::uint64_t generation) {
  auto& rs = rows.mutable_rows();
  for (const std::int64_t t : times) {
    const std::size_t i = row_at_or_after(rs, t);
    if (i < rs.size() && rs[i].time == t && rs[i].mark && *rs[i].mark <= generation) rs[i].mark.reset();
  }
}

}  // namespace

bool BarFrame::apply_batch(std::span<const std::pair<MarkedGroup, BarFlows>> items) {
  std::vector<std::pair<std::int64_t, RowExtras>> updates;
  for (const auto& [group, flows] : items) {
    collect_flows(group, flows, updates);
    // 255 leaves the frame's known value in place.
    if (flows.aggressor_source != 255) aggressor_source = flows.aggressor_source;
    // Filling can only be switched on here, while refused takes the answer of the last item.
    prints_filling = prints_filling || flows.prints_filling;
    prints_refused = flows.prints_refused;
    // Despite its name this counts the leading times the read did not reach. With 5 times and 2
    // remaining, the first two keep their marks and the last three are cleared.
    const std::size_t covered = std::min(flows.remaining, group.times.size());
    clear_marks(rows, std::span(group.times).subspan(covered), group.generation);
  }
  // Stable, so updates for the same time keep the order of the batches.
  std::stable_sort(updates.begin(), updates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const bool changed = apply_row_extras(updates, false);
  // The flags above feed coverage_for, so a batch may matter without changing a row. Level 2 makes
  // the print studies due, and the next pass compares them under the new coverage.
  if (!changed)
    for (auto& [_, slot] : studies)
      if (slot.study->print_need().kind != PrintNeed::Kind::none) slot.change_level = std::max<std::uint8_t>(slot.change_level, 2);
  return changed;
}

// Unlike apply_batch this clears marks only for times that came with a flow, and its changes count
// as level 1, so they wait for the minimum interval.
bool BarFrame::apply_print_batch(const MarkedGroup& group, const BarFlows& flows) {
  std::vector<std::pair<std::int64_t, RowExtras>> updates;
  collect_flows(group, flows, updates);
  if (flows.aggressor_source != 255) aggressor_source = flows.aggressor_source;
  std::vector<std::int64_t> times;
  times.reserve(updates.size());
  for (const auto& u : updates) times.push_back(u.first);
  clear_marks(rows, times, group.generation);
  return apply_row_extras(updates, true);
}

bool BarFrame::apply_bar_flow(std::int64_t time, const BarFootprint& footprint) {
  const auto r = rows.rows();
  const std::size_t i = row_at_or_after(r, time);
  if (i < r.size() && r[i].time == time) {
    // Carries the row's present print sums along, so the update brings a new footprint without
    // losing them.
    const std::pair<std::int64_t, RowExtras> item{time, RowExtras{footprint, r[i].print_sums}};
    return apply_row_extras(std::span(&item, 1), i + 1 == r.size());
  }
  // No row has this time yet: the latest footprint per time waits for apply_live_bar, and beyond
  // kPendingFlow the oldest is dropped.
  std::erase_if(pending_flow, [&](const auto& p) { return p.first == time; });
  pending_flow.emplace_back(time, footprint);
  if (pending_flow.size() > kPendingFlow) pending_flow.erase(pending_flow.begin());
  return false;
}

bool BarFrame::apply_timed_updates(std::span<const TimedUpdate> updates) {
  std::optional<std::int64_t> earliest;
  for (const auto& u : updates)
    if (put_timed_window(rows.timed(), u.start, u.window)) earliest = earliest ? std::min(*earliest, u.start) : u.start;
  if (!earliest || rows.size() == 0) return false;
  const std::size_t i = row_at_or_after(rows.rows(), *earliest);
  // Steps back one row because the bar that opened before the window's start may contain it. With
  // rows at 9:00 and 10:00 and a start of 9:30, recomputation begins at the 9:00 row.
  const std::size_t row = i > 0 ? i - 1 : 0;
  const RowChange hint{rows.rows()[row].trade_date, row};
  for (auto& [_, slot] : studies)
    if (slot.study->opening_rule()) slot.invalidate(rows.rows(), hint, 2);
  return true;
}

std::vector<OpeningWindow> BarFrame::openings_for_studies(std::int64_t now, std::optional<Opening> extra) const {
  std::vector<Opening> rules;
  auto add = [&rules](const Opening& o) {
    // Studies sharing an opening rule yield one entry, so its windows are not asked for twice.
    if (std::find(rules.begin(), rules.end(), o) == rules.end()) rules.push_back(o);
  };
  for (const auto& [_, slot] : studies)
    if (auto o = slot.study->opening_rule()) add(*o);
  if (extra) add(*extra);
  if (rules.empty()) return {};
  std::vector<double> periods;
  periods.reserve(rows.size());
  for (const auto& r : rows.rows()) periods.push_back(r.trade_date);
  return opening_windows_to_read(rows.timed(), periods, rules, rows.spec(), now);
}

PrintCoverage BarFrame::coverage_for(const StudySlot& slot) const {
  return print_coverage({prints_filling, prints_refused, aggressor_source}, rows.rows(), slot.study->print_need());
}

SeriesUpdate BarFrame::make_update(const std::string& key, const WantedSeries& w,
                                   std::shared_ptr<const SeriesPayload> payload) const {
  return SeriesUpdate{key, w.params.indicator, w.study_key.custom_version(), w.params.tf, std::move(payload), w.seq};
}

std::vector<SeriesUpdate> BarFrame::collect_updates(Instant now) {
  // Each wanted series' slot, found once; each slot is visited once per pass (marked with
  // the pass number), urgent when any of its series asks for a whole resend.
  const std::uint64_t this_pass = ++pass_;
  pass_slots_.clear();
  pass_visits_.clear();
  for (const auto& [_, w] : wanted) {
    auto it = studies.find(w.study_key);
    StudySlot* slot = it == studies.end() ? nullptr : &it->second;
    // Null slots are stored too, so the vector stays in step with `wanted` and the second loop can
    // walk both by position.
    pass_slots_.push_back(slot);
    if (!slot) continue;
    if (slot->pass != this_pass) {
      slot->pass = this_pass;
      slot->pass_urgent = false;
      slot->pass_payload.reset();
      pass_visits_.push_back(slot);
    }
    slot->pass_urgent = slot->pass_urgent || w.changed;
  }
  const auto r = rows.rows();
  for (StudySlot* s : pass_visits_) {
    StudySlot& slot = *s;
    const std::uint8_t level = slot.change_level;
    // Level 2 is due at once, level 1 only after the interval: with 500 ms and a last run 300 ms
    // ago, the slot waits unless a series is urgent.
    const bool due = level >= 2 || (level == 1 && (!slot.last_run || now >= *slot.last_run + slot.study->min_interval()));
    if (!due && !slot.pass_urgent) continue;
    slot.catch_up(rows);
    // An urgent slot that is not due is caught up as well, but keeps its level and last run, so
    // its regular turn still comes.
    if (due) {
      slot.change_level = 0;
      slot.last_run = now;
    }
    const PrintCoverage cov = coverage_for(slot);
    // Without a baseline there is nothing to take a delta against; this pass only sets one, and
    // series marked `changed` get a full payload below.
    if (!slot.published) {
      slot.set_baseline(r, cov);
    } else {
      slot.pass_payload = slot.shared_delta(r, cov);
    }
  }
  std::vector<SeriesUpdate> out;
  std::size_t i = 0;
  for (auto& [key, w] : wanted) {
    StudySlot* slot = pass_slots_[i++];
    if (!slot) continue;
    std::shared_ptr<const SeriesPayload> payload;
    if (w.changed) {
      w.changed = false;
      payload = std::make_shared<const SeriesPayload>(slot->full_payload(r, 0, coverage_for(*slot)));
    } else if (slot->pass_payload) {
      // Series on the same study share this one payload object; only the envelope and sequence
      // number differ.
      payload = slot->pass_payload;
    } else {
      continue;
    }
    if (payload->replaces == SeriesPayload::Replaces::all) {
      w.delivered_from = r.empty() ? std::nullopt : std::optional<std::int64_t>(r[0].time);
    } else if (w.delivered_from && payload->from < *w.delivered_from) {
      const std::size_t a = row_at_or_after(r, next_time(payload->to));
      const std::size_t b = row_at_or_after(r, *w.delivered_from);
      // Moves the delivered edge back only if the payload joins the rows already sent. With rows
      // at 10 to 50 and an edge at 40, a payload of 20 to 30 gives a and b of 3 and moves it to
      // 20; one of 10 to 20 gives 2 against 3, and the edge stays.
      if (a >= b) w.delivered_from = payload->from;
    }
    w.seq += 1;
    if (out.empty()) out.reserve(wanted.size());
    out.push_back(make_update(key, w, std::move(payload)));
  }
  // Releases the slots' hold on the payloads, which would otherwise last until a later pass.
  for (StudySlot* s : pass_visits_) s->pass_payload.reset();
  return out;
}

std::optional<Instant> BarFrame::next_due() const {
  std::optional<Instant> due;
  for (const auto& [_, w] : wanted) {
    auto it = studies.find(w.study_key);
    if (it == studies.end()) continue;
    const StudySlot& slot = it->second;
    // Only level 1 waits for a time; level 2 is due whenever collect_updates runs.
    if (slot.change_level != 1) continue;
    const Instant at = slot.last_run ? *slot.last_run + slot.study->min_interval() : std::chrono::steady_clock::now();
    if (!due || at < *due) due = at;
  }
  return due;
}

std::optional<SeriesSnapshot> BarFrame::series_snapshot(const std::string& series_key,
                                                        std::optional<std::int64_t> from) {
  auto wit = wanted.find(series_key);
  if (wit == wanted.end()) return std::nullopt;
  const StudyKey k = wit->second.study_key;
  auto sit = studies.find(k);
  if (sit == studies.end()) return std::nullopt;
  StudySlot& slot = sit->second;
  const auto r = rows.rows();
  const PrintCoverage cov = coverage_for(slot);
  slot.catch_up(rows);
  std::shared_ptr<const SeriesPayload> delta;
  // Catching up may have produced values the study's series have not seen. They are sent as a
  // delta in `others`, so a snapshot for one subscriber does not swallow changes for the rest.
  if (slot.published) {
    if (auto p = slot.delta_payload(r, cov)) delta = std::make_shared<const SeriesPayload>(std::move(*p));
  } else {
    slot.set_baseline(r, cov);
  }
  std::size_t h = 0;
  std::int64_t t = r.empty() ? kMaxTime : r[0].time;
  if (from) {
    h = row_at_or_after(r, *from);
    // With no row at or after `from` the edge becomes the largest time, which backfill_outputs
    // treats as nothing delivered yet.
    t = h < r.size() ? r[h].time : kMaxTime;
  }
  auto full = std::make_shared<const SeriesPayload>(slot.full_payload(r, h, cov));
  SeriesSnapshot snap;
  if (delta) {
    for (auto& [key, w] : wanted) {
      if (!(w.study_key == k)) continue;
      w.seq += 1;
      snap.others.push_back(make_update(key, w, delta));
    }
  }
  auto again = wanted.find(series_key);
  if (again == wanted.end()) return std::nullopt;
  WantedSeries& w = again->second;
  // The edge is shared by all subscribers of the series, so the later time wins. If it was 20 and
  // this snapshot starts at 40, it becomes 40, and a backfill fills the gap for the newcomer at
  // the price of repeating rows to the others.
  w.delivered_from = w.delivered_from ? std::max(*w.delivered_from, t) : t;
  // The sequence number is not raised for the answer itself; it carries the number the series has
  // reached, and later updates count on from there.
  snap.answer = make_update(series_key, w, std::move(full));
  return snap;
}

}  // namespace corvane::indicators
