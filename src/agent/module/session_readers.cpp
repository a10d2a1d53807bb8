/*
 * Answers the three read-only session tools from the store: the session list, a paged transcript
 * and a word search. Each handler moves its work into one job that runs on the blocking pool
 * through store_job and reports store failures as internal errors. The transcript passes stored
 * events through transcript_entry, which drops the kinds a reader does not need, and pages by
 * event position and not by entry count. The search turns index rows back into a session and a
 * position that the transcript tool accepts.
 */
#include "agent/module/session_readers.hpp"

#include <charconv>
#include <map>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/unicode_space.hpp"
#include "store/agent_repo.hpp"
#include "store/search_repo.hpp"

namespace corvane::agent {

namespace {

using host::ToolErrorCode;
using host::ToolErrorInfo;
using protocol::AgentTranscriptEntry;
using protocol::TranscriptRole;

// Counted in UTF-8 characters, not bytes.
constexpr std::size_t kEntryChars = 2000;
// Events read per store query. The transcript loop also takes a batch smaller than this as the
// sign that no more are stored.
constexpr std::uint32_t kBatch = 500;

ToolErrorInfo internal(std::string text) { return ToolErrorInfo(ToolErrorCode::internal, std::move(text)); }

std::uint32_t clamp_limit(std::optional<std::uint32_t> limit, std::uint32_t fallback, std::uint32_t most) {
  const auto v = limit.value_or(fallback);
  // With a fallback of 50 and a most of 200, an absent limit gives 50, 0 gives 1 and 500 gives
  // 200. A page therefore has room for at least one entry, and paging can move on.
  return v == 0 ? 1 : std::min(v, most);
}

// A store job on the blocking pool; a job that ends without an answer is `internal`.
template <class F>
host::ToolFuture<typename std::invoke_result_t<F&>::value_type> store_job(async::BlockingPool* pool, F f) {
  auto done = co_await async::try_spawn_blocking(*pool, std::move(f));
  if (!done) co_return std::unexpected(internal(std::move(done).error()));
  co_return std::move(*done);
}

std::string_view approval_word(host::ApprovalStatus s) {
  switch (s) {
    case host::ApprovalStatus::approved: return "approved";
    case host::ApprovalStatus::rejected: return "rejected";
    case host::ApprovalStatus::stale: return "stale";
    case host::ApprovalStatus::superseded: return "superseded";
    case host::ApprovalStatus::cancelled: return "cancelled";
    // Leaves the switch for the shared return below, which also gives a value outside the enum a
    // word.
    case host::ApprovalStatus::pending: break;
  }
  return "pending";
}

// The whole text must be one number, with at most one leading plus: "12" and "+12" give 12, while
// "", "+", "-1", "12a" and a number too large for 64 bits give none.
std::optional<std::uint64_t> position_of(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string cut_entry_text(std::string_view text) {
  auto trimmed = core::trim_unicode_whitespace(text);
  std::size_t pos = 0, chars = 0;
  while (pos < trimmed.size() && chars < kEntryChars) {
    // Steps over whole characters, so the cut cannot fall inside a multi-byte one.
    pos += core::utf8_char_length(trimmed, pos);
    ++chars;
  }
  // A text of exactly 2000 characters ends here uncut. One of 2001 keeps its first 2000 and gains
  // the ellipsis, which comes on top of the limit.
  if (pos >= trimmed.size()) return std::string(trimmed);
  return std::string(trimmed.substr(0, pos)) + "\u2026";
}

// Maps one stored event to a transcript entry, or to none for a kind that is left out. The paging
// in GetTranscriptHandler depends on that none to skip an event without counting it.
std::optional<AgentTranscriptEntry> transcript_entry(const AgentEventEnvelope& e) {
  AgentTranscriptEntry out{.seq = e.seq, .ts = e.ts};
  if (const auto* m = std::get_if<UserMessage>(&e.event)) {
    out.role = TranscriptRole::user;
    out.text = cut_entry_text(m->text);
    if (!m->attachments.empty()) {
      std::string labels;
      for (const auto& a : m->attachments) labels += (labels.empty() ? "" : ", ") + a.label;
      // The labels are added after the cut, so a long message cannot push them out. If the message
      // has no text, the result would begin with a space, which the trim removes.
      auto joined = fmt::format("{} [attached: {}]", out.text, labels);
      out.text = std::string(core::trim_unicode_whitespace(joined));
    }
  } else if (const auto* a = std::get_if<AssistantMessage>(&e.event)) {
    out.role = TranscriptRole::assistant;
    out.text = cut_entry_text(a->text);
  } else if (const auto* t = std::get_if<ToolCallFinished>(&e.event)) {
    out.role = TranscriptRole::tool;
    // The summary wins over the error message, and a call with neither gets an empty text.
    out.text = cut_entry_text(t->result_summary ? *t->result_summary : t->error ? t->error->message : "");
    out.tool = t->tool;
    out.outcome = t->outcome;
  } else if (const auto* r = std::get_if<ApprovalRequested>(&e.event)) {
    out.role = TranscriptRole::approval;
    out.text = fmt::format("asked the user to approve ({})",
                           r->kind == host::ApprovalKind::financial ? "financial" : "modify");
    out.tool = r->tool;
  } else if (const auto* d = std::get_if<ApprovalResolved>(&e.event)) {
    out.role = TranscriptRole::approval;
    // The tool is left unset here; the entry for the request is the one that names it.
    out.text = fmt::format("the approval ended {}", approval_word(d->status));
  } else if (const auto* err = std::get_if<Error>(&e.event)) {
    out.role = TranscriptRole::error;
    out.text = cut_entry_text(err->message);
  } else {
    return std::nullopt;
  }
  return out;
}

host::ToolFuture<protocol::AgentSessionsOutput> ListSessionsHandler::run(Input, host::ToolContext&) const {
  auto job = [db = db]() -> host::ToolResult<Output> {
    auto all = store::AgentRepo(db).list_sessions<protocol::AgentSessionSummary>();
    if (!all) return std::unexpected(internal(all.error().to_string()));
    return Output{.sessions = std::move(*all)};
  };
  auto out = co_await store_job(blocking, std::move(job));
  if (!out) co_return std::unexpected(std::move(out).error());
  co_return std::move(*out);
}

std::optional<std::string> ListSessionsHandler::summary(const Output& out) const {
  return fmt::format("{} sessions", out.sessions.size());
}

host::ToolFuture<protocol::AgentTranscriptOutput> GetTranscriptHandler::run(Input input, host::ToolContext&) const {
  const std::uint64_t after = input.after_seq.value_or(0);
  const std::uint32_t limit = clamp_limit(input.limit, 50, 200);
  auto job = [db = db, id = input.session_id, after, limit]() -> host::ToolResult<Output> {
    store::AgentRepo repo(db);
    // Looked up before the events so that an unknown id is reported as not found and not as an
    // empty conversation.
    auto session = repo.get_session<protocol::AgentSessionSummary>(id.text());
    if (!session) return std::unexpected(internal(session.error().to_string()));
    if (!*session)
      return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found,
                                           fmt::format("no session {} (agent.list_sessions lists them)", id.text())));
    Output out{.session = std::move(**session)};
    // The cursor: the position of the last event dealt with, whether it was shown or skipped.
    std::uint64_t p = after;
    for (;;) {
      auto batch = repo.events_after<AgentEventEnvelope>(id.text(), static_cast<std::int64_t>(p), kBatch);
      if (!batch) return std::unexpected(internal(batch.error().to_string()));
      for (const auto& e : *batch) {
        auto entry = transcript_entry(e);
        // The page closes when one more showable event turns up, so `more` promises a real entry.
        // With a limit of 2 and events 5 user, 6 status, 7 assistant, 8 status, 9 user, the page
        // holds 5 and 7, lastSeq is 8, and the next page starts with 9.
        if (entry && out.entries.size() >= limit) {
          out.last_seq = p;
          out.more = true;
          return out;
        }
        if (entry) out.entries.push_back(std::move(*entry));
        // Moves past skipped events too; otherwise the next batch would read them again.
        p = e.seq;
      }
      // A full batch may have more behind it, so exactly 500 remaining events cost one extra query
      // that returns nothing.
      if (batch->size() < kBatch) break;
    }
    out.last_seq = p;
    return out;
  };
  auto out = co_await store_job(blocking, std::move(job));
  if (!out) co_return std::unexpected(std::move(out).error());
  co_return std::move(*out);
}

std::optional<std::string> GetTranscriptHandler::summary(const Output& out) const {
  return fmt::format("{} \u00b7 {} entries{}", out.session.title, out.entries.size(), out.more ? ", more" : "");
}

host::ToolFuture<protocol::AgentSearchOutput> SearchSessionsHandler::run(Input input, host::ToolContext&) const {
  // A query of nothing but white space is refused before a job is started.
  if (core::trim_unicode_whitespace(input.query).empty())
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input, "give words to search for"));
  const std::uint32_t limit = clamp_limit(input.limit, 20, 100);
  auto job = [db = db, query = std::move(input.query), limit]() -> host::ToolResult<Output> {
    auto rows = store::SearchRepo(db).search(query, "agent_event", limit);
    if (!rows) return std::unexpected(internal(rows.error().to_string()));
    store::AgentRepo repo(db);
    std::map<std::string, std::string, std::less<>> titles;
    Output out;
    for (auto& row : *rows) {
      // The reference ends in a colon and the position. Searching from the right keeps colons
      // inside the session id: "a:b:12" gives session "a:b" and position 12. Rows of another shape
      // are skipped, so there can be fewer hits than rows.
      const auto colon = row.ref_id.rfind(':');
      if (colon == std::string::npos) continue;
      auto seq = position_of(std::string_view(row.ref_id).substr(colon + 1));
      if (!seq) continue;
      std::string id = row.ref_id.substr(0, colon);
      // Titles are remembered per session, so several hits in one session cost a single lookup.
      auto known = titles.find(id);
      if (known == titles.end()) {
        auto session = repo.get_session<protocol::AgentSessionSummary>(id);
        if (!session) return std::unexpected(internal(session.error().to_string()));
        // A session that is no longer found gets an empty title, which is remembered too, and its
        // hit is kept.
        known = titles.emplace(id, *session ? (*session)->title : std::string()).first;
      }
      out.hits.push_back(protocol::AgentSearchHit{
          .session_id = core::SessionId(id), .title = known->second, .seq = *seq, .snippet = std::move(row.snippet)});
    }
    return out;
  };
  auto out = co_await store_job(blocking, std::move(job));
  if (!out) co_return std::unexpected(std::move(out).error());
  co_return std::move(*out);
}

std::optional<std::string> SearchSessionsHandler::summary(const Output& out) const {
  return fmt::format("{} hits", out.hits.size());
}

}  // namespace corvane::agent
