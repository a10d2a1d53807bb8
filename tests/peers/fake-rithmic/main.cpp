// fake-rithmic: the local R|Protocol stand-in as a program. Prints {"port":N} on
// standard output once it listens; POST /control on the same port drives it. Market
// data steps every --interval-ms while anything is subscribed. With --tls-cert and
// --tls-key it also listens over TLS and prints {"port":N,"tlsPort":M}. Stops on
// SIGINT/SIGTERM.
#include <chrono>

#include <CLI/CLI.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "fake_rithmic.hpp"
#include "peer_main.hpp"

int main(int argc, char** argv) {
  CLI::App app{"Local R|Protocol server for tests"};
  std::uint16_t port = 0;
  corvane::fake_rithmic::Options options;
  int interval_ms = 250;
  app.add_option("--port", port, "port on 127.0.0.1 (0: any free one)");
  app.add_option("--seed", options.seed, "seed of the generators and the tape");
  app.add_option("--user", options.user, "the user that may log in");
  app.add_option("--password", options.password, "that user's password");
  app.add_option("--interval-ms", interval_ms, "market data step interval (0: only on request)");
  app.add_option("--tls-cert", options.tls_certificate_file, "PEM certificate chain: also listen over TLS");
  app.add_option("--tls-key", options.tls_private_key_file, "PEM private key of --tls-cert");
  int accounts = 0;
  app.add_option("--accounts", accounts, "N accounts ACC-1 ... ACC-N named \"Fake Account 1\" ... (default: one, ACC-1 \"Fake Account\")")
      ->check(CLI::Range(1, 100));
  CLI11_PARSE(app, argc, argv);
  if (accounts > 0) {
    options.accounts.clear();
    for (int i = 1; i <= accounts; ++i) {
      corvane::fake_rithmic::FakeAccount account;
      account.account_id = "ACC-" + std::to_string(i);
      account.account_name = "Fake Account " + std::to_string(i);
      options.accounts.push_back(std::move(account));
    }
  }

  boost::asio::io_context io;
  corvane::fake_rithmic::FakeRithmic fake(io.get_executor(), options);
  boost::asio::signal_set signals(io);
  if (!corvane::peers::start_peer("fake-rithmic", io, fake, port, signals)) return 1;
  if (interval_ms > 0) {
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          boost::asio::steady_timer timer(io);
          for (;;) {
            timer.expires_after(std::chrono::milliseconds(interval_ms));
            co_await timer.async_wait(boost::asio::use_awaitable);
            fake.emit(1);
          }
        },
        boost::asio::detached);
  }
  io.run();
  return 0;
}
