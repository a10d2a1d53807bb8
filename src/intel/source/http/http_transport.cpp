/*
 * Answers each call with one fixed `unreachable` failure, discarding the call without reading it.
 */
#include "intel/source/http/http_transport.hpp"

namespace corvane::intel {

boost::asio::awaitable<HttpOutcome> OfflineTransport::send(PreparedCall) const {
  co_return std::unexpected(HttpFailure::unreachable("a live request is not available here; paste a sample response"));
}

}  // namespace corvane::intel
