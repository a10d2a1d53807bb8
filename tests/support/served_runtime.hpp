#pragma once
// A built runtime served until the test stops it: serve's stop signal is a one-shot the
// test sends, as a signal to the process would end it.
//
// Threading: construct and stop on the test's thread, while `io` runs on threads of its
// own (stop waits for serve to end).
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "async/oneshot.hpp"
#include "runtime/assembly/runtime.hpp"

namespace corvane::testing {

class ServedRuntime {
 public:
  ServedRuntime(boost::asio::io_context& io, std::unique_ptr<runtime::Runtime> built) {
    auto [tx, rx] = async::make_oneshot<int>();
    stop_.emplace(std::move(tx));
    auto receiver = std::make_shared<async::OneshotReceiver<int>>(std::move(rx));
    served_ = boost::asio::co_spawn(
        boost::asio::make_strand(io),
        runtime::Runtime::serve(std::move(built),
                                [receiver]() -> boost::asio::awaitable<void> { co_await receiver->recv(); }),
        boost::asio::use_future);
  }

  // Ends serve and waits for it: what serve returned, or none when it was stopped before.
  std::optional<std::expected<void, std::string>> stop() {
    if (!stop_) return std::nullopt;
    stop_->send(1);
    stop_.reset();
    return served_.get();
  }

 private:
  std::optional<async::OneshotSender<int>> stop_;
  std::future<std::expected<void, std::string>> served_;
};

}  // namespace corvane::testing
