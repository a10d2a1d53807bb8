#pragma once
// `serve` inside the benchmark's process: the runtime's whole assembly (settings, audit
// writer, bus, market hub, front doors) on a throw-away data directory, served on a task
// runtime of a chosen number of workers as the program runs it, its Rithmic login (when
// given) the fake R|Protocol server through a development credentials file. Beside it,
// a window's blocking WebSocket to it. For benchmarks of the paths a client sees.
//
// Threading: build and drop a serve from one thread; a Window is used by one thread.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <spdlog/spdlog.h>

#include "async/oneshot.hpp"
#include "async/runtime.hpp"
#include "runtime/assembly/runtime.hpp"

namespace corvane::bench {

class InProcessServe {
 public:
  // `rithmic_gateway`: the fake's ws:// address, or empty for no Rithmic login.
  InProcessServe(std::size_t workers, const std::string& rithmic_gateway) {
    spdlog::set_level(spdlog::level::warn);
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
    dir_ = pattern;
    runtime::ServeConfig config;
    config.data_dir = dir_ / "data";
    std::filesystem::create_directories(*config.data_dir);
    if (!rithmic_gateway.empty()) {
      const auto file = dir_ / "rithmic.env";
      std::ofstream(file) << "RITHMIC_USERNAME=trader\nRITHMIC_PASSWORD=fake-password-1\n"
                             "RITHMIC_SYSTEM=Rithmic Test\nRITHMIC_GATEWAY="
                          << rithmic_gateway << "\n";
      ::chmod(file.c_str(), 0600);
      config.rithmic_credentials = file;
    }
    tasks_.emplace(async::Runtime::Options{.workers = workers, .blocking = 8});
    auto built = boost::asio::co_spawn(boost::asio::make_strand(tasks_->executor()),
                                       runtime::Runtime::build(std::move(config), {}, tasks_->executor(),
                                                               tasks_->blocking()),
                                       boost::asio::use_future)
                     .get();
    if (!built) throw std::runtime_error("serve did not start: " + built.error());
    port_ = (*built)->state->port;
    token_ = (*built)->state->token;
    auto [tx, rx] = async::make_oneshot<int>();
    stop_.emplace(std::move(tx));
    auto receiver = std::make_shared<async::OneshotReceiver<int>>(std::move(rx));
    served_ = boost::asio::co_spawn(
        boost::asio::make_strand(tasks_->executor()),
        runtime::Runtime::serve(std::move(*built), [receiver]() -> boost::asio::awaitable<void> {
          co_await receiver->recv();
        }),
        boost::asio::use_future);
  }
  ~InProcessServe() {
    stop_->send(1);
    served_.get();
    tasks_->shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  InProcessServe(const InProcessServe&) = delete;
  InProcessServe& operator=(const InProcessServe&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }

 private:
  std::filesystem::path dir_;
  std::optional<async::Runtime> tasks_;
  std::uint16_t port_ = 0;
  std::string token_;
  std::optional<async::OneshotSender<int>> stop_;
  std::future<std::expected<void, std::string>> served_;
};

// The window's side: a WebSocket to `/ws` that has said hello with the session token
// (unless `hello` is false: a baseline server that knows no hello).
class Window {
 public:
  Window(std::uint16_t port, const std::string& token, bool hello = true) : ws_(io_) {
    ws_.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws_.next_layer().set_option(boost::asio::ip::tcp::no_delay(true));
    // serve checks the Host header, port included.
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws");
    ws_.text(true);
    if (!hello) return;
    const auto answer = call(R"({"jsonrpc":"2.0","id":0,"method":"session.hello","params":{"token":")" + token +
                            R"(","client":{"name":"bench"}}})");
    if (answer.find("\"result\"") == std::string::npos) throw std::runtime_error("hello refused: " + answer);
  }
  ~Window() {
    boost::system::error_code ignored;
    ws_.close(boost::beast::websocket::close_code::normal, ignored);
  }

  void send(const std::string& text) { ws_.write(boost::asio::buffer(text)); }
  // The next frame's text.
  std::string read() {
    buffer_.clear();
    ws_.read(buffer_);
    return boost::beast::buffers_to_string(buffer_.data());
  }
  // The frame, then the next frame that answers it (notifications meanwhile are skipped).
  std::string call(const std::string& request) {
    send(request);
    for (;;) {
      auto text = read();
      if (text.rfind(R"({"jsonrpc":"2.0","id":)", 0) == 0) return text;
    }
  }
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket>& stream() { return ws_; }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace corvane::bench
