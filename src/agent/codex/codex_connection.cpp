#include "agent/codex/codex_connection.hpp"

#include <signal.h>

#include <fmt/format.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

#include "async/task.hpp"
#include "core/json/json.hpp"
#include "core/json/messages.hpp"
#include "core/json/unread.hpp"

namespace corvane::agent {

namespace asio = boost::asio;
namespace json = core::json;
using namespace asio::experimental::awaitable_operators;

namespace {

const std::string kExitedText = "codex app-server exited";
constexpr std::string_view kDeltaMethod = "item/agentMessage/delta";

// A line's method, read only to tell whether it is the delta's: the text is compared
// where it stands, not kept.
struct DeltaMethod {
  bool is_delta = false;
  friend bool operator==(DeltaMethod, DeltaMethod) = default;
};

}  // namespace
}  // namespace corvane::agent

template <>
struct corvane::core::json::Codec<corvane::agent::DeltaMethod> {
  static Status read(Source& src, agent::DeltaMethod& out) {
    auto s = src.scalar();
    if (!s) return std::unexpected(std::move(s.error()));
    if (s->kind != Kind::string) return std::unexpected(src.invalid_type(*s, msg::kExpectString));
    out.is_delta = s->text == agent::kDeltaMethod;
    return {};
  }
  static void write(Writer& w, agent::DeltaMethod m) { w.string(m.is_delta ? agent::kDeltaMethod : ""); }
  static Value schema(SchemaGen&) {
    Value v = Value::object();
    v["type"] = "string";
    return v;
  }
};

namespace corvane::agent {
namespace {

// The brief reading of a line that may be a piece of an answer: what a delta needs, the
// rest of its usual members known and stepped over. Any line it does not fit (another
// form, an id, a repeated or unknown key, a member of another type) is read whole.
struct DeltaParams {
  std::optional<std::string> thread_id;
  std::optional<json::UnreadText> turn_id;
  std::optional<std::string> item_id;
  std::optional<std::string> delta;
};
struct DeltaLine {
  DeltaMethod method;
  DeltaParams params;
};

const json::Record& json_decl(json::Tag<DeltaParams>) {
  static const json::Record r = json::record<DeltaParams>("CodexDeltaParams", "A piece of an answer.")
                                    .field("threadId", &DeltaParams::thread_id, "The thread.")
                                    .field("turnId", &DeltaParams::turn_id, "The turn.")
                                    .field("itemId", &DeltaParams::item_id, "The answer.")
                                    .field("delta", &DeltaParams::delta, "Its next words.")
                                    .object_only()
                                    .refuse_unknown();
  return r;
}
const json::Record& json_decl(json::Tag<DeltaLine>) {
  static const json::Record r = json::record<DeltaLine>("CodexDeltaLine", "A notification of the app-server.")
                                    .field("method", &DeltaLine::method, "The notification.")
                                    .field("params", &DeltaLine::params, "Its parameters.")
                                    .object_only()
                                    .refuse_unknown();
  return r;
}

// The delta a line holds, when it is a notification of one with a text thread id, as the
// notice to queue (its texts moved once, straight into place).
std::optional<CodexNotice> read_delta(std::string_view line) {
  DeltaLine read;
  if (!json::read_text(line, read) || !read.method.is_delta || !read.params.thread_id) return std::nullopt;
  std::optional<CodexNotice> notice(std::in_place);
  notice->delta.emplace(CodexDelta{std::move(*read.params.thread_id),
                                   std::move(read.params.item_id).value_or(std::string()),
                                   std::move(read.params.delta).value_or(std::string())});
  return notice;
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
  if (auto delta = read_delta(line)) {
    notices.send(std::move(*delta));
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
