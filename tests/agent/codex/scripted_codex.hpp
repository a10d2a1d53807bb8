#pragma once
// A stand-in for the Codex app-server inside a test: the lines it prints are queued by
// the test or by its answers (one per method; none: the request stays unanswered), and
// every message the runtime writes is read back and kept, in order.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/codex/codex_connection.hpp"
#include "agent/provider/provider.hpp"
#include "async/mpsc.hpp"
#include "core/json/json.hpp"

namespace corvane::agent {

inline void PrintTo(const ProviderError& e, std::ostream* os) { *os << "ProviderError(" << static_cast<int>(e.kind()) << ", " << e.shown() << ")"; }
inline void PrintTo(const ProviderHealth& h, std::ostream* os) {
  *os << "{" << static_cast<int>(h.status) << ", " << h.message.value_or("(none)") << "}";
}

class ScriptedLink final : public CodexLink {
 public:
  // What the program answers to a request: the answer without its id ({"result": …} or
  // {"error": …}), or none to leave it unanswered.
  using Answer = std::function<std::optional<core::json::Value>(const core::json::Value& params)>;

  ScriptedLink() {
    auto [tx, rx] = async::make_mpsc<std::string>();
    tx_.emplace(std::move(tx));
    rx_.emplace(std::move(rx));
  }

  int pid() const override { return 4242; }
  boost::asio::awaitable<std::optional<std::string_view>> read_line() override {
    auto got = co_await rx_->recv();
    if (got.index() == 1) co_return std::nullopt;
    line_ = std::move(std::get<0>(got));
    co_return std::string_view(line_);
  }
  std::expected<void, std::string> write(std::string_view text) override {
    core::json::Value message;
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      if (!tx_) return std::unexpected(std::string("Broken pipe"));
      EXPECT_TRUE(text.ends_with('\n'));
      auto parsed = core::json::parse(text);
      EXPECT_TRUE(parsed) << text;
      if (parsed) message = *parsed;
      written_.push_back(message);
      const auto* method = message.find("method");
      if (message.find("id") != nullptr && method != nullptr && answers.contains(method->as_string()))
        answer = answers.at(method->as_string());
    }
    if (answer) {
      const auto* params = message.find("params");
      if (auto reply = answer(params != nullptr ? *params : core::json::Value())) {
        (*reply)["id"] = *message.find("id");
        print(core::json::to_text(*reply));
      }
    }
    return {};
  }
  void stop() override {
    stopped = true;
    if (ends_on_stop) end();
  }
  void close() override { closed = true; }

  // Prints one line (no-op once the output ended).
  void print(std::string line) {
    std::lock_guard lock(mutex_);
    if (tx_) tx_->send(std::move(line));
  }
  // Ends the output, as the program's exit does.
  void end() {
    std::lock_guard lock(mutex_);
    tx_.reset();
  }
  std::vector<core::json::Value> written() const {
    std::lock_guard lock(mutex_);
    return written_;
  }
  // The params of each request of `method`, in order.
  std::vector<core::json::Value> requests(std::string_view method) const {
    std::vector<core::json::Value> out;
    for (const auto& m : written()) {
      const auto* got = m.find("method");
      if (got != nullptr && got->as_string() == method && m.find("id") != nullptr) out.push_back(*m.find("params"));
    }
    return out;
  }

  std::map<std::string, Answer> answers;  // set before the link is used
  bool ends_on_stop = true;  // false: the output ends only when the test says
  bool stopped = false;
  bool closed = false;

 private:
  mutable std::mutex mutex_;
  std::optional<async::MpscSender<std::string>> tx_;
  std::optional<async::MpscReceiver<std::string>> rx_;
  std::string line_;  // the line read_line answered last
  std::vector<core::json::Value> written_;
};

inline ScriptedLink::Answer answer_result(std::string result_json) {
  return [result_json](const core::json::Value&) -> std::optional<core::json::Value> {
    core::json::Value reply = core::json::Value::object();
    reply["result"] = *core::json::parse(result_json);
    return reply;
  };
}

inline ScriptedLink::Answer answer_error(std::string message) {
  return [message](const core::json::Value&) -> std::optional<core::json::Value> {
    core::json::Value reply = core::json::Value::object();
    reply["error"]["code"] = -1;
    reply["error"]["message"] = message;
    return reply;
  };
}

inline ScriptedLink::Answer no_answer() {
  return [](const core::json::Value&) -> std::optional<core::json::Value> { return std::nullopt; };
}

}  // namespace corvane::agent
