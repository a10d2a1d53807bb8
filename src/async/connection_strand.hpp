#pragma once
// The strand of a chain as busy as a network connection's: make_continuation_strand's
// (task.hpp), but over the io_context's own executor where it is given one. A strand
// over the type-erased executor asks that executor for its properties on every step it
// queues, and each answer comes through the erasure in an allocation of its own: some
// hundred a tool call, more than all the call's own work allocates.
//
// Threading: safe from any thread, as making any strand is.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/strand.hpp>

#include "async/task.hpp"

namespace corvane::async {

inline boost::asio::any_io_executor make_connection_strand(const boost::asio::any_io_executor& ex) {
  if (const auto* io = ex.target<boost::asio::io_context::executor_type>())
    return boost::asio::make_strand(boost::asio::prefer(*io, boost::asio::execution::relationship.continuation));
  return make_continuation_strand(ex);
}

}  // namespace corvane::async
