// The Discord poster over the outbound HTTP client, against a local webhook sink.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "runtime/alerts/discord_webhook.hpp"

namespace corvane::runtime {
namespace {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

// Accepts connections, records each request and answers `status`, or never answers
// when `status` is 0.
struct Sink {
  // Port 0 lets the system pick a free port, which origin() reads back. serve() is started in the
  // constructor's body, when all members are initialised, and uses them through `this`, so a Sink
  // must stay where it was built.
  explicit Sink(asio::io_context& io) : acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    asio::co_spawn(io, serve(), asio::detached);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()); }

  asio::awaitable<void> serve() {
    // One connection at a time and one request on each: the socket closes at the end of the round
    // unless it was moved to `held`.
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      // Counted before anything is read, so a client that connects and sends nothing is noticed
      // too.
      ++connections;
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> req;
      co_await http::async_read(socket, buffer, req, asio::use_awaitable);
      requests.push_back(req);
      if (status == 0) {
        // Keeping the socket keeps the connection open. Destroying it would close it, and the
        // client would see an ended connection in place of a silent server.
        held.push_back(std::move(socket));
        continue;
      }
      http::response<http::string_body> res{static_cast<http::status>(status), 11};
      // A 204 carries no body; every other answer carries one the client must not need.
      if (status != 204) res.body() = R"({"message":"ignored"})";
      // Has to follow the body, as it sets the length header from it.
      res.prepare_payload();
      co_await http::async_write(socket, res, asio::use_awaitable);
    }
  }

  tcp::acceptor acceptor;
  // Looked at again for each request, so a test can change it between posts.
  unsigned status = 204;
  int connections = 0;
  std::vector<http::request<http::string_body>> requests;
  std::vector<tcp::socket> held;
};

constexpr std::string_view kUrl = "https://discord.com/api/webhooks/123/tok_abc-DEF";

struct DiscordWebhookTest : ::testing::Test {
  // Posts the test message with the sink's origin put in place of the URL's own. The outer
  // optional says whether the post ended, the inner one holds its error text: an empty inner value
  // is success, and a post that never ended gives "no result".
  std::optional<std::string> post(std::string url, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    net::HttpSettings settings{"Corvane/0.1.0", std::chrono::seconds(5), limit, sink.origin()};
    DiscordWebhook poster(net::make_http_client(io.get_executor(), settings));
    std::optional<std::optional<std::string>> result;
    // A named local, because the coroutine goes on using the closure's captures after co_spawn has
    // returned.
    auto run = [&]() -> asio::awaitable<void> { result = co_await poster.post(url, alerts::discord::test_message()); };
    asio::co_spawn(io, run(), asio::detached);
    // Handlers run one by one until the result is there. io.run() would not return, since the sink
    // waits for its next connection. run_one_for gives 0 after 15 s without a handler, longer than
    // the default limit of 10 s, and that ends the loop.
    while (!result && io.run_one_for(std::chrono::seconds(15))) {
    }
    EXPECT_TRUE(result.has_value());
    return result.value_or("no result");
  }

  // Declared before the sink, whose acceptor is built on it.
  asio::io_context io;
  Sink sink{io};
};

TEST_F(DiscordWebhookTest, PostsTheMessageToTheUrlsPathAtTheOrigin) {
  EXPECT_EQ(post(std::string(kUrl)), std::nullopt);
  ASSERT_EQ(sink.requests.size(), 1u);
  const auto& req = sink.requests[0];
  EXPECT_EQ(req.method(), http::verb::post);
  // The origin replaces scheme and host; the path with the webhook's id and token goes out
  // unchanged.
  EXPECT_EQ(req.target(), "/api/webhooks/123/tok_abc-DEF");
  EXPECT_EQ(req[http::field::content_type], "application/json");
  EXPECT_EQ(req[http::field::user_agent], "Corvane/0.1.0");
  // Compared as exact text, key order included. The empty "parse" list tells Discord to let no
  // mention in the content ping anyone.
  EXPECT_EQ(req.body(),
            R"({"allowed_mentions":{"parse":[]},"content":"Corvane alerts will post here.","username":"Corvane"})");
}

TEST_F(DiscordWebhookTest, StatusesBecomeSentences) {
  struct Case {
    unsigned status;
    std::optional<std::string> text;
  };
  for (const auto& c : std::initializer_list<Case>{
           {200, std::nullopt},
           {404, "Discord does not know this webhook any more; paste a new one"},
           {401, "Discord does not know this webhook any more; paste a new one"},
           {429, "Discord is rate limiting the webhook"},
           {500, "Discord answered 500"},
           {302, "Discord answered 302"},
       }) {
    // 401 and 404 share a sentence, 500 falls to the general one, and 302 does too: a redirect is
    // reported and not followed.
    sink.status = c.status;
    const auto before = sink.requests.size();
    EXPECT_EQ(post(std::string(kUrl)), c.text) << c.status;
    EXPECT_EQ(sink.requests.size(), before + 1) << c.status;  // one request, never a retry
  }
}

TEST_F(DiscordWebhookTest, ASilentServerRunsOutOfTimeWithoutTheUrl) {
  sink.status = 0;
  // A limit of 200 ms ends the post well before the loop in post() gives up, so the text comes
  // from the client's own timeout.
  const auto text = post(std::string(kUrl), std::chrono::milliseconds(200));
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("Discord could not be reached: ")) << *text;
  // The URL is itself the credential, so neither its token nor its host may slip into an error
  // text that is shown or stored.
  EXPECT_EQ(text->find("tok_abc-DEF"), std::string::npos) << *text;
  EXPECT_EQ(text->find("discord.com"), std::string::npos) << *text;
}

TEST_F(DiscordWebhookTest, AnUnusableUrlSendsNothing) {
  const auto text = post("not a url tok_abc-DEF");
  EXPECT_EQ(text, "Discord could not be reached: the URL cannot be used");
  // The URL is refused before any connection is made, even though the sink's origin would have
  // been reachable.
  EXPECT_EQ(sink.connections, 0);
}

TEST(HttpClient, OnlyLoopbackOriginsAreTaken) {
  EXPECT_TRUE(net::is_loopback_origin("http://127.0.0.1:9000"));
  EXPECT_TRUE(net::is_loopback_origin("http://localhost:9000"));
  EXPECT_TRUE(net::is_loopback_origin("http://[::1]:9000"));
  // A private address is not loopback. The last two fail on form: an origin may not have a path,
  // and needs its scheme.
  EXPECT_FALSE(net::is_loopback_origin("http://10.0.0.1:9000"));
  EXPECT_FALSE(net::is_loopback_origin("https://discord.com"));
  EXPECT_FALSE(net::is_loopback_origin("http://127.0.0.1:9000/elsewhere"));
  EXPECT_FALSE(net::is_loopback_origin("127.0.0.1:9000"));
}

}  // namespace
}  // namespace corvane::runtime
