#include "agent/codex/codex_connection.hpp"

#include <signal.h>

#include <fmt/format.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

#include "async/task.hpp"
#include "core/json/json.hpp"
#include "core/json/text_walk.hpp"

namespace corvane::agent {

namespace asio = boost::asio;
namespace json = core::json;
using namespace asio::experimental::awaitable_operators;

namespace {

const std::string kExitedText = "codex app-server exited";
constexpr std::string_view kDeltaMethod = "item/agentMessage/delta";

// The brief reading of a line that may be a piece of an answer, in one walk of its text
// with nothing built but the delta's three texts: an object of `method` (the delta's)
// and `params`, whose members are `threadId` (a text), `turnId` (a text, stepped over),
// `itemId` and `delta` (texts or null), each at most once and in any order. A line it
// does not fit (another form, an id, a repeated or unknown key, a member of another type,
// a syntax error anywhere in it) is read whole, which gives such a line's handling.
// A turn sends one of these for every few words.
struct DeltaRead {
  CodexNotice* notice;
  bool has_thread = false;
};

json::Status no_fit() { return std::unexpected(json::Error()); }

// A text member into `out`; null leaves it empty when `nullable`.
json::Status read_text_member(json::Source& src, std::string* out, bool nullable) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  if (s->kind == json::Kind::string) {
    if (out != nullptr) out->assign(s->text);
    return {};
  }
  if (s->kind == json::Kind::null && nullable) return {};
  return no_fit();
}

json::Status read_delta_params(json::Source& src, DeltaRead& read) {
  CORVANE_JSON_TRY(src.begin_object());
  CodexDelta& delta = *read.notice->delta;
  unsigned seen = 0;
  // Codex writes them in this order: each next key is guessed as written.
  static constexpr std::string_view kKeys[] = {"threadId", "turnId", "itemId", "delta"};
  static constexpr std::string_view kQuoted[] = {R"("threadId")", R"("turnId")", R"("itemId")", R"("delta")"};
  std::size_t hint = 0;
  for (;;) {
    std::string_view key;
    bool guessed = false;
    auto more = hint < 4 ? src.next_key_guess(key, kQuoted[hint], guessed) : src.next_key(key);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    std::size_t i = hint;
    if (!guessed) {
      i = 0;
      while (i < 4 && kKeys[i] != key) ++i;
      if (i == 4) return no_fit();
    }
    if ((seen >> i) & 1u) return no_fit();
    seen |= 1u << i;
    hint = i + 1;
    json::Status st;
    switch (i) {
      case 0: st = read_text_member(src, &delta.thread_id, false); break;
      case 1: st = read_text_member(src, nullptr, true); break;
      case 2: st = read_text_member(src, &delta.item_id, true); break;
      default: st = read_text_member(src, &delta.text, true); break;
    }
    if (!st) return st;
  }
  CORVANE_JSON_TRY(src.end_object());
  read.has_thread = (seen & 1u) != 0;
  return {};
}

json::Status read_delta_line(json::Source& src, void* out) {
  auto& read = *static_cast<DeltaRead*>(out);
  CORVANE_JSON_TRY(src.begin_object());
  bool method = false;
  bool params = false;
  for (;;) {
    std::string_view key;
    bool guessed = false;
    auto more = src.next_key_guess(key, method ? R"("params")" : R"("method")", guessed);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    const bool is_method = guessed ? !method : key == "method";
    if (is_method) {
      if (method) return no_fit();
      method = true;
      auto s = src.scalar();
      if (!s) return std::unexpected(std::move(s.error()));
      if (s->kind != json::Kind::string || s->text != kDeltaMethod) return no_fit();
    } else if (guessed || key == "params") {
      if (params) return no_fit();
      params = true;
      CORVANE_JSON_TRY(read_delta_params(src, read));
    } else {
      return no_fit();
    }
  }
  CORVANE_JSON_TRY(src.end_object());
  return method && read.has_thread ? json::Status() : no_fit();
}

// The delta a line holds, as the notice to queue, its texts read straight into place.
bool read_delta(std::string_view line, CodexNotice& notice) {
  notice.delta.emplace();
  DeltaRead read{&notice};
  return json::read_text_with(line, &read, &read_delta_line).has_value();
}

constexpr auto kTermGrace = std::chrono::seconds(2);

// The app-server as a child process. The read loop alone reads and closes; `stop` may
// come from any task, so the handle sits under a mutex for it.
class ChildLink final : public CodexLink, public std::enable_shared_from_this<ChildLink> {
 public:
  ChildLink(asio::any_io_executor ex, std::unique_ptr<async::ChildProcess> child, async::ChildInput input)
      : executor_(std::move(ex)), pid_(child->pid()), child_(std::move(child)), input_(std::move(input)) {}

  int pid() const override { return pid_; }

  asio::awaitable<std::optional<std::string_view>> read_line() override { return child_->read_line_view(); }

  std::expected<void, std::string> write(std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (!input_) return std::unexpected(std::string("codex app-server exited"));
    if (auto w = input_.write(text); !w) return std::unexpected(w.error().message());
    return {};
  }

  void stop() override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || !child_) return;
      stopping_ = true;
      input_.close();
      ::kill(-pid_, SIGTERM);
    }
    // The handle is alive (not reaped) until close, so the pid names this program still.
    auto timer = std::make_shared<asio::steady_timer>(executor_, kTermGrace);
    timer->async_wait([timer, weak = weak_from_this()](const boost::system::error_code&) {
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mutex_);
      if (self->child_) self->child_->kill();
    });
  }

  void close() override {
    std::unique_ptr<async::ChildProcess> child;
    {
      std::lock_guard lock(mutex_);
      input_.close();
      child = std::move(child_);
    }
    // Dropping the handle sends SIGTERM to the group and SIGKILL 2 s later if need be.
  }

 private:
  const asio::any_io_executor executor_;
  const int pid_;
  std::mutex mutex_;
  std::unique_ptr<async::ChildProcess> child_;  // read without the mutex by the read loop only
  async::ChildInput input_;
  bool stopping_ = false;
};

}  // namespace

CodexLauncher child_codex_launcher() {
  return [](const asio::any_io_executor& ex,
            const async::ChildCommand& command) -> std::expected<std::shared_ptr<CodexLink>, std::string> {
    auto child = async::ChildProcess::spawn(ex, command);
    if (!child) return std::unexpected(fmt::format("codex not started ({}): {}", command.program, child.error().message()));
    auto input = (*child)->take_input();
    if (!input) return std::unexpected(std::string("codex: no stdin"));
    return std::make_shared<ChildLink>(ex, std::move(*child), std::move(*input));
  };
}

CodexConnection::CodexConnection(std::shared_ptr<CodexLink> link, std::shared_ptr<async::Clock> clock)
    : link_(std::move(link)), clock_(std::move(clock)) {}

CodexConnection::~CodexConnection() { link_->stop(); }

std::expected<void, std::string> CodexConnection::send(const json::Value& message) {
  std::string text = json::to_text(message);
  text += '\n';
  std::lock_guard lock(write_mutex_);
  return link_->write(text);
}

asio::awaitable<CodexConnection::Reply> CodexConnection::request(std::string method, json::Value params) {
  const std::int64_t id = next_id_.fetch_add(1);
  auto [reply_tx, reply_rx] = async::make_oneshot<Reply>();
  {
    std::lock_guard lock(pending_mutex_);
    // A program that already ended answers nothing: no write, no 60 s wait.
    if (ended_) co_return std::unexpected(kExitedText);
    pending_.insert_or_assign(id, std::move(reply_tx));
  }
  json::Value message = json::Value::object();
  message["id"] = id;
  message["method"] = method;
  message["params"] = std::move(params);
  if (auto w = send(message); !w) co_return std::unexpected(w.error());
  // The reply's variant and the timer's flatten into one: the reply, the slot dropped,
  // the limit reached.
  auto got = co_await (reply_rx.recv() || clock_->sleep_for(kAnswerLimit));
  if (got.index() == 2) {
    std::lock_guard lock(pending_mutex_);
    pending_.erase(id);
    co_return std::unexpected(method + ": timed out");
  }
  if (got.index() == 1) co_return std::unexpected(method + ": no answer");
  co_return std::move(std::get<0>(got));
}

void CodexConnection::complete(std::int64_t id, Reply reply) {
  std::optional<async::OneshotSender<Reply>> slot;
  {
    std::lock_guard lock(pending_mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    slot.emplace(std::move(it->second));
    pending_.erase(it);
  }
  slot->send(std::move(reply));
}

void CodexConnection::answer_request(const std::string& method, const json::Value& id) {
  json::Value answer = json::Value::object();
  answer["id"] = id;
  if (method == "applyPatchApproval" || method == "execCommandApproval") {
    answer["result"]["decision"] = "denied";
  } else if (method == "item/commandExecution/requestApproval" || method == "item/fileChange/requestApproval") {
    answer["result"]["decision"] = "decline";
  } else if (method == "mcpServer/elicitation/request") {
    answer["result"]["action"] = "decline";
  } else {
    answer["error"]["code"] = -32601;
    answer["error"]["message"] = "not supported by Corvane";
  }
  (void)send(answer);
}

void CodexConnection::handle_line(std::string_view line, const CodexNoticeSender& notices) {
  if (CodexNotice notice; read_delta(line, notice)) {
    notices.send(std::move(notice));
    return;
  }
  auto parsed = json::parse(line);
  if (!parsed || !parsed->is_object()) return;
  auto& object = parsed->as_object();
  const json::Value* method = object.find("method");
  if (method != nullptr && !method->is_string()) method = nullptr;
  if (const json::Value* id = object.find("id")) {
    if (method != nullptr) return answer_request(method->as_string(), *id);
    std::int64_t key = 0;
    if (id->kind() == json::Kind::signed_int) key = id->as_int();
    else if (id->kind() == json::Kind::unsigned_int && id->as_uint() <= static_cast<std::uint64_t>(INT64_MAX))
      key = static_cast<std::int64_t>(id->as_uint());
    else return;  // a text or fractional id names no request of ours
    if (json::Value* error = object.find("error")) {
      const json::Value* message = error->is_object() ? error->find("message") : nullptr;
      return complete(key, std::unexpected(message != nullptr && message->is_string() ? message->as_string() : "error"));
    }
    json::Value* result = object.find("result");
    return complete(key, result != nullptr ? std::move(*result) : json::Value());
  }
  if (method == nullptr) return;
  json::Value* params = object.find("params");
  notices.send(CodexNotice{method->as_string(), params != nullptr ? std::move(*params) : json::Value(), std::nullopt});
}

void CodexConnection::end(const CodexNoticeSender& notices) {
  std::map<std::int64_t, async::OneshotSender<Reply>> waiting;
  {
    std::lock_guard lock(pending_mutex_);
    if (ended_) return;
    ended_ = true;
    waiting.swap(pending_);
  }
  for (auto& [id, slot] : waiting) slot.send(std::unexpected(kExitedText));
  notices.send(CodexNotice{std::string(kCodexExited), json::Value(), std::nullopt});
}

asio::awaitable<void> CodexConnection::run(CodexNoticeSender notices) {
  while (auto line = co_await link_->read_line()) handle_line(*line, notices);
  link_->close();
  end(notices);
}

}  // namespace corvane::agent
