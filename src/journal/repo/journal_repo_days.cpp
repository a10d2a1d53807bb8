// JournalRepo: days and their checklist ticks, the checklist, setups, saved filters and
// the journal's settings.
#include <set>

#include "journal/repo/journal_repo.hpp"

#include "journal/repo/repo_helpers.hpp"
#include "store/transaction.hpp"

namespace corvane::journal {

namespace {

using repo_detail::done;
using repo_detail::fail;
using repo_detail::opt_time;
using repo_detail::read_lenient;
using store::Row;
using store::StoreResult;

// Maps SQLite rows to journal values and back. Operations take a connection from store_, run their
// SQL and hand a store failure to the caller through fail or done. Saves are upserts on an id or
// key, so saving again updates the same row. The checklist and filter saves touch several rows and
// therefore run in a transaction. Setups, filters and settings are stored as JSON text, and text
// that does not read becomes a default or is skipped instead of failing the whole read.
StoreResult<DayText> read_day_text(const Row& r) {
  // The column order is a contract with the queries of recent_days and list_days: day first,
  // content second.
  auto day = r.text(0);
  if (!day) return fail(std::move(day));
  auto content = r.text(1);
  if (!content) return fail(std::move(content));
  return DayText{std::move(*day), std::move(*content)};
}

}  // namespace

// A day without a row gives an empty optional, which is distinct from a store error.
StoreResult<std::optional<StoredDay>> JournalRepo::get_day(std::string_view day) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT content, started_at, updated_at FROM journal_days WHERE day = ?1");
  if (!stmt) return fail(std::move(stmt));
  return stmt->query_row({day}, [](const Row& r) -> StoreResult<StoredDay> {
    auto content = r.text(0);
    if (!content) return fail(std::move(content));
    // started_at may be NULL, for a day saved without a start, while updated_at is written on
    // every save and is read as a required integer.
    auto started = opt_time(r, 1);
    if (!started) return fail(std::move(started));
    auto updated = r.integer(2);
    if (!updated) return fail(std::move(updated));
    return StoredDay{std::move(*content), *started, core::Timestamp{*updated}};
  });
}

// The first start time recorded for a day wins. Saved with none, then 100, then 200, the day keeps
// 100, and a later save with none does not erase it. Content and updated_at are replaced each
// time.
StoreResult<void> JournalRepo::save_day(std::string_view day, std::string_view content,
                                        std::optional<core::Timestamp> started_at) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // Stays empty when no start is given, so the insert carries no start and coalesce can still take
  // one from a later save.
  std::optional<std::int64_t> started;
  if (started_at) started = started_at->ns;
  return done((*conn)->execute(
      "INSERT INTO journal_days (day, content, started_at, updated_at) VALUES (?1, ?2, ?3, ?4)\n"
      "             ON CONFLICT (day) DO UPDATE SET content = excluded.content,\n"
      "                 started_at = coalesce(journal_days.started_at, excluded.started_at),\n"
      "                 updated_at = excluded.updated_at",
      {day, content, started, now()}));
}

// Takes the last days by descending day text, so newest first holds as long as the text form of a
// day sorts like its date.
StoreResult<std::vector<DayText>> JournalRepo::recent_days(std::uint32_t limit) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // SQLite's trim strips only spaces unless told otherwise, so tab, line feed and carriage return
  // are listed too. A day holding just a space and a line break trims to an empty string and does
  // not use up a place in the limit.
  auto stmt = (*conn)->prepare(
      "SELECT day, content FROM journal_days\n"
      "             WHERE trim(content, ' ' || char(9) || char(10) || char(13)) != ''\n"
      "             ORDER BY day DESC LIMIT ?1");
  if (!stmt) return fail(std::move(stmt));
  const store::SqlParam params[] = {limit};
  return store::collect_rows(*stmt, store::Params(params), read_day_text);
}

StoreResult<std::vector<DayText>> JournalRepo::list_days() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // A day that was started but has no text is kept here, unlike in recent_days. Content of blanks
  // alone also counts, since it is compared untrimmed.
  auto stmt = (*conn)->prepare(
      "SELECT day, content FROM journal_days\n"
      "             WHERE content != '' OR started_at IS NOT NULL ORDER BY day");
  if (!stmt) return fail(std::move(stmt));
  return store::collect_rows(*stmt, store::Params{}, read_day_text);
}

// An item missing from the map has no tick stored for that day, while one mapped to false was
// explicitly unticked. The ids come from the ticks alone, without a look at the checklist.
StoreResult<std::map<std::string, bool>> JournalRepo::day_checks(std::string_view day) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT item_id, checked FROM journal_checks WHERE day = ?1");
  if (!stmt) return fail(std::move(stmt));
  const store::SqlParam params[] = {day};
  auto rows = store::collect_rows(*stmt, store::Params(params), [](const Row& r) -> StoreResult<std::pair<std::string, bool>> {
    auto id = r.text(0);
    if (!id) return fail(std::move(id));
    auto checked = r.flag(1);
    if (!checked) return fail(std::move(checked));
    return std::pair{std::move(*id), *checked};
  });
  if (!rows) return fail(std::move(rows));
  // The conflict target in set_day_check needs (day, item_id) to be unique, so no two rows of one
  // day compete for the same map key.
  return std::map<std::string, bool>(rows->begin(), rows->end());
}

// Unticking stores 0 and does not delete the row, so day_checks goes on reporting the item, as
// false.
StoreResult<void> JournalRepo::set_day_check(std::string_view day, std::string_view item_id, bool checked) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  return done((*conn)->execute(
      "INSERT INTO journal_checks (day, item_id, checked) VALUES (?1, ?2, ?3)\n"
      "             ON CONFLICT (day, item_id) DO UPDATE SET checked = excluded.checked",
      {day, item_id, checked ? 1 : 0}));
}

// Inactive items are returned too, with their flag, so a caller can pass the result back to
// save_checklist without losing them. The order is the numbering that save_checklist wrote.
StoreResult<std::vector<ChecklistItem>> JournalRepo::get_checklist() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT item_id, text, active FROM journal_checklist ORDER BY ord");
  if (!stmt) return fail(std::move(stmt));
  return store::collect_rows(*stmt, store::Params{}, [](const Row& r) -> StoreResult<ChecklistItem> {
    auto id = r.text(0);
    if (!id) return fail(std::move(id));
    auto text = r.text(1);
    if (!text) return fail(std::move(text));
    auto active = r.flag(2);
    if (!active) return fail(std::move(active));
    return ChecklistItem{std::move(*id), std::move(*text), *active};
  });
}

// The span is the complete new checklist, not a set of changes: stored items missing from it are
// deleted, and an empty span deletes them all. With a, b, c stored and c, a given, b goes, c gets
// ord 0 and a gets ord 1.
StoreResult<void> JournalRepo::save_checklist(std::span<const ChecklistItem> items) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // Immediate takes the write lock before the stored ids are read, so no other connection can
  // change the checklist between that read and the deletes. Error returns below leave before the
  // commit.
  auto tx = store::Transaction::begin(**conn, store::TransactionBehavior::Immediate);
  if (!tx) return fail(std::move(tx));
  // Holds views into the caller's items, which must stay unchanged until the call ends.
  std::set<std::string_view> given;
  for (const ChecklistItem& item : items) given.insert(item.id);
  auto stmt = (*conn)->prepare("SELECT item_id FROM journal_checklist");
  if (!stmt) return fail(std::move(stmt));
  // The ids are gathered into a vector first, so no rows are deleted from the table while the
  // SELECT is still stepping through it.
  auto stored = store::collect_rows(*stmt, store::Params{}, [](const Row& r) { return r.text(0); });
  if (!stored) return fail(std::move(stored));
  for (const std::string& id : *stored) {
    if (given.contains(id)) continue;
    if (auto r = (*conn)->execute("DELETE FROM journal_checklist WHERE item_id = ?1", {id}); !r) {
      return fail(std::move(r));
    }
  }
  // Prepared once and executed again for each item with new values.
  auto upsert = (*conn)->prepare_cached(
      "INSERT INTO journal_checklist (item_id, text, ord, active) VALUES (?1, ?2, ?3, ?4)\n"
      "                 ON CONFLICT (item_id) DO UPDATE SET text = excluded.text, ord = excluded.ord,\n"
      "                     active = excluded.active");
  if (!upsert) return fail(std::move(upsert));
  std::int64_t ord = 0;
  for (const ChecklistItem& item : items) {
    // ord rises for every item given, even a repeated id. For x, y, x the last x overwrites the
    // first, leaving y at 1 and x at 2, so numbers may have gaps but still sort.
    if (auto r = (*upsert)->execute({item.id, item.text, ord++, item.active ? 1 : 0}); !r) return fail(std::move(r));
  }
  return tx->commit();
}

StoreResult<std::vector<StoredSetup>> JournalRepo::list_setups() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT setup_id, created_at, body FROM journal_setups ORDER BY created_at");
  if (!stmt) return fail(std::move(stmt));
  return store::collect_rows(*stmt, store::Params{}, [](const Row& r) -> StoreResult<StoredSetup> {
    auto id = r.text(0);
    if (!id) return fail(std::move(id));
    auto created = r.integer(1);
    if (!created) return fail(std::move(created));
    // A body that does not read comes back as an empty optional, and only a failure to fetch the
    // column ends the query. The setup is then listed with a default body, keeping its id and
    // creation time.
    auto body = read_lenient<SetupBody>(r, 2);
    if (!body) return fail(std::move(body));
    return StoredSetup{std::move(*id), core::Timestamp{*created}, body->value_or(SetupBody{})};
  });
}

// On insert both times get the same value through ?2. On conflict created_at is left alone, so an
// edited setup keeps its place in list_setups.
StoreResult<void> JournalRepo::save_setup(std::string_view setup_id, const SetupBody& body) const {
  const std::int64_t at = now();
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // Needs a name of its own because the bound string_view points into it during the execute.
  const std::string text = json::to_text(body);
  return done((*conn)->execute(
      "INSERT INTO journal_setups (setup_id, created_at, updated_at, body) VALUES (?1, ?2, ?2, ?3)\n"
      "             ON CONFLICT (setup_id) DO UPDATE SET body = excluded.body,\n"
      "                 updated_at = excluded.updated_at",
      {setup_id, at, std::string_view(text)}));
}

// Returns the number of rows removed: 0 for an unknown id, which is not an error, and otherwise 1,
// since setup_id is unique.
StoreResult<std::uint64_t> JournalRepo::delete_setup(std::string_view setup_id) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto n = (*conn)->execute("DELETE FROM journal_setups WHERE setup_id = ?1", {setup_id});
  if (!n) return fail(std::move(n));
  return static_cast<std::uint64_t>(*n);
}

StoreResult<std::vector<SavedFilter>> JournalRepo::list_filters() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT body, is_default FROM journal_filters ORDER BY created_at");
  if (!stmt) return fail(std::move(stmt));
  auto rows = store::collect_rows(*stmt, store::Params{}, [](const Row& r) -> StoreResult<std::optional<SavedFilter>> {
    auto filter = read_lenient<SavedFilter>(r, 0);
    if (!filter) return fail(std::move(filter));
    auto is_default = r.flag(1);
    if (!is_default) return fail(std::move(is_default));
    // The column decides, not the flag inside the JSON. When save_filter makes another filter the
    // default it clears only the column, so an older body may still say true.
    if (*filter) (*filter)->is_default = *is_default;
    return std::move(*filter);
  });
  if (!rows) return fail(std::move(rows));
  std::vector<SavedFilter> out;
  // Filters whose body did not read are dropped here, so the list can be shorter than the table.
  for (auto& f : *rows) {
    if (f) out.push_back(std::move(*f));
  }
  return out;
}

// Saving a default filter clears the flag on the others, which keeps at most one default among
// filters saved this way. Saving a non-default one leaves the others as they are, so there may be
// none.
StoreResult<void> JournalRepo::save_filter(const SavedFilter& filter) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // Clearing the old default and writing the new one must commit together, or a failure between
  // them would leave no default at all.
  auto tx = store::Transaction::begin(**conn, store::TransactionBehavior::Deferred);
  if (!tx) return fail(std::move(tx));
  if (filter.is_default) {
    if (auto r = (*conn)->execute("UPDATE journal_filters SET is_default = 0 WHERE filter_id != ?1", {filter.id}); !r) {
      return fail(std::move(r));
    }
  }
  const std::string body = json::to_text(filter);
  // created_at is set by the insert alone, so list_filters keeps an edited filter in its old
  // position.
  if (auto r = (*conn)->execute(
          "INSERT INTO journal_filters (filter_id, created_at, body, is_default)\n"
          "             VALUES (?1, ?2, ?3, ?4)\n"
          "             ON CONFLICT (filter_id) DO UPDATE SET body = excluded.body,\n"
          "                 is_default = excluded.is_default",
          {filter.id, now(), std::string_view(body), filter.is_default ? 1 : 0});
      !r) {
    return fail(std::move(r));
  }
  return tx->commit();
}

// Returns 0 for an unknown id. Deleting the default filter does not promote another one.
StoreResult<std::uint64_t> JournalRepo::delete_filter(std::string_view filter_id) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto n = (*conn)->execute("DELETE FROM journal_filters WHERE filter_id = ?1", {filter_id});
  if (!n) return fail(std::move(n));
  return static_cast<std::uint64_t>(*n);
}

// Defaults are returned both when nothing is stored and when the stored text does not read; only a
// store failure becomes an error. The unreadable text stays in place until the next save_settings.
StoreResult<JournalSettings> JournalRepo::get_settings() const {
  auto value = get_value("settings");
  if (!value) return fail(std::move(value));
  if (!*value) return JournalSettings::defaults();
  auto read = json::from_text<JournalSettings>(**value);
  return read ? std::move(*read) : JournalSettings::defaults();
}

// Shares its table with set_value, under the fixed key that get_settings reads. Calling set_value
// with the key settings would replace what is saved here.
StoreResult<void> JournalRepo::save_settings(const JournalSettings& settings) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  const std::string body = json::to_text(settings);
  return done((*conn)->execute(
      "INSERT INTO journal_settings (key, value) VALUES ('settings', ?1)\n"
      "             ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      {std::string_view(body)}));
}

// An empty optional means the key has no row, while a stored empty string comes back as a value.
StoreResult<std::optional<std::string>> JournalRepo::get_value(std::string_view key) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT value FROM journal_settings WHERE key = ?1");
  if (!stmt) return fail(std::move(stmt));
  return stmt->query_row({key}, [](const Row& r) { return r.text(0); });
}

StoreResult<void> JournalRepo::set_value(std::string_view key, std::string_view value) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  return done((*conn)->execute(
      "INSERT INTO journal_settings (key, value) VALUES (?1, ?2)\n"
      "             ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      {key, value}));
}

}  // namespace corvane::journal
