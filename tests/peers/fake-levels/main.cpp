// fake-levels: the local level vendor as a program. Prints {"port":N} (with "tlsPort":M
// when given --tls-cert and --tls-key) on standard output once it listens; the control
// paths of fake_levels.hpp on the plain port script it and read its log. Stops on
// SIGINT/SIGTERM.
#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "fake_levels.hpp"
#include "peer_main.hpp"

int main(int argc, char** argv) {
  CLI::App app{"Local level vendor for tests"};
  std::uint16_t port = 0;
  corvane::fake_levels::Options options;
  app.add_option("--port", port, "port on 127.0.0.1 (0: any free one)");
  app.add_option("--tls-cert", options.tls_certificate_file, "PEM certificate chain: also listen over TLS");
  app.add_option("--tls-key", options.tls_private_key_file, "PEM private key of --tls-cert");
  CLI11_PARSE(app, argc, argv);

  boost::asio::io_context io;
  corvane::fake_levels::FakeLevels fake(io.get_executor(), options);
  boost::asio::signal_set signals(io);
  if (!corvane::peers::start_peer("fake-levels", io, fake, port, signals)) return 1;
  io.run();
  return 0;
}
