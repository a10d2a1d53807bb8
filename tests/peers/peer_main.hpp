#pragma once
// The start of a local peer's program: it listens on 127.0.0.1, prints its ready line on
// standard output ({"port":N}, with "tlsPort":M when it also listens over TLS) and stops
// on SIGINT or SIGTERM. A peer has start(port) -> port (throwing when it cannot listen),
// tls_port() (0: no TLS) and stop().
//
// Threading: call on the thread that will run `io`, before running it.
#include <csignal>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

namespace corvane::peers {

// Starts `peer` on `port` (0: any free one), prints the ready line and lets `signals`
// stop the peer and `io`; false, with the reason on standard error, when it cannot listen.
template <class Peer>
bool start_peer(std::string_view program, boost::asio::io_context& io, Peer& peer, std::uint16_t port,
                boost::asio::signal_set& signals) {
  try {
    port = peer.start(port);
  } catch (const std::exception& e) {
    std::cerr << program << ": cannot listen: " << e.what() << "\n";
    return false;
  }
  if (peer.tls_port()) std::cout << "{\"port\":" << port << ",\"tlsPort\":" << peer.tls_port() << "}" << std::endl;
  else std::cout << "{\"port\":" << port << "}" << std::endl;
  signals.add(SIGINT);
  signals.add(SIGTERM);
  signals.async_wait([&io, &peer](auto, int) {
    peer.stop();
    io.stop();
  });
  return true;
}

}  // namespace corvane::peers
