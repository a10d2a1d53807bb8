/*
 * Registers the user's MCP clients and resolves bearer tokens to them, from a list in memory that
 * follows the store. load() fills the list; adding, revoking and changing a policy write to the
 * store on the blocking pool first and touch the list once that has succeeded, so a database error
 * leaves the list as it was. Authentication reads the list alone and posts its note of the use
 * without waiting. The plain token goes out in the answer to add_client and is not kept, which is
 * why the Claude Desktop edit asks for it again.
 */
#include "runtime/mcp/mcp_clients.hpp"

#include <openssl/crypto.h>

#include <ctime>
#include <exception>

#include <boost/asio/post.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/generated_id.hpp"
#include "core/unicode_space.hpp"
#include "host/invoker.hpp"
#include "runtime/mcp/claude_desktop.hpp"
#include "store/mcp_clients_repo.hpp"

namespace corvane::runtime::mcp {

using boost::asio::awaitable;
using host::ToolErrorCode;
using host::ToolErrorInfo;
using host::ToolResult;

namespace {

constexpr std::string_view kLog = "mcp clients:";
constexpr std::int64_t kMinuteNs = 60'000'000'000;

ToolErrorInfo database_error(const std::string& text) {
  return ToolErrorInfo(ToolErrorCode::internal, "the database: " + text);
}

// At least a minute since `then` (none counts as long ago).
bool a_minute_since(const std::optional<core::Timestamp>& then, core::Timestamp now) {
  if (!then) return true;
  // A clock that stepped back counts as no time passed. 59 s after `then` the answer is false, at
  // 60 s it is true.
  const std::int64_t diff = now.ns >= then->ns ? now.ns - then->ns : 0;
  return diff >= kMinuteNs;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ, but it needs equal lengths, hence
// the size check before it.
bool same_hash(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A policy other than read_only becomes supervised, so a value added later lands there until it
// gets a case of its own.
host::SessionMode mode_of(McpClientPolicy policy) {
  return policy == McpClientPolicy::read_only ? host::SessionMode::read_only : host::SessionMode::supervised;
}

// The fixed width matters: backup_order in the config edit recognises 8 digits, a dash and 6
// digits, and sorts the stamps as text.
std::string local_stamp(core::Timestamp now) {
  const std::time_t seconds = static_cast<std::time_t>(now.ns / 1'000'000'000);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return buf;
}

}  // namespace

std::expected<std::shared_ptr<McpClients>, std::string> McpClients::load(
    store::Store store, async::BlockingPool& pool, std::shared_ptr<async::Clock> clock, StdioLaunch launch,
    std::optional<std::filesystem::path> claude_desktop_config) {
  auto rows = store::McpClientsRepo(store).active();
  if (!rows) return std::unexpected("loading the connected MCP clients: " + rows.error().to_string());
  std::vector<Record> records;
  for (auto& row : *rows) {
    Record r;
    // client_info reads the row before its hash is moved out. The two last_* times start empty, so
    // a client's first request after a start is noted and registered at once.
    r.info = client_info(row);
    r.token_hash = std::move(row.token_hash);
    records.push_back(std::move(r));
  }
  // The constructor is private, so make_shared could not reach it.
  return std::shared_ptr<McpClients>(new McpClients(std::move(store), pool, std::move(clock), std::move(launch),
                                                    std::move(claude_desktop_config), std::move(records)));
}

// Held weakly, so the registry does not keep the invoker alive; a revoke goes through without one.
void McpClients::attach_invoker(std::weak_ptr<host::Invoker> invoker) { invoker_ = std::move(invoker); }

awaitable<ToolResult<McpAddClientOutput>> McpClients::add_client_impl(McpAddClientInput input) {
  std::string name;
  // Trimmed before it is counted, and counted in characters and not bytes, so padding and accents
  // do not eat into the limit. A name of spaces alone becomes the kind's default.
  if (input.name) name = std::string(core::trim_unicode_space(*input.name));
  if (core::utf8_char_count(name) > kMaxClientNameChars)
    co_return std::unexpected(
        ToolErrorInfo(ToolErrorCode::invalid_input, fmt::format("a client's name is at most {} characters",
                                                                 kMaxClientNameChars)));
  if (name.empty()) name = client_kind_default_name(input.kind);
  const McpClientPolicy policy = input.policy.value_or(McpClientPolicy::supervised);

  auto token = core::random_token("tsk_");
  if (!token) co_return std::unexpected(ToolErrorInfo(ToolErrorCode::internal, "random source unavailable: " + token.error()));

  McpClientInfo info;
  info.name = std::move(name);
  info.kind = input.kind;
  info.policy = policy;
  info.created_at = clock_->utc_now();
  const std::string hash = sha256_hex(*token);

  // Ids are never given twice, revoked clients' included: cursor, cursor-2, cursor-3 ...
  struct Chosen {
    std::optional<std::string> id;
    std::optional<std::string> error;
  };
  // Runs on a pool thread, so it owns copies of what it uses. A result with both fields empty
  // means that no free id was found.
  auto choose = [store = store_, info, hash]() -> Chosen {
    store::McpClientsRepo repo(store);
    auto ids = repo.client_ids();
    if (!ids) return {std::nullopt, ids.error().to_string()};
    const std::string base(protocol::mcp_client_kind_text(info.kind));
    std::optional<std::string> id;
    // With cursor and cursor-2 taken, n = 1 and n = 2 fail and n = 3 gives cursor-3. After 9999
    // tries the id stays empty and the caller answers with a conflict.
    for (int n = 1; n <= 9999 && !id; ++n) {
      std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
      if (std::find(ids->begin(), ids->end(), candidate) == ids->end()) id = std::move(candidate);
    }
    if (!id) return {};
    store::McpClientRow row;
    row.client_id = *id;
    row.name = info.name;
    row.kind = base;
    row.token_hash = hash;
    row.policy = std::string(protocol::mcp_client_policy_text(info.policy));
    row.created_at = info.created_at.ns;
    if (auto inserted = repo.insert(row); !inserted) return {std::nullopt, inserted.error().to_string()};
    return {std::move(id), std::nullopt};
  };
  auto chosen = co_await async::spawn_blocking(*pool_, std::move(choose));
  if (chosen.error) co_return std::unexpected(database_error(*chosen.error));
  if (!chosen.id) co_return std::unexpected(ToolErrorInfo(ToolErrorCode::conflict, "too many clients of this kind"));
  info.id = std::move(*chosen.id);
  {
    // The token authenticates from here on. The lock is taken after the wait, since a mutex
    // belongs to its thread and a coroutine may resume on another one.
    std::unique_lock lock(mutex_);
    records_.push_back(Record{info, hash, std::nullopt, std::nullopt});
  }
  spdlog::info("{} MCP client connected client={} kind={}", kLog, info.id, protocol::mcp_client_kind_text(info.kind));
  McpAddClientOutput out;
  // Built before the token and the info are moved into the answer.
  out.snippets = mcp_setup_snippets(info.kind, launch_, *token);
  out.client = std::move(info);
  out.token = std::move(*token);
  co_return out;
}

McpListClientsOutput McpClients::list_clients() const {
  McpListClientsOutput out;
  std::shared_lock lock(mutex_);
  out.clients.reserve(records_.size());
  // Copies the public part; the token hash stays inside the record.
  for (const auto& r : records_) out.clients.push_back(r.info);
  return out;
}

awaitable<ToolResult<McpRevokeClientOutput>> McpClients::revoke_impl(std::string id) {
  const auto now = clock_->utc_now();
  auto stamp = [store = store_, id, now] { return store::McpClientsRepo(store).revoke(id, now.ns); };
  auto changed = co_await async::spawn_blocking(*pool_, std::move(stamp));
  if (!changed) co_return std::unexpected(database_error(changed.error().to_string()));
  bool removed = false;
  {
    // The record goes even when the store had nothing to change, and before drop_origin runs, so a
    // request that arrives in between no longer resolves to this client.
    std::unique_lock lock(mutex_);
    const auto before = records_.size();
    std::erase_if(records_, [&](const Record& r) { return r.info.id == id; });
    removed = records_.size() != before;
  }
  // Its pending approvals close and its policy is forgotten, found or not.
  if (auto invoker = invoker_.lock()) invoker->drop_origin(core::Origin::external(id));
  // An id that neither the store nor the list knows gives an answer of false and not an error.
  const bool revoked = *changed || removed;
  if (revoked) spdlog::info("{} MCP client revoked client={}", kLog, id);
  co_return McpRevokeClientOutput{revoked};
}

awaitable<ToolResult<McpSetClientPolicyOutput>> McpClients::set_policy_impl(std::string id,
                                                                          McpClientPolicy policy) {
  auto update = [store = store_, id, policy] {
    return store::McpClientsRepo(store).set_policy(id, protocol::mcp_client_policy_text(policy));
  };
  auto changed = co_await async::spawn_blocking(*pool_, std::move(update));
  if (!changed) co_return std::unexpected(database_error(changed.error().to_string()));
  auto not_found = [&] { return ToolErrorInfo(ToolErrorCode::not_found, "no connected client " + id); };
  if (!*changed) co_return std::unexpected(not_found());
  std::unique_lock lock(mutex_);
  // The client may have been revoked while the store was written; then no record matches and the
  // answer is not_found. The invoker gets the new policy when the client next authenticates.
  for (auto& r : records_) {
    if (r.info.id != id) continue;
    r.info.policy = policy;
    co_return McpSetClientPolicyOutput{r.info};
  }
  co_return std::unexpected(not_found());
}

bool McpClients::token_matches(const std::string& id, const std::string& hash) const {
  std::shared_lock lock(mutex_);
  bool found = false;
  // `&` and `|=` do not short-circuit, so the loop runs through the whole list wherever the match
  // is.
  for (const auto& r : records_) found |= (r.info.id == id) & same_hash(r.token_hash, hash);
  return found;
}

awaitable<ToolResult<McpAddToClaudeDesktopOutput>> McpClients::add_to_claude_desktop_impl(std::string id,
                                                                                        std::string token) {
  if (!claude_desktop_config_)
    co_return std::unexpected(
        ToolErrorInfo(ToolErrorCode::unavailable,
                      "Corvane doesn\u2019t know where Claude Desktop\u2019s config is on this computer")
            .with_retryable(true));
  // The registry has just the hash, so the caller brings the token that goes into the config; this
  // check keeps a mistyped token or another client's out of that file.
  if (!token_matches(id, sha256_hex(token)))
    co_return std::unexpected(
        ToolErrorInfo(ToolErrorCode::invalid_input, fmt::format("that token is not connected client {}\u2019s", id)));
  const std::string stamp = local_stamp(clock_->utc_now());
  using Edited = std::expected<ClaudeDesktopEdit, ClaudeDesktopError>;
  std::optional<Edited> edited;
  try {
    // The job shares ownership of the mutex, so it stays alive even if the registry goes first. It
    // is locked on the pool thread, so waiting for another edit does not hold up the coroutine's
    // thread.
    auto edit = [config = *claude_desktop_config_, launch = launch_, token, stamp, edits = edit_mutex_]() -> Edited {
      std::lock_guard lock(*edits);
      return add_to_claude_desktop_config(config, launch, token, stamp);
    };
    edited = co_await async::spawn_blocking(*pool_, std::move(edit));
  } catch (const std::exception& e) {
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::internal, e.what()));
  }
  // The job ran, but the edit declined or failed: its own sentence goes to the user, marked
  // retryable because the file can be put right and the call repeated.
  if (!*edited) co_return std::unexpected(ToolErrorInfo(ToolErrorCode::unavailable, (*edited).error().message()).with_retryable(true));
  McpAddToClaudeDesktopOutput out;
  out.path = (*edited)->path.string();
  if ((*edited)->backup) out.backup = (*edited)->backup->string();
  spdlog::info("{} added to Claude Desktop's config client={} path={}", kLog, id, out.path);
  co_return out;
}

awaitable<std::optional<ClientAuth>> McpClients::authenticate_impl(std::string token) {
  const std::string hash = sha256_hex(token);
  const auto now = clock_->utc_now();
  std::optional<std::string> id;
  McpClientPolicy policy = McpClientPolicy::supervised;
  bool note = false;
  bool register_approvals = false;
  {
    // Exclusive and not shared, because a match updates the record's times.
    std::unique_lock lock(mutex_);
    Record* found = nullptr;
    // Every record is compared, so the time taken does not tell where a token differs.
    for (auto& r : records_)
      if (same_hash(r.token_hash, hash)) found = &r;
    if (found) {
      found->info.last_used_at = now;
      // The time is set under the lock, before the job is posted, so two requests at the same
      // moment cannot both ask for a note.
      if (a_minute_since(found->last_noted_at, now)) {
        found->last_noted_at = now;
        note = true;
      }
      if (a_minute_since(found->last_registered_at, now)) {
        found->last_registered_at = now;
        register_approvals = true;
      }
      id = found->info.id;
      policy = found->info.policy;
    }
  }
  if (!id) co_return std::nullopt;
  if (note) {
    // Not awaited: the request does not wait for the store, and a failed note is just logged. The
    // job captures copies and not `this`, so it does not depend on the registry's lifetime.
    boost::asio::post(pool_->executor(), [store = store_, client = *id, now] {
      if (auto done = store::McpClientsRepo(store).note_use(client, now.ns); !done)
        spdlog::warn("{} could not note an MCP client's use client={} error={}", kLog, client, done.error().to_string());
    });
  }
  ClientAuth auth{core::Origin::external(*id), {}, register_approvals};
  auth.policy.mode = mode_of(policy);
  co_return auth;
}

}  // namespace corvane::runtime::mcp
