/*
 * Cuts off a transport's work at a set time, and builds the transport that fits a URL. A Deadline
 * and its spawned timer share one State, so the timer can outlive the Deadline and still learn
 * that it must not touch the transport. make_transport takes the URL apart into a Target and lets
 * the scheme choose between TLS and plain TCP.
 */
#include "rithmic/detail/transport.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/url/parse.hpp>

namespace corvane::rithmic::detail {
namespace asio = boost::asio;

Deadline::Deadline(asio::any_io_executor strand, std::shared_ptr<async::Clock> clock,
                   async::MonoTime at, Transport& transport)
    : state_(std::make_shared<State>()) {
  asio::co_spawn(
      strand,
      [clock = std::move(clock), state = state_, raw = &transport, at]() -> asio::awaitable<void> {
        co_await clock->sleep_until(at);
        if (state->done) co_return;  // the transport may be gone by now
        state->fired = true;
        raw->shut();
      },
      asio::bind_cancellation_slot(state_->stop.slot(), asio::detached));
}

void Deadline::disarm() {
  if (state_->done) return;
  // Set before the signal, because the sleep may already be over with the coroutine waiting to
  // resume. Cancelling then comes too late, and only this flag keeps it from using the raw
  // pointer.
  state_->done = true;
  state_->stop.emit(asio::cancellation_type::terminal);
}

std::unique_ptr<Transport> make_transport(asio::any_io_executor ex, std::string_view url, std::string& error) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) {
    error = "the gateway address is not a URL";
    return nullptr;
  }
  Target t;
  const auto scheme = parsed->scheme();
  if (scheme == "wss") t.tls = true;
  else if (scheme != "ws") {
    error = "the gateway address is not a WebSocket URL";
    return nullptr;
  }
  if (parsed->host_type() == boost::urls::host_type::ipv6) {
    // The address is written without the URL's brackets, as resolving needs it: [::1] becomes ::1,
    // while host_header keeps the brackets.
    t.host = parsed->host_ipv6_address().to_string();
  } else {
    t.host = parsed->host();
  }
  if (t.host.empty()) {
    error = "the gateway address has no host";
    return nullptr;
  }
  t.port = parsed->has_port() ? std::string(parsed->port()) : std::string(t.tls ? "443" : "80");
  t.host_header = std::string(parsed->encoded_host_and_port());
  t.path = parsed->encoded_path().empty() ? "/" : std::string(parsed->encoded_path());
  if (parsed->has_query()) t.path += "?" + std::string(parsed->encoded_query());
  if (t.tls) return make_tls_transport(ex, std::move(t));
  return make_plain_transport(ex, std::move(t));
}

}  // namespace corvane::rithmic::detail
