/*
 * Keeps price bars in a database as compressed blocks, next to a table of the time spans already
 * covered. A bar key of source, instrument and series selects the rows. Saving sorts bars into
 * blocks and merges them into what is stored; reading picks the blocks that overlap a range and
 * trims them to it; forgetting drops or rewrites blocks and shortens coverage to match. Times are
 * nanoseconds and ranges are half-open, so a bar at the end of a range lies outside it. The two
 * writing methods change both tables in one transaction.
 */
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "store/block.hpp"
#include "store/market_stores.hpp"
#include "store/transaction.hpp"

namespace corvane::store {

namespace {

// Takes parameters 1 to 3, so a query built on it binds source, instrument and series first and
// numbers its own values from ?4.
constexpr std::string_view kBarKey = "source = ?1 AND instrument = ?2 AND series = ?3";

StoreResult<TimeSpan> read_span(const Row& row) {
  auto a = row.integer(0);
  if (!a) return std::unexpected(std::move(a).error());
  auto b = row.integer(1);
  if (!b) return std::unexpected(std::move(b).error());
  return TimeSpan{*a, *b};
}

}  // namespace

// The spans come back in ascending order of start, the order span_gaps needs because its cursor
// only moves forward.
StoreResult<std::vector<TimeSpan>> BarStore::coverage(const BarKey& key) const {
  auto conn = db.lock();
  auto stmt = conn->prepare_cached(
      fmt::format("SELECT start, \"end\" FROM bar_coverage WHERE {} ORDER BY start", kBarKey));
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(**stmt, {key.source, key.instrument, key.series}, read_span);
}

// `block_of` maps a bar's time to the number of its block. A missing, empty or reversed `span`
// leaves coverage as it was, while the bars are still saved.
StoreResult<void> BarStore::save_bars(const BarKey& key, std::span<const Bar> bars,
                                     const std::function<std::int64_t(std::int64_t)>& block_of,
                                     std::optional<TimeSpan> span) const {
  std::map<std::int64_t, std::vector<Bar>> groups;
  // Grouping first means put_block unpacks, merges and repacks each touched block once per call
  // rather than once per bar. Input order is kept inside a group, so the stable sort in put_block
  // leaves later bars of equal time behind earlier ones.
  for (const auto& b : bars) groups[block_of(b.t.ns)].push_back(b);
  auto conn = db.lock();
  auto tx = Transaction::begin(*conn, TransactionBehavior::Deferred);
  if (!tx) return std::unexpected(std::move(tx).error());
  const KeyColumn keys[] = {{"source", key.source}, {"instrument", key.instrument}, {"series", key.series}};
  for (const auto& [block, group] : groups) {
    if (auto r = put_block(kBarBlocks, *conn, keys, {}, block, std::span<const Bar>(group)); !r) {
      return std::unexpected(std::move(r).error());
    }
  }
  if (span && span->first < span->second) {
    // Spans that overlap or touch are joined: with 0 to 10 stored, adding 10 to 20 leaves one row,
    // 0 to 20.
    if (auto r = add_coverage_span(*conn, "bar_coverage", keys, span->first, span->second); !r) {
      return std::unexpected(std::move(r).error());
    }
  }
  return tx->commit();
}

// Blocks are chosen by their first and last times, then unpack_bars_within cuts off the bars
// outside. For 100 to 200, a block ending exactly at 100 is read, since that bar belongs to the
// range, and one starting at 200 is not.
StoreResult<std::vector<Bar>> BarStore::read_blocks(const BarKey& key, std::int64_t from, std::int64_t to) const {
  if (from >= to) return std::vector<Bar>{};
  auto conn = db.lock();
  auto stmt = conn->prepare_cached(fmt::format(
      "SELECT data FROM bar_blocks WHERE {} AND last_t >= ?4 AND first_t < ?5 ORDER BY first_t", kBarKey));
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto blocks = collect_rows(**stmt, {key.source, key.instrument, key.series, from, to},
                             [](const Row& r) { return r.bytes(0); });
  if (!blocks) return std::unexpected(std::move(blocks).error());
  auto out = unpack_bars_within(*blocks, from, to);
  if (!out) return out;
  // Blocks of one key hardly ever overlap, so the bars usually arrive in order; a sort
  // of a year of them would cost more than decoding it.
  const auto earlier = [](const Bar& a, const Bar& b) { return a.t.ns < b.t.ns; };
  if (!std::is_sorted(out->begin(), out->end(), earlier)) std::stable_sort(out->begin(), out->end(), earlier);
  return out;
}

// Blocks wholly before the cutoff are deleted, and a block with bars on both sides is rewritten
// with the later ones. The result counts the bars dropped in both ways; a bar exactly at the
// cutoff stays.
StoreResult<std::uint64_t> BarStore::forget_before(const BarKey& key, std::int64_t cutoff) const {
  auto conn = db.lock();
  auto tx = Transaction::begin(*conn, TransactionBehavior::Deferred);
  if (!tx) return std::unexpected(std::move(tx).error());
  Connection& c = *conn;

  struct Straddling {
    std::int64_t block;
    Bytes data;
  };
  // Collected in full before anything is changed, so the SELECT is finished by the time the loop
  // below updates the same table.
  std::vector<Straddling> straddling;
  {
    auto stmt = c.prepare(fmt::format(
        "SELECT block, data FROM bar_blocks WHERE {} AND first_t < ?4 AND last_t >= ?4", kBarKey));
    if (!stmt) return std::unexpected(std::move(stmt).error());
    auto rows = collect_rows(*stmt, {key.source, key.instrument, key.series, cutoff},
                             [](const Row& r) -> StoreResult<Straddling> {
                               auto b = r.integer(0);
                               if (!b) return std::unexpected(std::move(b).error());
                               auto d = r.bytes(1);
                               if (!d) return std::unexpected(std::move(d).error());
                               return Straddling{*b, std::move(*d)};
                             });
    if (!rows) return std::unexpected(std::move(rows).error());
    straddling = std::move(*rows);
  }
  std::uint64_t removed = 0;
  {
    // Has to run before the DELETE, which takes the counts away with the rows. The sum over no
    // rows is NULL in SQL, hence the coalesce to 0.
    auto stmt = c.prepare(fmt::format("SELECT coalesce(sum(bars), 0) FROM bar_blocks WHERE {} AND last_t < ?4", kBarKey));
    if (!stmt) return std::unexpected(std::move(stmt).error());
    auto sum = stmt->query_row({key.source, key.instrument, key.series, cutoff},
                               [](const Row& r) { return r.count(0); });
    if (!sum) return std::unexpected(std::move(sum).error());
    removed = sum->value_or(0);
  }
  if (auto r = c.execute(fmt::format("DELETE FROM bar_blocks WHERE {} AND last_t < ?4", kBarKey),
                         {key.source, key.instrument, key.series, cutoff});
      !r) {
    return std::unexpected(std::move(r).error());
  }
  for (const auto& s : straddling) {
    auto bars = unpack_bar_block(s.data);
    if (!bars) return std::unexpected(std::move(bars).error());
    std::vector<Bar> kept;
    kept.reserve(bars->size());
    for (auto& b : *bars) {
      if (b.t.ns >= cutoff) kept.push_back(std::move(b));
    }
    removed += bars->size() - kept.size();
    // Blocks are stored sorted by time, so the first bar kept is the earliest. With cutoff 100 and
    // times 80, 95, 100 and 120, two bars go and first_t becomes 100; last_t stays 120, which is
    // why the UPDATE leaves it alone.
    const std::int64_t first = kept.empty() ? cutoff : kept.front().t.ns;
    auto packed = pack_bar_block(kept);
    if (!packed) return std::unexpected(std::move(packed).error());
    if (auto r = c.execute(fmt::format("UPDATE bar_blocks SET first_t = ?5, bars = ?6, data = ?7 "
                                       "WHERE {} AND block = ?4",
                                       kBarKey),
                           {key.source, key.instrument, key.series, s.block, first,
                            static_cast<std::int64_t>(kept.size()), Blob{*packed}});
        !r) {
      return std::unexpected(std::move(r).error());
    }
  }
  // Ended spans go first, so the UPDATE below meets only spans reaching past the cutoff and cannot
  // make an empty or backwards one. With cutoff 100, a span 10 to 100 is deleted and 50 to 150
  // becomes 100 to 150.
  if (auto r = c.execute(fmt::format("DELETE FROM bar_coverage WHERE {} AND \"end\" <= ?4", kBarKey),
                         {key.source, key.instrument, key.series, cutoff});
      !r) {
    return std::unexpected(std::move(r).error());
  }
  if (auto r = c.execute(fmt::format("UPDATE bar_coverage SET start = ?4 WHERE {} AND start < ?4", kBarKey),
                         {key.source, key.instrument, key.series, cutoff});
      !r) {
    return std::unexpected(std::move(r).error());
  }
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r).error());
  return removed;
}

}  // namespace corvane::store
