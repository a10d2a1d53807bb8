/*
 * Shares one Codex app-server among the provider's calls, launching it when a call first needs it.
 * Callers go through `start`, which returns the connection in the slot or launches a program,
 * shakes hands with it and fills the slot. Each program gets two detached tasks: a read loop that
 * completes requests, and a notification task that passes thread notices to `CodexThreads` and
 * updates health on account changes and on exit. These tasks and the provider share `State`, whose
 * mutex guards plain values while the async slot lock orders starts, exits and resets. A session
 * opens only after a start succeeded and health is ok.
 */
#include "agent/codex/codex_provider.hpp"

#include <atomic>
#include <deque>
#include <mutex>

#include <boost/asio/this_coro.hpp>

#include <spdlog/spdlog.h>

#include "agent/codex/codex_session.hpp"
#include "agent/codex/codex_threads.hpp"
#include "agent/provider/models.hpp"
#include "async/mutex.hpp"
#include "async/task.hpp"
#include "core/private_files.hpp"
#include "core/system_tools.hpp"

namespace corvane::agent {

namespace asio = boost::asio;
namespace json = core::json;
using core::HealthStatus;

namespace {

const std::string kNotInstalled = "Codex is not installed";
const std::string kNotSignedIn = "Not signed in";
const std::string kStopped = "Codex stopped; it restarts with the next session";
// Upper limit on "model/list" requests in one listing, so a server that keeps handing out cursors
// cannot hold the loop forever.
constexpr int kModelPages = 10;

// Makes the working directory private, and its parent too when that parent is named exactly
// "agents": for /data/agents/codex, /data/agents is restricted as well, while for /data/tmp/codex
// the parent /data/tmp keeps its permissions.
std::expected<void, std::string> prepare_workdir(const std::filesystem::path& dir) {
  if (auto made = core::make_private_dir(dir); !made) return std::unexpected(made.error().message());
  const auto parent = dir.parent_path();
  if (parent.filename() == "agents") {
    if (auto r = core::restrict_to_owner(parent); !r) return std::unexpected(r.error().message());
  }
  return {};
}

// Parameters for requests that take none: `{}` rather than the null of a default-built value.
json::Value empty_object() { return json::Value::object(); }

}  // namespace

// Held by shared pointer because the notification task uses it across waits and can outlast the
// provider object.
struct CodexProvider::State {
  // `threads` is built from the member `clock`, since `k` has been moved from by then; `clock`
  // must therefore stay declared above `threads`.
  State(CodexConfig c, std::shared_ptr<async::Clock> k, CodexLauncher l)
      : config(std::move(c)), clock(std::move(k)), launcher(std::move(l)), threads(std::make_shared<CodexThreads>(clock)) {}

  const CodexConfig config;
  const std::shared_ptr<async::Clock> clock;
  const CodexLauncher launcher;
  const std::shared_ptr<CodexThreads> threads;

  // Held for short copies and assignments, never across a co_await; work that waits takes
  // `slot_lock` instead.
  mutable std::mutex mutex;
  ProviderHealth health;                                    // under mutex
  std::optional<std::string> version;                       // under mutex
  std::vector<std::string> user_mcp_servers;                // under mutex
  // Empty until a listing has returned at least one model; `reset` empties it again.
  std::optional<std::vector<protocol::AgentModel>> models;  // under mutex

  // The connection slot: changed only with slot_lock held, and then under mutex too, so
  // that a look needs only the mutex.
  async::AsyncMutex slot_lock;
  std::shared_ptr<CodexConnection> slot;

  void set_health(ProviderHealth h) {
    std::lock_guard lock(mutex);
    health = std::move(h);
  }
  ProviderHealth copy_health() const {
    std::lock_guard lock(mutex);
    return health;
  }
  // Returns a shared copy, so the connection outlives the look even if another task empties the
  // slot right after.
  std::shared_ptr<CodexConnection> peek() const {
    std::lock_guard lock(mutex);
    return slot;
  }
  // `old` is declared before the lock and so destroyed after it is released. If it was the last
  // reference, the connection's destructor, which stops the program, runs outside the mutex.
  void put(std::shared_ptr<CodexConnection> c) {
    std::shared_ptr<CodexConnection> old;
    std::lock_guard lock(mutex);
    old = std::exchange(slot, std::move(c));
  }
};

namespace {

using State = CodexProvider::State;

// A failed request, a timeout and an answer without a result all come back as null, so callers
// need a single check.
asio::awaitable<json::Value> read_or_null(CodexConnection& c, std::string method) {
  auto answer = co_await c.request(std::move(method), empty_object());
  co_return answer ? std::move(*answer) : json::Value();
}

// The notification task of one app-server: its notices one at a time, in arrival order.
// The exit of a program that never completed its handshake (`admitted` false) changes
// nothing: no thread runs on it and its start already said why it failed.
asio::awaitable<void> handle_notices(std::shared_ptr<State> state, async::MpscReceiver<CodexNotice> notices,
                                     std::weak_ptr<CodexConnection> served,
                                     std::shared_ptr<const std::atomic<bool>> admitted) {
  // What is queued is taken all at once and handled where it lies: a turn queues many.
  std::deque<CodexNotice> queued;
  // The step pops the front, so each `continue` below also drops the notice it is done with. This
  // task alone touches `queued` and refills it only when empty, which keeps the reference to the
  // front valid across the waits.
  for (;; queued.pop_front()) {
    // Looks again after every wake, so a wake that brings nothing just waits once more. The task
    // ends when `take_all` returns false.
    while (queued.empty()) {
      if (!notices.take_all(queued)) co_return;
      if (queued.empty()) co_await notices.ready();
    }
    auto& notice = queued.front();
    if (notice.delta) {
      state->threads->on_delta(notice.delta->thread_id, std::move(notice.delta->item_id), std::move(notice.delta->text));
    } else if (notice.method == kCodexExited) {
      if (!admitted->load()) continue;
      // `start` holds this lock through its whole handshake, so an old program's exit waits for a
      // replacement being started and then sees it in the slot.
      auto guard = co_await state->slot_lock.lock();
      auto current = state->peek();
      // If the slot still holds this program's connection, the slot itself keeps it alive and
      // `served.lock()` finds it. An expired `served` gives null, which differs from the newer
      // connection, so that one stays.
      if (current && current != served.lock()) continue;  // a newer app-server runs already
      state->put(nullptr);
      guard.unlock();
      spdlog::info("corvane_agent::codex: the app-server ended");
      state->set_health({HealthStatus::down, kStopped});
      state->threads->stop_all("Codex stopped");
    } else if (notice.method == "account/login/completed" || notice.method == "account/updated") {
      std::shared_ptr<CodexConnection> c;
      {
        // The lock covers the copy alone. The request below can take up to 60 s and must not block
        // starts or resets meanwhile; its answer arrives through the read loop, so waiting for it
        // in this task does not hold it up.
        auto guard = co_await state->slot_lock.lock();
        c = state->peek();
      }
      if (!c) continue;
      auto answer = co_await read_or_null(*c, "account/read");
      if (auto label = codex_account_label(answer, std::nullopt)) state->set_health({HealthStatus::ok, std::move(*label)});
      else state->set_health({HealthStatus::disconnected, kNotSignedIn});
    } else {
      state->threads->on_notice(notice.method, notice.params);
    }
  }
}

// The handshake; the text of a failed "initialize" or "initialized".
asio::awaitable<std::expected<void, std::string>> handshake(State& state, CodexConnection& c) {
  // The order is part of the protocol: "initialize" is answered first, then "initialized" goes out
  // as a notification without an id, and other requests follow. Those two steps alone can fail the
  // handshake; the later reads fall back to null.
  json::Value init = json::Value::object();
  init["clientInfo"]["name"] = "corvane";
  init["clientInfo"]["title"] = "Corvane";
  init["clientInfo"]["version"] = state.config.client_version;
  init["capabilities"]["experimentalApi"] = true;
  auto answer = co_await c.request("initialize", std::move(init));
  if (!answer) co_return std::unexpected(answer.error());
  json::Value initialized = json::Value::object();
  initialized["method"] = "initialized";
  if (auto sent = c.send(initialized); !sent) co_return std::unexpected(sent.error());
  {
    std::lock_guard lock(state.mutex);
    state.version = codex_server_version(*answer);
  }
  auto facts = read_codex_config(co_await read_or_null(c, "config/read"));
  // When the configuration names no server list, the one from an earlier handshake stays.
  if (facts.mcp_servers) {
    std::lock_guard lock(state.mutex);
    state.user_mcp_servers = std::move(*facts.mcp_servers);
  }
  auto account = co_await read_or_null(c, "account/read");
  // Without an account label the program still counts as started, with health disconnected, so
  // that `sign_in` can use it.
  if (auto label = codex_account_label(account, facts.provider_name)) state.set_health({HealthStatus::ok, std::move(*label)});
  else state.set_health({HealthStatus::disconnected, kNotSignedIn});
  co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<std::shared_ptr<CodexConnection>, ProviderError>> start(std::shared_ptr<State> state) {
  // Held until the function returns. Two callers arriving together launch one program: the second
  // waits out the handshake, then finds the connection in the slot.
  auto guard = co_await state->slot_lock.lock();
  if (auto held = state->peek()) co_return held;
  auto refuse = [&](std::string text) {
    state->set_health({HealthStatus::down, kNotInstalled});
    return std::unexpected(ProviderError::refused(std::move(text)));
  };
  if (auto made = prepare_workdir(state->config.workdir); !made) co_return refuse("working directory: " + made.error());
  auto ex = co_await asio::this_coro::executor;
  auto link = state->launcher(ex, codex_command(state->config));
  if (!link) co_return refuse(link.error());

  auto connection = std::make_shared<CodexConnection>(std::move(*link), state->clock);
  auto [notice_tx, notice_rx] = async::make_mpsc<CodexNotice>();
  // The lambda captures nothing and takes its values as parameters, which are copied into the
  // coroutine's frame. Captures would live in the lambda object, which is gone once `start`
  // returns, while the loop runs on and must keep its connection alive.
  auto read_loop = [](std::shared_ptr<CodexConnection> c, CodexNoticeSender tx) -> asio::awaitable<void> {
    co_await c->run(std::move(tx));
  };
  async::spawn(ex, read_loop(connection, std::move(notice_tx)), "codex read loop").detach();
  auto admitted = std::make_shared<std::atomic<bool>>(false);
  // Runs before the handshake so that notices sent during it are received. The connection converts
  // to a weak pointer here, so this task does not keep it alive.
  async::spawn(ex, handle_notices(state, std::move(notice_rx), connection, admitted), "codex notifications").detach();

  if (auto shaken = co_await handshake(*state, *connection); !shaken) {
    spdlog::warn("corvane_agent::codex: the app-server did not start; error={} pid={}", shaken.error(), connection->pid());
    state->set_health({HealthStatus::down, "Codex did not start: " + shaken.error()});
    // The slot was never filled, so the next call to `start` launches a new program.
    connection->stop();
    co_return std::unexpected(ProviderError::refused(shaken.error()));
  }
  spdlog::info("corvane_agent::codex: the app-server started; pid={}", connection->pid());
  // Set before the slot is filled, with `slot_lock` still held: an exit notice handled between
  // these two lines waits for the lock, then finds this connection in the slot and clears it.
  admitted->store(true);
  state->put(connection);
  co_return connection;
}

}  // namespace

CodexProvider::CodexProvider(CodexConfig config, std::shared_ptr<async::Clock> clock, CodexLauncher launcher)
    : state_(std::make_shared<State>(std::move(config), std::move(clock), std::move(launcher))) {}

CodexProvider::~CodexProvider() {
  // The tasks of a running app-server hold the state; ending the program ends them.
  if (auto c = state_->peek()) c->stop();
}

ProviderHealth CodexProvider::health() const { return state_->copy_health(); }

std::optional<std::string> CodexProvider::version() const {
  std::lock_guard lock(state_->mutex);
  return state_->version;
}

// A configured home wins; otherwise "~/.codex" is expanded with the configured environment.
std::string CodexProvider::config_home() const {
  if (state_->config.home) return state_->config.home->string();
  return expand_home(state_->config.env, "~/.codex").string();
}

std::optional<int> CodexProvider::server_pid() const {
  auto c = state_->peek();
  if (!c) return std::nullopt;
  return c->pid();
}

asio::awaitable<ProviderHealth> CodexProvider::check() {
  // Must be read before `start`, whose success looks the same for a new and a running program.
  // After a new start the handshake has just read the account, so asking again would add nothing.
  const bool was_running = state_->peek() != nullptr;
  auto c = co_await start(state_);
  if (!c || !was_running) co_return state_->copy_health();
  if (state_->copy_health().status == HealthStatus::ok) co_return state_->copy_health();
  auto answer = co_await read_or_null(**c, "account/read");
  // Without a label the earlier health stays as it was.
  if (auto label = codex_account_label(answer, std::nullopt)) state_->set_health({HealthStatus::ok, std::move(*label)});
  co_return state_->copy_health();
}

// Returns once Codex has given the page address, before the user has signed in. Completion arrives
// later as "account/login/completed", on which the notification task reads the account again and
// updates health.
asio::awaitable<std::expected<SignInStart, ProviderError>> CodexProvider::sign_in() {
  auto c = co_await start(state_);
  if (!c) co_return std::unexpected(c.error());
  json::Value params = json::Value::object();
  params["type"] = "chatgpt";
  auto answer = co_await (*c)->request("account/login/start", std::move(params));
  if (!answer) co_return std::unexpected(ProviderError::failed(answer.error()));
  const auto* url = answer->is_object() ? answer->find("authUrl") : nullptr;
  if (url == nullptr || !url->is_string()) co_return std::unexpected(ProviderError::failed("Codex gave no sign-in page"));
  co_return SignInStart{protocol::AgentSignInPage{url->as_string(), false, false}, std::nullopt};
}

asio::awaitable<std::vector<protocol::AgentModel>> CodexProvider::models() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->models) co_return *state_->models;
  }
  auto c = co_await start(state_);
  // The built-in list stands in when Codex cannot be started or lists nothing. It is not stored,
  // so the next call asks Codex again.
  if (!c) co_return codex_models();
  std::vector<protocol::AgentModel> listed;
  std::optional<std::string> cursor;
  // Follows the cursors: if the answers carry "a", then "b", then none, three requests go out, the
  // first without a cursor. An empty cursor ends the listing just as a missing one does.
  for (int asked = 0; asked < kModelPages; ++asked) {
    json::Value params = json::Value::object();
    if (cursor) params["cursor"] = *cursor;
    auto page = co_await (*c)->request("model/list", std::move(params));
    if (!page) break;
    for (auto& m : read_model_list(*page)) listed.push_back(std::move(m));
    const auto* next = page->is_object() ? page->find("nextCursor") : nullptr;
    if (next == nullptr || !next->is_string() || next->as_string().empty()) break;
    cursor = next->as_string();
  }
  if (listed.empty()) co_return codex_models();
  {
    std::lock_guard lock(state_->mutex);
    state_->models = listed;
  }
  co_return listed;
}

asio::awaitable<std::expected<std::shared_ptr<AgentSession>, ProviderError>> CodexProvider::open_session(
    SessionOpenParams params) {
  auto c = co_await start(state_);
  if (!c) co_return std::unexpected(c.error());
  // A successful `start` does not imply an account, because the handshake also succeeds when
  // nobody is signed in.
  if (state_->copy_health().status != HealthStatus::ok)
    co_return std::unexpected(ProviderError::refused("Codex is not signed in"));
  CodexThreadSetup setup;
  setup.cwd = state_->config.workdir.string();
  // The path travels as JSON text, which must be valid UTF-8. The lossy conversion changes a path
  // just when it holds invalid bytes, so a difference means Codex would be given another folder;
  // the message uses the converted form for the same reason.
  if (core::utf8_lossy(setup.cwd) != setup.cwd)
    co_return std::unexpected(ProviderError::refused("Codex's working folder is not a valid text path: " +
                                                     core::utf8_lossy(setup.cwd)));
  setup.instructions = params.system_prompt ? *params.system_prompt : std::string();
  setup.mcp_url = params.mcp_url;
  setup.mcp_token = params.mcp_token;
  setup.model = params.model;
  {
    std::lock_guard lock(state_->mutex);
    setup.user_mcp_servers = state_->user_mcp_servers;
  }
  const json::Value thread_params = codex_thread_params(setup);
  std::optional<json::Value> answer;
  // A thread that cannot be resumed is not an error: `answer` stays empty and a fresh thread is
  // started below with the same parameters. The session's id can then differ from the one asked
  // for.
  if (params.thread) {
    json::Value resume = thread_params;
    resume["threadId"] = *params.thread;
    resume["excludeTurns"] = true;
    if (auto resumed = co_await (*c)->request("thread/resume", std::move(resume))) answer = std::move(*resumed);
  }
  if (!answer) {
    json::Value fresh = thread_params;
    auto started = co_await (*c)->request("thread/start", std::move(fresh));
    if (!started) co_return std::unexpected(ProviderError::refused("Codex could not open a thread: " + started.error()));
    answer = std::move(*started);
  }
  const json::Value* thread = answer->is_object() ? answer->find("thread") : nullptr;
  const json::Value* id = thread != nullptr && thread->is_object() ? thread->find("id") : nullptr;
  if (id == nullptr || !id->is_string()) co_return std::unexpected(ProviderError::failed("Codex answered without a thread"));
  const std::string thread_id = id->as_string();
  // `answer` is known to be an object here, since an id was found inside it.
  if (const auto* model = answer->find("model"); model != nullptr && model->is_string())
    params.events.send(SessionEventMessage{params.session_id, provider_event::Model{model->as_string()}});
  // Tells the receiver the id actually in use, resumed or new. Sent before the thread is
  // registered, so it precedes what `CodexThreads` sends for this thread on the same channel.
  params.events.send(SessionEventMessage{params.session_id, provider_event::Thread{thread_id}});
  state_->threads->add(thread_id, params.session_id, params.events);
  co_return std::make_shared<CodexSession>(thread_id, state_->threads, *c);
}

asio::awaitable<void> CodexProvider::reset() {
  std::shared_ptr<CodexConnection> taken;
  {
    // Waits for a start in progress, so the program it puts in the slot is taken too.
    auto guard = co_await state_->slot_lock.lock();
    taken = state_->peek();
    state_->put(nullptr);
  }
  // `taken` still holds the connection, so emptying the slot did not destroy it, and the program
  // is stopped with the slot lock already released.
  if (taken) taken->stop();
  state_->threads->clear();
  std::lock_guard lock(state_->mutex);
  // Forgetting the list makes the next `models` call ask the next app-server.
  state_->models.reset();
  state_->version.reset();
  state_->health = ProviderHealth{};
}

}  // namespace corvane::agent
