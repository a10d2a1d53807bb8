// The local HTTP server: route table, Host and Origin rules, security headers,
// interface files, the graceful stop, and its limits against clients that
// hold connections or send large bodies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include "async/oneshot.hpp"
#include "runtime/server/http_server.hpp"
#include "runtime/server/origin.hpp"
#include "runtime/server/router.hpp"
#include "runtime/server/ui_files.hpp"
#include "runtime/http_client.hpp"
#include "runtime/test_support.hpp"

namespace corvane::runtime::server {
namespace {
namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::tcp;
using testing::http_request;
using testing::TempDir;
namespace websocket = boost::beast::websocket;

// The port is read as a number, so "+8080" passes and 65536, an empty port or "80a" fail, while
// trailing slashes are ignored. Plain http is accepted for the three loopback names alone. An
// entry of the extra list must match exactly apart from a trailing slash: another scheme, an
// upper-case letter or an added ":443" refuses it.
TEST(Origin, AllowedOrigins) {
  std::vector<std::string> review{"https://review.example.com"};
  struct Case {
    const char* origin;
    bool allowed;
  } cases[] = {
      {"http://localhost", true},
      {"http://localhost:5173", true},
      {"http://localhost:65535", true},
      {"http://localhost:+8080", true},
      {"http://localhost///", true},
      {"http://127.0.0.1:1", true},
      {"http://[::1]:3000", true},
      {"http://localhost:", false},
      {"http://localhost:65536", false},
      {"http://localhost:99999999999999999999", false},
      {"http://localhost:80a", false},
      {"https://localhost:5173", false},
      {"http://localhost.evil.com", false},
      {"http://LOCALHOST", false},
      {"corvane://localhost", true},
      {"https://corvane.localhost", true},
      {"https://review.example.com", true},
      {"https://review.example.com/", true},
      {"https://Review.example.com", false},
      {"https://review.example.com:443", false},
      {"http://review.example.com", false},
      {"null", false},
      {"", false},
  };
  // EXPECT instead of ASSERT lets the loop go on after a mismatch, and the streamed origin says
  // which row failed.
  for (const auto& c : cases) EXPECT_EQ(origin_allowed(review, c.origin), c.allowed) << c.origin;
}

TEST(Origin, HostHeaderNamesThisServer) {
  struct Case {
    const char* host;
    std::uint16_t port;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:4567", 4567, true},  {"localhost:4567", 4567, true}, {"LocalHost:4567", 4567, true},
      {"[::1]:4567", 4567, true},      {"127.0.0.1:4568", 4567, false}, {"127.0.0.1", 4567, false},
      {"127.0.0.1", 80, true},         {"evil.example:4567", 4567, false}, {"127.0.0.1.nip.io:4567", 4567, false},
      {"localhost.:4567", 4567, false}, {"127.0.0.1:", 4567, false},   {"127.0.0.1:04567", 4567, true},
      {"127.0.0.1:4567x", 4567, false}, {"[::1", 4567, false},         {"", 4567, false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_allowed(c.host, c.port), c.allowed) << c.host;
}

// The result has three separate flags. A request can be accepted without having shown a token, so
// code that depends on the token must look at bearer and not at accepted alone.
TEST(Origin, WebSocketEntryCheck) {
  RuntimeState state;
  state.token = "tss_" + std::string(64, 'a');
  // Builds a header set and runs the check on it. set() replaces a field of the same name, so each
  // name appears once in the set.
  auto check = [&](std::vector<std::pair<http::field, std::string>> headers) {
    http::fields f;
    for (auto& [k, v] : headers) f.set(k, v);
    return check_origin(state, f);
  };
  // With neither an Origin nor an Authorization header the request is let in, but bearer stays
  // false.
  auto none = check({});
  EXPECT_TRUE(none.accepted);
  EXPECT_FALSE(none.bearer);
  auto good = check({{http::field::authorization, "Bearer " + state.token}});
  EXPECT_TRUE(good.accepted);
  EXPECT_TRUE(good.bearer);
  // This token has the same length as the right one and differs just in its characters, so the
  // refusal comes from the contents. The next case covers a different length.
  auto wrong = check({{http::field::authorization, "Bearer tss_" + std::string(64, 'b')}});
  EXPECT_FALSE(wrong.accepted);
  EXPECT_TRUE(wrong.token_refused);
  auto shorter = check({{http::field::authorization, "Bearer x"}});
  EXPECT_TRUE(shorter.token_refused);
  // The scheme word is matched with its capital B. In lower case the header counts as no bearer
  // token at all, so it is neither verified nor refused, and the outcome is the same as with no
  // header.
  auto lower = check({{http::field::authorization, "bearer " + state.token}});
  EXPECT_TRUE(lower.accepted);
  EXPECT_FALSE(lower.bearer);
  // A correct token does not make up for a bad origin. Here https on localhost fails the origin
  // rule, and token_refused stays false, so the refusal is reported as an origin problem.
  auto bad_origin = check({{http::field::origin, "https://localhost"}, {http::field::authorization, "Bearer " + state.token}});
  EXPECT_FALSE(bad_origin.accepted);
  EXPECT_FALSE(bad_origin.token_refused);
  // The argument is the token_refused flag: false gives 403 with the origin message, true gives
  // 401 with the token message.
  EXPECT_EQ(refusal_response(false).result(), http::status::forbidden);
  EXPECT_EQ(refusal_response(false).body(), R"({"error":"origin not allowed"})");
  EXPECT_EQ(refusal_response(true).result(), http::status::unauthorized);
  EXPECT_EQ(refusal_response(true).body(), R"({"error":"invalid token"})");
}

// A server on 127.0.0.1, port 0, run by two threads.
class ServerFixture : public ::testing::Test {
 protected:
  // Fills the shared state, builds the router and the server, and starts the threads last, so the
  // setup runs before any thread works on io_. A test with its own router passes an acceptor that
  // is already bound, because Router takes the port in its constructor and the port is unknown
  // until the bind.
  void start(std::shared_ptr<Router> router = nullptr, std::optional<tcp::acceptor> bound = std::nullopt) {
    // Port 0 makes the system choose a free port, so tests running side by side do not collide.
    // The real number is read back on the next line.
    tcp::acceptor acceptor = bound ? std::move(*bound) : tcp::acceptor(io_, {asio::ip::address_v4::loopback(), 0});
    state_->port = acceptor.local_endpoint().port();
    state_->version = "0.1.0";
    state_->token = "tss_" + std::string(64, '0');
    // The default router is made from state_, so port, version and token are set before this line,
    // and a ui_dir must be set before start() is called.
    if (!router) router = make_router(state_, blocking_);
    server_ = HttpServer::create(std::move(acceptor), router, limits_);
    server_->start();
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  // Stops the server, drops the work guard and stops io_, so that run() returns in both threads
  // even if some operation is still pending. The joins must finish before the members go, since
  // the threads use io_ through this.
  void TearDown() override {
    if (server_) server_->stop();
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  std::uint16_t port() const { return state_->port; }

  // Declared first and therefore destroyed last: the server, the work guard and the sockets made
  // on this context are gone by then.
  asio::io_context io_;
  // Keeps run() from returning while there is nothing to do. It is optional so that TearDown can
  // drop it before the object itself is destroyed.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
  async::BlockingPool blocking_{2};
  std::shared_ptr<RuntimeState> state_ = std::make_shared<RuntimeState>();
  // Handed to the server inside start(), so a fixture that wants other limits has to change them
  // before that call.
  HttpLimits limits_;
  std::shared_ptr<HttpServer> server_;
  std::vector<std::thread> threads_;
};

// Called on refusals as well as on successes, because the headers must be present on a 403, 404 or
// 405 just as on a 200.
void expect_security_headers(const testing::HttpAnswer& a) {
  EXPECT_EQ(a.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(a.header("x-frame-options"), "DENY");
  EXPECT_EQ(a.header("content-security-policy"), "frame-ancestors 'none'");
  EXPECT_EQ(a.header("referrer-policy"), "no-referrer");
}

TEST_F(ServerFixture, RoutesWithoutInterfaceFolder) {
  start();
  // The health route answers even with a foreign Origin. The Host header is what gets a request
  // refused here, as the next test shows.
  auto health = http_request(port(), http::verb::get, "/healthz", {{"origin", "https://evil.example"}});
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, R"({"status":"ok","version":"0.1.0"})");
  EXPECT_EQ(health.header("content-type"), "application/json");
  expect_security_headers(health);

  // The query is cut off before the path is looked up, so "/healthz?x=1" finds the "/healthz"
  // route.
  auto query = http_request(port(), http::verb::get, "/healthz?x=1");
  EXPECT_EQ(query.status, 200);

  auto missing = http_request(port(), http::verb::get, "/nope");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":"not found"})");
  expect_security_headers(missing);

  // A known path with a wrong method gives 405 and names the right one in Allow. An unknown path
  // gives 404 whatever the method, as the POST to "/nope" below shows.
  auto post = http_request(port(), http::verb::post, "/healthz");
  EXPECT_EQ(post.status, 405);
  EXPECT_NE(post.header("allow").find("GET"), std::string::npos);
  expect_security_headers(post);

  auto post_unknown = http_request(port(), http::verb::post, "/nope");
  EXPECT_EQ(post_unknown.status, 404);

  auto head = http_request(port(), http::verb::head, "/healthz");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());

  auto root = http_request(port(), http::verb::get, "/");
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(root.body, "Corvane runtime 0.1.0. No UI is served by this process (start it with --ui-dir).\n");
  EXPECT_EQ(root.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(root.header("cache-control"), "no-cache");
}

TEST_F(ServerFixture, ForeignHostIsRefused) {
  start();
  // The last host has the right address but the wrong port, so the address alone is not enough. A
  // system-chosen port will not be 1.
  for (const char* host : {"evil.example", "evil.example:80", "127.0.0.1:1"}) {
    auto a = http_request(port(), http::verb::get, "/healthz", {{"host", host}});
    EXPECT_EQ(a.status, 403) << host;
    EXPECT_EQ(a.body, R"({"error":"host not allowed"})");
    expect_security_headers(a);
  }
  auto no_host = http_request(port(), http::verb::get, "/healthz", {}, false);
  EXPECT_EQ(no_host.status, 403);
  auto named = http_request(port(), http::verb::get, "/healthz", {{"host", "localhost:" + std::to_string(port())}});
  EXPECT_EQ(named.status, 200);
}

// The two headers are treated differently: a policy set by the handler is left as it is, while
// x-frame-options is overwritten, so SAMEORIGIN becomes DENY.
TEST_F(ServerFixture, OwnContentSecurityPolicyIsKept) {
  // Bound here and not in start(), since the router below needs the port number when it is
  // constructed.
  tcp::acceptor acceptor(io_, {asio::ip::address_v4::loopback(), 0});
  state_->port = acceptor.local_endpoint().port();
  auto router = std::make_shared<Router>(state_->port);
  router->add("/page", http::verb::get, [](Request&) -> asio::awaitable<Reply> {
    Response r{http::status::ok, 11};
    r.set("content-security-policy", "default-src 'none'");
    r.set("x-frame-options", "SAMEORIGIN");
    co_return Reply(std::move(r));
  });
  start(router, std::move(acceptor));
  auto a = http_request(port(), http::verb::get, "/page");
  EXPECT_EQ(a.header("content-security-policy"), "default-src 'none'");
  EXPECT_EQ(a.header("x-frame-options"), "DENY");
}

// A path's own handler for the methods it does not serve answers in place of the
// router's 405, HEAD included (headers only); the served method keeps its route.
TEST_F(ServerFixture, APathsOwnHandlerAnswersTheOtherMethods) {
  tcp::acceptor acceptor(io_, {asio::ip::address_v4::loopback(), 0});
  state_->port = acceptor.local_endpoint().port();
  auto router = std::make_shared<Router>(state_->port);
  // error_response is used with status 200 simply for its JSON body, which lets the test tell this
  // handler from the one for the other methods.
  router->add("/only-post", http::verb::post, [](Request&) -> asio::awaitable<Reply> {
    co_return Reply(error_response(http::status::ok, "posted"));
  });
  router->add_other_methods("/only-post", [](Request&) -> asio::awaitable<Reply> {
    auto res = error_response(http::status::method_not_allowed, "post here");
    res.set(http::field::allow, "POST");
    co_return Reply(std::move(res));
  });
  start(router, std::move(acceptor));
  EXPECT_EQ(http_request(port(), http::verb::post, "/only-post").body, R"({"error":"posted"})");
  for (auto verb : {http::verb::get, http::verb::put, http::verb::delete_, http::verb::options, http::verb::patch}) {
    auto a = http_request(port(), verb, "/only-post");
    EXPECT_EQ(a.status, 405) << http::to_string(verb);
    EXPECT_EQ(a.header("allow"), "POST") << http::to_string(verb);
    EXPECT_EQ(a.body, R"({"error":"post here"})") << http::to_string(verb);
  }
  // HEAD is tested apart from the loop because its answer carries the status and Allow but no body
  // to compare.
  auto head = http_request(port(), http::verb::head, "/only-post");
  EXPECT_EQ(head.status, 405);
  EXPECT_EQ(head.header("allow"), "POST");
  EXPECT_TRUE(head.body.empty());
}

// Lays out a folder to serve inside a temporary directory, with a secret file beside it. Two links
// lead out of the served folder: leak.txt points straight at the secret and "up" at the parent
// directory, so a path free of ".." can also try to escape.
class UiFolder : public ServerFixture {
 protected:
  void SetUp() override {
    ui_ = base_.path() / "ui";
    fs::create_directories(ui_ / "assets");
    write(ui_ / "index.html", "<html>app</html>");
    write(ui_ / "assets" / "app.js", "console.log(1)");
    write(ui_ / "assets" / "blob.xyz", "raw");
    write(base_.path() / "secret.txt", "SECRET");
    fs::create_symlink(base_.path() / "secret.txt", ui_ / "leak.txt");
    fs::create_directory_symlink(base_.path(), ui_ / "up");
    // Must come before start(), which builds the router from this state.
    state_->ui_dir = ui_;
    start();
  }
  // The stream is a temporary that is closed at the end of the statement, so the text is in the
  // file before the server can be asked for it.
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  TempDir base_;
  fs::path ui_;
};

TEST_F(UiFolder, ServesFilesAndTheApplication) {
  auto root = http_request(port(), http::verb::get, "/");
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(root.body, "<html>app</html>");
  EXPECT_EQ(root.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(root.header("cache-control"), "no-cache");
  expect_security_headers(root);

  auto js = http_request(port(), http::verb::get, "/assets/app.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.body, "console.log(1)");
  EXPECT_EQ(js.header("content-type"), "text/javascript; charset=utf-8");
  // The no-cache header belongs to index.html. An asset carries no cache-control at all.
  EXPECT_TRUE(js.header("cache-control").empty());
  expect_security_headers(js);

  // An extension without a known type is sent as plain bytes.
  auto raw = http_request(port(), http::verb::get, "/assets/blob.xyz");
  EXPECT_EQ(raw.header("content-type"), "application/octet-stream");

  // A path that matches no file gets index.html with 200, so the application in the browser can
  // handle its own addresses.
  auto app_path = http_request(port(), http::verb::get, "/settings");
  EXPECT_EQ(app_path.status, 200);
  EXPECT_EQ(app_path.body, "<html>app</html>");
  EXPECT_EQ(app_path.header("content-type"), "text/html; charset=utf-8");

  // With an interface folder a POST to an unknown path is 405. Without the folder the same kind of
  // request gave 404, because there GET had nothing to serve either.
  auto post = http_request(port(), http::verb::post, "/anything");
  EXPECT_EQ(post.status, 405);
  expect_security_headers(post);
}

// The targets mix plain and percent-encoded dots and slashes, the two links, a NUL byte and a
// doubled slash. For example "/assets/..%2f..%2fsecret.txt" decodes to "/assets/../../secret.txt",
// which from the served folder would reach the secret beside it.
TEST_F(UiFolder, NothingOutsideTheFolderIsServed) {
  for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt", "/assets/..%2f..%2fsecret.txt",
                             "/leak.txt", "/up/secret.txt", "/up/ui/index.html/../../secret.txt", "/%00",
                             "//etc/passwd", "/assets/%2e%2e/%2e%2e/secret.txt"}) {
    auto a = http_request(port(), http::verb::get, target);
    // The body is checked and not a fixed status, because a target that finds no file may rightly
    // be answered with index.html and 200.
    EXPECT_EQ(a.body.find("SECRET"), std::string::npos) << target;
    EXPECT_NE(a.status, 500) << target;
  }
}

TEST_F(UiFolder, MissingIndexAnswers404) {
  // Removed after the server has started, so the 404 shows that the file is looked up on request
  // and not kept from startup.
  fs::remove(ui_ / "index.html");
  auto root = http_request(port(), http::verb::get, "/");
  EXPECT_EQ(root.status, 404);
  EXPECT_EQ(root.body, R"({"error":"index.html not found in the UI directory"})");
  expect_security_headers(root);
}

TEST_F(ServerFixture, UpgradeTakesTheConnectionOver) {
  tcp::acceptor acceptor(io_, {asio::ip::address_v4::loopback(), 0});
  state_->port = acceptor.local_endpoint().port();
  auto router = std::make_shared<Router>(state_->port);
  router->add("/ws", http::verb::get, [](Request& request) -> asio::awaitable<Reply> {
    // An ordinary GET on this path gets a normal 400 reply and the connection stays with the
    // server. Just the upgrade reply hands the stream to the inner coroutine.
    if (!websocket::is_upgrade(request)) co_return Reply(error_response(http::status::bad_request, "not an upgrade"));
    co_return Reply::upgrade([](boost::beast::tcp_stream stream, Request req, ConnectionSlot) -> asio::awaitable<void> {
      websocket::stream<boost::beast::tcp_stream> ws(std::move(stream));
      // The websocket stream writes the 101 answer itself, so the headers have to be added through
      // a decorator, and it must be set before async_accept sends that answer.
      ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) { set_security_headers(res); }));
      // The handshake request has already been read from the socket, so it is passed in. An accept
      // without it would wait for a second one.
      co_await ws.async_accept(req, asio::use_awaitable);
      boost::beast::flat_buffer buffer;
      co_await ws.async_read(buffer, asio::use_awaitable);
      ws.text(true);
      co_await ws.async_write(buffer.data(), asio::use_awaitable);
    });
  });
  start(router, std::move(acceptor));

  asio::io_context client_io;
  websocket::stream<tcp::socket> ws(client_io);
  ws.next_layer().connect({asio::ip::address_v4::loopback(), port()});
  websocket::response_type handshake;
  // The Host value carries the port because the router refuses a Host that does not name this
  // server.
  ws.handshake(handshake, "127.0.0.1:" + std::to_string(port()), "/ws");
  EXPECT_EQ(handshake.result(), http::status::switching_protocols);
  EXPECT_EQ(handshake["x-content-type-options"], "nosniff");
  EXPECT_EQ(handshake["x-frame-options"], "DENY");
  EXPECT_EQ(handshake["content-security-policy"], "frame-ancestors 'none'");
  EXPECT_EQ(handshake["referrer-policy"], "no-referrer");
  // The upgraded connection no longer counts for the graceful stop.
  EXPECT_EQ(server_->connections(), 0u);
  ws.write(asio::buffer(std::string("ping")));
  boost::beast::flat_buffer echoed;
  ws.read(echoed);
  EXPECT_EQ(boost::beast::buffers_to_string(echoed.data()), "ping");
}

// The order matters: the handler reports that it has been entered, the stop is called, and only
// then is the handler released. The answer must still arrive in full, with "connection: close",
// and the server must then become idle.
TEST_F(ServerFixture, GracefulStopLetsARequestInFlightFinish) {
  std::promise<void> entered;
  auto [release_tx, release_rx] = async::make_oneshot<int>();
  auto rx = std::make_shared<async::OneshotReceiver<int>>(std::move(release_rx));
  tcp::acceptor acceptor(io_, {asio::ip::address_v4::loopback(), 0});
  state_->port = acceptor.local_endpoint().port();
  auto router = std::make_shared<Router>(state_->port);
  // The wait on recv() suspends the coroutine and leaves the server's threads free. The promise
  // can be set once, so this route may be requested a single time in the test.
  router->add("/slow", http::verb::get, [&entered, rx](Request&) -> asio::awaitable<Reply> {
    entered.set_value();
    co_await rx->recv();
    co_return Reply(json_response(http::status::ok, core::json::Value("done")));
  });
  start(router, std::move(acceptor));

  // An idle keep-alive connection that the stop closes.
  asio::io_context client_io;
  tcp::socket idle(client_io);
  idle.connect({asio::ip::address_v4::loopback(), port()});

  // The request blocks until its answer arrives, so it runs on another thread while this one calls
  // stop().
  auto answer = std::async(std::launch::async, [this] { return http_request(port(), http::verb::get, "/slow"); });
  // Without this wait the stop could come before the request had reached the handler, and nothing
  // would be in flight.
  entered.get_future().wait();
  server_->stop();

  std::promise<void> idle_done;
  // finished() and wait_idle() are awaited on io_, and the promise carries the result back to the
  // test thread. The coroutine holds idle_done by reference, so the test has to wait for it before
  // returning.
  asio::co_spawn(io_, [this, &idle_done]() -> asio::awaitable<void> {
    co_await server_->finished();
    co_await server_->wait_idle();
    idle_done.set_value();
  }, asio::detached);

  release_tx.send(1);
  auto a = answer.get();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, R"("done")");
  EXPECT_EQ(a.header("connection"), "close");
  idle_done.get_future().wait();
  EXPECT_EQ(server_->connections(), 0u);

  // The listener is closed: a new connection is refused.
  tcp::socket late(client_io);
  boost::system::error_code ec;
  late.connect({asio::ip::address_v4::loopback(), port()}, ec);
  EXPECT_TRUE(ec);
}

// A raw client connection, for requests that the tests write byte by byte. Every
// read gives up after 10 s, so that a server that never closes fails the test
// instead of hanging it.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : socket_(io_) {
    socket_.connect({asio::ip::address_v4::loopback(), port});
    timeval tv{10, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  // False means the write failed. The first write after the peer has closed can still succeed,
  // since the reset comes back later, so callers that look for a close send repeatedly.
  bool send(std::string_view text) {
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(text), ec);
    return !ec;
  }
  // The next response, or nothing when the server closed the connection.
  std::optional<http::response<http::string_body>> answer() {
    http::response<http::string_body> res;
    boost::system::error_code ec;
    http::read(socket_, buffer_, res, ec);
    if (ec) return std::nullopt;
    return res;
  }
  // True when the server has closed the connection (a read ends with no data).
  bool closed_by_server() {
    char byte;
    boost::system::error_code ec;
    auto n = socket_.read_some(asio::buffer(&byte, 1), ec);
    // An end of stream and a reset both count as closed. Would-block and try-again do not, as they
    // say nothing about the other side.
    return n == 0 && ec && ec != asio::error::would_block && ec != asio::error::try_again;
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  // Holds bytes read past the end of one response, for the next call of answer().
  // closed_by_server() reads the socket directly, so expected responses have to be taken with
  // answer() first.
  boost::beast::flat_buffer buffer_;
};

// Each header in extra must end with its own CRLF. The final CRLF in the format is then the blank
// line that ends the head, and a body can be appended to the result.
std::string request_head(std::uint16_t port, std::string_view line, std::string_view extra = "") {
  return fmt::format("{}\r\nHost: 127.0.0.1:{}\r\n{}\r\n", line, port, extra);
}

// A server with short limits, a route that needs a token before its body and
// one that takes a body freely.
class LimitedServer : public ServerFixture {
 protected:
  // Called by SetUp before the server is created. An override replaces these values completely
  // unless it calls this version.
  virtual void configure() {
    limits_.header_timeout = std::chrono::milliseconds(300);
    limits_.body_timeout = std::chrono::milliseconds(300);
    limits_.idle_timeout = std::chrono::milliseconds(300);
  }
  void SetUp() override {
    configure();
    tcp::acceptor acceptor(io_, {asio::ip::address_v4::loopback(), 0});
    state_->port = acceptor.local_endpoint().port();
    auto router = make_router(state_, blocking_);
    // The gate sees the head alone and decides before the body is read. Accepting names the
    // handler that will get the body and the largest body it takes, here 1024 bytes.
    router->add_gated("/locked", http::verb::post, [this](const Request& head) -> asio::awaitable<Admission> {
      if (head[http::field::authorization] != "Bearer ok")
        co_return Admission::refuse(error_response(http::status::unauthorized, "unauthorized"));
      co_return Admission::accept(echo(), 1024);
    });
    router->add("/echo", http::verb::post, echo(), 1024);
    // Taken over and kept, with its place under the cap, until the test lets it go.
    router->add("/hold", http::verb::get, [this](Request&) -> asio::awaitable<Reply> {
      // Stream and slot are moved into held_ because both would otherwise be destroyed when this
      // coroutine returns, ending the connection and freeing its place.
      co_return Reply::upgrade([this](boost::beast::tcp_stream stream, Request, ConnectionSlot slot) -> asio::awaitable<void> {
        std::lock_guard lock(held_mutex_);
        held_.push_back({std::move(stream), std::move(slot)});
        co_return;
      });
    });
    start(router, std::move(acceptor));
  }
  std::size_t held() {
    std::lock_guard lock(held_mutex_);
    return held_.size();
  }
  // Gives back the place under the cap and nothing more: the stream stays open and the entry stays
  // in the list, so held() does not go down.
  void release_held(std::size_t i) {
    std::lock_guard lock(held_mutex_);
    held_.at(i).slot.release();
  }
  // The counter goes up when the handler runs, which is after the whole body has arrived. A count
  // of zero therefore shows that no body was accepted. The body comes back as a JSON string, so
  // hello is answered with quotes around it.
  Handler echo() {
    return [this](Request& request) -> asio::awaitable<Reply> {
      ++bodies_read_;
      co_return Reply(json_response(http::status::ok, core::json::Value(request.body())));
    };
  }
  // Raised on the server's threads and read on the test's thread, hence atomic.
  std::atomic<int> bodies_read_{0};
  struct Held {
    boost::beast::tcp_stream stream;
    ConnectionSlot slot;
  };
  std::mutex held_mutex_;
  // Destroyed before the members of the base fixture, so the kept streams go while io_ still
  // exists. TearDown has joined the threads by then.
  std::vector<Held> held_;  // under held_mutex_
};

TEST_F(LimitedServer, SlowAndSilentClientsAreClosedAtTheirTimeouts) {
  // Headers that trickle in forever: the header timeout counts from their start.
  RawClient slowloris(port());
  bool closed = false;
  // The blank line that ends the head is missing, so the server keeps waiting for headers and has
  // no request to answer.
  slowloris.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  for (int i = 0; i < 200 && !closed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    closed = !slowloris.send("X-Drip: 1\r\n");
  }
  EXPECT_TRUE(closed || slowloris.closed_by_server());

  RawClient silent(port());
  EXPECT_TRUE(silent.closed_by_server());

  // A kept-alive connection is closed once idle; before that it serves a second request.
  RawClient idle(port());
  idle.send(request_head(port(), "GET /healthz HTTP/1.1"));
  ASSERT_TRUE(idle.answer());
  idle.send(request_head(port(), "GET /healthz HTTP/1.1"));
  ASSERT_TRUE(idle.answer());
  EXPECT_TRUE(idle.closed_by_server());

  // A body that stops arriving.
  RawClient stalled(port());
  // Three of the ten announced bytes are sent and then nothing more.
  stalled.send(request_head(port(), "POST /echo HTTP/1.1", "Content-Length: 10\r\n") + "abc");
  EXPECT_TRUE(stalled.closed_by_server());

  // A body that drips in far quicker than any one read may wait: the request's deadline
  // closes it while the client is still sending.
  RawClient dripping(port());
  // With one byte every 20 ms the gaps stay far below the 300 ms limit. The loop sends at most 200
  // of the 1000 bytes, so the body cannot complete, and a close has to come from the deadline of
  // the whole request.
  dripping.send(request_head(port(), "POST /echo HTTP/1.1", "Content-Length: 1000\r\n"));
  closed = false;
  for (int i = 0; i < 200 && !closed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    closed = !dripping.send("x");
  }
  // Unlike the header case there is no fallback on a read: the failed send itself has to show that
  // the connection was closed while the client was sending.
  EXPECT_TRUE(closed);
  EXPECT_EQ(bodies_read_, 0);
}

// Each case sends a head and no body, so an answer that arrives at all was decided without the
// body.
TEST_F(LimitedServer, HeadersAloneDecideARefusal) {
  struct Case {
    std::string head;
    unsigned status;
  } cases[] = {
      // No token: refused while the 16 MiB body is still unsent.
      {request_head(port(), "POST /locked HTTP/1.1", "Content-Length: 16777216\r\n"), 401},
      {request_head(port(), "POST /locked HTTP/1.1", "Transfer-Encoding: chunked\r\n"), 401},
      // A declared length over the route's limit.
      {request_head(port(), "POST /echo HTTP/1.1", "Content-Length: 16777216\r\n"), 413},
      {request_head(port(), "GET /healthz HTTP/1.1", "Content-Length: 16777216\r\n"), 413},
      // A listed path with a method it does not serve.
      {request_head(port(), "PUT /echo HTTP/1.1", "Content-Length: 16777216\r\n"), 405},
      // Two Host headers.
      {request_head(port(), "GET /healthz HTTP/1.1", "Host: evil.example\r\n"), 400},
      {request_head(port(), "GET /healthz HTTP/1.1", fmt::format("Host: 127.0.0.1:{}\r\n", port())), 400},
      {"GET /healthz HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 16777216\r\n\r\n", 403},
  };
  for (const auto& c : cases) {
    RawClient client(port());
    client.send(c.head);
    auto a = client.answer();
    ASSERT_TRUE(a) << c.head;
    EXPECT_EQ(a->result_int(), c.status) << c.head;
    // The connection has to end after such a refusal. The announced body was not read, and its
    // bytes could not be told from the next request.
    EXPECT_FALSE(a->keep_alive()) << c.head;
    EXPECT_EQ(a->at(http::field::x_frame_options), "DENY");
    EXPECT_TRUE(client.closed_by_server()) << c.head;
  }
  EXPECT_EQ(bodies_read_, 0);

  // The same routes take a body that passes: the token first, then the body.
  RawClient allowed(port());
  // The client asks for a go-ahead before it sends the body. The gate accepts the token, the 100
  // answer arrives as a response of its own, and only then do the five bytes of "hello" follow.
  allowed.send(request_head(port(), "POST /locked HTTP/1.1",
                            "Authorization: Bearer ok\r\nExpect: 100-continue\r\nContent-Length: 5\r\n"));
  auto go_on = allowed.answer();
  ASSERT_TRUE(go_on);
  EXPECT_EQ(go_on->result(), http::status::continue_);
  allowed.send("hello");
  auto echoed = allowed.answer();
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->body(), R"("hello")");

  // A chunked body that grows past the limit is cut off with 413.
  RawClient chunked(port());
  // The chunk size is hexadecimal: 800 is 2048 bytes, twice the 1024 the route takes. No length is
  // declared, so the limit can be found exceeded only while the body is read.
  chunked.send(request_head(port(), "POST /echo HTTP/1.1", "Transfer-Encoding: chunked\r\n") + "800\r\n" +
               std::string(2048, 'x') + "\r\n0\r\n\r\n");
  auto large = chunked.answer();
  ASSERT_TRUE(large);
  EXPECT_EQ(large->result_int(), 413);
}

// Four connections at most; timeouts too long to close anything during the test.
class CappedServer : public LimitedServer {
 protected:
  // Does not call the base version, so the short 300 ms timeouts are not set and the cap is the
  // one limit changed.
  void configure() override { limits_.max_connections = 4; }
  // A client served once, so that its connection then waits for its next request.
  std::unique_ptr<RawClient> served_once() {
    // EXPECT is used below because ASSERT needs a function that returns void. Reading the answer
    // here also fixes the age order, as each client is served before the next one is opened.
    auto client = std::make_unique<RawClient>(port());
    client->send(request_head(port(), "GET /healthz HTTP/1.1"));
    EXPECT_TRUE(client->answer());
    return client;
  }
  // Once all four open connections may be shed, a fifth is served in the place of one.
  void expect_a_fifth_served() {
    // A client reads its answer before the server's side of the connection is back to
    // waiting; were the first one still busy, the second would be the oldest waiting.
    for (int i = 0; i < 10'000 && server_->waiting() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A fatal failure leaves this helper but not the test that called it, which goes on with its
    // own checks.
    ASSERT_EQ(server_->waiting(), 4u);
    RawClient fifth(port());
    fifth.send(request_head(port(), "GET /healthz HTTP/1.1"));
    auto a = fifth.answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->result_int(), 200);
  }
};

TEST_F(CappedServer, TheOldestIdleConnectionMakesRoom) {
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(served_once());
  expect_a_fifth_served();
  EXPECT_TRUE(idle.front()->closed_by_server());
  // The others were left alone: the second still answers.
  idle[1]->send(request_head(port(), "GET /healthz HTTP/1.1"));
  EXPECT_TRUE(idle[1]->answer());
}

// Connections still sending their request are shed before idle ones, however old the
// idle ones are: a new connection at the cap takes the place of the oldest of them.
TEST_F(CappedServer, ConnectionsMidRequestAreShedBeforeIdleOnes) {
  std::vector<std::unique_ptr<RawClient>> clients;
  // Clients 0 and 1 are idle and the oldest. The next loop adds 2 and 3, each with 4 of 100 body
  // bytes sent, so client 2 is the oldest in the middle of a request.
  for (int i = 0; i < 2; ++i) clients.push_back(served_once());
  for (int i = 0; i < 2; ++i) {
    clients.push_back(std::make_unique<RawClient>(port()));
    clients.back()->send(request_head(port(), "POST /echo HTTP/1.1", "Content-Length: 100\r\n") + "part");
  }
  expect_a_fifth_served();
  EXPECT_TRUE(clients[2]->closed_by_server());
  // The idle ones, older, were left alone, and so was the younger one mid-body.
  clients[0]->send(request_head(port(), "GET /healthz HTTP/1.1"));
  EXPECT_TRUE(clients[0]->answer());
  // The 96 bytes complete the 100 announced, after the 4 of "part". The answer shows that this
  // request went on undisturbed, and the count below is 1 because client 2's body was never
  // completed.
  clients[3]->send(std::string(96, 'x'));
  auto echoed = clients[3]->answer();
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->result_int(), 200);
  EXPECT_EQ(bodies_read_, 1);
}

// A taken-over connection keeps its place under the cap until it gives its slot back,
// and one that named no way to close it is never shed.
TEST_F(CappedServer, TakenOverConnectionsHoldTheirPlaceUntilReleased) {
  // Four takeovers fill the cap of four. The test waits for held() because the handlers run on the
  // server's threads some time after the requests are sent.
  std::vector<std::unique_ptr<RawClient>> holders;
  for (int i = 0; i < 4; ++i) {
    holders.push_back(std::make_unique<RawClient>(port()));
    holders.back()->send(request_head(port(), "GET /hold HTTP/1.1"));
  }
  for (int i = 0; i < 10'000 && held() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(held(), 4u);
  // Two separate counts are at work: a taken-over connection leaves the one the graceful stop
  // waits for, but still uses a place under the cap.
  EXPECT_EQ(server_->connections(), 0u) << "the graceful stop does not wait for them";
  {
    // The new client is closed without any response, since none of the four connections can be
    // shed for it. The block ends its connection before a place is freed.
    RawClient refused(port());
    refused.send(request_head(port(), "GET /healthz HTTP/1.1"));
    EXPECT_FALSE(refused.answer()) << "every place is held";
  }
  // The handlers may have stored the connections in another order than the clients opened them.
  // That does not matter here, as any one freed slot makes room.
  release_held(1);
  RawClient served(port());
  served.send(request_head(port(), "GET /healthz HTTP/1.1"));
  auto a = served.answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->result_int(), 200);
}


// An empty map means there was nothing to read, and nullopt means the target was refused. A
// repeated name keeps its last value, "+" becomes a space, and a name without "=" gets an empty
// value. A target with a scheme and host is refused even though it has no query.
TEST(Router, QueriesReadIntoTextMaps) {
  using server::Query;
  struct Case {
    const char* target;
    std::optional<Query> read;
  };
  const Case cases[] = {
      {"/auth/callback", Query{}},
      {"/auth/callback?", Query{}},
      {"/auth/callback?state=abc&code=c%2Fd", Query{{"code", "c/d"}, {"state", "abc"}}},
      {"/auth/callback?code=&error", Query{{"code", ""}, {"error", ""}}},
      {"/auth/callback?a=1&a=2&b=x+y", Query{{"a", "2"}, {"b", "x y"}}},
      {"/auth/callback?state=%zz", std::nullopt},
      {"/auth/callback?state=%E2%80", std::nullopt},  // not UTF-8
      {"/auth/callback?%FF=1", std::nullopt},
      {"http://elsewhere/auth/callback", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(server::read_query(c.target), c.read);
  }
}

// Runs the router without a server or a socket. The port 8080 serves just for the comparison with
// the Host header that ask() sets.
TEST(Router, AnUnreadableQueryIsRefusedBeforeTheHandler) {
  server::Router router(8080);
  int ran = 0;
  router.add_query("/q", server::http::verb::get, [&](server::Query query) -> asio::awaitable<server::Reply> {
    ++ran;
    co_return server::Reply(server::json_text_response(server::http::status::ok, query["k"]));
  });
  asio::io_context io;
  // Routes one request to its end on the calling thread. run() returns when the coroutine has
  // nothing left to do, so the references it captures stay valid and the reply is set before it is
  // moved out.
  auto ask = [&](const std::string& target) {
    server::Request request{server::http::verb::get, target, 11};
    request.set(server::http::field::host, "127.0.0.1:8080");
    std::optional<server::Reply> reply;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> { reply = co_await router.route(request); }, asio::detached);
    // After a run() that has used up its work the context counts as stopped, and the second call
    // of ask() would return at once without this.
    io.restart();
    io.run();
    return std::move(*reply);
  };
  auto bad = ask("/q?k=%zz");
  EXPECT_EQ(bad.response.result(), server::http::status::bad_request);
  EXPECT_EQ(bad.response.body(), R"({"error":"invalid query"})");
  // No HttpServer takes part here, so the router itself has put the security headers on its
  // refusal.
  EXPECT_EQ(bad.response["x-frame-options"], "DENY");
  EXPECT_EQ(ran, 0);
  // The escape is decoded before the handler sees the value, and ran goes from 0 to 1, so the
  // earlier bad request did not reach the handler.
  auto good = ask("/q?k=v%20w");
  EXPECT_EQ(good.response.result(), server::http::status::ok);
  EXPECT_EQ(good.response.body(), "v w");
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace corvane::runtime::server
