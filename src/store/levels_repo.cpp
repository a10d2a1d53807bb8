/*
 * Stores named price levels as series, each with observations over time, plus a log of file
 * imports and a tally of recorded snapshots per provider. A series is identified by vendor slug,
 * package, level and instrument; writers obtain its id through ensure_series_on and hand it to the
 * observation inserts. The helpers ending in _on work on the caller's connection, so store_import
 * can put series, observations and the import row into one transaction. An observation carries two
 * times, as_of and known_at, and the reading calls differ in which of them they filter and sort
 * by.
 */
#include "store/levels_repo.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include <sqlite3.h>

#include "core/generated_id.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"
#include "store/body.hpp"
#include "store/transaction.hpp"

namespace corvane::store {

namespace {

std::string trimmed(std::string_view s) { return std::string(core::trim_unicode_whitespace(s)); }

// NaN and the infinities become none, so they are stored as NULL and do not reach later reads as
// numbers.
std::optional<double> finite(std::optional<double> v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// None stays none and is stored as NULL, which is different from a JSON null, printed as text.
std::optional<std::string> json_text(const std::optional<core::json::Value>& v) {
  if (!v) return std::nullopt;
  return core::json::print(*v);
}

// A stored text that is not JSON reads as none.
StoreResult<std::optional<core::json::Value>> opt_json(const Row& r, int i) {
  auto t = r.opt_text(i);
  if (!t) return std::unexpected(std::move(t).error());
  if (!*t) return std::optional<core::json::Value>();
  auto v = core::json::parse(**t);
  if (!v) return std::optional<core::json::Value>();
  return std::optional<core::json::Value>(std::move(*v));
}

// Evaluates expr once, then moves its value into dst or returns its error from the enclosing
// function, which must therefore return a result that takes that error. The do/while wrapper makes
// it a single statement, so it can also stand as the body of an if without braces.
#define TRY_INTO(dst, expr)                                    \
  do {                                                         \
    auto _v = (expr);                                          \
    if (!_v) return std::unexpected(std::move(_v).error());    \
    dst = std::move(*_v);                                      \
  } while (0)

// Binds, then calls `each(row)` on every row until one fails; the first failure is the answer.
template <typename F>
StoreResult<void> each_row(Statement& stmt, Params params, F&& each) {
  if (auto bound = stmt.bind(params); !bound) return std::unexpected(std::move(bound).error());
  for (;;) {
    auto more = stmt.step();
    if (!more) return std::unexpected(std::move(more).error());
    if (!*more) return {};
    if (auto r = each(stmt.row()); !r) return r;
  }
}

// read_series reads these by index, so order and count must match it.
constexpr std::string_view kSeriesColumns =
    "series_id, vendor, vendor_key, package, level, instrument, label, endpoint, basis, meta";

StoreResult<LevelSeriesRow> read_series(const Row& r) {
  LevelSeriesRow s;
  TRY_INTO(s.series_id, r.integer(0));
  TRY_INTO(s.vendor, r.text(1));
  TRY_INTO(s.vendor_key, r.text(2));
  TRY_INTO(s.package, r.text(3));
  TRY_INTO(s.level, r.text(4));
  TRY_INTO(s.instrument, r.text(5));
  TRY_INTO(s.label, r.opt_text(6));
  TRY_INTO(s.endpoint, r.opt_text(7));
  TRY_INTO(s.basis, r.opt_text(8));
  TRY_INTO(s.meta, opt_json(r, 9));
  return s;
}

// read_observation reads these by index. series_id is not among them, since the queries that use
// this list already filter on one series.
constexpr std::string_view kObservationColumns =
    "as_of, known_at, value, native_value, reason, conversion, origin, batch";

StoreResult<LevelObservationRow> read_observation(const Row& r) {
  LevelObservationRow o;
  TRY_INTO(o.as_of, r.integer(0));
  TRY_INTO(o.known_at, r.integer(1));
  TRY_INTO(o.value, r.opt_real(2));
  TRY_INTO(o.native_value, r.opt_real(3));
  TRY_INTO(o.reason, r.opt_text(4));
  TRY_INTO(o.conversion, opt_json(r, 5));
  TRY_INTO(o.origin, r.text(6));
  TRY_INTO(o.batch, r.text(7));
  return o;
}

// Folds A to Z only; any other byte, non-ASCII ones included, must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Cuts the instrument off at the last @, then splits the rest at its dots: two pieces are vendor
// and level, three have the package in between. "acme.state.major_long_gamma@ES" gives the slugs
// of "acme" and "state", the level "major_long_gamma" and the instrument "ES". Vendor and package
// become slugs because find_series compares them with slugs; the level keeps its spelling. The
// error is a text for the user, not a StoreError.
std::expected<LevelName, std::string> parse_level_name(std::string_view text) {
  const std::string name(core::trim_unicode_whitespace(text));
  const auto not_a_name = [&] {
    return std::unexpected(fmt::format("{} is not a level name: write vendor.level (acme.major_long_gamma) or "
                                       "vendor.package.level (acme.state.major_long_gamma)",
                                       name));
  };
  LevelName out;
  // dotted and the pieces cut from it are views into name, which must stay alive and unchanged
  // until the results are copied into out.
  std::string_view dotted = name;
  if (const auto at = name.rfind('@'); at != std::string::npos) {
    std::string instrument = trimmed(std::string_view(name).substr(at + 1));
    // A trailing @ is an error of its own: treating it as no instrument would quietly widen the
    // search to the caller's default instruments.
    if (instrument.empty()) return std::unexpected(fmt::format("{}: nothing after @", name));
    out.instrument = std::move(instrument);
    dotted = std::string_view(name).substr(0, at);
  }
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // For "acme.state.gamma" the dots are at 4 and 10, so start goes 0, 5, 11, and the last piece
  // runs to the end. A text without dots gives one piece and fails the count below.
  for (;;) {
    const auto dot = dotted.find('.', start);
    pieces.push_back(dotted.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (pieces.size() != 2 && pieces.size() != 3) return not_a_name();
  const auto vendor = core::trim_unicode_whitespace(pieces.front());
  const auto level = core::trim_unicode_whitespace(pieces.back());
  if (vendor.empty() || level.empty()) return not_a_name();
  out.vendor = core::slugify(pieces.front());
  out.level = std::string(level);
  if (pieces.size() == 3) out.package = core::slugify(pieces[1]);
  return out;
}

// The package is stored as written, so it is made a slug here, while vendor_key already is one.
// The instrument is left out, so series that differ only in instrument get the same name.
std::string format_level_name(const LevelSeriesRow& s) {
  if (s.package.empty()) return fmt::format("{}.{}", s.vendor_key, s.level);
  return fmt::format("{}.{}.{}", s.vendor_key, core::slugify(s.package), s.level);
}

namespace {

// Finds or creates the series and answers its id. Names are trimmed before they are stored and
// matched, and the vendor is matched by its slug, so spellings that share a slug share a series.
// An empty package is allowed; an empty vendor, level or instrument is refused before any write.
StoreResult<std::int64_t> ensure_series_on(Connection& conn, const NewLevelSeries& n, std::int64_t created_at) {
  const std::string vendor = trimmed(n.vendor), level = trimmed(n.level), instrument = trimmed(n.instrument);
  if (vendor.empty() || level.empty()) {
    return std::unexpected(StoreError::InvalidArgument{"a level series needs its vendor and its level name"});
  }
  if (instrument.empty()) {
    return std::unexpected(StoreError::InvalidArgument{fmt::format("{} {}: no instrument", n.vendor, n.level)});
  }
  const std::string key = core::slugify(n.vendor), package = trimmed(n.package);
  // In the update, a bare column name means the stored value, so coalesce fills gaps and never
  // overwrites: a stored label "A" survives a new "B", while a NULL label becomes "B". The vendor
  // spelling and created_at stay as first written.
  if (auto r = conn.execute(
          "INSERT INTO level_series (vendor, vendor_key, package, level, instrument, label, endpoint, basis, meta, "
          "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
          "ON CONFLICT (vendor_key, package, level, instrument) DO UPDATE SET "
          "label = coalesce(label, excluded.label), endpoint = coalesce(endpoint, excluded.endpoint), "
          "basis = coalesce(basis, excluded.basis), meta = coalesce(meta, excluded.meta)",
          {vendor, key, package, level, instrument, n.label, n.endpoint, n.basis, json_text(n.meta), created_at});
      !r) {
    return std::unexpected(std::move(r).error());
  }
  // The statement above may have updated an existing row instead of inserting one, so the id is
  // looked up by the four identifying columns.
  auto stmt = conn.prepare_cached(
      "SELECT series_id FROM level_series WHERE vendor_key = ?1 AND package = ?2 AND level = ?3 AND instrument = ?4");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto id = (*stmt)->query_row({key, package, level, instrument}, [](const Row& r) { return r.integer(0); });
  if (!id) return std::unexpected(std::move(id).error());
  if (!*id) return std::unexpected(StoreError::NotFound{"level series " + key + "." + level});
  return **id;
}

// Inserts each row, a stored (series, as_of) skipped; answers (inserted, skipped).
StoreResult<std::pair<std::uint64_t, std::uint64_t>> insert_on(
    Connection& conn, std::span<const std::pair<std::int64_t, LevelObservationRow>> items) {
  // The first observation stored for a time wins: a later one with another value does not change
  // it. This also holds within one call, where the second of two items with the same series and
  // as_of counts as skipped.
  auto stmt = conn.prepare_cached(
      "INSERT OR IGNORE INTO level_observations (series_id, as_of, known_at, value, native_value, reason, "
      "conversion, origin, batch) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  std::uint64_t inserted = 0, skipped = 0;
  for (const auto& [id, o] : items) {
    auto n = (*stmt)->execute({id, o.as_of, o.known_at, finite(o.value), finite(o.native_value), o.reason,
                               json_text(o.conversion), o.origin, o.batch});
    if (!n) return std::unexpected(std::move(n).error());
    // A changed-row count of 1 means inserted and 0 means ignored; the conditional picks which
    // counter to increment.
    ++(*n > 0 ? inserted : skipped);
  }
  return std::pair{inserted, skipped};
}

StoreResult<void> insert_import_on(Connection& conn, const LevelImportRow& i) {
  // "by" is quoted because BY is an SQL keyword.
  auto r = conn.execute(
      "INSERT INTO level_imports (import_id, vendor, file_name, adapter, records, imported, skipped, first_as_of, "
      "last_as_of, at, \"by\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      {i.import_id, i.vendor, i.file_name, i.adapter, i.records, i.imported, i.skipped, i.first_as_of, i.last_as_of,
       i.at, i.by});
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

}  // namespace

// For callers with no transaction of their own; store_import uses ensure_series_on directly to
// stay inside its transaction.
StoreResult<std::int64_t> LevelsRepo::ensure_series(const NewLevelSeries& n, std::int64_t created_at) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  return ensure_series_on(**conn, n, created_at);
}

// Looks the series up without creating it. The names must be trimmed and slugged just as
// ensure_series_on does before storing, or an existing series would not be found.
StoreResult<std::optional<LevelSeriesRow>> LevelsRepo::get_series(const NewLevelSeries& n) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare(fmt::format(
      "SELECT {} FROM level_series WHERE vendor_key = ?1 AND package = ?2 AND level = ?3 AND instrument = ?4",
      kSeriesColumns));
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return stmt->query_row({core::slugify(n.vendor), trimmed(n.package), trimmed(n.level), trimmed(n.instrument)},
                         read_series);
}

StoreResult<std::vector<LevelSeriesRow>> LevelsRepo::list_series() const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached(
      fmt::format("SELECT {} FROM level_series ORDER BY vendor_key, package, level, instrument", kSeriesColumns));
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(**stmt, {}, read_series);
}

// Loads all series and filters them here, because the package slug and the case-blind instrument
// match are computed in code, not stored. name.vendor and name.package are expected as slugs, the
// form parse_level_name produces. Without a package, series from every package match, so one name
// can answer several rows.
StoreResult<std::vector<LevelSeriesRow>> LevelsRepo::find_series(const LevelName& name,
                                                                 std::span<const std::string> instruments) const {
  std::vector<std::string> wanted;
  // An instrument written in the name replaces the caller's list. With neither, wanted is empty
  // and nothing matches.
  if (name.instrument) {
    wanted.push_back(*name.instrument);
  } else {
    wanted.assign(instruments.begin(), instruments.end());
  }
  auto all = list_series();
  if (!all) return std::unexpected(std::move(all).error());
  std::vector<LevelSeriesRow> out;
  for (auto& s : *all) {
    if (s.vendor_key != name.vendor || s.level != name.level) continue;
    if (name.package && core::slugify(s.package) != *name.package) continue;
    bool match = false;
    for (const auto& i : wanted) match = match || ascii_iequal(s.instrument, i);
    if (match) out.push_back(std::move(s));
  }
  return out;
}

// All items go in or none: a failure part way returns before the commit, and the rows inserted so
// far are rolled back.
StoreResult<std::pair<std::uint64_t, std::uint64_t>> LevelsRepo::insert_observations(
    std::span<const std::pair<std::int64_t, LevelObservationRow>> items) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(std::move(tx).error());
  auto counts = insert_on(**conn, items);
  if (!counts) return std::unexpected(std::move(counts).error());
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r).error());
  return *counts;
}

// Stores a whole import or nothing. Answers the number of new observations per series, in the
// order given, with 0 for a series that added none. The batch of each row is stored as it comes,
// and undo_import finds rows by batch equal to the import id, so the caller must have set it.
StoreResult<std::vector<std::uint64_t>> LevelsRepo::store_import(std::span<const ImportedSeriesRows> series,
                                                                 LevelImportRow row,
                                                                 std::int64_t created_at) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(std::move(tx).error());
  std::vector<std::uint64_t> added;
  std::uint64_t imported = 0;
  std::vector<std::pair<std::int64_t, LevelObservationRow>> items;
  for (const auto& s : series) {
    auto id = ensure_series_on(**conn, s.series, created_at);
    if (!id) return std::unexpected(std::move(id).error());
    // The buffer is emptied for each series but keeps its capacity.
    items.clear();
    items.reserve(s.rows.size());
    for (const auto& r : s.rows) items.emplace_back(*id, r);
    auto counts = insert_on(**conn, items);
    if (!counts) return std::unexpected(std::move(counts).error());
    added.push_back(counts->first);
    imported += counts->first;
  }
  // The rollback also takes back series created above, so importing the same file twice leaves no
  // empty series behind.
  if (imported == 0) return added;  // nothing new: the transaction rolls back, no import is kept
  row.imported = imported;
  // With 100 records and 60 imported, 40 are skipped. If the caller's record count is below the
  // imported one, the unsigned subtraction would wrap to a huge number, so 0 is stored.
  row.skipped = row.records >= imported ? row.records - imported : 0;
  if (auto r = insert_import_on(**conn, row); !r) return std::unexpected(std::move(r).error());
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r).error());
  return added;
}

// Pairs every row with the one series id and leaves the transaction and the counting to
// insert_observations.
StoreResult<std::pair<std::uint64_t, std::uint64_t>> LevelsRepo::insert_series_observations(
    std::int64_t series_id, std::span<const LevelObservationRow> rows) const {
  std::vector<std::pair<std::int64_t, LevelObservationRow>> items;
  items.reserve(rows.size());
  for (const auto& r : rows) items.emplace_back(series_id, r);
  return insert_observations(items);
}

// Tells how many of the given times are already stored, which are those an insert would skip. A
// time listed twice counts twice, and an unknown series counts 0.
StoreResult<std::uint64_t> LevelsRepo::count_existing(const NewLevelSeries& series,
                                                      std::span<const std::int64_t> as_ofs) const {
  auto found = get_series(series);
  if (!found) return std::unexpected(std::move(found).error());
  if (!*found) return 0;
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached("SELECT 1 FROM level_observations WHERE series_id = ?1 AND as_of = ?2");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  std::uint64_t count = 0;
  for (auto t : as_ofs) {
    auto row = (*stmt)->query_row({(*found)->series_id, t}, [](const Row& r) { return r.integer(0); });
    if (!row) return std::unexpected(std::move(row).error());
    // The selected 1 carries no information; the presence of a row is the answer.
    if (*row) ++count;
  }
  return count;
}

// Both bounds are inclusive, and an absent one becomes the end of the 64-bit range so that one
// statement serves all cases. With more rows than limit, the oldest as_of come back.
StoreResult<std::vector<LevelObservationRow>> LevelsRepo::observations(std::int64_t series_id,
                                                                       std::optional<std::int64_t> from,
                                                                       std::optional<std::int64_t> to,
                                                                       std::uint64_t limit) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached(fmt::format(
      "SELECT {} FROM level_observations WHERE series_id = ?1 AND as_of >= ?2 AND as_of <= ?3 ORDER BY as_of LIMIT ?4",
      kObservationColumns));
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(**stmt, {series_id, from.value_or(INT64_MIN), to.value_or(INT64_MAX), limit}, read_observation);
}

// The same range and order as observations, handed to each row by row instead of collected, and
// without conversion and batch. The connection and its statement stay in use while each runs, so a
// slow callback holds a pooled connection.
StoreResult<void> LevelsRepo::read_observations(
    std::int64_t series_id, std::optional<std::int64_t> from, std::optional<std::int64_t> to, std::uint64_t limit,
    const std::function<void(const LevelObservationView&)>& each) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached(
      "SELECT as_of, known_at, value, native_value, reason, origin FROM level_observations "
      "WHERE series_id = ?1 AND as_of >= ?2 AND as_of <= ?3 ORDER BY as_of LIMIT ?4");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  const SqlParam params[] = {series_id, from.value_or(INT64_MIN), to.value_or(INT64_MAX), limit};
  sqlite3_stmt* raw = (*stmt)->raw();
  // One view is refilled for every row, so the callback must copy whatever it wants to keep.
  LevelObservationView v;
  return each_row(**stmt, params, [&](const Row& r) -> StoreResult<void> {
    TRY_INTO(v.as_of, r.integer(0));
    TRY_INTO(v.known_at, r.integer(1));
    TRY_INTO(v.value, r.opt_real(2));
    TRY_INTO(v.native_value, r.opt_real(3));
    // Cleared first, or a row with a NULL reason would still show the previous row's. The column
    // type is asked before reading because NULL has to stay none.
    v.reason.reset();
    if (sqlite3_column_type(raw, 4) != SQLITE_NULL) TRY_INTO(v.reason, r.text_view(4));
    TRY_INTO(v.origin, r.text_view(5));
    each(v);
    return {};
  });
}

// Answers what was known over the window: the value in force at its start, then each observation
// that became known from `from` to `to`, both inclusive. The first part takes known_at below
// `from` and the second from it upward, so no row comes twice. The result is not sorted by as_of
// throughout, since an old observation may become known late.
StoreResult<std::vector<LevelObservationRow>> LevelsRepo::observations_as_known(std::int64_t series_id,
                                                                                std::int64_t from,
                                                                                std::int64_t to) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  std::vector<LevelObservationRow> out;
  {
    // The newest as_of wins here, not the newest known_at. With `from` 100, a row of as_of 90
    // known at 95 is chosen over one of as_of 80 known at 99.
    auto stmt = (*conn)->prepare(fmt::format(
        "SELECT {} FROM level_observations WHERE series_id = ?1 AND known_at < ?2 ORDER BY as_of DESC LIMIT 1",
        kObservationColumns));
    if (!stmt) return std::unexpected(std::move(stmt).error());
    auto prior = stmt->query_row({series_id, from}, read_observation);
    if (!prior) return std::unexpected(std::move(prior).error());
    if (*prior) out.push_back(std::move(**prior));
  }
  auto stmt = (*conn)->prepare_cached(fmt::format(
      "SELECT {} FROM level_observations WHERE series_id = ?1 AND known_at >= ?2 AND known_at <= ?3 "
      "ORDER BY known_at, as_of",
      kObservationColumns));
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto rows = collect_rows(**stmt, {series_id, from, to}, read_observation);
  if (!rows) return std::unexpected(std::move(rows).error());
  out.insert(out.end(), std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()));
  return out;
}

StoreResult<std::vector<std::int64_t>> LevelsRepo::known_hours(std::int64_t series_id, std::int64_t from,
                                                               std::int64_t to) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // Integer division drops the part within the hour, times being in nanoseconds: 7200000000005 /
  // 3600000000000 is 2, which gives 7200000000000. The first hour answered can therefore lie
  // before `from`, when `from` falls inside an hour.
  auto stmt = (*conn)->prepare_cached(
      "SELECT DISTINCT (known_at / 3600000000000) * 3600000000000 AS hour FROM level_observations "
      "WHERE series_id = ?1 AND known_at >= ?2 AND known_at <= ?3 ORDER BY hour");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(**stmt, {series_id, from, to}, [](const Row& r) { return r.integer(0); });
}

// Folds the grouped rows into totals for the series; a series without observations gives none.
StoreResult<std::optional<LevelSeriesSummary>> LevelsRepo::summary(LevelSeriesRow series) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // One pass over the series: a row per (hour of known_at, origin), the hours ascending.
  auto stmt = (*conn)->prepare_cached(
      "SELECT (known_at / 3600000000000) * 3600000000000 AS hour, origin, min(as_of), max(as_of), count(*) "
      "FROM level_observations WHERE series_id = ?1 GROUP BY hour, origin ORDER BY hour");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  const SqlParam id[] = {series.series_id};
  // The bounds start at the opposite extremes, so the first group replaces both. series is moved
  // from here, after its id was taken for the query.
  LevelSeriesSummary sum{std::move(series), INT64_MAX, INT64_MIN, 0, {}, {}};
  auto read = each_row(**stmt, id, [&sum](const Row& r) -> StoreResult<void> {
    std::int64_t hour = 0, lo = 0, hi = 0;
    std::uint64_t n = 0;
    std::string origin;
    TRY_INTO(hour, r.integer(0));
    TRY_INTO(origin, r.text(1));
    TRY_INTO(lo, r.integer(2));
    TRY_INTO(hi, r.integer(3));
    TRY_INTO(n, r.count(4));
    // An hour with two origins comes as two rows, next to each other because of the ordering, so
    // comparing with the last entry is enough. Origins with 3 and 2 observations in one hour give
    // that hour once and a total of 5.
    if (sum.known_hours.empty() || sum.known_hours.back() != hour) sum.known_hours.push_back(hour);
    sum.first_as_of = std::min(sum.first_as_of, lo);
    sum.last_as_of = std::max(sum.last_as_of, hi);
    sum.observations += n;
    sum.origins[std::move(origin)] += n;
    return {};
  });
  if (!read) return std::unexpected(std::move(read).error());
  // Without any group the bounds are still the starting extremes and mean nothing, so they are not
  // handed out.
  if (sum.observations == 0) return std::optional<LevelSeriesSummary>();
  return std::optional<LevelSeriesSummary>(std::move(sum));
}

// Runs one summary query per chosen series, in the order of list_series. Absent ids mean all
// series, while an empty span means none; unknown ids are ignored, and series without observations
// are left out.
StoreResult<std::vector<LevelSeriesSummary>> LevelsRepo::summaries(
    std::optional<std::span<const std::int64_t>> ids) const {
  auto all = list_series();
  if (!all) return std::unexpected(std::move(all).error());
  std::vector<LevelSeriesSummary> out;
  for (auto& s : *all) {
    if (ids && std::find(ids->begin(), ids->end(), s.series_id) == ids->end()) continue;
    auto sum = summary(std::move(s));
    if (!sum) return std::unexpected(std::move(sum).error());
    if (*sum) out.push_back(std::move(**sum));
  }
  return out;
}

StoreResult<void> LevelsRepo::note_snapshot(std::string_view provider, std::string_view vendor,
                                            std::int64_t at) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // The first snapshot of a provider sets both times to `at` and the count to 1. Later ones leave
  // first_at alone and never move last_at back: with last_at 200, a snapshot at 150 keeps 200 but
  // still raises the count.
  auto r = (*conn)->execute(
      "INSERT INTO level_recordings (provider, vendor, first_at, last_at, snapshots) VALUES (?1, ?2, ?3, ?3, 1) "
      "ON CONFLICT (provider) DO UPDATE SET vendor = excluded.vendor, last_at = max(last_at, excluded.last_at), "
      "snapshots = snapshots + 1",
      {provider, vendor, at});
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

StoreResult<std::vector<LevelRecordingRow>> LevelsRepo::recordings() const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare(
      "SELECT provider, vendor, first_at, last_at, snapshots FROM level_recordings ORDER BY first_at");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(*stmt, {}, [](const Row& r) -> StoreResult<LevelRecordingRow> {
    LevelRecordingRow x;
    TRY_INTO(x.provider, r.text(0));
    TRY_INTO(x.vendor, r.text(1));
    TRY_INTO(x.first_at, r.integer(2));
    TRY_INTO(x.last_at, r.integer(3));
    TRY_INTO(x.snapshots, r.count(4));
    return x;
  });
}

// Writes the row with the counts the caller gives, whereas store_import works out imported and
// skipped itself.
StoreResult<void> LevelsRepo::insert_import(const LevelImportRow& i) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  return insert_import_on(**conn, i);
}

StoreResult<std::vector<LevelImportRow>> LevelsRepo::imports() const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // Newest import first; the indexes below follow this column order.
  auto stmt = (*conn)->prepare(
      "SELECT import_id, vendor, file_name, adapter, records, imported, skipped, first_as_of, last_as_of, at, \"by\" "
      "FROM level_imports ORDER BY at DESC");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(*stmt, {}, [](const Row& r) -> StoreResult<LevelImportRow> {
    LevelImportRow x;
    TRY_INTO(x.import_id, r.text(0));
    TRY_INTO(x.vendor, r.text(1));
    TRY_INTO(x.file_name, r.opt_text(2));
    TRY_INTO(x.adapter, r.text(3));
    TRY_INTO(x.records, r.count(4));
    TRY_INTO(x.imported, r.count(5));
    TRY_INTO(x.skipped, r.count(6));
    TRY_INTO(x.first_as_of, r.opt_integer(7));
    TRY_INTO(x.last_as_of, r.opt_integer(8));
    TRY_INTO(x.at, r.integer(9));
    TRY_INTO(x.by, r.text(10));
    return x;
  });
}

// Removes the observations whose batch is this import, its log row, and the series left empty by
// that, and answers the number of observations removed. Observations the import skipped keep the
// batch that first stored them, so they remain.
StoreResult<std::uint64_t> LevelsRepo::undo_import(std::string_view import_id) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // It reads the series it touches, then deletes: the write lock is taken first, so no
  // writer slips in between.
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(std::move(tx).error());
  // Only the series this undo empties go: a series with no observations yet
  // may belong to the live recorder, which creates it before its first insert.
  std::vector<std::int64_t> touched;
  {
    // Must run before the delete, which removes the rows that tell which series the import
    // touched.
    auto stmt = (*conn)->prepare("SELECT DISTINCT series_id FROM level_observations WHERE batch = ?1");
    if (!stmt) return std::unexpected(std::move(stmt).error());
    auto ids = collect_rows(*stmt, {import_id}, [](const Row& r) { return r.integer(0); });
    if (!ids) return std::unexpected(std::move(ids).error());
    touched = std::move(*ids);
  }
  auto removed = (*conn)->execute("DELETE FROM level_observations WHERE batch = ?1", {import_id});
  if (!removed) return std::unexpected(std::move(removed).error());
  auto row = (*conn)->execute("DELETE FROM level_imports WHERE import_id = ?1", {import_id});
  if (!row) return std::unexpected(std::move(row).error());
  // An unknown import is noticed only after the observation delete has run; returning without a
  // commit undoes that delete as well.
  if (*row == 0) return std::unexpected(StoreError::NotFound{fmt::format("no import {}", import_id)});
  for (auto id : touched) {
    // A series that still has observations from another batch fails the NOT EXISTS test and stays.
    if (auto r = (*conn)->execute("DELETE FROM level_series WHERE series_id = ?1 AND NOT EXISTS "
                                  "(SELECT 1 FROM level_observations WHERE series_id = ?1)",
                                  {id});
        !r) {
      return std::unexpected(std::move(r).error());
    }
  }
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r).error());
  return static_cast<std::uint64_t>(*removed);
}

}  // namespace corvane::store
