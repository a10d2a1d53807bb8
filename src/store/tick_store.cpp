/*
 * Keeps trade prints in SQLite as packed blocks, beside a record of the time spans already
 * covered, so callers can ask what is missing and fill just that. Saving keeps the prints that
 * fall in uncovered gaps and marks the range covered in the same transaction; reading picks blocks
 * by time and unpacks them. Day and series totals join tick_coverage with tick_blocks, since a day
 * may have rows in just one. Methods that query take db.lock() themselves, so one that calls
 * another does so without holding it. Spans are half-open: the start is included, the end is not.
 */
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "store/block.hpp"
#include "store/market_stores.hpp"
#include "store/transaction.hpp"

namespace corvane::store {

namespace {

// Reads columns first and first + 1 as a span's start and end; coverage_days passes 1 because a
// date comes before them.
StoreResult<TimeSpan> read_span_at(const Row& row, int first) {
  auto a = row.integer(first);
  if (!a) return std::unexpected(std::move(a).error());
  auto b = row.integer(first + 1);
  if (!b) return std::unexpected(std::move(b).error());
  return TimeSpan{*a, *b};
}

StoreResult<TimeSpan> read_span(const Row& row) { return read_span_at(row, 0); }

StoreResult<std::string> read_text(const Row& row) { return row.text(0); }

template <typename T>
StoreResult<void> discard(StoreResult<T>&& r) {
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

// Parses the date, prints it back and refuses a text that differs. The queries compare and sort
// trade_date as text, which matches calendar order only while stored dates share one fixed-width
// form.
StoreResult<core::CalendarDate> parse_trade_date(std::string_view text) {
  auto d = core::CalendarDate::parse(text);
  // Stored dates are exactly YYYY-MM-DD; anything else is malformed.
  if (!d || d->to_string() != text) {
    return std::unexpected(StoreError::InvalidArgument{fmt::format("a saved trade date is malformed: {}", text)});
  }
  return *d;
}

}  // namespace

// Both comparisons are strict, so a span that just touches the range is left out: for 20..30, a
// stored 10..20 fails end > 20, while 10..21 is returned whole, not clipped. It takes a connection
// rather than the lock, so save_prints can run it inside its own transaction.
StoreResult<std::vector<TimeSpan>> overlapping_tick_spans(Connection& conn, const TickKey& key, std::int64_t from,
                                                          std::int64_t to) {
  auto stmt = conn.prepare_cached(
      "SELECT start, \"end\" FROM tick_coverage WHERE source = ?1 AND instrument = ?2 AND start < ?4 AND \"end\" > ?3 "
      "ORDER BY start");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(**stmt, {key.source, key.instrument, from, to}, read_span);
}

// A block is keyed by source, instrument and block number; the trade date is an extra column
// outside that key. The caller owns the transaction, so several blocks can land as one change.
StoreResult<void> merge_tick_block(Connection& conn, const TickKey& key, std::string_view trade_date,
                                   std::int64_t block, std::span<const StoredPrint> prints) {
  const KeyColumn keys[] = {{"source", key.source}, {"instrument", key.instrument}};
  const KeyColumn extras[] = {{"trade_date", trade_date}};
  return put_block(kTickBlocks, conn, keys, extras, block, prints);
}

// Prints in covered parts or outside from..to are dropped, so saving a covered range again stores
// nothing and returns 0. An early return after begin skips the commit, and the rollback undoes
// blocks already merged.
StoreResult<std::uint64_t> TickStore::save_prints(const TickKey& key, core::CalendarDate trade_date,
                                                  std::span<const StoredPrint> prints, std::int64_t from,
                                                  std::int64_t to) const {
  if (from >= to) return 0;
  auto conn = db.lock();
  // Immediate takes SQLite's write lock before the coverage is read, so no other connection can
  // change it between finding the gaps and committing.
  auto tx = Transaction::begin(*conn, TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(std::move(tx).error());
  auto covered = overlapping_tick_spans(*conn, key, from, to);
  if (!covered) return std::unexpected(std::move(covered).error());
  const auto gaps = span_gaps(*covered, from, to);

  // Gathers the prints of one block together, so each block is merged once, in ascending order.
  std::map<std::int64_t, std::vector<StoredPrint>> groups;
  std::uint64_t count = 0;
  for (const auto& p : prints) {
    // Gaps are sorted and disjoint: find the first that ends after t.
    auto it = std::upper_bound(gaps.begin(), gaps.end(), p.t,
                               [](std::int64_t t, const TimeSpan& g) { return t < g.second; });
    // With gaps 0..20, 40..60 and 70..100, a print at 30 finds 40..60 as the first gap ending
    // later, but 30 < 40, so it is already covered. A print at 40 is kept, and one at 100 finds no
    // gap.
    if (it == gaps.end() || p.t < it->first) continue;
    groups[tick_block_of(p.t)].push_back(p);
    ++count;
  }
  const std::string date = trade_date.to_string();
  for (const auto& [block, group] : groups) {
    if (auto r = merge_tick_block(*conn, key, date, block, group); !r) return std::unexpected(std::move(r).error());
  }
  const KeyColumn keys[] = {{"source", key.source}, {"instrument", key.instrument}, {"trade_date", date}};
  // The range is recorded even when no print was kept, so a quiet period counts as covered and
  // missing_spans stops reporting it. Sharing the transaction with the blocks means coverage can't
  // outlive a failed write.
  if (auto r = add_coverage_span(*conn, "tick_coverage", keys, from, to); !r) {
    return std::unexpected(std::move(r).error());
  }
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r).error());
  return count;
}

// Deletes the days beyond the newest `keep`, except protected ones, which don't shift the count.
// With days 1 to 5, keep 2 and day 3 protected, days 5 and 4 stay by count, 3 by protection, and 1
// and 2 go. The dates come back oldest first.
StoreResult<std::vector<core::CalendarDate>> TickStore::prune_days(
    const TickKey& key, std::size_t keep, const std::set<core::CalendarDate>& protected_dates) const {
  auto conn = db.lock();
  std::vector<core::CalendarDate> deleted;
  {
    auto tx = Transaction::begin(*conn, TransactionBehavior::Immediate);
    if (!tx) return std::unexpected(std::move(tx).error());
    // UNION drops duplicates, so a day in both tables takes one place in the count, and a day
    // found in just one is still listed. Newest first lets the loop start at index `keep`.
    auto stmt = conn->prepare(
        "SELECT trade_date FROM tick_coverage WHERE source = ?1 AND instrument = ?2 "
        "UNION SELECT trade_date FROM tick_blocks WHERE source = ?1 AND instrument = ?2 "
        "ORDER BY trade_date DESC");
    if (!stmt) return std::unexpected(std::move(stmt).error());
    auto dates = collect_rows(*stmt, {key.source, key.instrument}, read_text);
    if (!dates) return std::unexpected(std::move(dates).error());
    for (std::size_t i = keep; i < dates->size(); ++i) {
      const auto& text = (*dates)[i];
      auto date = parse_trade_date(text);
      if (!date) return std::unexpected(std::move(date).error());
      if (protected_dates.contains(*date)) continue;
      // Both tables must lose the day together: coverage left without its blocks would make
      // missing_spans treat the deleted prints as present.
      for (const char* sql : {"DELETE FROM tick_blocks WHERE source = ?1 AND instrument = ?2 AND trade_date = ?3",
                              "DELETE FROM tick_coverage WHERE source = ?1 AND instrument = ?2 AND trade_date = ?3"}) {
        if (auto r = conn->execute(sql, {key.source, key.instrument, text}); !r) {
          return std::unexpected(std::move(r).error());
        }
      }
      deleted.push_back(*date);
    }
    if (auto r = tx->commit(); !r) return std::unexpected(std::move(r).error());
  }
  // The scope above has closed the transaction, which the checkpoint needs. Deleting rows only
  // frees pages inside the file, so these steps are there to shrink it. The deletes are already
  // committed, so an error from here on doesn't mean the days are still stored.
  if (!deleted.empty()) {
    auto stmt = conn->prepare("PRAGMA incremental_vacuum");
    if (!stmt) return std::unexpected(std::move(stmt).error());
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(std::move(more).error());
      if (!*more) break;
    }
    if (auto r = wal_checkpoint_truncate(*conn); !r) return std::unexpected(std::move(r).error());
  }
  std::sort(deleted.begin(), deleted.end());
  return deleted;
}

StoreResult<std::vector<TimeSpan>> TickStore::covered_spans(const TickKey& key, std::int64_t from,
                                                            std::int64_t to) const {
  auto conn = db.lock();
  auto tx = Transaction::begin(*conn, TransactionBehavior::Deferred);
  if (!tx) return std::unexpected(std::move(tx).error());
  return overlapping_tick_spans(*conn, key, from, to);  // tx rolls back: nothing was written
}

// With 20..40 covered, asking for 0..100 gives 0..20 and 40..100. The lock is released when
// covered_spans returns, so a later save may outdate the answer; save_prints works out the gaps
// again in its own transaction.
StoreResult<std::vector<TimeSpan>> TickStore::missing_spans(const TickKey& key, std::int64_t from,
                                                            std::int64_t to) const {
  if (from >= to) return std::vector<TimeSpan>{};
  auto spans = covered_spans(key, from, to);
  if (!spans) return std::unexpected(std::move(spans).error());
  return span_gaps(*spans, from, to);
}

StoreResult<std::optional<std::int64_t>> TickStore::earliest_start(const TickKey& key) const {
  auto conn = db.lock();
  auto stmt = conn->prepare_cached("SELECT min(start) FROM tick_coverage WHERE source = ?1 AND instrument = ?2");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  // min over no rows still yields one row holding NULL, which opt_integer reads as empty.
  // query_row adds a second optional for a missing row, and value_or folds the two into one.
  auto row = (*stmt)->query_row({key.source, key.instrument}, [](const Row& r) { return r.opt_integer(0); });
  if (!row) return std::unexpected(std::move(row).error());
  return row->value_or(std::nullopt);
}

StoreResult<std::optional<std::string>> TickStore::contract(const TickKey& key) const {
  auto conn = db.lock();
  auto stmt = conn->prepare("SELECT contract FROM tick_contracts WHERE source = ?1 AND instrument = ?2");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return stmt->query_row({key.source, key.instrument}, read_text);
}

StoreResult<void> TickStore::put_contract(const TickKey& key, std::string_view contract_json) const {
  auto conn = db.lock();
  return discard(conn->execute(
      "INSERT INTO tick_contracts (source, instrument, contract) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (source, instrument) DO UPDATE SET contract = excluded.contract",
      {key.source, key.instrument, contract_json}));
}

// Least recently updated first: put_pull rewrites `updated`, so saving a pull again with a later
// time moves it towards the end.
StoreResult<std::vector<std::pair<std::string, std::string>>> TickStore::pulls() const {
  auto conn = db.lock();
  auto stmt = conn->prepare_cached("SELECT id, body FROM tick_pulls ORDER BY updated ASC");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(**stmt, {}, [](const Row& r) -> StoreResult<std::pair<std::string, std::string>> {
    auto id = r.text(0);
    if (!id) return std::unexpected(std::move(id).error());
    auto body = r.text(1);
    if (!body) return std::unexpected(std::move(body).error());
    return std::pair{std::move(*id), std::move(*body)};
  });
}

StoreResult<void> TickStore::put_pull(std::string_view id, std::string_view body_json, std::int64_t updated) const {
  auto conn = db.lock();
  return discard(conn->execute(
      "INSERT INTO tick_pulls (id, body, updated) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (id) DO UPDATE SET body = excluded.body, updated = excluded.updated",
      {id, body_json, updated}));
}

StoreResult<bool> TickStore::delete_pull(std::string_view id) const {
  auto conn = db.lock();
  auto n = conn->execute("DELETE FROM tick_pulls WHERE id = ?1", {id});
  if (!n) return std::unexpected(std::move(n).error());
  return *n > 0;
}

// A span ending exactly at `after` is left out, while one refused exactly at `since` is kept.
// Raising `since` lets old refusals drop out of the answer without deleting them.
StoreResult<std::vector<TimeSpan>> TickStore::refusals(const TickKey& key, std::int64_t after,
                                                       std::int64_t since) const {
  auto conn = db.lock();
  auto stmt = conn->prepare_cached(
      "SELECT start, \"end\" FROM tick_refusals WHERE source = ?1 AND instrument = ?2 AND \"end\" > ?3 "
      "AND refused_at >= ?4 ORDER BY start");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(**stmt, {key.source, key.instrument, after, since}, read_span);
}

// A refusal is keyed by its start: a second one with the same start replaces the end and the time,
// even if its span is shorter, while a different start makes a separate row.
StoreResult<void> TickStore::put_refusal(const TickKey& key, std::int64_t start, std::int64_t end,
                                         std::int64_t refused_at) const {
  auto conn = db.lock();
  return discard(conn->execute(
      "INSERT INTO tick_refusals (source, instrument, start, \"end\", refused_at) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT (source, instrument, start) DO UPDATE SET \"end\" = excluded.\"end\", "
      "refused_at = excluded.refused_at",
      {key.source, key.instrument, start, end, refused_at}));
}

StoreResult<void> TickStore::add_history_use(std::string_view source, core::CalendarDate day,
                                             std::uint64_t requests, std::uint64_t bytes) const {
  // The test subtracts from the maximum instead of adding, so the check itself can't overflow.
  // With M as the maximum, a stored M - 3 plus 5 gives M, because M - 3 > M - 5; a stored M - 5
  // plus 5 takes the plain sum, exactly M.
  auto conn = db.lock();
  // The sums saturate rather than overflow into an error.
  return discard(conn->execute(
      "INSERT INTO history_use (source, day, requests, bytes) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (source, day) DO UPDATE SET "
      "requests = CASE WHEN requests > 9223372036854775807 - excluded.requests THEN 9223372036854775807 "
      "ELSE requests + excluded.requests END, "
      "bytes = CASE WHEN bytes > 9223372036854775807 - excluded.bytes THEN 9223372036854775807 "
      "ELSE bytes + excluded.bytes END",
      {source, day.to_string(), requests, bytes}));
}

// SQL can only choose whole blocks, and those at the edges may hold prints outside the range, so
// from and to are passed on to unpack_prints_within. The last_t test skips a block whose prints
// all end before `from`.
StoreResult<std::vector<StoredPrint>> TickStore::read_blocks(const TickKey& key, std::int64_t from,
                                                             std::int64_t to) const {
  if (from >= to) return std::vector<StoredPrint>{};
  auto conn = db.lock();
  // A block holds the prints of its own five minutes, so none before the block of `from`
  // can reach it: the key range starts there, whatever lies saved before.
  auto stmt = conn->prepare_cached(
      "SELECT data FROM tick_blocks WHERE source = ?1 AND instrument = ?2 AND block >= ?5 AND block < ?4 "
      "AND last_t >= ?3 ORDER BY block");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto blocks = collect_rows(**stmt, {key.source, key.instrument, from, to, tick_block_of(from)},
                             [](const Row& r) { return r.bytes(0); });
  if (!blocks) return std::unexpected(std::move(blocks).error());
  return unpack_prints_within(*blocks, from, to);
}

namespace {

struct DatedSpan {
  std::string date;
  TimeSpan span;
};

// (first text, second text, count, count): a grouped total row.
struct TotalsRow {
  std::string a;
  // Stays empty when totals_reader reads one text; m likewise stays 0 when it reads one count.
  std::string b;
  std::uint64_t n = 0;
  std::uint64_t m = 0;
};

// Reads two texts and then `counts` unsigned counts.
auto totals_reader(int texts, int counts) {
  return [texts, counts](const Row& r) -> StoreResult<TotalsRow> {
    TotalsRow out;
    auto a = r.text(0);
    if (!a) return std::unexpected(std::move(a).error());
    out.a = std::move(*a);
    if (texts > 1) {
      auto b = r.text(1);
      if (!b) return std::unexpected(std::move(b).error());
      out.b = std::move(*b);
    }
    // Column texts + i fills slot i: for (1, 2), columns 1 and 2 go to n and m; for (2, 1), column
    // 2 goes to n. With two slots, `counts` must not exceed 2.
    std::uint64_t* slots[] = {&out.n, &out.m};
    for (int i = 0; i < counts; ++i) {
      auto c = r.count(texts + i);
      if (!c) return std::unexpected(std::move(c).error());
      *slots[i] = *c;
    }
    return out;
  };
}

}  // namespace

// Leaves prints and bytes at their defaults, since tick_blocks isn't read here. Sorting by start
// keeps each day's spans ascending, and the map puts the days in order.
StoreResult<std::vector<DayCoverage>> TickStore::coverage_days(const TickKey& key) const {
  auto conn = db.lock();
  auto span_stmt = conn->prepare_cached(
      "SELECT trade_date, start, \"end\" FROM tick_coverage WHERE source = ?1 AND instrument = ?2 ORDER BY start");
  if (!span_stmt) return std::unexpected(std::move(span_stmt).error());
  auto spans = collect_rows(**span_stmt, {key.source, key.instrument}, [](const Row& r) -> StoreResult<DatedSpan> {
    auto date = r.text(0);
    if (!date) return std::unexpected(std::move(date).error());
    auto span = read_span_at(r, 1);
    if (!span) return std::unexpected(std::move(span).error());
    return DatedSpan{std::move(*date), *span};
  });
  if (!spans) return std::unexpected(std::move(spans).error());
  std::map<core::CalendarDate, DayCoverage> days;
  for (const auto& s : *spans) {
    auto date = parse_trade_date(s.date);
    if (!date) return std::unexpected(std::move(date).error());
    auto [it, fresh] = days.try_emplace(*date);
    if (fresh) it->second.date = *date;
    it->second.spans.push_back(s.span);
  }
  std::vector<DayCoverage> out;
  out.reserve(days.size());
  for (auto& [_, d] : days) out.push_back(std::move(d));
  return out;
}

// A day with blocks but no coverage gets an entry without spans, and a covered day without blocks
// keeps its default totals. coverage_days takes the lock itself, so it runs before this method
// locks.
StoreResult<std::vector<DayCoverage>> TickStore::coverage(const TickKey& key) const {
  auto covered = coverage_days(key);
  if (!covered) return std::unexpected(std::move(covered).error());
  auto conn = db.lock();
  auto total_stmt = conn->prepare_cached(
      "SELECT trade_date, sum(prints), sum(length(data)) FROM tick_blocks WHERE source = ?1 AND instrument = ?2 "
      "GROUP BY trade_date");
  if (!total_stmt) return std::unexpected(std::move(total_stmt).error());
  auto totals = collect_rows(**total_stmt, {key.source, key.instrument}, totals_reader(1, 2));
  if (!totals) return std::unexpected(std::move(totals).error());

  std::map<core::CalendarDate, DayCoverage> days;
  for (auto& d : *covered) {
    const auto date = d.date;
    days.emplace(date, std::move(d));
  }
  for (const auto& t : *totals) {
    auto date = parse_trade_date(t.a);
    if (!date) return std::unexpected(std::move(date).error());
    auto [it, fresh] = days.try_emplace(*date);
    if (fresh) it->second.date = *date;
    it->second.prints = t.n;
    it->second.bytes = t.m;
  }
  std::vector<DayCoverage> out;
  out.reserve(days.size());
  for (auto& [_, d] : days) out.push_back(std::move(d));
  return out;
}

// INDEXED BY makes SQLite refuse the statement if that index can't be used, rather than fall back
// to another plan. The date is selected because totals_reader reads at least one text.
StoreResult<std::pair<std::uint64_t, std::uint64_t>> TickStore::day_totals(const TickKey& key,
                                                                           core::CalendarDate date) const {
  auto conn = db.lock();
  auto stmt = conn->prepare_cached(
      "SELECT trade_date, coalesce(sum(prints), 0), coalesce(sum(length(data)), 0) FROM tick_blocks "
      "INDEXED BY tick_blocks_by_date WHERE source = ?1 AND instrument = ?2 AND trade_date = ?3 GROUP BY trade_date");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto totals = collect_rows(**stmt, {key.source, key.instrument, date.to_string()}, totals_reader(1, 2));
  if (!totals) return std::unexpected(std::move(totals).error());
  // GROUP BY yields no row at all for a day without blocks, so the zeros come from here, not from
  // coalesce.
  if (totals->empty()) return std::pair<std::uint64_t, std::uint64_t>{0, 0};
  return std::pair{totals->front().n, totals->front().m};
}

// Goes by coverage, so an instrument covered without a single print is listed, and one with blocks
// alone is not.
StoreResult<std::vector<std::string>> TickStore::covered_instruments(std::string_view source) const {
  auto conn = db.lock();
  auto stmt = conn->prepare_cached(
      "SELECT DISTINCT instrument FROM tick_coverage WHERE source = ?1 ORDER BY instrument");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(**stmt, {source}, [](const Row& r) { return r.text(0); });
}

// Days are counted from coverage, prints and bytes from the blocks, and a series found in either
// table gets an entry.
StoreResult<std::vector<SeriesSummary>> TickStore::summary() const {
  auto conn = db.lock();
  auto day_stmt = conn->prepare_cached(
      "SELECT source, instrument, count(DISTINCT trade_date) FROM tick_coverage GROUP BY source, instrument");
  if (!day_stmt) return std::unexpected(std::move(day_stmt).error());
  auto days = collect_rows(**day_stmt, {}, totals_reader(2, 1));
  if (!days) return std::unexpected(std::move(days).error());
  auto total_stmt = conn->prepare_cached(
      "SELECT source, instrument, sum(prints), sum(length(data)) FROM tick_blocks GROUP BY source, instrument");
  if (!total_stmt) return std::unexpected(std::move(total_stmt).error());
  auto totals = collect_rows(**total_stmt, {}, totals_reader(2, 2));
  if (!totals) return std::unexpected(std::move(totals).error());

  // Keyed by the texts' bytes, so the order is byte order.
  std::map<std::pair<std::string, std::string>, SeriesSummary> series;
  // The key is copied from the texts before they are moved into a new summary. A row's a and b
  // must not be used after this call, but its counts stay valid.
  const auto entry = [&](TotalsRow& row) -> SeriesSummary& {
    auto [it, fresh] = series.try_emplace(std::pair{row.a, row.b});
    if (fresh) {
      it->second.source = std::move(row.a);
      it->second.instrument = std::move(row.b);
    }
    return it->second;
  };
  for (auto& d : *days) entry(d).days = d.n;
  for (auto& t : *totals) {
    auto& e = entry(t);
    e.prints = t.n;
    e.bytes = t.m;
  }
  std::vector<SeriesSummary> out;
  out.reserve(series.size());
  for (auto& [_, e] : series) out.push_back(std::move(e));
  return out;
}

StoreResult<std::vector<HistoryUseRow>> TickStore::history_use() const {
  auto conn = db.lock();
  auto stmt = conn->prepare_cached("SELECT source, day, requests, bytes FROM history_use ORDER BY source, day");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(**stmt, {}, [](const Row& r) -> StoreResult<HistoryUseRow> {
    auto source = r.text(0);
    if (!source) return std::unexpected(std::move(source).error());
    auto text = r.text(1);
    if (!text) return std::unexpected(std::move(text).error());
    auto day = parse_trade_date(*text);
    if (!day) return std::unexpected(std::move(day).error());
    auto requests = r.count(2);
    if (!requests) return std::unexpected(std::move(requests).error());
    auto bytes = r.count(3);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    return HistoryUseRow{std::move(*source), *day, *requests, *bytes};
  });
}

// Adds SQLite's write-ahead log and shared-memory files, which sit beside the database under its
// name plus a suffix. They may be absent, so a file whose size can't be read adds nothing.
StoreResult<std::uint64_t> TickStore::size_on_disk() const {
  std::uint64_t total = 0;
  const auto& path = db.path();
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    auto file = path;
    file += suffix;
    const auto n = std::filesystem::file_size(file, ec);
    if (!ec) total += n;
  }
  return total;
}

// A stored print carries no instrument or source in what is copied here, so the caller supplies
// them; without a source, that field stays as constructed.
core::Print saved_print_row(const StoredPrint& print, std::string_view instrument,
                            std::optional<std::string_view> source) {
  core::Print row;
  row.instrument = std::string(instrument);
  if (source) row.source = std::string(*source);
  row.order_key = print.order;
  row.time = print.t;
  row.price = print.price;
  row.size = print.size;
  row.aggressor = print.aggressor;
  row.aggressor_source = print.aggressor_source;
  return row;
}

}  // namespace corvane::store
