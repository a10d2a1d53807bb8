#pragma once
// A WebSocket connection over TCP ("ws://") or TLS ("wss://") carrying binary frames.
// Internal to the client layer; Beast stays out of the public headers.
// Threading: every member is called on the owner's strand, one read and one write at a
// time; shut() makes pending operations complete with an error.
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/system/error_code.hpp>

#include "async/clock.hpp"

namespace corvane::rithmic::detail {

struct ReadResult {
  boost::system::error_code ec;
  bool binary = false;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Resolves, connects, runs TLS (certificate chain and host name verified) and the
  // WebSocket handshake. The error text of a failure is in `what` when it is not the
  // error code's own message (a certificate failure, for instance).
  virtual boost::asio::awaitable<boost::system::error_code> open(std::string& what) = 0;
  virtual boost::asio::awaitable<boost::system::error_code> write(std::string_view bytes) = 0;
  virtual boost::asio::awaitable<ReadResult> read(boost::beast::flat_buffer& buffer) = 0;
  // Sends a close frame and waits for the peer's (errors ignored).
  virtual boost::asio::awaitable<void> close() = 0;
  // Closes the socket at once.
  virtual void shut() = 0;
};

// Shuts a transport at a deadline unless disarmed first, which ends whatever operation
// is under way on it. Made, disarmed and destroyed on the transport's strand.
class Deadline {
 public:
  Deadline(boost::asio::any_io_executor strand, std::shared_ptr<async::Clock> clock,
           async::MonoTime at, Transport& transport);
  ~Deadline() { disarm(); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  void disarm();
  bool fired() const { return state_->fired; }

 private:
  struct State {
    bool done = false;
    bool fired = false;
    boost::asio::cancellation_signal stop;
  };
  std::shared_ptr<State> state_;
};

// Where a transport connects, taken apart from its URL.
struct Target {
  bool tls = false;
  std::string host;  // for resolving and certificate checks (no brackets)
  std::string port;
  std::string host_header;
  std::string path;
};

// Each kind of stream is compiled in a unit of its own (Beast's WebSocket over TLS is one of
// the heaviest instantiations of the tree), so the two build side by side and a change to the
// URL handling rebuilds neither.
std::unique_ptr<Transport> make_plain_transport(boost::asio::any_io_executor ex, Target target);
std::unique_ptr<Transport> make_tls_transport(boost::asio::any_io_executor ex, Target target);

// A transport for `url` (already checked by is_allowed_gateway_url); none when the URL
// does not parse, with the reason in `error`.
std::unique_ptr<Transport> make_transport(boost::asio::any_io_executor ex, std::string_view url, std::string& error);

}  // namespace corvane::rithmic::detail
