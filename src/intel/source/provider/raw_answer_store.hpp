#pragma once
// Where a level source keeps the raw body of each good answer, so that a reading mistake
// can be fixed afterwards: the runtime keeps them in the content-addressed blob store, on
// its blocking pool. A failure to keep one is logged there and costs only the raw id.
// Threading: called from any task.
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace corvane::intel {

class RawAnswerStore {
 public:
  virtual ~RawAnswerStore() = default;
  // The kept blob's id, or none when it was not kept. `key` names the source and the
  // request ("acme:/NDX/classic").
  virtual boost::asio::awaitable<std::optional<std::string>> keep(std::string body, std::string content_type,
                                                                 std::string key) = 0;
};

}  // namespace corvane::intel
