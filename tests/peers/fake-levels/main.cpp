// fake-levels: the local level vendor as a program. Prints {"port":N} (with "tlsPort":M
// when given --tls-cert and --tls-key) on standard output once it listens; the control
// paths of fake_levels.hpp on the plain port script it and read its log. Stops on
// SIGINT/SIGTERM.
#include <iostream>

#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "fake_levels.hpp"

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
  try {
    port = fake.start(port);
  } catch (const std::exception& e) {
    std::cerr << "fake-levels: cannot listen: " << e.what() << "\n";
    return 1;
  }
  if (fake.tls_port()) std::cout << "{\"port\":" << port << ",\"tlsPort\":" << fake.tls_port() << "}" << std::endl;
  else std::cout << "{\"port\":" << port << "}" << std::endl;

  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](auto, int) {
    fake.stop();
    io.stop();
  });
  io.run();
  return 0;
}
