#pragma once
// The outside MCP clients the user connected, each with its access policy
// and the SHA-256 of its access token (never the token). A revoked client
// keeps its row so its id is never given to another client.
//
// Threading: a cheap handle over a Store, safe from any thread. Every call
// blocks on one pooled connection for one statement: call it on the
// blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::store {

struct McpClientRow {
  std::string client_id;
  std::string name;
  std::string kind;        // "claude-desktop", "claude-code", "codex", "cursor" or "other"
  std::string token_hash;  // 64 lower-case hex digits
  std::string policy;      // "supervised" or "read_only"
  std::int64_t created_at = 0;
  std::optional<std::int64_t> last_used_at;
  std::optional<std::int64_t> revoked_at;
  friend bool operator==(const McpClientRow&, const McpClientRow&) = default;
};

class McpClientsRepo {
 public:
  explicit McpClientsRepo(Store store) : store_(std::move(store)) {}

  // A duplicate id or token hash is a SQLite error; nothing is stored.
  StoreResult<void> insert(const McpClientRow& row) const;
  // Every id ever given, revoked ones included.
  StoreResult<std::vector<std::string>> client_ids() const;
  // The clients in force, by creation then id.
  StoreResult<std::vector<McpClientRow>> active() const;
  // Also for a revoked client; an unknown id changes nothing.
  StoreResult<void> note_use(std::string_view client_id, std::int64_t at) const;
  // False for an unknown or revoked client.
  StoreResult<bool> set_policy(std::string_view client_id, std::string_view policy) const;
  // False for an unknown client or one revoked before (its time stays).
  StoreResult<bool> revoke(std::string_view client_id, std::int64_t at) const;

 private:
  Store store_;
};

}  // namespace corvane::store
