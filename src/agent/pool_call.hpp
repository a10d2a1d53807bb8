#pragma once
// Runs a call that reads the store or files on the blocking pool, or right here without
// one; a pool that refuses the job answers `internal` with its reason.
#include <expected>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "host/tool_error.hpp"

namespace corvane::agent {

// `work` gives a std::expected<T, host::ToolErrorInfo>.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> pool_call(async::BlockingPool* blocking, F work) {
  if (!blocking) co_return work();
  auto done = co_await async::try_spawn_blocking(*blocking, std::move(work));
  if (!done) co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, std::move(done).error()));
  co_return std::move(*done);
}

}  // namespace corvane::agent
