#pragma once
// Analyst sessions and their transcripts. A session's row holds its whole
// summary in `body` beside a few columns for queries; its transcript is
// append-only and gapless: events are numbered 1, 2, 3 ... and every append
// must continue exactly where the stored transcript ends.
//
// The repository takes the row forms below (the caller writes the summary
// and each event envelope as compact JSON with the record layer) and reads
// bodies back whole as the record type the caller names.
//
// Threading: a cheap handle over a Store, safe from any thread. Every call
// blocks on one pooled connection: call it on the blocking pool.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "store/body.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::store {

// The columns of a session summary.
struct AgentSessionRow {
  std::string id;
  std::string title;
  std::string preset;
  std::string provider;
  std::optional<std::string> model;
  std::string mode;    // "supervised", "auto_modify", "read_only" or "full_access"
  std::string status;  // "idle", "running" or "needs_you"
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::string body;  // the whole summary, compact JSON
};

// The columns of one transcript event envelope.
struct AgentEventRow {
  std::string session_id;
  std::uint64_t seq = 0;
  std::int64_t ts = 0;
  std::optional<std::string> turn_id;
  std::string type;  // the event's "type" tag
  std::string body;  // the whole envelope, compact JSON
};

class AgentRepo {
 public:
  explicit AgentRepo(Store store) : store_(std::move(store)) {}

  template <class T = core::json::Value>
  StoreResult<std::optional<T>> get_session(std::string_view id) const {
    auto text = session_body(id);
    if (!text) return std::unexpected(std::move(text).error());
    if (!*text) return std::optional<T>();
    auto v = decode_body<T>(**text);
    if (!v) return std::unexpected(std::move(v).error());
    return std::optional<T>(std::move(*v));
  }
  // Newest updated_at first.
  template <class T = core::json::Value>
  StoreResult<std::vector<T>> list_sessions() const {
    return decode_all<T>(session_bodies());
  }
  // Inserts, or replaces every column but created_at. A body that is not
  // JSON is refused (StoreError::Json), nothing written.
  StoreResult<void> put_session(const AgentSessionRow& row) const;
  // 0 or 1; the transcript and its search entries go with the session.
  StoreResult<std::int64_t> delete_session(std::string_view id) const;
  // Stores the events that continue the transcript, all or none, passing over
  // those already stored; a gap, a repeat or another session's event is a
  // Conflict. Answers the greatest stored sequence number afterwards.
  StoreResult<std::uint64_t> append_events(std::string_view session_id, std::span<const AgentEventRow> events) const;
  // At most `limit` envelopes with seq > `after`, ascending.
  template <class T = core::json::Value>
  StoreResult<std::vector<T>> events_after(std::string_view session_id, std::int64_t after,
                                           std::uint32_t limit) const {
    return decode_all<T>(event_bodies(session_id, after, limit));
  }

 private:
  StoreResult<std::optional<std::string>> session_body(std::string_view id) const;
  StoreResult<std::vector<std::string>> session_bodies() const;
  StoreResult<std::vector<std::string>> event_bodies(std::string_view session_id, std::int64_t after,
                                                     std::uint32_t limit) const;
  template <class T>
  static StoreResult<std::vector<T>> decode_all(StoreResult<std::vector<std::string>> texts) {
    if (!texts) return std::unexpected(std::move(texts).error());
    std::vector<T> out;
    out.reserve(texts->size());
    for (const auto& t : *texts) {
      auto v = decode_body<T>(t);
      if (!v) return std::unexpected(std::move(v).error());
      out.push_back(std::move(*v));
    }
    return out;
  }

  Store store_;
};

}  // namespace corvane::store
