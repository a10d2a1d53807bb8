/*
 * Stores and reads the journal's SQLite tables: fills, their Trash marks, imports, accounts,
 * contract specs and order activity, and reads the order and tool call tables as well. Most rows
 * hold a JSON body beside plain columns that the SQL filters and sorts by, so the two must agree.
 * An operation takes a connection from the store, groups related writes in one transaction and
 * answers a StoreResult, returning before the commit when a step fails. Trashing only marks fill
 * rows; restoring clears the mark and purging deletes the rows. Bulk loading of fills can spread
 * the JSON reading over helper threads while one thread steps the rows.
 */
#include "journal/repo/journal_repo.hpp"

#include <atomic>
#include <deque>
#include <memory>
#include <utility>

#include "core/json/json.hpp"
#include "journal/repo/repo_helpers.hpp"
#include "store/body.hpp"
#include "store/transaction.hpp"

namespace corvane::journal {

namespace {

using store::Connection;
using store::Row;
using store::StoreError;
using store::StoreResult;
using store::Transaction;
using store::TransactionBehavior;
using repo_detail::fail;
using repo_detail::opt_time;
using repo_detail::read_lenient;

// OR IGNORE makes storing a fill again harmless: a row that clashes with a stored key is skipped
// and counts as zero changes, which is how insert_fills_on tells new fills from known ones.
constexpr std::string_view kInsertFill =
    "INSERT OR IGNORE INTO journal_fills\n"
    "                 (fill_id, account_id, instrument, ts, seq, origin, import_id, body)\n"
    "                 VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// The same word goes into the origin column of fills and of accounts. list_accounts compares it
// with literal words, so renaming one would change how stored accounts read.
std::string_view origin_text(FillOrigin o) { return json::word_of(o); }

// Stored fills, orders and specs keep their exact decimals.
template <class T>
std::string body_of(const T& record) {
  return json::to_text_exact(record);
}

// Answers the number of rows changed: 1 for a new fill, 0 for one that was ignored. The columns
// repeat values of the body for sorting and lookup, and each_fill_unsorted later checks ts, seq
// and fill_id against it.
StoreResult<std::int64_t> insert_fill(store::Statement& stmt, const JournalFill& f) {
  // Kept in a local because the statement is given only a view of it, which must stay valid until
  // execute returns.
  const std::string body = body_of(f);
  return stmt.execute({f.fill.id.text(), f.fill.account_id.text(), f.fill.instrument.str(), f.fill.ts.ns, f.seq,
                       origin_text(f.origin), f.import_id, std::string_view(body)});
}

// Inserts the fills on an open transaction; answers the new ones.
StoreResult<std::vector<JournalFill>> insert_fills_on(Connection& c, std::span<const JournalFill> fills) {
  // Collects the fills whose insert changed a row, in input order. With A, B, A given and B
  // already stored, only the first A is answered. The caller owns the transaction and must commit
  // it before treating these as stored.
  std::vector<JournalFill> added;
  if (fills.empty()) return added;
  auto stmt = c.prepare_cached(kInsertFill);
  if (!stmt) return fail(std::move(stmt));
  for (const JournalFill& f : fills) {
    auto changed = insert_fill(**stmt, f);
    if (!changed) return fail(std::move(changed));
    if (*changed != 0) added.push_back(f);
  }
  return added;
}

StoreResult<JournalFill> read_fill_body(const Row& row, int index) { return store::read_json<JournalFill>(row, index); }

// Runs a query whose first column is a body and drops the rows for which read_lenient gives no
// value, so one such body does not cost the whole list. An error from the statement still fails
// the call. The result can therefore be shorter than the table.
template <class T>
StoreResult<std::vector<T>> collect_lenient(Connection& c, std::string_view sql,
                                            std::initializer_list<store::SqlParam> params = {}) {
  auto stmt = c.prepare(sql);
  if (!stmt) return fail(std::move(stmt));
  auto rows = store::collect_rows(*stmt, store::Params(params.begin(), params.size()),
                                  [](const Row& r) { return read_lenient<T>(r, 0); });
  if (!rows) return fail(std::move(rows));
  std::vector<T> out;
  out.reserve(rows->size());
  for (auto& v : *rows) {
    if (v) out.push_back(std::move(*v));
  }
  return out;
}

// The fixed statement of audited_order_calls: the tool list comes from constants only.
const std::string& audited_calls_sql() {
  // Built once, on the first call, with thread-safe initialisation. The names are quoted but not
  // escaped, so they must hold no apostrophe; two tools a and b give IN ('a', 'b'). A null bound
  // switches its time condition off, and both bounds are inclusive.
  static const std::string sql = [] {
    std::string s =
        "SELECT call_id, tool, origin, input, started_at, finished_at, approved_by, summary\n"
        "             FROM tool_calls\n"
        "             WHERE status = 'ok' AND tool IN (";
    bool first = true;
    for (std::string_view tool : kAuditedOrderTools) {
      if (!first) s += ", ";
      first = false;
      s += '\'';
      s += tool;
      s += '\'';
    }
    s += ")\n"
         "               AND (?1 IS NULL OR started_at >= ?1) AND (?2 IS NULL OR started_at <= ?2)\n"
         "             ORDER BY started_at, call_id";
    return s;
  }();
  return sql;
}

}  // namespace

// ---- Fills ----

StoreResult<std::vector<JournalFill>> JournalRepo::insert_fills(std::span<const JournalFill> fills) const {
  // Stores the batch as a whole: a failure at any fill returns before the commit, so none of the
  // batch is committed. Fills already stored are not errors; they are just missing from the
  // answer.
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto tx = Transaction::begin(**conn, TransactionBehavior::Deferred);
  if (!tx) return fail(std::move(tx));
  auto added = insert_fills_on(**conn, fills);
  if (!added) return added;
  if (auto c = tx->commit(); !c) return fail(std::move(c));
  return added;
}

StoreResult<std::vector<JournalFill>> JournalRepo::list_fills() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // Leaves trashed fills out. The fill_id at the end of the sort settles fills that share both
  // instant and seq, so the order is the same on every read.
  auto stmt = (*conn)->prepare("SELECT body FROM journal_fills WHERE trashed_at IS NULL ORDER BY ts, seq, fill_id");
  if (!stmt) return fail(std::move(stmt));
  return store::collect_rows(*stmt, store::Params{}, [](const Row& r) { return read_fill_body(r, 0); });
}

namespace {

// One pass over `sql` (trashed_at, trashed_trade, body), each body read into a fresh fill
// for `sink`.
StoreResult<void> read_fills(const store::Store& store, std::string_view sql, const JournalRepo::FillSink& sink) {
  // Streams the rows instead of collecting them, so `sink` may already have received fills when an
  // error is answered. A caller must then discard what it gathered.
  auto conn = store.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare(sql);
  if (!stmt) return fail(std::move(stmt));
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(std::move(more));
    if (!*more) return {};
    const Row& r = stmt->row();
    auto at = r.opt_integer(0);
    if (!at) return fail(std::move(at));
    std::optional<TrashMark> mark;
    // Declared outside the branch because the mark is built from a view of this string, which must
    // live until `sink` returns. A sink that keeps the trade id has to copy it.
    StoreResult<std::optional<std::string>> trade = std::optional<std::string>();
    if (*at) {
      trade = r.opt_text(1);
      if (!trade) return fail(std::move(trade));
      // A trashed row without a trade still gets a mark, with an empty trade id; a row that is not
      // trashed gets no mark at all.
      mark = TrashMark{*trade ? std::string_view(**trade) : std::string_view(), core::Timestamp{**at}};
    }
    auto body = r.text_view(2);
    if (!body) return fail(std::move(body));
    JournalFill fill;
    if (auto read = json::read_text(*body, fill); !read) return std::unexpected(store::json_error(read.error()));
    sink(std::move(fill), mark);
  }
}

}  // namespace

// Visits trashed and untrashed fills alike, in the order list_fills uses, and lets the mark tell
// them apart.
StoreResult<void> JournalRepo::each_fill(const FillSink& sink) const {
  return read_fills(store_, "SELECT trashed_at, trashed_trade, body FROM journal_fills ORDER BY ts, seq, fill_id", sink);
}

namespace {

// One stretch of the table's rows as the stepping thread copied them, and the fills their
// bodies read to, on whichever thread took the stretch.
struct FillRows {
  // A full stretch is 4096 rows: 10,000 rows make two full stretches and a last one of 1808.
  static constexpr std::size_t kRows = 4096;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Columns {
    // Offsets are kept rather than views because `text` may move while it grows. With a 200-byte
    // body and a 10-byte id the first row has body_end 200 and id_end 210, and the second body
    // starts at 210.
    std::size_t body_end = 0;  // in `text`: the body, then the fill_id column
    std::size_t id_end = 0;
    std::optional<std::int64_t> trashed_at;
    // An owned copy, since the row's own text is gone once the statement steps on.
    std::optional<std::string> trade;  // the trashed row's trade
    std::int64_t ts = 0;
    std::int64_t seq = 0;
    bool read = true;  // ts, seq and fill_id read as their types
  };
  std::string text;
  std::vector<Columns> rows;
  std::vector<JournalFill> fills;  // the rows before `bad`, read
  std::size_t bad = kNone;         // the first row whose body does not read or agree
  // Passes ownership between threads: until it is set, the job alone may touch this stretch;
  // afterwards the stepping thread may read `fills` and `bad`.
  std::atomic<bool> done{false};

  // Room for a stretch of rows and about `text_bytes` of their texts.
  static std::unique_ptr<FillRows> make(std::size_t text_bytes) {
    auto made = std::make_unique<FillRows>();
    made->rows.reserve(kRows);
    made->text.reserve(text_bytes);
    return made;
  }

  // Each body read into a fresh fill and held against its columns, up to the first that
  // fails either.
  void read_bodies() {
    // Reserving for all rows up front spares the growing vector from moving fills it has already
    // read.
    fills.reserve(rows.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Columns& row = rows[i];
      const std::string_view body(text.data() + at, row.body_end - at);
      const std::string_view id(text.data() + row.body_end, row.id_end - row.body_end);
      at = row.id_end;
      JournalFill& fill = fills.emplace_back();
      // The columns are compared because the rest of the journal sorts and finds rows by them,
      // while the fill comes from the body. Any difference stops the stretch at this row.
      if (!json::read_text(body, fill) || !row.read || row.ts != fill.fill.ts.ns || row.seq != fill.seq ||
          id != fill.fill.id.text()) {
        // Drops the half-read fill so that `fills` holds exactly the rows before `bad`. If row 10
        // fails, ten fills remain, `bad` is 10 and the later rows are not read.
        fills.pop_back();
        bad = i;
        break;
      }
    }
    // Frees the copied texts as soon as they are read, so stretches waiting their turn hold only
    // fills and columns. It must come before the store to `done`, after which another thread may
    // destroy this object.
    text = std::string();
    // The release pairs with the acquire load in hand_over_read, making the writes to `fills` and
    // `bad` visible there before the stretch is used.
    done.store(true, std::memory_order_release);
  }

  // Hands the fills read to `sink` in row order; false when a row did not read or agree.
  bool hand_over(const JournalRepo::FillSink& sink) {
    // Moves the fills out, so a stretch can be handed over only once. The good rows before a bad
    // one still reach the sink, and a caller told false must drop them before reading again.
    for (std::size_t i = 0; i < fills.size(); ++i) {
      const Columns& row = rows[i];
      std::optional<TrashMark> mark;
      if (row.trashed_at)
        mark = TrashMark{row.trade ? std::string_view(*row.trade) : std::string_view(), core::Timestamp{*row.trashed_at}};
      sink(std::move(fills[i]), mark);
    }
    return bad == kNone;
  }
};

}  // namespace

// Visits the fills in whatever order SQLite gives them, without the cost of a sort. True means
// that every row was handed over; false means that a body did not read or differed from its
// columns, and the caller should start over with another read; an error means that the statement
// failed. In the last two cases `sink` may already have received some fills. The sink is called
// only on the calling thread, though bodies are read by helpers.
StoreResult<bool> JournalRepo::each_fill_unsorted(const FillSink& sink, async::Helpers helpers) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT trashed_at, trashed_trade, body, ts, seq, fill_id FROM journal_fills");
  if (!stmt) return fail(std::move(stmt));
  // Stretches still to hand over, oldest first; each is read by a job of its own while the
  // next rows are stepped, and handed over in order once read.
  std::deque<std::unique_ptr<FillRows>> stretches;
  // Declared after `stretches` so that it is destroyed first: its jobs hold plain pointers into
  // the stretches, and swapping the two declarations would free memory still being read.
  async::ParallelJobs readers(helpers);
  bool agree = true;
  // Takes stretches from the front only. If the second is read before the first it waits, which
  // keeps the sink's order equal to the order of stepping. After a disagreement nothing more is
  // handed over.
  const auto hand_over_read = [&] {
    while (agree && !stretches.empty() && stretches.front()->done.load(std::memory_order_acquire)) {
      agree = stretches.front()->hand_over(sink);
      stretches.pop_front();
    }
  };
  const auto start_reading = [&](std::unique_ptr<FillRows> rows) {
    // The pointer is taken before the unique_ptr moves into the deque. The object itself does not
    // move, so the job's pointer stays good until the stretch is popped, which happens only after
    // `done`.
    FillRows* read = rows.get();
    stretches.push_back(std::move(rows));
    readers.add([read] { read->read_bodies(); });
    hand_over_read();
  };
  // The first stretch has no earlier one to judge its size by, so its text starts without reserved
  // room.
  auto rows = FillRows::make(0);
  // A failure is remembered rather than returned at once, because rows stepped before it must
  // still be handed over. The breaks come before anything of the failing row is appended, so
  // `text` and `rows` stay in step.
  std::optional<StoreError> failure;
  while (agree) {
    auto more = stmt->step();
    if (!more) {
      failure = std::move(more.error());
      break;
    }
    if (!*more) break;
    const Row& r = stmt->row();
    FillRows::Columns row;
    auto at = r.opt_integer(0);
    if (!at) {
      failure = std::move(at.error());
      break;
    }
    row.trashed_at = *at;
    if (*at) {
      auto trade = r.opt_text(1);
      if (!trade) {
        failure = std::move(trade.error());
        break;
      }
      row.trade = std::move(*trade);
    }
    auto body = r.text_view(2);
    if (!body) {
      failure = std::move(body.error());
      break;
    }
    // Copied now because the view belongs to the current row and does not outlast the next step.
    rows->text.append(*body);
    row.body_end = rows->text.size();
    const auto ts = r.integer(3);
    const auto seq = r.integer(4);
    const auto id = r.text_view(5);
    // A wrong type in these three columns is not an error here. The row is kept and marked, and
    // read_bodies then treats it as one that disagrees, so the answer becomes false.
    row.read = ts && seq && id;
    if (row.read) {
      row.ts = *ts;
      row.seq = *seq;
      rows->text.append(*id);
    }
    row.id_end = rows->text.size();
    rows->rows.push_back(std::move(row));
    if (rows->rows.size() == FillRows::kRows) {
      // The next stretch's texts are most likely about as long as this one's.
      const std::size_t bytes = rows->text.size();
      // Reserves an eighth more than the last stretch used: 800,000 bytes lead to room for
      // 900,000. This call may also hand over finished stretches and clear `agree`, which ends the
      // loop.
      start_reading(std::exchange(rows, FillRows::make(bytes + bytes / 8)));
    }
  }
  if (!agree) return false;  // the jobs still running end before the stretches go
  // The rows before a failed step are handed over as one pass would have, and a body
  // before it that did not read or agree answers as it would have (a reread, no error).
  if (!rows->rows.empty()) start_reading(std::move(rows));
  // Waits for the remaining jobs, so the pass after it finds each stretch done and either empties
  // the queue or stops at a disagreement.
  readers.finish();
  hand_over_read();
  if (!agree) return false;
  // Checked after `agree`, so a bad body in an earlier row takes precedence over the failed step
  // that followed it.
  if (failure) return std::unexpected(std::move(*failure));
  return true;
}

// Replaces one stored fill's body and adds a second fill, both or neither. Only the body column is
// updated, so `rewritten` must keep the id, ts and seq of its row; otherwise each_fill_unsorted
// would find body and columns in disagreement.
StoreResult<void> JournalRepo::split_fill(const JournalFill& rewritten, const JournalFill& added) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // Immediate takes SQLite's write lock at the start, so a competing writer shows up here and not
  // between the two writes.
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  if (!tx) return fail(std::move(tx));
  const std::string body = body_of(rewritten);
  if (auto r = (*conn)->execute("UPDATE journal_fills SET body = ?2 WHERE fill_id = ?1",
                                {rewritten.fill.id.text(), std::string_view(body)});
      !r) {
    return fail(std::move(r));
  }
  auto stmt = (*conn)->prepare_cached(kInsertFill);
  if (!stmt) return fail(std::move(stmt));
  if (auto r = insert_fill(**stmt, added); !r) return fail(std::move(r));
  return tx->commit();
}

void JournalRepo::split_fills(std::span<const FillRewrite> splits, const SplitFailed& failed) const {
  // Up to the first split that fails, in one transaction; SQLite may have undone the whole
  // transaction with that failure, so what was stored is committed (or reported) and the
  // splits after it go one at a time, on the connection given back.
  const std::size_t rest = split_fills_until_failure(splits, failed);
  for (std::size_t i = rest; i < splits.size(); ++i)
    if (auto r = split_fill(*splits[i].rewritten, *splits[i].added); !r) failed(i, r.error());
}

// Answers the index of the first split it did not try. Each split that was not stored is reported
// through `failed`, including those undone by a failed commit, so the caller need only go on from
// the answer.
std::size_t JournalRepo::split_fills_until_failure(std::span<const FillRewrite> splits,
                                                   const SplitFailed& failed) const {
  if (splits.empty()) return 0;
  // Used when the work cannot even begin: each split is reported with the same error, and the full
  // count is answered so that none is tried again one by one.
  const auto fail_all = [&](const StoreError& e) {
    for (std::size_t i = 0; i < splits.size(); ++i) failed(i, e);
    return splits.size();
  };
  auto conn = store_.conn();
  if (!conn) return fail_all(conn.error());
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  if (!tx) return fail_all(tx.error());
  auto rewrite = (*conn)->prepare_cached("UPDATE journal_fills SET body = ?2 WHERE fill_id = ?1");
  if (!rewrite) return fail_all(rewrite.error());
  auto insert = (*conn)->prepare_cached(kInsertFill);
  if (!insert) return fail_all(insert.error());
  // One split's two writes, or neither.
  const auto store_one = [&](const FillRewrite& s) -> StoreResult<void> {
    // The savepoint lets one split be undone without losing the splits already made in the same
    // transaction.
    if (auto r = (*conn)->execute_batch("SAVEPOINT fill_split"); !r) return r;
    const std::string body = body_of(*s.rewritten);
    auto done = (**rewrite).execute({s.rewritten->fill.id.text(), std::string_view(body)});
    // The insert runs only when the update succeeded, and `done` then carries the error of
    // whichever write failed.
    if (done) done = insert_fill(**insert, *s.added);
    if (!done) {
      (void)(*conn)->execute_batch("ROLLBACK TO fill_split; RELEASE fill_split");
      return fail(std::move(done));
    }
    return (*conn)->execute_batch("RELEASE fill_split");
  };
  std::size_t stored = 0;
  // Stays at the full count unless a split fails, so a run without failures leaves nothing for the
  // caller to retry.
  std::size_t next = splits.size();
  for (; stored < splits.size(); ++stored) {
    if (auto r = store_one(splits[stored]); !r) {
      failed(stored, r.error());
      next = stored + 1;
      break;
    }
  }
  // Commits the splits before the failing one. If the commit fails, those `stored` splits are
  // reported too; the failing one at index `stored` was reported already and is not repeated.
  if (auto c = tx->commit(); !c)
    for (std::size_t i = 0; i < stored; ++i) failed(i, c.error());
  return next;
}

// ---- The Trash ----

StoreResult<std::uint64_t> JournalRepo::trash_fills(std::span<const std::string> fill_ids, std::string_view trade_id,
                                                    core::Timestamp at) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto tx = Transaction::begin(**conn, TransactionBehavior::Deferred);
  if (!tx) return fail(std::move(tx));
  std::uint64_t moved = 0;
  // An empty list prepares nothing and answers 0 after an empty commit.
  if (!fill_ids.empty()) {
    // Only rows outside the Trash are touched, so a fill already there keeps its first time and
    // trade. An id that is unknown, repeated or already trashed adds 0 to the count.
    auto stmt = (*conn)->prepare_cached(
        "UPDATE journal_fills SET trashed_at = ?2, trashed_trade = ?3\n"
        "                 WHERE fill_id = ?1 AND trashed_at IS NULL");
    if (!stmt) return fail(std::move(stmt));
    for (const std::string& id : fill_ids) {
      auto n = (*stmt)->execute({id, at.ns, trade_id});
      if (!n) return fail(std::move(n));
      moved += static_cast<std::uint64_t>(*n);
    }
  }
  if (auto c = tx->commit(); !c) return fail(std::move(c));
  return moved;
}

StoreResult<std::uint64_t> JournalRepo::restore_trade(std::string_view trade_id) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // Finds fills by the trade id written when they were trashed, and clears both columns together
  // so that no stale trade id stays behind. Being a single statement it needs no transaction of
  // its own; 0 means that nothing was in the Trash under this id.
  auto n = (*conn)->execute(
      "UPDATE journal_fills SET trashed_at = NULL, trashed_trade = NULL\n"
      "             WHERE trashed_trade = ?1 AND trashed_at IS NOT NULL",
      {trade_id});
  if (!n) return fail(std::move(n));
  return static_cast<std::uint64_t>(*n);
}

StoreResult<std::uint64_t> JournalRepo::purge_trash(std::span<const std::string> trade_ids) const {
  // What hangs on a trade besides its fills. Each statement takes the trade id as ?1, since the
  // loop binds them all alike; a new table keyed by trade needs a line here to be emptied by a
  // purge. Attachments also check owner_kind, because their owner id alone does not say what kind
  // of thing owns them.
  static constexpr std::string_view kAdded[] = {
      "DELETE FROM journal_trade_meta WHERE trade_id = ?1",
      "DELETE FROM journal_trade_tags WHERE trade_id = ?1",
      "DELETE FROM journal_rule_checks WHERE trade_id = ?1",
      "DELETE FROM journal_trade_drawings WHERE trade_id = ?1",
      "DELETE FROM journal_attachments WHERE owner_kind = 'trade' AND owner_id = ?1",
  };
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto tx = Transaction::begin(**conn, TransactionBehavior::Deferred);
  if (!tx) return fail(std::move(tx));
  std::uint64_t deleted = 0;
  for (const std::string& id : trade_ids) {
    // The trashed_at condition protects fills that are not in the Trash.
    auto n = (*conn)->execute("DELETE FROM journal_fills WHERE trashed_trade = ?1 AND trashed_at IS NOT NULL", {id});
    if (!n) return fail(std::move(n));
    // Counts fills only; rows removed by the statements of kAdded are not included.
    deleted += static_cast<std::uint64_t>(*n);
    for (std::string_view sql : kAdded) {
      if (auto r = (*conn)->execute(sql, {id}); !r) return fail(std::move(r));
    }
  }
  if (auto c = tx->commit(); !c) return fail(std::move(c));
  return deleted;
}

StoreResult<std::vector<TrashedFill>> JournalRepo::list_trashed_fills() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare(
      "SELECT trashed_trade, trashed_at, body FROM journal_fills\n"
      "             WHERE trashed_at IS NOT NULL ORDER BY ts, seq, fill_id");
  if (!stmt) return fail(std::move(stmt));
  // Reads trashed_at as a required integer, which the WHERE clause guarantees is not null. A
  // missing trade id becomes an empty string, as in the marks that each_fill gives.
  return store::collect_rows(*stmt, store::Params{}, [](const Row& r) -> StoreResult<TrashedFill> {
    auto trade = r.opt_text(0);
    if (!trade) return fail(std::move(trade));
    auto at = r.integer(1);
    if (!at) return fail(std::move(at));
    auto fill = read_fill_body(r, 2);
    if (!fill) return fail(std::move(fill));
    return TrashedFill{trade->value_or(std::string()), core::Timestamp{*at}, std::move(*fill)};
  });
}

// ---- Imports ----

StoreResult<void> JournalRepo::add_import(const ImportInfo& info) const {
  // Writes the import's record alone, with the fill count as the caller set it; insert_import is
  // the one that sets the count and stores the fills with it.
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  const std::string body = json::to_text(info);
  auto r = (*conn)->execute("INSERT INTO journal_imports (import_id, created_at, body) VALUES (?1, ?2, ?3)",
                            {info.id, info.created_at.ns, std::string_view(body)});
  if (!r) return fail(std::move(r));
  return {};
}

StoreResult<std::vector<JournalFill>> JournalRepo::insert_import(std::span<const JournalFill> fills,
                                                                 ImportInfo info) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // The fills and the import's record are committed together, so a stored import never lacks its
  // fills. If the record cannot be inserted, the fills are not committed either.
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  if (!tx) return fail(std::move(tx));
  auto added = insert_fills_on(**conn, fills);
  if (!added) return added;
  // Counts what was new, not what was given: 100 fills of which 3 were known give 97. It must be
  // set before the body is written. `info` is a copy, so the caller's own record keeps its old
  // count.
  info.fills = static_cast<std::uint32_t>(added->size());
  const std::string body = json::to_text(info);
  if (auto r = (*conn)->execute("INSERT INTO journal_imports (import_id, created_at, body) VALUES (?1, ?2, ?3)",
                                {info.id, info.created_at.ns, std::string_view(body)});
      !r) {
    return fail(std::move(r));
  }
  if (auto c = tx->commit(); !c) return fail(std::move(c));
  return added;
}

StoreResult<std::vector<ImportInfo>> JournalRepo::list_imports() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT body FROM journal_imports ORDER BY created_at DESC");
  if (!stmt) return fail(std::move(stmt));
  return store::collect_rows(*stmt, store::Params{},
                             [](const Row& r) { return store::read_json<ImportInfo>(r, 0); });
}

StoreResult<std::uint64_t> JournalRepo::delete_import(std::string_view import_id) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // Removes the import's fills and its record together. Fills in the Trash go as well, since the
  // condition looks only at import_id. The answer counts fills, so 0 can also mean an import that
  // brought nothing new.
  auto tx = Transaction::begin(**conn, TransactionBehavior::Deferred);
  if (!tx) return fail(std::move(tx));
  auto n = (*conn)->execute("DELETE FROM journal_fills WHERE import_id = ?1", {import_id});
  if (!n) return fail(std::move(n));
  if (auto r = (*conn)->execute("DELETE FROM journal_imports WHERE import_id = ?1", {import_id}); !r) {
    return fail(std::move(r));
  }
  if (auto c = tx->commit(); !c) return fail(std::move(c));
  return static_cast<std::uint64_t>(*n);
}

// ---- Accounts and contract specs ----

StoreResult<void> JournalRepo::upsert_account(const StoredAccount& account) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // A known account gets its new name and time only; origin and platform stay as first stored.
  // updated_at comes from the repository's clock, not from the caller.
  auto r = (*conn)->execute(
      "INSERT INTO journal_accounts (account_id, name, origin, platform, updated_at)\n"
      "             VALUES (?1, ?2, ?3, ?4, ?5)\n"
      "             ON CONFLICT (account_id) DO UPDATE SET name = excluded.name,\n"
      "                 updated_at = excluded.updated_at",
      {account.id, account.name, origin_text(account.origin), account.platform, now()});
  if (!r) return fail(std::move(r));
  return {};
}

StoreResult<std::vector<StoredAccount>> JournalRepo::list_accounts() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT account_id, name, origin, platform FROM journal_accounts");
  if (!stmt) return fail(std::move(stmt));
  return store::collect_rows(*stmt, store::Params{}, [](const Row& r) -> StoreResult<StoredAccount> {
    StoredAccount a;
    auto id = r.text(0);
    if (!id) return fail(std::move(id));
    auto name = r.text(1);
    if (!name) return fail(std::move(name));
    auto origin = r.text_view(2);
    if (!origin) return fail(std::move(origin));
    auto platform = r.opt_text(3);
    if (!platform) return fail(std::move(platform));
    a.id = std::move(*id);
    a.name = std::move(*name);
    // Any word other than "import" and "manual" reads as broker, so an unexpected value does not
    // fail the list.
    a.origin = *origin == "import" ? FillOrigin::import : *origin == "manual" ? FillOrigin::manual : FillOrigin::broker;
    a.platform = std::move(*platform);
    return a;
  });
}

StoreResult<void> JournalRepo::upsert_instrument(const core::ContractSpec& spec) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // Uses the exact form so that decimals in the spec come back unchanged. A second spec for the
  // same instrument replaces the first one whole.
  const std::string body = body_of(spec);
  auto r = (*conn)->execute(
      "INSERT INTO journal_instruments (instrument, body) VALUES (?1, ?2)\n"
      "             ON CONFLICT (instrument) DO UPDATE SET body = excluded.body",
      {spec.instrument.str(), std::string_view(body)});
  if (!r) return fail(std::move(r));
  return {};
}

StoreResult<std::vector<core::ContractSpec>> JournalRepo::list_instruments() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  return collect_lenient<core::ContractSpec>(**conn, "SELECT body FROM journal_instruments");
}

// ---- Order activity ----

StoreResult<std::uint64_t> JournalRepo::record_order_activity(std::span<const OrderEvent> events,
                                                              std::span<const core::Order> orders) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // Events and order snapshots share one transaction, so a failure in either leaves neither
  // committed.
  auto tx = Transaction::begin(**conn, TransactionBehavior::Deferred);
  if (!tx) return fail(std::move(tx));
  std::uint64_t added = 0;
  if (!events.empty()) {
    auto stmt = (*conn)->prepare_cached(
        "INSERT OR IGNORE INTO journal_order_events\n"
        "                 (event_id, order_id, account_id, instrument, ts, seq, kind, source, body)\n"
        "                 VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (!stmt) return fail(std::move(stmt));
    for (const OrderEvent& e : events) {
      const std::string body = json::to_text(e);
      auto n = (*stmt)->execute({e.id, e.order_id, e.account_id, e.instrument, e.ts.ns, e.seq, json::word_of(e.kind),
                                 json::word_of(e.source), std::string_view(body)});
      if (!n) return fail(std::move(n));
      added += static_cast<std::uint64_t>(*n);
    }
  }
  if (!orders.empty()) {
    auto stmt = (*conn)->prepare_cached(
        "INSERT INTO journal_orders (order_id, account_id, instrument, updated_at, body)\n"
        "                 VALUES (?1, ?2, ?3, ?4, ?5)\n"
        "                 ON CONFLICT (order_id) DO UPDATE SET updated_at = excluded.updated_at,\n"
        "                     body = excluded.body");
    if (!stmt) return fail(std::move(stmt));
    for (const core::Order& o : orders) {
      const std::string body = body_of(o);
      auto n = (*stmt)->execute({o.id.text(), o.request.account_id.text(), o.request.instrument.str(),
                                 o.updated_at.ns, std::string_view(body)});
      if (!n) return fail(std::move(n));
    }
  }
  if (auto c = tx->commit(); !c) return fail(std::move(c));
  // Counts new events only; stored snapshots do not show in the number.
  return added;
}

StoreResult<std::vector<OrderEvent>> JournalRepo::list_order_events() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  // Sorted by time, then seq, with the event id settling ties. Events whose body gives no value
  // are left out.
  return collect_lenient<OrderEvent>(**conn, "SELECT body FROM journal_order_events ORDER BY ts, seq, event_id");
}

StoreResult<std::vector<core::Order>> JournalRepo::list_order_snapshots() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  return collect_lenient<core::Order>(**conn, "SELECT body FROM journal_orders");
}

StoreResult<std::optional<core::Order>> JournalRepo::last_order(std::string_view order_id) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT body FROM journal_orders WHERE order_id = ?1");
  if (!stmt) return fail(std::move(stmt));
  // Answers none when the order has no snapshot. Unlike the list above it uses the strict reader.
  return stmt->query_row({order_id}, [](const Row& r) { return store::read_json<core::Order>(r, 0); });
}

StoreResult<std::vector<ActivityAccount>> JournalRepo::list_activity_accounts() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT account_id, live_since, backfilled_at FROM journal_activity_accounts");
  if (!stmt) return fail(std::move(stmt));
  // Either time may be null, meaning that it was not marked yet; mark_activity_account fills them
  // in separately.
  return store::collect_rows(*stmt, store::Params{}, [](const Row& r) -> StoreResult<ActivityAccount> {
    auto id = r.text(0);
    if (!id) return fail(std::move(id));
    auto live = opt_time(r, 1);
    if (!live) return fail(std::move(live));
    auto back = opt_time(r, 2);
    if (!back) return fail(std::move(back));
    return ActivityAccount{std::move(*id), *live, *back};
  });
}

StoreResult<void> JournalRepo::mark_activity_account(std::string_view account_id,
                                                     std::optional<core::Timestamp> live_since,
                                                     std::optional<core::Timestamp> backfilled_at) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  std::optional<std::int64_t> live;
  if (live_since) live = live_since->ns;
  std::optional<std::int64_t> back;
  if (backfilled_at) back = backfilled_at->ns;
  // The two columns merge in opposite ways: live_since keeps the first value stored, while
  // backfilled_at takes the newest one given. With 100 and null stored, marking 200 and 300 leaves
  // 100 and 300. A null argument never erases a stored time.
  auto r = (*conn)->execute(
      "INSERT INTO journal_activity_accounts (account_id, live_since, backfilled_at)\n"
      "             VALUES (?1, ?2, ?3)\n"
      "             ON CONFLICT (account_id) DO UPDATE SET\n"
      "                 live_since = coalesce(journal_activity_accounts.live_since, excluded.live_since),\n"
      "                 backfilled_at = coalesce(excluded.backfilled_at, journal_activity_accounts.backfilled_at)",
      {account_id, live, back});
  if (!r) return fail(std::move(r));
  return {};
}

// ---- Tables of other subsystems ----

StoreResult<std::optional<core::Order>> JournalRepo::broker_order(std::string_view order_id) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare("SELECT body FROM orders WHERE order_id = ?1");
  if (!stmt) return fail(std::move(stmt));
  // Two levels of optional come back: the outer is empty when there is no such order, the inner
  // when the body gives no value. Both are answered as none, and only statement errors fail the
  // call.
  auto row = stmt->query_row({order_id}, [](const Row& r) { return read_lenient<core::Order>(r, 0); });
  if (!row) return fail(std::move(row));
  if (!*row) return std::optional<core::Order>();
  return std::move(**row);
}

StoreResult<std::vector<core::Order>> JournalRepo::broker_orders() const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  return collect_lenient<core::Order>(**conn, "SELECT body FROM orders ORDER BY created_at, order_id");
}

StoreResult<std::vector<AuditedOrderCall>> JournalRepo::audited_order_calls(std::optional<CallWindow> window) const {
  auto conn = store_.conn();
  if (!conn) return fail(std::move(conn));
  auto stmt = (*conn)->prepare(audited_calls_sql());
  if (!stmt) return fail(std::move(stmt));
  // Both stay null without a window, which turns the time conditions of the statement off and
  // answers the whole history.
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> to;
  if (window) {
    from = window->from.ns;
    to = window->to.ns;
  }
  // The order matters: the first fills ?1, the lower bound, and the second ?2.
  const store::SqlParam params[] = {from, to};
  auto rows = store::collect_rows(*stmt, store::Params(params),
                                  [](const Row& r) -> StoreResult<std::optional<AuditedOrderCall>> {
                                    AuditedOrderCall c;
                                    auto id = r.text(0);
                                    if (!id) return fail(std::move(id));
                                    auto tool = r.text(1);
                                    if (!tool) return fail(std::move(tool));
                                    auto origin = r.text_view(2);
                                    if (!origin) return fail(std::move(origin));
                                    // Parsed at once, but its failure is acted on only after the
                                    // other columns are read. A column of the wrong type thus
                                    // fails the call even in a row that would be skipped for its
                                    // origin.
                                    auto parsed_origin = json::from_text<core::Origin>(*origin);
                                    auto input = r.text_view(3);
                                    if (!input) return fail(std::move(input));
                                    auto started = r.integer(4);
                                    if (!started) return fail(std::move(started));
                                    auto finished = opt_time(r, 5);
                                    if (!finished) return fail(std::move(finished));
                                    auto approved = r.opt_text(6);
                                    if (!approved) return fail(std::move(approved));
                                    auto summary = r.opt_text(7);
                                    if (!summary) return fail(std::move(summary));
                                    // An empty value marks the row to be left out; the loop after
                                    // the query drops it.
                                    if (!parsed_origin) return std::optional<AuditedOrderCall>();
                                    c.call_id = std::move(*id);
                                    c.tool = std::move(*tool);
                                    c.origin = std::move(*parsed_origin);
                                    // Input that does not parse leaves the default value in place,
                                    // and the call is still listed.
                                    if (auto v = json::parse(*input)) c.input = std::move(*v);
                                    c.started_at = core::Timestamp{*started};
                                    c.finished_at = *finished;
                                    c.approved_by = std::move(*approved);
                                    c.summary = std::move(*summary);
                                    return std::optional<AuditedOrderCall>(std::move(c));
                                  });
  if (!rows) return fail(std::move(rows));
  std::vector<AuditedOrderCall> out;
  out.reserve(rows->size());
  for (auto& c : *rows) {
    if (c) out.push_back(std::move(*c));
  }
  return out;
}

}  // namespace corvane::journal
