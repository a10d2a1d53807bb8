// The updater's HTTP client against the fake update server: a body streamed in pieces
// with and without Content-Length, a failed status answered without its body, the
// length limit by the head and while streaming, and which redirects are followed.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "desktop/updater/http_fetch.hpp"
#include "desktop/fake_updates.hpp"
#include "desktop/update_calls.hpp"

namespace corvane::desktop {
namespace {

namespace asio = boost::asio;

// Runs one fetch at a time to its end and gathers what the caller would see: the answer and the
// pieces handed to the sink. run_fetch owns the event loop, so each call is blocking and
// independent of the last. The fixture's server holds what put stored, and the query of a URL
// tells it how to answer (piece size, missing length, status, redirect). Tests then compare the
// returned head with the body, the piece count and the length the sink was shown.
struct Fetched {
  std::expected<FetchHead, FetchFailure> head;
  std::string body;
  int chunks = 0;
  std::optional<std::uint64_t> length_seen;
};

// The sink writes into `out` by reference from inside the coroutine. That holds because io.run()
// returns only when the loop has no work left, before `out` leaves this function.
Fetched run_fetch(const std::string& url, FetchOptions options = {}) {
  asio::io_context io;
  // FetchHead or FetchFailure has to be there from the start, so a failure stands in until
  // done.get() replaces it.
  Fetched out{std::unexpected(FetchFailure{}), {}, 0, {}};
  auto done = asio::co_spawn(io,
                             fetch(io.get_executor(), url, options,
                                   [&](std::span<const std::uint8_t> chunk, const FetchHead& head) {
                                     out.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                                     ++out.chunks;
                                     // Stays empty when no piece arrives, so length_seen says
                                     // something only for a body that was streamed.
                                     out.length_seen = head.length;
                                   }),
                             asio::use_future);
  io.run();
  // get() would block forever before io.run(), as nothing else drives the loop. It also rethrows
  // an exception that left the coroutine.
  out.head = done.get();
  return out;
}

class Fetch : public ::testing::Test {
 protected:
  testing::FakeUpdates peer;
};

TEST_F(Fetch, StreamsTheBodyWithAndWithoutContentLength) {
  const auto package = testing::package_bytes(1'000'000);
  peer.put("/pkg.tar", package);
  struct Case {
    std::string query;
    std::optional<std::uint64_t> length;
  };
  // With length=none the head must carry no length at all, rather than 0, both in the final answer
  // and in what the sink sees.
  for (const Case& c : {Case{"?chunk=16384", 1'000'000}, Case{"?chunk=16384&length=none", std::nullopt}}) {
    SCOPED_TRACE(c.query);
    auto got = run_fetch(peer.url("/pkg.tar" + c.query), {.body_limit = 512ull << 20});
    ASSERT_TRUE(got.head.has_value()) << got.head.error().text;
    EXPECT_EQ(got.head->status, 200u);
    EXPECT_EQ(got.head->length, c.length);
    EXPECT_EQ(got.length_seen, c.length);
    // At 16,384 bytes a piece the server needs 62 pieces for 1,000,000 bytes, so a single call
    // would mean the body was collected first.
    EXPECT_GT(got.chunks, 1);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of a megabyte each.
    EXPECT_TRUE(got.body == package);
  }
}

TEST_F(Fetch, AFailedStatusAnswersItsHeadWithoutTheBody) {
  auto got = run_fetch(peer.url("/pkg.tar?status=404"));
  // A 404 is still an answer: `head` holds a value, and FetchFailure is left for fetches that give
  // no usable head. Callers must look at the status themselves.
  ASSERT_TRUE(got.head.has_value()) << got.head.error().text;
  EXPECT_EQ(got.head->status, 404u);
  EXPECT_EQ(got.head->reason, "Not Found");
  EXPECT_EQ(got.chunks, 0);
}

TEST_F(Fetch, ALongerBodyFailsByItsHeadOrWhileItStreams) {
  peer.put("/pkg.tar", testing::package_bytes(300'000));
  // By Content-Length nothing of the body is handed on; chunked, no more than the limit.
  for (const std::string query : {"?chunk=16384", "?chunk=16384&length=none"}) {
    SCOPED_TRACE(query);
    auto got = run_fetch(peer.url("/pkg.tar" + query), {.body_limit = 100'000});
    ASSERT_FALSE(got.head.has_value());
    EXPECT_EQ(got.head.error().kind, FetchFailure::Kind::too_large);
    // The streamed case may hand on some pieces before the limit is passed, so a caller has to
    // discard what it got when the fetch fails.
    EXPECT_LE(got.body.size(), 100'000u);
    if (query == "?chunk=16384") {
      EXPECT_EQ(got.chunks, 0);
    }
  }
  // Exactly at the limit passes.
  auto exact = run_fetch(peer.url("/pkg.tar?length=none"), {.body_limit = 300'000});
  ASSERT_TRUE(exact.head.has_value()) << exact.head.error().text;
  EXPECT_EQ(exact.body.size(), 300'000u);
}

TEST_F(Fetch, RedirectsAreFollowedButNeverAwayFromHttps) {
  peer.put("/real/pkg.tar", "package");
  auto relative = run_fetch(peer.url("/x?redirect=/real/pkg.tar"));
  ASSERT_TRUE(relative.head.has_value()) << relative.head.error().text;
  EXPECT_EQ(relative.body, "package");

  // The fake server's own URL is https, which makes this target a step down.
  auto away = run_fetch(peer.url("/x?redirect=http://example.com/pkg.tar"));
  ASSERT_FALSE(away.head.has_value());
  EXPECT_EQ(away.head.error().text, "a redirect away from https is refused");

  // The target, once decoded, is /x?redirect=/y, itself a redirect. With max_redirects at 0 the
  // first hop is already one too many.
  auto loop = run_fetch(peer.url("/x?redirect=/x%3Fredirect%3D/y"), {.max_redirects = 0});
  ASSERT_FALSE(loop.head.has_value());
  EXPECT_EQ(loop.head.error().text, "too many redirects");
}

TEST(FetchRules, RedirectTargetsAndPlainHttp) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  for (const Case& c : {Case{"https://a.example/x", "https://b.example/y", true},
                        Case{"https://a.example/x", "http://b.example/y", false},
                        Case{"https://a.example/x", "http://127.0.0.1:9/y", false},
                        Case{"http://127.0.0.1:9/x", "http://127.0.0.1:9/y", true},
                        Case{"http://127.0.0.1:9/x", "http://b.example/y", false},
                        Case{"http://127.0.0.1:9/x", "https://b.example/y", true},
                        Case{"https://a.example/x", "ftp://b.example/y", false}}) {
    EXPECT_EQ(redirect_allowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
  }
  auto plain = run_fetch("http://example.com/pkg.tar");
  ASSERT_FALSE(plain.head.has_value());
  EXPECT_EQ(plain.head.error().text, "plain http is refused outside this computer");
  auto bad = run_fetch("not a url");
  ASSERT_FALSE(bad.head.has_value());
  EXPECT_EQ(bad.head.error().text, "the URL cannot be used");
}

}  // namespace
}  // namespace corvane::desktop
