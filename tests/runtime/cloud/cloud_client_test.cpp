// The cloud client against an in-process stand-in for Corvane Cloud: renewals, the
// session hooks, refusals and unreadable answers, and the requests as they go out.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "runtime/cloud/cloud_client.hpp"
#include "support/cloud_stand_in.hpp"
#include "support/io_loop.hpp"

namespace corvane::runtime::cloud {
namespace {

namespace asio = boost::asio;
using corvane::testing::HttpResponder;
using Answer = HttpResponder::Answer;
using Request = HttpResponder::Request;

constexpr std::string_view kUser = R"({"id":"usr_1","email":"pat@example.com","name":"Pat"})";
// Fixes the user, so that a test names just the two tokens it wants to follow.
std::string session_json(std::string_view access, std::string_view refresh) {
  return corvane::testing::CloudStandIn::session_json(access, refresh, kUser);
}

// Keeps what the client reports, in order. Neither hook suspends, so the client goes on at once
// after calling one.
struct RecordingHooks final : SessionHooks {
  asio::awaitable<void> session_changed(std::string refresh_token, CloudAccount account) override {
    changed.push_back(refresh_token);
    accounts.push_back(std::move(account));
    co_return;
  }
  asio::awaitable<void> session_ended() override {
    ++ended;
    co_return;
  }
  std::vector<std::string> changed;
  std::vector<CloudAccount> accounts;
  int ended = 0;
};

struct CloudClientTest : ::testing::Test {
  template <class T>
  T run(asio::awaitable<T> op) {
    return corvane::testing::run_task(io, std::move(op));
  }
  std::vector<std::string> targets() const { return cloud.targets(); }

  asio::io_context io;
  corvane::testing::CloudStandIn cloud{io};
  std::map<std::string, std::vector<Answer>>& answers = cloud.script;
  std::string& current_access = cloud.current_access;
  std::shared_ptr<RecordingHooks> hooks = std::make_shared<RecordingHooks>();
  // The two slashes added to the origin must be dropped by the client: the targets checked below
  // begin with a single one.
  std::shared_ptr<CloudClient> client =
      CloudClient::make(cloud.origin() + "//", "Corvane/0.1.0", hooks, io.get_executor()).value();
};

// With no access token yet, the client trades r1 for a1 and r2 first and only then sends the GET
// with a1. The renewal carries no authorization header, as its credential is the refresh token in
// the body.
TEST_F(CloudClientTest, ARefreshTokenAloneRenewsBeforeTheRequest) {
  run(client->restore("r1"));
  auto me = run(client->me());
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_EQ(me->user, (CloudUser{"usr_1", "pat@example.com", "Pat"}));
  EXPECT_EQ(targets(), (std::vector<std::string>{"POST /v1/auth/refresh", "GET /v1/me"}));
  const auto& refresh = cloud.http.requests()[0];
  EXPECT_EQ(refresh.body, R"({"refresh_token":"r1"})");
  EXPECT_EQ(refresh.header("content-type"), "application/json");
  EXPECT_EQ(refresh.header("accept"), "application/json");
  EXPECT_EQ(refresh.header("authorization"), "");
  EXPECT_EQ(refresh.header("user-agent"), "Corvane/0.1.0");
  const auto& get = cloud.http.requests()[1];
  EXPECT_EQ(get.header("authorization"), "Bearer a1");
  EXPECT_EQ(get.header("content-type"), "");
  EXPECT_EQ(get.body, "");
  // The hook saw the new refresh token before the client used the new access token.
  EXPECT_EQ(hooks->changed, (std::vector<std::string>{"r2"}));
  EXPECT_TRUE(run(client->has_session()));
}

// Both requests go out with a1 and are refused. One renewal then spends r2 and brings a2 and r3,
// and both are sent again with a2. A second renewal would show as a third request to the refresh
// path and as another token in `changed`.
TEST_F(CloudClientTest, RequestsRefusedWithTheSameTokenShareOneRenewal) {
  run(client->restore("r1"));
  ASSERT_TRUE(run(client->check_in({"1.0", "linux", "x86_64", "release"})));  // now holds a1 and r2
  current_access = "stale";  // the service no longer takes a1
  // Without this, the first request could finish its renewal before the second is sent; the second
  // would then go out with a2 and never be refused.
  cloud.http.gather("/v1/me", 2);  // both requests reach the service before either is answered
  std::optional<CloudResult<CloudAccount>> first, second;
  // The coroutine reaches `this` through the lambda object, not through its own frame, so the
  // lambda has to be a named local that lives until both coroutines end. The same goes for the two
  // results that `out` refers to.
  auto ask = [this](std::optional<CloudResult<CloudAccount>>& out) -> asio::awaitable<void> {
    out = co_await client->me();
  };
  asio::co_spawn(io, ask(first), asio::detached);
  asio::co_spawn(io, ask(second), asio::detached);
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return first && second; }));
  ASSERT_TRUE(*first) << first->error().text();
  ASSERT_TRUE(*second) << second->error().text();
  EXPECT_EQ(cloud.requests_to("/v1/auth/refresh").size(), 2u);  // the first renewal, then one for both
  EXPECT_EQ(hooks->changed, (std::vector<std::string>{"r2", "r3"}));
  // Since both first tries arrive before either is answered, entries 0 and 1 are the refused
  // requests and 2 and 3 the repeated ones.
  auto resent = cloud.requests_to("/v1/me");
  ASSERT_EQ(resent.size(), 4u);
  EXPECT_EQ(resent[2].header("authorization"), "Bearer a2");
  EXPECT_EQ(resent[3].header("authorization"), "Bearer a2");
}

// A 401 to the renewal itself means the refresh token is no longer taken: the tokens are dropped,
// the hook is told, and the caller gets `SessionEnded`.
TEST_F(CloudClientTest, ARefusedRenewalEndsTheSessionOnce) {
  answers["/v1/auth/refresh"] = {{401, R"({"error":"session ended"})"}};
  run(client->restore("r1"));
  auto me = run(client->me());
  ASSERT_FALSE(me);
  EXPECT_TRUE(me.error().is<CloudError::SessionEnded>());
  EXPECT_EQ(me.error().text(), "Corvane Cloud ended the session: sign in again");
  EXPECT_EQ(hooks->ended, 1);
  EXPECT_TRUE(hooks->changed.empty());
  EXPECT_FALSE(run(client->has_session()));
  // From now on nothing goes out until a new sign-in.
  const auto sent = cloud.http.requests().size();
  // The error is now `NotSignedIn`, not `SessionEnded`: the client decides it without a request
  // and does not call the hook again.
  auto again = run(client->check_in({"1.0", "linux", "x86_64", "release"}));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is<CloudError::NotSignedIn>());
  EXPECT_EQ(cloud.http.requests().size(), sent);
  EXPECT_EQ(hooks->ended, 1);
}

// Unlike a 401, a 500 says nothing about the refresh token, so r1 must survive it and the hook
// must stay silent. Dropping it here would sign the user out on a passing fault of the service.
TEST_F(CloudClientTest, AFailedRenewalKeepsTheTokens) {
  answers["/v1/auth/refresh"] = {{500, R"({"error":"x"})"}};
  run(client->restore("r1"));
  auto me = run(client->me());
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error(), (CloudError{CloudError::Answered{500, "x"}}));
  EXPECT_EQ(me.error().text(), "Corvane Cloud answered 500 (x)");
  EXPECT_EQ(me.error().status(), 500);
  EXPECT_EQ(hooks->ended, 0);
  EXPECT_TRUE(run(client->has_session()));
  // The next request renews with the same refresh token.
  ASSERT_TRUE(run(client->me()));
  auto renewals = cloud.requests_to("/v1/auth/refresh");
  ASSERT_EQ(renewals.size(), 2u);
  EXPECT_EQ(renewals[1].body, R"({"refresh_token":"r1"})");
}

// Whatever the body holds, the status is kept; a body that does not read as the error record just
// leaves the message empty. The first turn also renews r1, while later turns reuse the access
// token, because a 503 starts no renewal.
TEST_F(CloudClientTest, RefusalsReadTheServicesMessageOnlyFromItsErrorObject) {
  struct Case {
    std::string body;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {R"({"error":"gone"})", "gone"},
      {R"({"error":"gone","detail":{"a":1}} )", "gone"},  // other keys, then white space
      {R"(["gone"])", "gone"},                            // the array form
      {"<html><body>Bad gateway</body></html>", std::nullopt},
      {R"({"error":"gone"} and more)", std::nullopt},
      {R"({"error":42})", std::nullopt},
      {R"({"message":"gone"})", std::nullopt},
      {"", std::nullopt},
  };
  run(client->restore("r1"));
  for (const auto& c : cases) {
    answers["/v1/checkins"] = {{503, c.body}};
    auto done = run(client->check_in({"1.0", "linux", "x86_64", "release"}));
    ASSERT_FALSE(done) << c.body;
    EXPECT_EQ(done.error(), (CloudError{CloudError::Answered{503, c.message}})) << c.body;
  }
  // Without a message the text ends after the status, with no empty parentheses.
  EXPECT_EQ(cloud_error_body(404, "").text(), "Corvane Cloud answered 404");
}

TEST_F(CloudClientTest, ASessionAnswerWithTrailingTextIsUnreadableAndReachesNoHook) {
  // The two answers differ only in what follows the JSON: the x makes the first unreadable, while
  // the space and line end of the second are accepted.
  answers["/v1/auth/refresh"] = {{200, session_json("a1", "r2") + "x"}, {200, session_json("a1", "r2") + " \n"}};
  run(client->restore("r1"));
  auto me = run(client->me());
  ASSERT_FALSE(me);
  ASSERT_TRUE(me.error().is<CloudError::BadAnswer>()) << me.error().text();
  EXPECT_TRUE(me.error().text().starts_with("Corvane Cloud\u2019s answer could not be read: ")) << me.error().text();
  EXPECT_NE(me.error().text().find(" at line 1 column "), std::string::npos) << me.error().text();
  EXPECT_TRUE(hooks->changed.empty());
  // White space after the value reads; the refresh token was kept for it.
  current_access = "a1";
  ASSERT_TRUE(run(client->me()));
  EXPECT_EQ(hooks->changed, (std::vector<std::string>{"r2"}));
}

// The order is: renew to a1, refused, renew to a2, refused again. The client stops there instead
// of looping, and reports the second 401 as a plain answer. The session stays, since the renewals
// themselves succeeded.
TEST_F(CloudClientTest, ASecondRefusalAfterARenewalIsFinal) {
  answers["/v1/me"] = {{401, ""}, {401, R"({"error":"still no"})"}};
  run(client->restore("r1"));
  auto me = run(client->me());
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error(), (CloudError{CloudError::Answered{401, "still no"}}));
  EXPECT_EQ(targets(), (std::vector<std::string>{"POST /v1/auth/refresh", "GET /v1/me", "POST /v1/auth/refresh",
                                                 "GET /v1/me"}));
  EXPECT_EQ(cloud.http.requests()[3].header("authorization"), "Bearer a2");
  EXPECT_EQ(hooks->changed, (std::vector<std::string>{"r2", "r3"}));
  EXPECT_TRUE(run(client->has_session()));
}

TEST_F(CloudClientTest, SignOutSendsTheAccessTokenOnceAndForgetsEitherWay) {
  // Without an access token: nothing sent, and the refresh token is gone all the same.
  run(client->restore("r1"));
  auto none = run(client->sign_out());
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is<CloudError::NotSignedIn>());
  EXPECT_TRUE(cloud.http.requests().empty());
  EXPECT_FALSE(run(client->has_session()));

  run(client->restore("r1"));
  // Any authorized request will do here: it makes the client renew r1, so that it holds a1 when
  // signing out.
  ASSERT_TRUE(run(client->check_in({"1.0", "linux", "x86_64", "release"})));
  answers["/v1/auth/sign-out"] = {{401, ""}};
  auto out = run(client->sign_out());
  ASSERT_FALSE(out);
  // For `me`, a 401 leads to a renewal and a second try; for sign-out it is handed back as it is,
  // and the tokens are forgotten although the service refused.
  EXPECT_EQ(out.error(), (CloudError{CloudError::Answered{401, std::nullopt}}));
  const auto signed_out = cloud.requests_to("/v1/auth/sign-out");
  ASSERT_EQ(signed_out.size(), 1u);  // no renewal, no second try
  EXPECT_EQ(signed_out[0].method, "POST");
  EXPECT_EQ(signed_out[0].header("authorization"), "Bearer a1");
  EXPECT_EQ(signed_out[0].body, "");
  // The one renewal is that of the check-in above, so the 401 caused none.
  EXPECT_EQ(cloud.requests_to("/v1/auth/refresh").size(), 1u);
  EXPECT_FALSE(run(client->has_session()));
}

// A 401 here is about the code, not the session held. The caller sees the same `SessionEnded`
// error as after a refused renewal, but the hook is not called and r1 is kept until an exchange
// succeeds.
TEST_F(CloudClientTest, ACodeExchangeRefusedLeavesTheSessionAlone) {
  run(client->restore("r1"));
  answers["/v1/auth/token"] = {{401, R"({"error":"bad code"})"}, {200, session_json("a7", "r8")}};
  auto refused = run(client->exchange_code("c1", "v1"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<CloudError::SessionEnded>());
  EXPECT_EQ(hooks->ended, 0);
  EXPECT_TRUE(run(client->has_session()));
  // The exchange is the first request of all: it does not renew r1 beforehand.
  EXPECT_EQ(cloud.http.requests()[0].body, R"({"code":"c1","code_verifier":"v1"})");
  auto account = run(client->exchange_code("c2", "v2"));
  ASSERT_TRUE(account) << account.error().text();
  EXPECT_EQ(hooks->changed, (std::vector<std::string>{"r8"}));
  current_access = "a7";
  ASSERT_TRUE(run(client->me()));
  EXPECT_EQ(cloud.http.requests().back().header("authorization"), "Bearer a7");
}

TEST_F(CloudClientTest, IdsArePercentEncodedAndSharedSetupsNeedNoSession) {
  answers["/v1/shares/a%2Fb%20c"] = {{204, ""}};
  answers["/s/x%2Fy/setup"] = {{200, R"({"id":"x/y","kind":"layout","title":"T","display":[1],"setup":"s"})"}};
  auto setup = run(client->shared_setup("x/y"));
  ASSERT_TRUE(setup) << setup.error().text();
  EXPECT_EQ(core::json::to_text(setup->display), "[1]");
  // No token has been restored yet, and the setup is still fetched: request 0 is the fetch itself,
  // with no renewal before it.
  EXPECT_EQ(cloud.http.requests()[0].header("authorization"), "");
  EXPECT_TRUE(cloud.http.requests()[0].body.empty());
  run(client->restore("r1"));
  ASSERT_TRUE(run(client->delete_share("a/b c")));
  EXPECT_EQ(cloud.http.requests().back().method, "DELETE");
}

TEST_F(CloudClientTest, NoAnswerIsUnreachableWithoutTheAddress) {
  // Destroying the responder at the end of the block leaves an origin whose port nobody listens
  // on, so the connection fails. It has a loop of its own, apart from the `io` that runs the
  // client.
  asio::io_context other;
  std::string origin;
  {
    HttpResponder gone(other, [](const Request&) { return Answer{}; });
    origin = gone.origin();
  }
  auto lost = CloudClient::make(origin + "/secret-path", "Corvane/0.1.0", hooks, io.get_executor()).value();
  run(lost->restore("r1"));
  auto me = run(lost->me());
  ASSERT_FALSE(me);
  ASSERT_TRUE(me.error().is<CloudError::Unreachable>());
  const auto text = me.error().text();
  EXPECT_TRUE(text.starts_with("Corvane Cloud can\u2019t be reached (")) << text;
  // The message keeps the reason in parentheses but neither the host nor the path of the
  // configured address.
  EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret-path"), std::string::npos) << text;
  EXPECT_TRUE(run(lost->has_session()));  // the tokens stay

  // A connection dropped before the answer is no answer either.
  answers["/v1/auth/refresh"] = {{200, "", true}};
  run(client->restore("r1"));
  auto dropped = run(client->me());
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().is<CloudError::Unreachable>()) << dropped.error().text();
}

}  // namespace
}  // namespace corvane::runtime::cloud
