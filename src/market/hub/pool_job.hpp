#pragma once
// A job of the hub's store work on the blocking pool, awaited as a value: what the
// job throws becomes the failure text, so that a broken store read or write ends
// one step of a task and not the task. An abort of the awaiting task is thrown on.
//
// Threading: await on the task runtime; the job runs on the pool.
#include <exception>
#include <expected>
#include <string>
#include <type_traits>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "async/blocking.hpp"

namespace corvane::market {

template <class F, class R = std::invoke_result_t<F&>>
boost::asio::awaitable<std::expected<R, std::string>> on_pool(async::BlockingPool& pool, F f) {
  try {
    co_return co_await async::spawn_blocking(pool, std::move(f));
  } catch (const boost::system::system_error& e) {
    if (e.code() == boost::asio::error::operation_aborted) throw;
    co_return std::unexpected(std::string(e.what()));
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string(e.what()));
  }
}

}  // namespace corvane::market
