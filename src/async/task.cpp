#include "async/task.hpp"

#include <boost/system/system_error.hpp>
#include <spdlog/spdlog.h>

namespace corvane::async::detail {

std::optional<TaskError> classify_task_exception(std::exception_ptr e, bool abort_requested,
                                                 const std::string& name) {
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& err) {
    if (abort_requested && err.code() == boost::asio::error::operation_aborted)
      return TaskError{TaskError::Kind::aborted, {}};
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
