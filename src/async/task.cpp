#include "async/task.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>
#include <spdlog/spdlog.h>

namespace corvane::async::detail {

namespace {
// A race (the || of awaitable operators) whose every side was cancelled throws
// multiple_exceptions holding the first side's exception.
bool is_operation_aborted(std::exception_ptr e) {
  for (int depth = 0; e && depth < 8; ++depth) {
    try {
      std::rethrow_exception(e);
    } catch (const boost::system::system_error& err) {
      return err.code() == boost::asio::error::operation_aborted;
    } catch (const boost::asio::multiple_exceptions& many) {
      e = many.first_exception();
    } catch (...) {
      return false;
    }
  }
  return false;
}
}  // namespace

boost::asio::any_io_executor task_strand(const boost::asio::any_io_executor& ex) {
  namespace asio = boost::asio;
  if (ex.target<asio::strand<asio::io_context::executor_type>>() || ex.target<asio::strand<asio::any_io_executor>>())
    return ex;
  // The io_context's executor keeps what was asked of it (the continuation hint of
  // `continuing`, never blocking) as run-time bits of the same type.
  if (const auto* io = ex.target<asio::io_context::executor_type>()) return asio::make_strand(*io);
  return asio::make_strand(ex);
}

std::optional<TaskError> classify_task_exception(std::exception_ptr e, bool abort_requested,
                                                 const std::string& name) {
  if (abort_requested && is_operation_aborted(e)) {
    spdlog::debug("task cancelled task={}", name);
    return TaskError{TaskError::Kind::aborted, {}};
  }
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& err) {
    spdlog::error("task crashed task={} error={}", name, err.what());
    return TaskError{TaskError::Kind::crashed, err.what()};
  } catch (const std::exception& err) {
    spdlog::error("task crashed task={} error={}", name, err.what());
    return TaskError{TaskError::Kind::crashed, err.what()};
  } catch (...) {
    spdlog::error("task crashed task={} error=unknown exception", name);
    return TaskError{TaskError::Kind::crashed, "unknown exception"};
  }
}

}  // namespace corvane::async::detail
