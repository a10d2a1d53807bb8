// JournalRepo: what the trader adds to trades (meta, tags, rule ticks, drawings), the
// tags themselves and the files of trades and days.
#include "journal/repo/journal_repo.hpp"

#include "journal/repo/repo_helpers.hpp"
#include "store/transaction.hpp"

namespace corvane::journal {

namespace {

using repo_detail::done;
using repo_detail::fail;
using repo_detail::read_lenient;
using store::Row;
using store::StoreResult;

// The list stops before FROM, so each query appends its own FROM and WHERE. read_attachment reads
// these columns by position, 0 to 6, so a column added or moved here must change there too.
constexpr std::string_view kAttachmentColumns =
    "SELECT attachment_id, filename, media_type, size, caption, created_at, sha256\n";

// Turns one row of a kAttachmentColumns query into a record, and serves both get_attachment and
// list_attachments. The first column that fails to read ends it with that error, so a half-filled
// record is never handed out. Only the caption may be NULL; it is read with opt_text.
StoreResult<StoredAttachment> read_attachment(const Row& r) {
  StoredAttachment a;
  auto id = r.text(0);
  if (!id) return fail(std::move(id));
  auto filename = r.text(1);
  if (!filename) return fail(std::move(filename));
  auto media = r.text(2);
  if (!media) return fail(std::move(media));
  auto size = r.integer(3);
  if (!size) return fail(std::move(size));
  auto caption = r.opt_text(4);
  if (!caption) return fail(std::move(caption));
  auto created = r.integer(5);
  if (!created) return fail(std::move(created));
  auto sha = r.text(6);
  if (!sha) return fail(std::move(sha));
  // The column is a signed integer and the field is unsigned, so a negative size is stored as 0:
  // 2048 stays 2048 and -1 becomes 0. Cast directly, -1 would turn into 18446744073709551615.
  a.info = AttachmentInfo{std::move(*id), std::move(*filename), std::move(*media),
                          static_cast<std::uint64_t>(*size < 0 ? 0 : *size), std::move(*caption),
                          core::Timestamp{*created}};
  a.sha256 = std::move(*sha);
  return a;
}

}  // namespace

// Reads every row into a list first and then builds the map. A trade with no row has no entry, so
// callers have to treat a missing key as the default meta.
StoreResult<std::map<std::string, TradeMeta, std::less<>>> JournalRepo::list_trade_meta() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT trade_id, body FROM journal_trade_meta");
  if (!stmt) return fail(std::move(stmt));
  std::map<std::string, TradeMeta, std::less<>> out;
  auto rows = store::collect_rows(*stmt, store::Params{},
                                  [](const Row& r) -> StoreResult<std::pair<std::string, TradeMeta>> {
                                    auto id = r.text(0);
                                    if (!id) return fail(std::move(id));
                                    auto meta = read_lenient<TradeMeta>(r, 1);
                                    if (!meta) return fail(std::move(meta));
                                    // Two kinds of failure are kept apart here: a column that
                                    // cannot be fetched has already ended the read as an error,
                                    // while a body that was fetched but does not parse arrives as
                                    // an empty optional and becomes a default TradeMeta.
                                    return std::pair{std::move(*id), meta->value_or(TradeMeta{})};
                                  });
  if (!rows) return fail(std::move(rows));
  for (auto& [id, meta] : *rows) out.insert_or_assign(std::move(id), std::move(meta));
  return out;
}

// An upsert on trade_id: the whole body is replaced, not merged, so the caller must pass the
// complete meta, including the parts it did not change.
StoreResult<void> JournalRepo::save_trade_meta(std::string_view trade_id, const TradeMeta& meta) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // The text is held in a named local because the statement parameter is only a view of it and
  // must stay valid until execute returns.
  const std::string body = json::to_text(meta);
  return done((*conn)->execute(
      "INSERT INTO journal_trade_meta (trade_id, updated_at, body) VALUES (?1, ?2, ?3)\n"
      "             ON CONFLICT (trade_id) DO UPDATE SET body = excluded.body,\n"
      "                 updated_at = excluded.updated_at",
      {trade_id, now(), std::string_view(body)}));
}

// Groups the trade and tag pairs by trade. The query has no ORDER BY, so the order of the tags
// within a trade is not guaranteed, and a trade without tags is missing from the map instead of
// having an empty list.
StoreResult<std::map<std::string, std::vector<std::string>>> JournalRepo::list_trade_tags() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT trade_id, tag_id FROM journal_trade_tags");
  if (!stmt) return fail(std::move(stmt));
  auto rows = store::collect_rows(*stmt, store::Params{},
                                  [](const Row& r) -> StoreResult<std::pair<std::string, std::string>> {
                                    auto trade = r.text(0);
                                    if (!trade) return fail(std::move(trade));
                                    auto tag = r.text(1);
                                    if (!tag) return fail(std::move(tag));
                                    return std::pair{std::move(*trade), std::move(*tag)};
                                  });
  if (!rows) return fail(std::move(rows));
  std::map<std::string, std::vector<std::string>> out;
  for (auto& [trade, tag] : *rows) out[trade].push_back(std::move(tag));
  return out;
}

// Deletes the trade's old tags and inserts the new list. Every early return leaves before the
// commit, so the transaction rolls back and the old tags stay. An empty list just clears them.
StoreResult<void> JournalRepo::set_trade_tags(std::string_view trade_id, std::span<const std::string> tag_ids) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // A deferred transaction takes no lock at BEGIN; the DELETE that follows takes the write lock.
  // Nothing is read before that write, so no read snapshot has to be upgraded. A SELECT placed
  // ahead of the DELETE would change this and could make the write fail as busy.
  auto tx = store::Transaction::begin(**conn, store::TransactionBehavior::Deferred);
  if (!tx) return fail(std::move(tx));
  if (auto r = (*conn)->execute("DELETE FROM journal_trade_tags WHERE trade_id = ?1", {trade_id}); !r) {
    return fail(std::move(r));
  }
  if (!tag_ids.empty()) {
    // OR IGNORE skips a tag repeated in the list: for a, b, a the second a adds no row. In SQLite
    // it does not cover foreign key violations, which still come back as errors.
    auto stmt = (*conn)->prepare_cached("INSERT OR IGNORE INTO journal_trade_tags (trade_id, tag_id) VALUES (?1, ?2)");
    if (!stmt) return fail(std::move(stmt));
    for (const std::string& tag : tag_ids) {
      if (auto r = (*stmt)->execute({trade_id, tag}); !r) return fail(std::move(r));
    }
  }
  return tx->commit();
}

// Builds a map from trade to rule to tick. A rule that was unticked is present with false, while
// one that was never set has no entry, so callers can tell the two apart.
StoreResult<std::map<std::string, std::map<std::string, bool>>> JournalRepo::list_rule_checks() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT trade_id, rule_id, checked FROM journal_rule_checks");
  if (!stmt) return fail(std::move(stmt));
  struct Tick {
    std::string trade, rule;
    bool checked;
  };
  auto rows = store::collect_rows(*stmt, store::Params{}, [](const Row& r) -> StoreResult<Tick> {
    auto trade = r.text(0);
    if (!trade) return fail(std::move(trade));
    auto rule = r.text(1);
    if (!rule) return fail(std::move(rule));
    auto checked = r.flag(2);
    if (!checked) return fail(std::move(checked));
    return Tick{std::move(*trade), std::move(*rule), *checked};
  });
  if (!rows) return fail(std::move(rows));
  std::map<std::string, std::map<std::string, bool>> out;
  for (auto& t : *rows) out[t.trade][t.rule] = t.checked;
  return out;
}

// Unticking stores 0 and keeps the row, so list_rule_checks goes on reporting the rule, with
// false.
StoreResult<void> JournalRepo::set_rule_check(std::string_view trade_id, std::string_view rule_id, bool checked) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  return done((*conn)->execute(
      "INSERT INTO journal_rule_checks (trade_id, rule_id, checked) VALUES (?1, ?2, ?3)\n"
      "             ON CONFLICT (trade_id, rule_id) DO UPDATE SET checked = excluded.checked",
      {trade_id, rule_id, checked ? 1 : 0}));
}

// The list given replaces the stored one as a single JSON array; nothing is merged with earlier
// drawings.
StoreResult<void> JournalRepo::save_trade_drawings(std::string_view trade_id,
                                                   std::span<const json::Value> drawings) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // No row stands for no drawings, so an empty list removes the row instead of storing an empty
  // array. Deleting when there is no row also succeeds, since done drops the count.
  if (drawings.empty()) return done((*conn)->execute("DELETE FROM journal_trade_drawings WHERE trade_id = ?1", {trade_id}));
  const std::string body = json::print(json::Value(json::Value::Array(drawings.begin(), drawings.end())));
  return done((*conn)->execute(
      "INSERT INTO journal_trade_drawings (trade_id, updated_at, body) VALUES (?1, ?2, ?3)\n"
      "                 ON CONFLICT (trade_id) DO UPDATE SET body = excluded.body,\n"
      "                     updated_at = excluded.updated_at",
      {trade_id, now(), std::string_view(body)}));
}

// The lenient read gives an optional inside query_row's own optional, all inside the result, which
// is why three levels are unwrapped below.
StoreResult<std::vector<json::Value>> JournalRepo::get_trade_drawings(std::string_view trade_id) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT body FROM journal_trade_drawings WHERE trade_id = ?1");
  if (!stmt) return fail(std::move(stmt));
  auto row = stmt->query_row({trade_id}, [](const Row& r) { return read_lenient<std::vector<json::Value>>(r, 0); });
  if (!row) return fail(std::move(row));
  // The first test is for no row, the second for a body that did not read as an array. Both give
  // an empty list, and only a failure of the database itself is returned as an error.
  if (!*row || !**row) return std::vector<json::Value>{};
  return std::move(***row);
}

StoreResult<std::vector<Tag>> JournalRepo::list_tags() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT tag_id, name, grp, color FROM journal_tags ORDER BY grp, name");
  if (!stmt) return fail(std::move(stmt));
  return store::collect_rows(*stmt, store::Params{}, [](const Row& r) -> StoreResult<Tag> {
    Tag t;
    // Pairs each column index with the address of the field it fills. The pairs are copied by the
    // loop, but the pointers still lead into t, so the order here must match the SELECT.
    for (auto [index, slot] : {std::pair{0, &t.id}, std::pair{1, &t.name}, std::pair{2, &t.group}, std::pair{3, &t.color}}) {
      auto v = r.text(index);
      if (!v) return fail(std::move(v));
      *slot = std::move(*v);
    }
    return t;
  });
}

// Creates the tag or changes its name, group and colour in place. The update leaves created_at
// out, so the time of the first save is kept.
StoreResult<void> JournalRepo::save_tag(const Tag& tag) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  return done((*conn)->execute(
      "INSERT INTO journal_tags (tag_id, name, grp, color, created_at) VALUES (?1, ?2, ?3, ?4, ?5)\n"
      "             ON CONFLICT (tag_id) DO UPDATE SET name = excluded.name, grp = excluded.grp,\n"
      "                 color = excluded.color",
      {tag.id, tag.name, tag.group, tag.color, now()}));
}

// Answers the number of rows deleted, so an unknown id gives 0 and not an error.
StoreResult<std::uint64_t> JournalRepo::delete_tag(std::string_view tag_id) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto n = (*conn)->execute("DELETE FROM journal_tags WHERE tag_id = ?1", {tag_id});
  if (!n) return fail(std::move(n));
  return static_cast<std::uint64_t>(*n);
}

// Stores only the record; the file's bytes are not written here, just their digest. The creation
// time comes from info, not from the repository's clock. There is no conflict clause, so a row
// that breaks a constraint of the table is an error and never overwrites a stored one.
StoreResult<void> JournalRepo::add_attachment(std::string_view owner_kind, std::string_view owner_id,
                                              std::string_view sha256, const AttachmentInfo& info) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  return done((*conn)->execute(
      "INSERT INTO journal_attachments\n"
      "             (attachment_id, owner_kind, owner_id, sha256, filename, media_type, size, caption, created_at)\n"
      "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      {info.id, owner_kind, owner_id, sha256, info.filename, info.media_type, store::stored_count(info.size),
       info.caption, info.created_at.ns}));
}

// An unknown id gives an empty optional, while a column that does not read is an error.
StoreResult<std::optional<StoredAttachment>> JournalRepo::get_attachment(std::string_view attachment_id) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare(std::string(kAttachmentColumns) +
                               "                 FROM journal_attachments WHERE attachment_id = ?1");
  if (!stmt) return fail(std::move(stmt));
  return stmt->query_row({attachment_id}, read_attachment);
}

// The kind and the id together name the owner, so a trade and a day with the same id text keep
// separate files. Files with equal created_at come in no fixed order.
StoreResult<std::vector<StoredAttachment>> JournalRepo::list_attachments(std::string_view owner_kind,
                                                                         std::string_view owner_id) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare(std::string(kAttachmentColumns) +
                               "             FROM journal_attachments WHERE owner_kind = ?1 AND owner_id = ?2 "
                               "ORDER BY created_at");
  if (!stmt) return fail(std::move(stmt));
  // The parameters sit in a named array so that they stay alive while collect_rows runs the
  // statement.
  const store::SqlParam params[] = {owner_kind, owner_id};
  return store::collect_rows(*stmt, store::Params(params), read_attachment);
}

// Counts only files whose owner kind is 'trade'. A trade without files forms no group and is
// missing from the map, so a missing key means 0.
StoreResult<std::map<std::string, std::uint32_t>> JournalRepo::trade_attachment_counts() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare(
      "SELECT owner_id, count(*) FROM journal_attachments WHERE owner_kind = 'trade'\n"
      "             GROUP BY owner_id");
  if (!stmt) return fail(std::move(stmt));
  auto rows = store::collect_rows(*stmt, store::Params{},
                                  [](const Row& r) -> StoreResult<std::pair<std::string, std::uint32_t>> {
                                    auto id = r.text(0);
                                    if (!id) return fail(std::move(id));
                                    auto n = r.u32(1);
                                    if (!n) return fail(std::move(n));
                                    return std::pair{std::move(*id), *n};
                                  });
  if (!rows) return fail(std::move(rows));
  // GROUP BY yields each owner_id once, so building the map from the range drops no count.
  return std::map<std::string, std::uint32_t>(rows->begin(), rows->end());
}

// Removes the record alone and leaves the stored bytes untouched. The digest goes with the row, so
// a caller that still needs it must read it through get_attachment first. An unknown id gives 0.
StoreResult<std::uint64_t> JournalRepo::delete_attachment(std::string_view attachment_id) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto n = (*conn)->execute("DELETE FROM journal_attachments WHERE attachment_id = ?1", {attachment_id});
  if (!n) return fail(std::move(n));
  return static_cast<std::uint64_t>(*n);
}

}  // namespace corvane::journal
