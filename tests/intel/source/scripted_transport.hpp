#pragma once
// A transport whose answers the test scripts, for the level-source tests: each call is
// kept, then answered by the next scripted outcome for its URL (the last one repeats), or
// 404 when nothing is scripted for it. An optional gate holds every call until the test
// opens it. Used on one io_context thread.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "async/notify.hpp"
#include "intel/source/http/http_transport.hpp"

namespace corvane::intel::testing {

class ScriptedTransport final : public HttpTransport {
 public:
  boost::asio::awaitable<HttpOutcome> send(PreparedCall call) const override {
    calls.push_back(call);
    if (gate) co_await gate->notified();
    auto it = script.find(call.url);
    if (it == script.end() || it->second.empty()) co_return HttpAnswer{404, R"({"error":"nothing scripted"})"};
    auto outcome = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    co_return outcome;
  }

  // Answers calls of `url` with `outcome` after the ones scripted before.
  void then(const std::string& url, HttpOutcome outcome) { script[url].push_back(std::move(outcome)); }
  void then(const std::string& url, HttpFailure failure) { then(url, HttpOutcome(std::unexpect, std::move(failure))); }
  void answer(const std::string& url, std::uint16_t status, std::string body) { then(url, HttpAnswer{status, std::move(body)}); }
  // Drops what is scripted for `url` and answers with `outcome` from now on.
  void always(const std::string& url, HttpOutcome outcome) {
    script[url].clear();
    then(url, std::move(outcome));
  }
  void always(const std::string& url, HttpFailure failure) { always(url, HttpOutcome(std::unexpect, std::move(failure))); }
  std::size_t calls_to(const std::string& url) const {
    std::size_t n = 0;
    for (const auto& c : calls) n += c.url == url ? 1 : 0;
    return n;
  }

  mutable std::vector<PreparedCall> calls;
  mutable std::map<std::string, std::deque<HttpOutcome>> script;
  std::shared_ptr<async::Notify> gate;
};

}  // namespace corvane::intel::testing
