/*
 * Keeps one compressed block per provider, instrument and minute in depth_minutes. Writing unpacks
 * the stored block, adds the new bytes at its end and packs the whole again, so a put costs more
 * as its minute grows. Each method holds the database lock from its start to its return, so
 * threads sharing it take turns, and a long read keeps writers waiting.
 */
#include "store/block.hpp"
#include "store/market_stores.hpp"
#include "store/transaction.hpp"

namespace corvane::store {

// Putting the same bytes twice stores them twice, so a caller must not repeat a put that
// succeeded. An old block that does not unpack fails the call before the write and is not
// overwritten.
StoreResult<void> DepthStore::put(std::string_view provider, std::string_view instrument, std::int64_t minute,
                                  std::span<const std::uint8_t> bytes) const {
  auto conn = db.lock();
  // Immediate: the read and the rewrite of the minute are one change.
  auto tx = Transaction::begin(*conn, TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(std::move(tx).error());
  Bytes data;
  {
    auto stmt = conn->prepare_cached(
        "SELECT data FROM depth_minutes WHERE provider = ?1 AND instrument = ?2 AND minute = ?3");
    if (!stmt) return std::unexpected(std::move(stmt).error());
    auto stored = (*stmt)->query_row({provider, instrument, minute}, [](const Row& r) { return r.bytes(0); });
    if (!stored) return std::unexpected(std::move(stored).error());
    // Without a row, data stays empty and the minute starts with just the new bytes.
    if (*stored) {
      auto old = decompress_block(**stored, kDepthMinuteLabel);
      if (!old) return std::unexpected(std::move(old).error());
      data = std::move(*old);
    }
  }
  data.insert(data.end(), bytes.begin(), bytes.end());
  auto packed = compress_block(data, kDepthMinuteLabel);
  if (!packed) return std::unexpected(std::move(packed).error());
  // The upsert can replace the stored data outright, since packed already holds the old bytes
  // followed by the new.
  auto stmt = conn->prepare_cached(
      "INSERT INTO depth_minutes (provider, instrument, minute, data) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (provider, instrument, minute) DO UPDATE SET data = excluded.data");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  if (auto r = (*stmt)->execute({provider, instrument, minute, Blob{*packed}}); !r) {
    return std::unexpected(std::move(r).error());
  }
  return tx->commit();
}

StoreResult<std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>>> DepthStore::read_range(
    std::string_view provider, std::string_view instrument, std::int64_t from, std::int64_t to) const {
  using Minute = std::pair<std::int64_t, std::vector<std::uint8_t>>;
  auto conn = db.lock();
  auto stmt = conn->prepare_cached(
      "SELECT minute, data FROM depth_minutes WHERE provider = ?1 AND instrument = ?2 AND minute >= ?3 "
      "AND minute < ?4 ORDER BY minute");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(**stmt, {provider, instrument, from, to}, [](const Row& r) -> StoreResult<Minute> {
    auto minute = r.integer(0);
    if (!minute) return std::unexpected(std::move(minute).error());
    auto data = r.bytes(1);
    if (!data) return std::unexpected(std::move(data).error());
    // A block that does not unpack is answered as an error, not as an empty minute.
    auto raw = decompress_block(*data, kDepthMinuteLabel);
    if (!raw) return std::unexpected(std::move(raw).error());
    return Minute{*minute, std::move(*raw)};
  });
}

StoreResult<std::optional<std::int64_t>> DepthStore::earliest(std::string_view provider,
                                                              std::string_view instrument) const {
  auto conn = db.lock();
  auto stmt = conn->prepare_cached("SELECT min(minute) FROM depth_minutes WHERE provider = ?1 AND instrument = ?2");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  // min() without GROUP BY answers one row even when nothing matches, and that row holds NULL. The
  // column is therefore read as optional, and value_or folds "no row" and "NULL" into one empty
  // answer.
  auto row = (*stmt)->query_row({provider, instrument}, [](const Row& r) { return r.opt_integer(0); });
  if (!row) return std::unexpected(std::move(row).error());
  return row->value_or(std::nullopt);
}

StoreResult<std::int64_t> DepthStore::prune_before(std::string_view provider, std::string_view instrument,
                                                   std::int64_t minute) const {
  auto conn = db.lock();
  // The given minute itself is kept. The answer is the number of rows deleted, 0 when none were
  // older.
  return conn->execute("DELETE FROM depth_minutes WHERE provider = ?1 AND instrument = ?2 AND minute < ?3",
                       {provider, instrument, minute});
}

}  // namespace corvane::store
