/*
 * Stores, lists and discards drafts of level-source specs as JSON documents. Every operation packs
 * its database work into a job that owns copies of what it needs and awaits it on the blocking
 * pool. Results come back in two layers: the outer one tells whether the job ran, the inner one
 * whether the database call worked. put() first runs list() to see whether the limit is reached,
 * then writes in a second job.
 */
#include "intel/drafts/source_drafts.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/json.hpp"
#include "core/text.hpp"
#include "store/documents_repo.hpp"

namespace corvane::intel {

namespace {

// The problem the spec check reports for a header that carries the secret.
bool is_secret_header(std::string_view problem) {
  // Tied to the wording of validate(): "header X-Key: the secret belongs in auth" matches. If that
  // wording changes, this test must follow, or such a spec would be stored.
  return problem.starts_with("header ") && problem.find(": the secret belongs in auth") != std::string_view::npos;
}

std::vector<io::SourceDraft> readable(const std::vector<store::DocumentRecord>& documents) {
  std::vector<io::SourceDraft> out;
  for (const auto& document : documents)
    if (auto draft = core::json::from_value<io::SourceDraft>(document.body)) out.push_back(std::move(*draft));
  // Newest first: times 100, 300, 200 become 300, 200, 100. Equal times keep the order the store
  // gave.
  std::ranges::stable_sort(out, [](const io::SourceDraft& a, const io::SourceDraft& b) {
    return a.drafted_at.ns > b.drafted_at.ns;
  });
  return out;
}

}  // namespace

SourceDrafts::SourceDrafts(store::Store db, std::shared_ptr<async::Clock> clock, async::BlockingPool& pool)
    : db_(std::move(db)), clock_(std::move(clock)), pool_(&pool) {}

boost::asio::awaitable<std::expected<std::vector<io::SourceDraft>, std::string>> SourceDrafts::list() {
  // Captures a copy of the store handle, not `this`.
  auto job = [db = db_]() -> std::expected<std::vector<io::SourceDraft>, std::string> {
    auto documents = store::DocumentsRepo(db, std::string(kSourceDraftCollection)).list(std::nullopt, kListLimit);
    if (!documents) return std::unexpected(documents.error().to_string());
    return readable(*documents);
  };
  auto done = co_await async::try_spawn_blocking(*pool_, std::move(job));
  if (!done) co_return std::unexpected("the blocking task failed: " + done.error());
  co_return std::move(*done);
}

boost::asio::awaitable<std::expected<io::SourceDraft, std::string>> SourceDrafts::put(io::DraftSourceInput input) {
  io::SourceDraft draft;
  draft.id = std::string(core::trim_unicode_whitespace(input.spec.id));
  if (draft.id.empty()) co_return std::unexpected(std::string("the spec has no id"));
  draft.problems = input.spec.validate();
  std::vector<std::string> secrets;
  for (const auto& problem : draft.problems)
    if (is_secret_header(problem)) secrets.push_back(problem);
  // Refuses before any database work, naming the header problems; other problems are saved with
  // the draft.
  if (!secrets.empty()) co_return std::unexpected(fmt::format("{}", fmt::join(secrets, "; ")));

  auto waiting = co_await list();
  if (!waiting) co_return std::unexpected(std::move(waiting.error()));
  // Counts readable drafts. With 19 waiting a new id is accepted; with 20, only a replacement is.
  const bool full = waiting->size() >= kMaxWaiting;
  draft.spec = std::move(input.spec);
  draft.samples = std::move(input.samples);
  if (input.note) {
    auto note = core::trim_unicode_whitespace(*input.note);
    if (!note.empty()) draft.note = std::string(note);
  }
  // Set before the draft is serialised, so the body and the record carry the same time.
  draft.drafted_at = clock_->utc_now();
  auto body = core::json::to_value(draft);
  // The id is copied, because the draft itself is returned at the end.
  auto job = [db = db_, id = draft.id, full, body = std::move(body),
              at = draft.drafted_at.ns]() -> std::expected<void, std::string> {
    store::DocumentsRepo repo(db, std::string(kSourceDraftCollection));
    if (full) {
      // Only a waiting draft may be replaced while the limit is reached.
      auto stored = repo.get_record(id);
      if (!stored) return std::unexpected(stored.error().to_string());
      // A stored body that does not read counts as absent, matching list(), which left it out of
      // the count.
      if (!*stored || !core::json::from_value<io::SourceDraft>((*stored)->body))
        return std::unexpected(
            fmt::format("{} drafts are waiting: the user saves or discards one first", kMaxWaiting));
    }
    if (auto put = repo.put(id, std::nullopt, body, at); !put) return std::unexpected(put.error().to_string());
    return {};
  };
  auto done = co_await async::try_spawn_blocking(*pool_, std::move(job));
  if (!done) co_return std::unexpected("the blocking task failed: " + done.error());
  if (!*done) co_return std::unexpected(std::move(done->error()));
  co_return std::move(draft);
}

// The id is used as given, while put() stores it trimmed, so surrounding spaces would find no
// draft. A missing draft gives false, not an error.
boost::asio::awaitable<std::expected<bool, std::string>> SourceDrafts::discard(std::string id) {
  auto job = [db = db_, id = std::move(id)]() -> std::expected<bool, std::string> {
    auto removed = store::DocumentsRepo(db, std::string(kSourceDraftCollection)).remove(id);
    if (!removed) return std::unexpected(removed.error().to_string());
    return *removed;
  };
  auto done = co_await async::try_spawn_blocking(*pool_, std::move(job));
  if (!done) co_return std::unexpected("the blocking task failed: " + done.error());
  co_return std::move(*done);
}

}  // namespace corvane::intel
