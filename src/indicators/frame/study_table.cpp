/*
 * Keeps each study's output columns in step with a frame's rows and works out what subscribers
 * must be sent. Before rows change, `invalidate` sets aside the delivered values it drops and
 * lowers `computed`; `catch_up` then runs the study again from its restart row, and the next delta
 * compares the values set aside with the new ones to find one time span to replace. `published`,
 * the newest time delivered, divides rows subscribers have from newer ones, and no delta is built
 * until it is set, as `set_baseline` does. `resend_all` overrides the comparison and sends the
 * whole series. The searches by time rely on rows sorted by ascending time.
 */
#include "indicators/frame/study_table.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <functional>
#include <limits>

namespace corvane::indicators {

namespace {

constexpr std::int64_t kMinTime = std::numeric_limits<std::int64_t>::min();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Spare buffers are kept up to this many rows; a larger retraction or delta (a history
// batch, a resend) gives its room back rather than holding it for every later bar.
constexpr std::size_t kSpareRows = 256;

// Takes `r` over only when its room is small enough; otherwise `r` is left as it was and the
// caller's copy frees the memory. The row count alone is tested, as each column is about as long
// as `times`.
void keep_spare(Retraction& spare, Retraction&& r) {
  if (r.times.capacity() <= kSpareRows) spare = std::move(r);
}

// An empty frame gives the lowest time, so a slot published over no rows treats rows that arrive
// later as newer.
std::int64_t newest_time(std::span<const FrameRow> rows) { return rows.empty() ? kMinTime : rows.back().time; }

// Compares representations because `==` would report NaN as different from itself, and unchanged
// rows without a value would be sent again. The reverse also holds: 0.0 and -0.0 count as a
// change.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The smallest and largest time a delta covers.
struct TimeSpan {
  std::optional<std::int64_t> lo, hi;
  void include(std::int64_t t) {
    lo = lo ? std::min(*lo, t) : t;
    hi = hi ? std::max(*hi, t) : t;
  }
  bool empty() const { return !lo.has_value(); }
};

// A series message names its columns by the study's plot names.
std::vector<std::string> plot_names_of(const IndicatorStudy& study) {
  std::vector<std::string> out;
  for (const auto& c : study.columns()) out.push_back(study.plot_name(c));
  return out;
}

// Names paired with copies of the columns' values over [from, to), written over `out`
// so that its vectors keep their room.
void fill_columns(std::vector<std::pair<std::string, std::vector<double>>>& out, const std::vector<std::string>& names,
                  std::span<const std::vector<double>> columns, std::size_t from, std::size_t to) {
  // `columns` holds the scratch columns after the named ones, and a slot has one name per named
  // column, so stopping at the shorter list keeps scratch values out of messages.
  const std::size_t n = std::min(names.size(), columns.size());
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& c = columns[i];
    assert(from <= to && to <= c.size());
    if (out[i].first != names[i]) out[i].first = names[i];
    out[i].second.assign(c.begin() + static_cast<std::ptrdiff_t>(from), c.begin() + static_cast<std::ptrdiff_t>(to));
  }
}

}  // namespace

std::optional<std::uint32_t> StudyKey::custom_version() const {
  if (const auto* c = std::get_if<CustomStudyKind>(&kind)) return c->version;
  return std::nullopt;
}

// The hash covers the same parts that equality compares, so equal keys hash alike; a part added to
// the key should be mixed in here too. The order of the `mix` calls matters to the result.
std::size_t StudyKeyHash::operator()(const StudyKey& k) const {
  std::size_t h = std::hash<std::string>{}(k.text);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  if (const auto* c = std::get_if<CustomStudyKind>(&k.kind)) {
    mix(1);
    mix(std::hash<std::string>{}(c->id));
    mix(c->version);
  } else {
    mix(std::get<std::uint8_t>(k.kind));
  }
  return h;
}

// Session counts matter only when both sides carry a refusal answer. With `kNone` on both sides
// the counts are ignored, and with it on one side the two differ.
bool PrintCoverage::same(const PrintCoverage& o) const {
  if (filling != o.filling || aggressor_source != o.aggressor_source) return false;
  if (refused == kNone || o.refused == kNone) return refused == o.refused;
  return refused == o.refused && sessions == o.sessions && held == o.held;
}

// Walks back from the newest row, counting runs of equal trade date as sessions, up to
// `need.sessions`. A session is held only if each of its rows has a footprint. With a need of 2
// and dates 1, 2, 3 all held, date 3 opens the first session, date 2 closes it (held 1) and opens
// the second, and date 1 closes that (held 2) and stops the walk: sessions 2, held 2.
PrintCoverage print_coverage(const FlowFlags& flags, std::span<const FrameRow> rows, PrintNeed need) {
  PrintCoverage c;
  if (need.kind == PrintNeed::Kind::none) return c;
  c.aggressor_source = flags.aggressor_source;
  c.filling = flags.filling;
  if (need.kind == PrintNeed::Kind::prints || need.sessions == 0) return c;
  const std::uint32_t m = need.sessions;
  std::uint32_t seen = 0, held = 0;
  bool period_held = false;
  std::optional<double> date;
  for (std::size_t i = rows.size(); i-- > 0;) {
    const double d = rows[i].trade_date;
    // NaN never equals a date, so a row without a trade date forms a session of its own.
    const bool starts = !date || std::isnan(d) || std::isnan(*date) || d != *date;
    if (starts) {
      if (seen > 0 && period_held) ++held;
      if (seen == m) {
        period_held = false;
        // One past the need marks that the walk stopped at an older session, whose predecessor is
        // already counted. The code after the loop then only caps `seen`; otherwise the rows ran
        // out and the oldest session must still be counted.
        seen = m + 1;  // the walk stops before this period
        break;
      }
      ++seen;
      period_held = true;
      date = d;
    }
    if (!rows[i].footprint) period_held = false;
  }
  if (seen > m) seen = m;
  else if (seen > 0 && period_held) ++held;
  c.sessions = seen;
  c.held = held;
  // A refusal is reported only while no fill is running and some counted session lacks prints;
  // with every session held it is 0 even if the flag is set.
  c.refused = flags.refused && !flags.filling && held < seen ? 1 : 0;
  return c;
}

bool same_objects(const std::shared_ptr<const ObjectsResult>& a, const std::shared_ptr<const ObjectsResult>& b) {
  if (!a || !b) return !a && !b;
  return a->objects.lines == b->objects.lines && a->objects.labels == b->objects.labels &&
         a->objects.boxes == b->objects.boxes;
}

// Doubles its step back from the end, then searches the bracket it found. For times 0 to 9 and t =
// 5, `hi` goes 9, 8, 6; row 2 is before t, so `lo` is 3 and the search over [3, 6) gives 5. When
// no row qualifies the result is the row count, so callers must check before indexing.
std::size_t row_at_or_after(std::span<const FrameRow> rows, std::int64_t t) {
  const std::size_t n = rows.size();
  if (n == 0 || rows[n - 1].time < t) return n;
  // rows[hi].time >= t; gallop back until a row before t bounds the answer.
  std::size_t hi = n - 1;
  std::size_t step = 1;
  while (hi >= step && rows[hi - step].time >= t) {
    hi -= step;
    step *= 2;
  }
  const std::size_t lo = hi >= step ? hi - step + 1 : 0;
  return static_cast<std::size_t>(std::lower_bound(rows.begin() + static_cast<std::ptrdiff_t>(lo),
                                                   rows.begin() + static_cast<std::ptrdiff_t>(hi), t,
                                                   [](const FrameRow& r, std::int64_t v) { return r.time < v; }) -
                                  rows.begin());
}

std::int64_t next_time(std::int64_t t) { return t == std::numeric_limits<std::int64_t>::max() ? t : t + 1; }

std::vector<std::vector<double>> cut_columns(std::span<const std::vector<double>> columns, std::size_t from,
                                             std::size_t to) {
  // A reversed range becomes an empty one, giving one empty vector per column; `from` itself must
  // still lie within the columns.
  to = std::max(to, from);
  std::vector<std::vector<double>> out;
  out.reserve(columns.size());
  for (const auto& c : columns) {
    assert(to <= c.size());
    out.emplace_back(c.begin() + static_cast<std::ptrdiff_t>(from), c.begin() + static_cast<std::ptrdiff_t>(to));
  }
  return out;
}

std::vector<std::pair<std::string, std::vector<double>>> columns_in_range(const std::vector<std::string>& names,
                                                                        std::span<const std::vector<double>> columns,
                                                                        std::size_t from, std::size_t to) {
  std::vector<std::pair<std::string, std::vector<double>>> out;
  const std::size_t n = std::min(names.size(), columns.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& c = columns[i];
    assert(from <= to && to <= c.size());
    out.emplace_back(names[i], std::vector<double>(c.begin() + static_cast<std::ptrdiff_t>(from),
                                                   c.begin() + static_cast<std::ptrdiff_t>(to)));
  }
  return out;
}

// `plot_names` reads the member `study`, not `s`, which has been moved from by then; this needs
// `study` to be declared first in the struct. The pointer must not be null.
StudySlot::StudySlot(StudyPtr s) : study(std::move(s)), plot_names(plot_names_of(*study)) {
  columns.resize(study->columns().size() + study->scratch_columns());
}

void StudySlot::invalidate(std::span<const FrameRow> rows, const RowChange& change, std::uint8_t level) {
  // Raised before the early return, so the level is recorded even when no computed row is dropped.
  change_level = std::max(change_level, level);
  const std::size_t restart = study->restart_row(rows, change);
  if (restart >= computed) return;
  if (published && !resend_all) {
    const std::size_t named = study->columns().size();
    assert(columns.size() >= named);
    // Only rows that were both delivered and computed are worth saving. If a retraction is already
    // waiting, the range ends where it begins, because from there on it holds the older values
    // subscribers actually have, and the columns may hold undelivered ones.
    std::size_t hi = std::min(row_at_or_after(rows, next_time(*published)), computed);
    if (retraction && !retraction->times.empty()) hi = std::min(hi, row_at_or_after(rows, retraction->times.front()));
    const std::size_t end = std::min(std::max(hi, restart), rows.size());
    // Built in the spare's buffers: a live bar retracts its one row without allocating.
    Retraction part = std::move(spare_retraction);
    part.has_prev = restart > 0;
    part.prev_time = restart > 0 ? rows[restart - 1].time : kMinTime;
    part.times.clear();
    for (std::size_t i = restart; i < end; ++i) part.times.push_back(rows[i].time);
    part.columns.resize(named);
    for (std::size_t c = 0; c < named; ++c) {
      const std::size_t to = std::max(end, restart);
      assert(to <= columns[c].size());
      part.columns[c].assign(columns[c].begin() + static_cast<std::ptrdiff_t>(restart),
                             columns[c].begin() + static_cast<std::ptrdiff_t>(to));
    }
    if (!retraction) {
      if (!part.times.empty())
        retraction = std::move(part);
      else
        keep_spare(spare_retraction, std::move(part));
    } else {
      Retraction& old = *retraction;
      // The new part lies before the old one, so appending keeps times ascending. With 40 and 50
      // already retracted, a restart at 20 adds 20 and 30, giving 20, 30, 40, 50 with the earlier
      // of the two previous times.
      part.times.insert(part.times.end(), old.times.begin(), old.times.end());
      for (std::size_t c = 0; c < part.columns.size() && c < old.columns.size(); ++c)
        part.columns[c].insert(part.columns[c].end(), old.columns[c].begin(), old.columns[c].end());
      part.has_prev = old.has_prev && part.has_prev;
      part.prev_time = std::min(old.prev_time, part.prev_time);
      old = std::move(part);
    }
  }
  computed = restart;
  for (auto& c : columns)
    if (c.size() > restart) c.resize(restart);
}

void StudySlot::reset() {
  computed = 0;
  if (retraction) keep_spare(spare_retraction, std::move(*retraction));
  retraction.reset();
  // A slot that has delivered nothing owes no resend. For the others a full message replaces the
  // comparison, so the retraction can go.
  resend_all = published.has_value();
  change_level = 2;
  for (auto& c : columns) c.clear();
}

bool StudySlot::current(std::size_t n) const {
  return computed >= n && std::all_of(columns.begin(), columns.end(), [n](const auto& col) { return col.size() == n; });
}

void StudySlot::catch_up(const FrameRows& frame) {
  const std::span<const FrameRow> rows = frame.rows();
  const std::size_t n = rows.size();
  if (current(n)) return;
  // Rows below `computed` that the study will write again are retracted first, as a change
  // of those rows would be, so their new values are delivered.
  if (computed > 0 && computed <= n)
    if (const auto r = study->changed_below(frame, columns, computed); r && *r < computed)
      invalidate(rows, RowChange{rows[*r].trade_date, *r}, 2);
  const std::size_t c = computed;
  // New rows start as NaN, so a row the study leaves unwritten reads as having no value.
  for (auto& col : columns) col.resize(n, kNaN);
  RowChange hint;
  if (c < n) hint.trade_date = rows[c].trade_date;
  hint.first_row = c;
  const std::size_t start = std::min(study->restart_row(rows, hint), c);
  const auto t0 = std::chrono::steady_clock::now();
  ComputeOutcome outcome = study->compute(frame, columns, start);
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  compute_ms = elapsed.count() < 0 ? 0.0 : std::chrono::duration<double, std::milli>(elapsed).count();
  // Set before the outcome is examined: a failed run counts as computed too, and the study is not
  // run again over the same rows until something invalidates or resets the slot.
  computed = n;
  if (auto* e = std::get_if<StudyError>(&outcome)) {
    for (auto& col : columns) std::fill(col.begin(), col.end(), kNaN);
    // A new or different error forces a whole resend; the same error repeated does not, so a study
    // failing on each bar sends ordinary deltas. Recovery below forces one as well, to replace the
    // NaN columns.
    if (!error || !(*error == *e)) resend_all = published.has_value();
    error = std::move(*e);
    objects.reset();
    return;
  }
  if (error) {
    error.reset();
    resend_all = published.has_value();
  }
  if (auto* o = std::get_if<ObjectsResult>(&outcome)) {
    objects = std::make_shared<const ObjectsResult>(std::move(*o));
  } else {
    objects.reset();
  }
}

SeriesPayload StudySlot::full_payload(std::span<const FrameRow> rows, std::size_t from,
                                      const PrintCoverage& coverage) const {
  SeriesPayload p;
  p.replaces = SeriesPayload::Replaces::all;
  from = std::min(from, rows.size());
  p.times.reserve(rows.size() - from);
  for (std::size_t i = from; i < rows.size(); ++i) p.times.push_back(rows[i].time);
  fill_columns(p.columns, plot_names, columns, from, rows.size());
  p.error = error;
  if (objects && (!objects->objects.lines.empty() || !objects->objects.labels.empty() ||
                  !objects->objects.boxes.empty()))
    p.objects = objects;
  p.coverage = coverage;
  p.compute_ms = compute_ms;
  return p;
}

// Empty rows still set `published`, to the lowest time, which lets deltas start with the first row
// that arrives.
void StudySlot::set_baseline(std::span<const FrameRow> rows, const PrintCoverage& coverage) {
  published = newest_time(rows);
  published_objects = objects;
  published_coverage = coverage;
  resend_all = false;
  retraction.reset();
}

std::optional<SeriesPayload> StudySlot::delta_payload(std::span<const FrameRow> rows, const PrintCoverage& coverage) {
  SeriesPayload p;
  if (!delta_payload_into(rows, coverage, p)) return std::nullopt;
  return p;
}

std::shared_ptr<const SeriesPayload> StudySlot::shared_delta(std::span<const FrameRow> rows,
                                                             const PrintCoverage& coverage) {
  // Reused only while the slot holds the last reference. The acquire fence pairs with the
  // release of the last holder's reference, so its reads happen before the rewrite.
  if (!spare_payload || spare_payload.use_count() != 1) spare_payload = std::make_shared<SeriesPayload>();
  std::atomic_thread_fence(std::memory_order_acquire);
  if (!delta_payload_into(rows, coverage, *spare_payload)) return nullptr;
  std::shared_ptr<const SeriesPayload> out = spare_payload;
  // An oversized payload is let go here while `out` keeps it alive for the subscribers.
  if (spare_payload->times.capacity() > kSpareRows) spare_payload.reset();
  return out;
}

// Finds the lowest and highest time that changed and sends the rows between them. If 40 and 50
// were retracted, 40 came back identical, 50 differs and 60 is new, the span is 50 to 60 with two
// rows. The retraction is used up and the delivery recorded, so a payload that is built must be
// handed out.
bool StudySlot::delta_payload_into(std::span<const FrameRow> rows, const PrintCoverage& coverage, SeriesPayload& p) {
  if (!published) return false;
  if (resend_all) {
    resend_all = false;
    if (retraction) keep_spare(spare_retraction, std::move(*retraction));
    retraction.reset();
    published = newest_time(rows);
    published_objects = objects;
    published_coverage = coverage;
    p = full_payload(rows, 0, coverage);
    return true;
  }
  const std::int64_t h = *published;
  const std::size_t n = rows.size();
  const std::size_t named = std::min(study->columns().size(), columns.size());
  TimeSpan span;
  if (retraction) {
    const Retraction& ret = *retraction;
    // Starts just after the last row that stayed valid, then walks old and present rows together
    // by time. A time on one side only was removed or inserted and always counts; a time on both
    // sides counts only if a named value differs.
    std::size_t r = ret.has_prev ? row_at_or_after(rows, next_time(ret.prev_time)) : 0;
    std::size_t i = 0;
    const auto& old = ret.times;
    for (;;) {
      const bool row_ok = r < n && rows[r].time <= h;
      const bool old_ok = i < old.size();
      if (!row_ok && !old_ok) break;
      if (old_ok && (!row_ok || old[i] < rows[r].time)) {
        span.include(old[i++]);
      } else if (row_ok && (!old_ok || rows[r].time < old[i])) {
        span.include(rows[r++].time);
      } else {
        bool differs = false;
        for (std::size_t c = 0; c < named && c < ret.columns.size() && !differs; ++c)
          differs = r < columns[c].size() && !same_bits(ret.columns[c][i], columns[c][r]);
        if (differs) span.include(rows[r].time);
        ++i;
        ++r;
      }
    }
    keep_spare(spare_retraction, std::move(*retraction));
    retraction.reset();
  }
  const std::size_t newer = row_at_or_after(rows, next_time(h));
  // At the largest time `next_time` cannot move on, so `newer` would point at a row already
  // delivered.
  if (newer < n && h != std::numeric_limits<std::int64_t>::max()) {
    span.include(rows[newer].time);
    span.include(rows.back().time);
  }
  const bool objects_changed = !same_objects(objects, published_objects);
  const bool coverage_changed = !published_coverage || !published_coverage->same(coverage);
  if (span.empty()) {
    if (n == 0 || (!objects_changed && !coverage_changed)) return false;
    // A span message needs a range, so a change of drawings or coverage alone travels with the
    // newest row. With no rows nothing is recorded, and the change is still found by a later call.
    span.include(rows.back().time);
  }
  published = newest_time(rows);
  published_objects = objects;
  published_coverage = coverage;
  p.replaces = SeriesPayload::Replaces::span;
  p.from = *span.lo;
  p.to = *span.hi;
  // When rows were removed the span can cover more times than it lists: if 50 was the last row and
  // is gone, `from` and `to` are 50 and `times` is empty.
  const std::size_t a = row_at_or_after(rows, p.from);
  const std::size_t b = std::max(a, row_at_or_after(rows, next_time(p.to)));
  p.times.clear();
  for (std::size_t k = a; k < b; ++k) p.times.push_back(rows[k].time);
  fill_columns(p.columns, plot_names, columns, a, b);
  p.error = error;
  p.coverage = coverage;
  p.compute_ms = compute_ms;
  if (objects_changed)
    p.objects = objects ? objects : std::make_shared<const ObjectsResult>(ObjectsResult::make({}, {}));
  else
    p.objects.reset();
  return true;
}

std::size_t StudySlot::size_bytes() const {
  std::size_t s = 0;
  for (const auto& c : columns) s += 8 * c.capacity();
  if (retraction) s += 8 * (retraction->columns.size() + 1) * retraction->times.size();
  if (objects) s += objects->size;
  // Objects that are both current and published are one allocation and are counted once.
  if (published_objects && published_objects != objects) s += published_objects->size;
  return s;
}

}  // namespace corvane::indicators
