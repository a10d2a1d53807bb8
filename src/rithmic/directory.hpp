#pragma once
// Rithmic's system directory: which systems exist, and the gateways of a system with
// their addresses. Each question is one short WebSocket exchange (one framed request,
// the first answer of the expected template) under a time limit.
// Threading: safe from any thread; each question runs on a strand of the executor.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"

namespace corvane::rithmic {

// Why a directory question gave no list.
struct RithmicDirectoryError {
  enum class Kind : std::uint8_t {
    refused_address,  // the address fails is_allowed_gateway_url; nothing was opened
    unreachable,      // time limit, early close, WebSocket or network error
    refused,          // the answer's rp_code refused the request
    unreadable,       // the answer does not decode
  };
  Kind kind = Kind::unreachable;
  std::string detail;  // empty for refused_address; never holds the address itself

  // "the address is not a wss:// URL", "cannot reach Rithmic: {}",
  // "Rithmic refused the request: {}", "Rithmic's answer cannot be read: {}".
  std::string text() const;
  friend bool operator==(const RithmicDirectoryError&, const RithmicDirectoryError&) = default;
};

// The outcome of one exchange: the answer's message bytes, a refused address, or a
// failure text (with the address replaced by "[gateway]").
struct RefusedAddress {};
struct ExchangeFailure {
  std::string text;
};
using ExchangeOutcome = std::variant<std::string, RefusedAddress, ExchangeFailure>;

boost::asio::awaitable<ExchangeOutcome> directory_exchange(boost::asio::any_io_executor executor,
                                                           std::shared_ptr<async::Clock> clock,
                                                           std::string directory_url, std::string request_bytes,
                                                           int expected_template, std::chrono::nanoseconds limit);

struct GatewayEntry {
  std::string name;
  std::string url;
  friend bool operator==(const GatewayEntry&, const GatewayEntry&) = default;
};

// The directory's address: CORVANE_RITHMIC_DIRECTORY when set, else Rithmic's own.
std::string rithmic_directory_address();

class RithmicDirectory {
 public:
  RithmicDirectory(boost::asio::any_io_executor executor, std::shared_ptr<async::Clock> clock,
                   std::chrono::nanoseconds limit = std::chrono::seconds(10));

  // The system names, in the directory's order, empty ones left out.
  boost::asio::awaitable<std::expected<std::vector<std::string>, RithmicDirectoryError>> system_info(
      std::string directory_url);

  // The (name, address) pairs of a system's gateways, in the directory's order; pairs
  // with an empty name or an address we would not connect to are left out.
  boost::asio::awaitable<std::expected<std::vector<GatewayEntry>, RithmicDirectoryError>> gateway_info(
      std::string directory_url, std::string system_name);

 private:
  boost::asio::any_io_executor executor_;
  std::shared_ptr<async::Clock> clock_;
  std::chrono::nanoseconds limit_;
};

}  // namespace corvane::rithmic
