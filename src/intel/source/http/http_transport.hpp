#pragma once
// The one way level sources reach vendors: `HttpTransport::send` takes a prepared GET call
// and gives the vendor's answer (any status) or why there is none. The runtime implements
// it over its outbound HTTP client (certificates and host names verified, redirects not
// followed); a dry run without network uses `OfflineTransport`; tests script their own.
//
// `PreparedCall` is the only value that holds a source's secret (in a header or a query
// pair, as the spec's `auth` says): it is never logged, shown or kept, and a failure
// text never holds its URL.
//
// Threading: a transport is shared by every source and called from any task at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace corvane::intel {

using NameValues = std::vector<std::pair<std::string, std::string>>;

// The longest answer bodies read: live and conversion answers, and the history API's
// answers and download links (day files).
inline constexpr std::size_t kLiveAnswerLimit = std::size_t{8} << 20;
inline constexpr std::size_t kHistoryAnswerLimit = std::size_t{128} << 20;

// One GET call ready to send.
struct PreparedCall {
  std::string url;    // absolute, without the query
  NameValues query;   // sent form-urlencoded, in order, after any query the URL has
  NameValues headers; // sent in order; a name given twice is sent twice
  std::chrono::milliseconds timeout{8000};  // the whole exchange, connecting included
  std::size_t body_limit = kLiveAnswerLimit;  // a longer body fails the call
};

struct HttpAnswer {
  std::uint16_t status = 0;  // as it came: a 404 or a 302 is an answer
  std::string body;          // the bytes, read to the end
  friend bool operator==(const HttpAnswer&, const HttpAnswer&) = default;
};

struct HttpFailure {
  enum class Kind : std::uint8_t { timed_out, unreachable };
  Kind kind = Kind::unreachable;
  std::string text;  // unreachable: what failed, without the URL

  static HttpFailure timed_out() { return {Kind::timed_out, {}}; }
  static HttpFailure unreachable(std::string text) { return {Kind::unreachable, std::move(text)}; }
  friend bool operator==(const HttpFailure&, const HttpFailure&) = default;
};

using HttpOutcome = std::expected<HttpAnswer, HttpFailure>;

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual boost::asio::awaitable<HttpOutcome> send(PreparedCall call) const = 0;
};

// A transport without a network: every call is unreachable at once with "a live request
// is not available here; paste a sample response".
class OfflineTransport final : public HttpTransport {
 public:
  boost::asio::awaitable<HttpOutcome> send(PreparedCall call) const override;
};

}  // namespace corvane::intel
