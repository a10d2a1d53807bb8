/*
 * Covers three stores that share one database: JSON documents grouped by collection, blobs named
 * by their digest, and full-text search. The document tests check ordering, the reach of a delete
 * and what happens to bodies that are not JSON. The blob tests follow bytes through compression
 * into a file plus a table row, then damage or remove the file to see what a later read or store
 * answers. The search tests insert source rows by SQL and query the index, which has to follow
 * those rows without a separate call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "core/json/canonical.hpp"
#include "core/json/json.hpp"
#include "core/private_files.hpp"
#include "store/blob_store.hpp"
#include "store/block.hpp"
#include "store/documents_repo.hpp"
#include "store/search_repo.hpp"
#include "store/transaction.hpp"
#include "store_fixture.hpp"

namespace corvane::store {
namespace {

using core::json::Value;

class DocumentsTest : public testing::StoreTest {
 protected:
  // Dereferences the result without a check, so it is only for listings expected to succeed.
  std::vector<std::string> ids(const StoreResult<std::vector<DocumentRecord>>& list) {
    std::vector<std::string> out;
    for (const auto& d : *list) out.push_back(d.id);
    return out;
  }
};

TEST_F(DocumentsTest, PutKeepsCreationAndReplacesTheRest) {
  DocumentsRepo alerts(*store_, "alerts");
  ASSERT_TRUE(alerts.put("a1", "p1", Value(1), 100));
  // The second put passes no parent, which clears p1 rather than keeping it. Only the creation
  // time survives from the first put.
  ASSERT_TRUE(alerts.put("a1", std::nullopt, *core::json::parse(R"({"x":2})"), 200));
  auto rec = alerts.get_record("a1");
  ASSERT_TRUE(rec && *rec);
  EXPECT_EQ((*rec)->created_at, 100);
  EXPECT_EQ((*rec)->updated_at, 200);
  EXPECT_FALSE((*rec)->parent.has_value());
  EXPECT_EQ(core::json::print((*rec)->body), R"({"x":2})");
  // A missing id is a success with an empty value, so the star takes off the result and the check
  // is on the optional.
  EXPECT_FALSE(*alerts.get_record("missing"));
  // The same id in another collection is another document.
  EXPECT_FALSE(*DocumentsRepo(*store_, "alert_fires").get_record("a1"));
}

TEST_F(DocumentsTest, ListAndDeleteStayInTheirCollection) {
  DocumentsRepo alerts(*store_, "alerts"), fires(*store_, "alert_fires");
  ASSERT_TRUE(alerts.put("a", std::nullopt, Value(1), 10));
  ASSERT_TRUE(alerts.put("c1", "a", Value(1), 30));
  ASSERT_TRUE(alerts.put("c2", "a", Value(1), 20));
  ASSERT_TRUE(alerts.put("g", "c1", Value(1), 40));
  ASSERT_TRUE(fires.put("f1", "a", Value(1), 50));
  // Newest update first: g at 40, c1 at 30, c2 at 20, a at 10. f1 has parent a too, but belongs to
  // the other collection.
  EXPECT_EQ(ids(alerts.list(std::nullopt, 10)), (std::vector<std::string>{"g", "c1", "c2", "a"}));
  // The limit applies after the ordering, so of the children c1 and c2 the newer one is kept.
  EXPECT_EQ(ids(alerts.list("a", 1)), (std::vector<std::string>{"c1"}));
  EXPECT_TRUE(alerts.list("nobody", 10)->empty());
  // Takes a and its children c1 and c2. g is a child of c1 and stays, although its parent is now
  // gone.
  EXPECT_TRUE(*alerts.remove("a"));
  // One level only, and only this collection.
  EXPECT_EQ(ids(alerts.list(std::nullopt, 10)), (std::vector<std::string>{"g"}));
  // Children in another collection need their own call, which answers how many rows it deleted.
  EXPECT_EQ(*fires.delete_children("a"), 1);
  EXPECT_EQ(*fires.delete_children("a"), 0);
  ASSERT_TRUE(alerts.put("k", "orphan-parent", Value(1), 60));
  // False means that no document had this id, yet rows naming it as parent are deleted all the
  // same.
  EXPECT_FALSE(*alerts.remove("orphan-parent"));
  EXPECT_FALSE(*alerts.get_record("k"));
}

TEST_F(DocumentsTest, BodyThatIsNotJsonFailsTheListButGetAnswersIt) {
  DocumentsRepo docs(*store_, "research.study");
  ASSERT_TRUE(docs.put("ok", std::nullopt, Value(1), 1));
  // Written by SQL because put takes a parsed value and could not produce this body.
  exec("INSERT INTO documents VALUES ('research.study', 'bad', NULL, '{oops', 2, 2)");
  auto list = docs.list(std::nullopt, 10);
  // One unreadable body fails the whole listing; the good row is not returned alone.
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().is<StoreError::Json>());
  auto conn = store_->conn();
  // The static get hands back the stored text unparsed, so it can still show a body that the
  // listing refuses.
  EXPECT_EQ(**DocumentsRepo::get(**conn, "research.study", "bad"), "{oops");
}

TEST_F(DocumentsTest, EachTextVisitsTheListedBodiesAsStoredAndStopsAtARefusal) {
  DocumentsRepo runs(*store_, "research.run");
  ASSERT_TRUE(runs.put("r1", "s1", Value(1), 10));
  ASSERT_TRUE(runs.put("r2", "s2", Value(2), 30));
  // The odd spacing shows whether the text is passed on as stored; parsing and printing would
  // remove it.
  exec("INSERT INTO documents VALUES ('research.run', 'r3', 's1', '{ \"spaced\" : true }', 20, 20)");
  std::vector<std::string> seen;
  auto all = runs.each_text(std::nullopt, 10, [&](const DocumentText& d) -> StoreResult<void> {
    seen.push_back(std::string(d.id) + "|" + std::string(d.parent.value_or("-")) + "|" + std::string(d.body) + "|" +
                   std::to_string(d.updated_at));
    return {};
  });
  ASSERT_TRUE(all);
  // Same order as the list: by update time, 30, 20, 10.
  EXPECT_EQ(seen, (std::vector<std::string>{"r2|s2|2|30", R"(r3|s1|{ "spaced" : true }|20)", "r1|s1|1|10"}));
  seen.clear();
  auto one = runs.each_text("s1", 1, [&](const DocumentText& d) -> StoreResult<void> {
    seen.emplace_back(d.id);
    return {};
  });
  ASSERT_TRUE(one);
  EXPECT_EQ(seen, (std::vector<std::string>{"r3"}));
  // The visitor's refusal ends the listing and is answered; the statement runs again.
  int visits = 0;
  auto stopped = runs.each_text(std::nullopt, 10, [&](const DocumentText&) -> StoreResult<void> {
    ++visits;
    // An error from the visitor stops the walk at the first of three rows, and that same error
    // becomes the answer of each_text.
    return std::unexpected(StoreError::Json{"no"});
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().to_string(), "json: no");
  EXPECT_EQ(visits, 1);
  EXPECT_EQ(runs.list(std::nullopt, 10)->size(), 3u);
}

TEST_F(DocumentsTest, PutTextWritesInTheCallersTransaction) {
  auto conn = store_->conn();
  ASSERT_TRUE(conn);
  {
    // Destroyed at the end of the block without a commit, which rolls the write back.
    auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(DocumentsRepo::put_text(**conn, "research.budget", "f", std::nullopt, R"({"a":1})", 5));
  }  // rolled back
  DocumentsRepo budgets(*store_, "research.budget");
  EXPECT_FALSE(*budgets.get_record("f"));
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  ASSERT_TRUE(DocumentsRepo::put_text(**conn, "research.budget", "f", "p", R"({"a":1})", 5));
  // Updates the row written just before in the same transaction: creation stays 5, the update time
  // becomes 9 and the parent p is cleared.
  ASSERT_TRUE(DocumentsRepo::put_text(**conn, "research.budget", "f", std::nullopt, R"({"a":2})", 9));
  ASSERT_TRUE(tx->commit());
  auto rec = budgets.get_record("f");
  ASSERT_TRUE(rec && *rec);
  EXPECT_EQ(core::json::print((*rec)->body), R"({"a":2})");
  EXPECT_EQ((*rec)->created_at, 5);
  EXPECT_EQ((*rec)->updated_at, 9);
  EXPECT_FALSE((*rec)->parent);
}

class BlobTest : public testing::StoreTest {
 protected:
  // Returns a new store per call, so the state between calls is the directory and the table alone.
  BlobStore blobs() { return BlobStore(tmp_.path() / "blobs", *store_, clock_); }
  static std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
  // Blob rows take their time from this clock, which stands at 1000 until a test advances it.
  async::FakeClock clock_{core::Timestamp{1000}};
};

TEST_F(BlobTest, StoresCompressedFileNamedByItsDigest) {
  const auto data = bytes("a journal screenshot, more or less");
  auto rec = blobs().put(data, "image/png", "journal");
  ASSERT_TRUE(rec) << rec.error().to_string();
  const std::string sha = core::json::sha256_hex("a journal screenshot, more or less");
  EXPECT_EQ(rec->sha256, sha);
  EXPECT_EQ(rec->size, data.size());
  // Two directory levels come from the first four hex digits: a digest starting abcd lies under
  // ab/cd. The digest is that of the plain bytes, not of the compressed ones.
  const auto file = tmp_.path() / "blobs" / sha.substr(0, 2) / sha.substr(2, 2) / (sha + ".zst");
  ASSERT_TRUE(std::filesystem::exists(file));
  // stored_size is the compressed length on disk, while size is the length of the input.
  EXPECT_EQ(std::filesystem::file_size(file), rec->stored_size);
  EXPECT_TRUE(core::is_private_to_owner(file));
  EXPECT_TRUE(core::is_private_to_owner(file.parent_path()));
  // The file is a plain zstd stream: the zstd tool reads it back to the digest.
  const std::string cmd = "zstd -dc '" + file.string() + "' | sha256sum";
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[128] = {};
    const bool read = std::fgets(buf, sizeof buf, p) != nullptr;
    const int rc = ::pclose(p);
    // sha256sum prints 64 hex digits before the file name, so only those are compared.
    if (read && rc == 0) { EXPECT_EQ(std::string(buf).substr(0, 64), sha); }
  }
  EXPECT_EQ(*blobs().get(sha), data);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST_F(BlobTest, SecondStoreAnswersTheKeptRowAndAMissingFileIsWrittenAgain) {
  const auto data = bytes("same bytes");
  auto first = blobs().put(data, "text/plain", "journal");
  clock_.advance(std::chrono::nanoseconds{1000});  // to 2000
  auto second = blobs().put(data, "application/octet-stream", std::nullopt);
  // While the file exists, the first row is answered unchanged; the new media type, missing source
  // and later time are ignored.
  EXPECT_EQ(*second, *first);
  // Removes the file but leaves the row, so the next put has to notice that the bytes are gone.
  std::filesystem::remove(*blobs().path_of(first->sha256));
  auto third = blobs().put(data, "application/octet-stream", std::nullopt);
  // The answer for a rewritten file carries the current time, 2000, whereas the table keeps the
  // first row, as the next check shows.
  EXPECT_EQ(third->created_at, 2000);
  EXPECT_EQ(*blobs().record(first->sha256), first);
  EXPECT_EQ(*blobs().get(first->sha256), data);

  // Empty input is an ordinary blob with a digest of its own, and reads back as empty.
  auto empty = blobs().put({}, "text/plain", std::nullopt);
  EXPECT_EQ(empty->sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(blobs().get(empty->sha256)->empty());
}

TEST_F(BlobTest, SameBytesStoredFromManyThreadsAtOnce) {
  std::vector<std::uint8_t> data(200'000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
  std::vector<std::thread> threads;
  // Counted atomically by the threads and compared after the joins.
  std::atomic<int> ok{0};
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      if (auto r = blobs().put(data, "application/octet-stream", std::nullopt); r) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  // Losing the race is not an error: every writer gets a record, while the table ends with one
  // row.
  EXPECT_EQ(ok.load(), 6);
  const std::string sha = core::json::sha256_hex(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  EXPECT_EQ(*blobs().get(sha), data);
  EXPECT_EQ(text("SELECT count(*) FROM blobs"), "1");
}

TEST_F(BlobTest, MalformedMissingAndCorruptBlobs) {
  const std::string sha = blobs().put(bytes("payload"), "text/plain", std::nullopt)->sha256;
  std::string upper = sha;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  struct Case {
    std::string digest;
    std::string expect;
  };
  // A digest becomes a path, so anything but 64 lowercase hex digits is refused before a file is
  // looked for: upper case, 63 digits, 65 digits and a path. The message escapes quotes and line
  // breaks. The last case is well formed but not stored, which is a different error.
  const Case cases[] = {
      {upper, "invalid argument: not a sha256 digest: \"" + upper + "\""},
      {sha.substr(1), "invalid argument: not a sha256 digest: \"" + sha.substr(1) + "\""},
      {sha + "0", "invalid argument: not a sha256 digest: \"" + sha + "0\""},
      {"../\"x\"\n", "invalid argument: not a sha256 digest: \"../\\\"x\\\"\\n\""},
      {std::string(64, 'a'), "not found: blob " + std::string(64, 'a')},
  };
  for (const auto& c : cases) {
    auto r = blobs().get(c.digest);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.expect);
  }

  const auto file = *blobs().path_of(sha);
  // Other bytes, validly compressed, under this name.
  const std::string_view other_text = "other";
  // A valid stream of the wrong content gets past decompression, so only the digest of the
  // decompressed bytes can expose it. The temporary stream below closes at the end of its
  // statement, so the bytes are on disk before the read.
  auto other = *zstd_compress(std::span(reinterpret_cast<const std::uint8_t*>(other_text.data()), other_text.size()), 3);
  { std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(other.data()), other.size()); }
  auto mismatch = blobs().get(sha);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().to_string(),
            "blob " + sha + " is corrupt: digest mismatch: " + core::json::sha256_hex("other"));
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << "not zstd"; }
  // Here decompression itself fails, and the message carries the zstd reason instead of a digest.
  auto junk = blobs().get(sha);
  ASSERT_FALSE(junk);
  EXPECT_TRUE(junk.error().to_string().starts_with("blob " + sha + " is corrupt: zstd: ")) << junk.error().to_string();
}

class SearchTest : public testing::StoreTest {
 protected:
  // The values are spliced into the SQL, so a single quote in any of them would break the
  // statement.
  void note(std::string_view id, std::string_view title, std::string_view body) {
    exec(fmt::format("INSERT INTO notes (note_id, title, body, created_at, updated_at) VALUES ('{}', '{}', '{}', 0, 0)",
                     id, title, body));
  }
  void event(std::string_view session, int seq, std::string_view type, std::string_view text) {
    // IGNORE lets several events share a session that is created by the first. Doubled braces are
    // how fmt writes a single one.
    exec(fmt::format("INSERT OR IGNORE INTO sessions VALUES ('{}', 't', 'p', 'x', NULL, 'm', 's', 0, 0, '{{}}')",
                     session));
    // The text ends up as {"event":{"text":"..."}}, so it must not hold double quotes either.
    exec(fmt::format("INSERT INTO agent_events VALUES ('{}', {}, 0, NULL, '{}', '{{\"event\":{{\"text\":\"{}\"}}}}')",
                     session, seq, type, text));
  }
};

// Each piece split off at white space becomes a quoted FTS string, and a quote inside it is
// doubled, so "stop" with its quotes turns into """stop""".
TEST(SearchExpression, QuotesEveryPiece) {
  EXPECT_EQ(fts_match_expression("he said \"stop\""), R"("he" "said" """stop""")");
  // U+3000 is an ideographic space. A query of white space alone gives an empty expression.
  EXPECT_EQ(fts_match_expression(" \t\u3000 "), "");
  // A no-break space separates words like an ordinary one.
  EXPECT_EQ(fts_match_expression("a\u00A0b\nc"), R"("a" "b" "c")");
}

TEST_F(SearchTest, StemsPlainWordsAndFiltersByKind) {
  event("s1", 1, "assistant_message", "The strategy runs every morning");
  event("s1", 2, "tool_call", "running tool");
  note("n1", "Running notes", "running running running");
  SearchRepo search(*store_);
  // The index stems words, so "running" finds "runs". The kind filter keeps the note out.
  auto hits = search.search("running", std::string_view("agent_event"), 10);
  ASSERT_TRUE(hits) << hits.error().to_string();
  ASSERT_EQ(hits->size(), 1u);
  // The reference of an event is its session and sequence number joined by a colon.
  EXPECT_EQ((*hits)[0].ref_id, "s1:1");
  EXPECT_EQ((*hits)[0].snippet, "The strategy [runs] every morning");
  // The event and the note, but not the tool_call row, although its text holds the very word.
  EXPECT_EQ(search.search("running", std::nullopt, 10)->size(), 2u);
  EXPECT_TRUE(search.search("running", std::nullopt, 0)->empty());
  // A blank query answers no hits rather than a syntax error from FTS.
  EXPECT_TRUE(search.search(" \t ", std::nullopt, 10)->empty());
}

TEST_F(SearchTest, OperatorsAreWordsAndSnippetsAreCut) {
  note("n1", "t", "this OR that");
  note("n2", "t", "prefix words only");
  note("n3", "t", "one two three four five six seven eight nine ten eleven twelve thirteen fourteen target fifteen "
                  "sixteen seventeen eighteen nineteen twenty a b c d e f g h i j k l m n o p");
  SearchRepo search(*store_);
  // As an operator a lone OR would be a syntax error; quoted, it is a word and finds n1.
  EXPECT_EQ(search.search("OR", std::nullopt, 10)->size(), 1u);
  EXPECT_TRUE(search.search("NOT", std::nullopt, 10)->empty());
  // As a prefix query this would find "prefix" in n2; quoted, the star has no such meaning.
  EXPECT_TRUE(search.search("pref*", std::nullopt, 10)->empty());
  // As a column filter this would match the title of all three notes.
  EXPECT_TRUE(search.search("title:t", std::nullopt, 10)->empty());
  auto hit = search.search("target", std::nullopt, 10);
  ASSERT_EQ(hit->size(), 1u);
  const auto& s = (*hit)[0].snippet;
  EXPECT_NE(s.find("[target]"), std::string::npos);
  // The match lies in the middle of a long body, so the snippet is cut on both sides and marked
  // with an ellipsis at each.
  EXPECT_TRUE(s.starts_with("\u2026")) << s;
  EXPECT_TRUE(s.ends_with("\u2026")) << s;
}

}  // namespace
}  // namespace corvane::store
