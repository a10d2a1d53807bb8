// The account module's browser sign-in over the stand-in cloud on the fake clock: the
// address it answers, the ten-minute bound, one use per sign-in, the expiry timer, two
// sign-ins in a row; the result pages and their policy; the sign-out.
#include <gtest/gtest.h>

#include <array>

#include <openssl/sha.h>

#include "core/base64.hpp"
#include "runtime/account/account_fixture.hpp"
#include "runtime/cloud/url_parts.hpp"

namespace corvane::runtime::account {
namespace {

using namespace test;

constexpr std::uint16_t kPort = 51234;
// Holds the number of `kPort` in its text, already percent-encoded, so the two must be changed
// together.
constexpr std::string_view kRedirect = "http%3A%2F%2F127.0.0.1%3A51234%2Fauth%2Fcallback";

// Adds the steps these tests share: a module ready for a sign-in, the state value cut out of its
// address, scripted token answers, and the callback the browser would make.
struct SignInTest : AccountTest {
  // The expiry timers sleep on the fake clock: they finish before the clock goes.
  void TearDown() override {
    // One second past the lifetime, so that even a timer started at the very end of a test is due
    // and can finish in the run below.
    clock->advance(kSignInLifetime + std::chrono::seconds(1));
    corvane::testing::run_ready(io);
  }
  // A sign-in needs the local port for its redirect and a module past its `loading` phase. The
  // events of getting there are emptied, so tests count only their own.
  std::shared_ptr<AccountModule> ready() {
    auto module = make();
    module->set_local_port(kPort);
    run(module->keep_session());  // nothing kept: signed out
    (void)events();
    return module;
  }
  // The state of a sign-in's address.
  static std::string state_of(const std::string& url) {
    // The address must come from a sign-in that started. Seven is the length of "&state=", and 43
    // characters is what 32 bytes take in base64url without padding.
    const auto at = url.find("&state=");
    return url.substr(at + 7, 43);
  }
  // Uses EXPECT, as a fatal assertion cannot be used in a function that returns a value. A refused
  // sign-in gives an empty address.
  std::string start(const std::shared_ptr<AccountModule>& module) {
    auto out = module->sign_in();
    EXPECT_TRUE(out);
    return out ? out->url : std::string();
  }
  void answer_token(std::string access = "a1", std::string refresh = "r1") {
    cloud.script["/v1/auth/token"].push_back({200, CloudStandIn::session_json(access, refresh, cloud.user)});
  }
  std::optional<SignInOutcome> callback(const std::shared_ptr<AccountModule>& module, CallbackQuery query) {
    return run(module->sign_in_callback(std::move(query)));
  }
  // Counts from the start of the test, so a loop has to compare with the count before its own
  // step.
  std::size_t exchanges() const { return cloud.requests_to("/v1/auth/token").size(); }
};


// Follows one sign-in from its address to the kept session. The state in the address ties the
// callback to this sign-in, and the challenge ties it to the verifier that is sent only with the
// exchange.
TEST_F(SignInTest, TheAddressCarriesTheRedirectStateAndChallenge) {
  auto module = ready();
  const auto url = start(module);
  const std::string head = cloud.origin() + "/auth/desktop/start?redirect_uri=" + std::string(kRedirect) + "&state=";
  ASSERT_TRUE(url.starts_with(head)) << url;
  const auto state = state_of(url);
  // The length leaves no room for anything after the challenge: the head, 43 characters of state,
  // 16 for the parameter's name with its signs, and 43 of challenge.
  ASSERT_EQ(url.size(), head.size() + 43 + std::string_view("&code_challenge=").size() + 43) << url;
  EXPECT_EQ(url.substr(head.size() + 43, 16), "&code_challenge=");
  // Both values use only letters, digits, "-" and "_", so they need no escaping. The "&" and "="
  // belong to the parameters.
  for (const char c : url.substr(head.size()))
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '&' || c == '=') << url;
  // The challenge's method is not named in the address.
  EXPECT_EQ(url.find("method"), std::string::npos);
  auto seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].signing_in);
  EXPECT_TRUE(module->sign_in_waiting());

  // The exchange sends the verifier whose S256 is the challenge, and signs in.
  answer_token();
  EXPECT_EQ(callback(module, {{"state", state}, {"code", "c1"}}), SignInOutcome::completed);
  const auto sent = cloud.requests_to("/v1/auth/token");
  ASSERT_EQ(sent.size(), 1u);
  auto body = json::parse(sent[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["code"].as_string(), "c1");
  // The last 43 characters of the address are the challenge. Hashing the verifier from the
  // exchange must give the same text, or the cloud could not match the two.
  EXPECT_EQ(cloud::code_challenge((*body)["code_verifier"].as_string()), url.substr(url.size() - 43));
  seen = events();
  // The session is adopted while `signing_in` is still on, and the flag goes off in a second
  // event. In the other order a window would briefly show a user who is neither signed in nor
  // signing in.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].phase, AccountPhase::signed_in);
  EXPECT_TRUE(seen[0].signing_in);
  EXPECT_FALSE(seen[1].signing_in);
  EXPECT_EQ(seen[1].problem, std::nullopt);
  EXPECT_TRUE(keyring->value(std::string(kSession)));
  // Used once.
  EXPECT_EQ(callback(module, {{"state", state}, {"code", "c1"}}), SignInOutcome::expired);
  EXPECT_EQ(exchanges(), 1u);
  EXPECT_EQ(module->state().phase, AccountPhase::signed_in);
}

// Calls `take_pending_sign_in` directly to find the edge of the time limit: 600 seconds is still
// taken, 601 is not.
TEST_F(SignInTest, ASignInIsTakenOnceWithinTenMinutes) {
  struct Case {
    int seconds;
    bool taken;
  };
  for (const Case c : {Case{0, true}, Case{599, true}, Case{600, true}, Case{601, false}, Case{100'000, false}}) {
    SCOPED_TRACE(c.seconds);
    auto module = ready();
    const auto state = state_of(start(module));
    // The clock moves without the loop running: the expiry timer cannot fire first.
    clock->advance(std::chrono::seconds(c.seconds));
    std::string wrong = state;
    // Changes one character and keeps the length, so the value itself has to be compared.
    wrong.back() = wrong.back() == 'A' ? 'B' : 'A';
    // A wrong, shortened or empty state must not use up the sign-in: the right one is still taken
    // afterwards.
    EXPECT_FALSE(module->take_pending_sign_in(wrong));
    EXPECT_FALSE(module->take_pending_sign_in(state.substr(1)));
    EXPECT_FALSE(module->take_pending_sign_in(""));
    auto taken = module->take_pending_sign_in(state);
    EXPECT_EQ(taken.has_value(), c.taken);
    if (taken) {
      EXPECT_EQ(taken->state, state);
      EXPECT_EQ(taken->code_verifier.size(), 43u);
    }
    // True in the late cases too: the attempt with the right state drops the sign-in even when it
    // is too old to be taken.
    EXPECT_FALSE(module->sign_in_waiting());
    EXPECT_FALSE(module->take_pending_sign_in(state));
  }
}

// A callback that does not match leaves the waiting sign-in alone, while one that matches but
// comes too late ends it. Both give `expired`, and neither reaches the exchange.
TEST_F(SignInTest, CallbacksThatFindNoSignIn) {
  auto module = ready();
  const auto state = state_of(start(module));
  std::string wrong = state;
  wrong.front() = wrong.front() == 'A' ? 'B' : 'A';
  (void)events();
  // A wrong state of the right length, and no query at all: the sign-in still waits.
  EXPECT_EQ(callback(module, {{"state", wrong}, {"code", "c1"}}), SignInOutcome::expired);
  EXPECT_EQ(callback(module, {}), SignInOutcome::expired);
  EXPECT_TRUE(module->state().signing_in);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(exchanges(), 0u);
  answer_token();
  EXPECT_EQ(callback(module, {{"state", state}, {"code", "c1"}}), SignInOutcome::completed);

  // Late: expired, signingIn cleared, the problem as it was.
  run(module->shared()->session_ended());
  const auto late = state_of(start(module));
  EXPECT_EQ(module->state().problem, std::nullopt);  // a start clears it
  // Puts a problem in after the start has cleared the old one, so the check below can tell whether
  // the late callback touches it.
  module->shared()->set_signed_out("earlier");      // signingIn stays
  ASSERT_TRUE(module->state().signing_in);
  clock->advance(std::chrono::seconds(601));
  EXPECT_EQ(callback(module, {{"state", late}, {"code", "c2"}}), SignInOutcome::expired);
  EXPECT_FALSE(module->state().signing_in);
  EXPECT_EQ(module->state().problem, "earlier");
  // The one exchange is that of the completed sign-in above. The late code "c2" was never sent.
  EXPECT_EQ(exchanges(), 1u);
  EXPECT_EQ(module->state().phase, AccountPhase::signed_out);
}

// The first sign-in starts at 0 seconds and the second at 300. The first timer is due at 600 and
// the second at 900. A timer may end only the sign-in it was started for.
TEST_F(SignInTest, TheLaterOfTwoSignInsWaitsAndTheFirstTimerChangesNothing) {
  auto module = ready();
  const auto first = state_of(start(module));
  clock->advance(std::chrono::seconds(300));
  corvane::testing::run_ready(io);
  const auto second = state_of(start(module));
  (void)events();
  clock->advance(std::chrono::seconds(300));  // the first timer is due
  corvane::testing::run_ready(io);
  // At 600 seconds the second sign-in is only 300 seconds old, so the first timer must leave it
  // and the flag as they are.
  EXPECT_TRUE(module->sign_in_waiting());
  EXPECT_TRUE(module->state().signing_in);
  // The second start replaced the first, so the first state matches nothing, and the failed
  // callback does not disturb the one that waits.
  EXPECT_EQ(callback(module, {{"state", first}, {"code", "c1"}}), SignInOutcome::expired);
  EXPECT_TRUE(module->state().signing_in);
  EXPECT_TRUE(events().empty());
  // The second one's timer drops it ten minutes after its start.
  clock->advance(std::chrono::seconds(300));
  // No callback comes here: the timer alone has to drop the sign-in and clear `signing_in`.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return !module->sign_in_waiting(); }));
  EXPECT_FALSE(module->state().signing_in);
  EXPECT_EQ(callback(module, {{"state", second}, {"code", "c1"}}), SignInOutcome::expired);
  EXPECT_EQ(exchanges(), 0u);
}

// Each row uses up one sign-in and checks its outcome, the problem shown and whether an exchange
// was made. An earlier session is in place throughout, so each failure must also leave that
// session as it was.
TEST_F(SignInTest, WhatTheUsedSignInEndsIn) {
  struct Case {
    const char* what;
    CallbackQuery query;  // the state is added
    // Empty means the callback must end before the exchange, which the count of exchanges
    // confirms.
    std::optional<corvane::testing::HttpResponder::Answer> token;
    SignInOutcome outcome;
    // Empty means that only the beginning of the text is checked.
    std::optional<std::string> problem;
  };
  // An error decides even when a code comes with it, and it is compared exactly: "access_denied"
  // with a space after it is no cancellation. An empty code counts as none.
  const Case cases[] = {
      {"access_denied", {{"error", "access_denied"}}, std::nullopt, SignInOutcome::cancelled,
       "Sign-in was cancelled in the browser."},
      {"another error beside a code", {{"error", "access_denied "}, {"code", "c1"}}, std::nullopt,
       SignInOutcome::unfinished, "Sign-in didn’t finish in the browser."},
      {"no code", {}, std::nullopt, SignInOutcome::unfinished, "Sign-in didn’t finish in the browser."},
      {"an empty code", {{"code", ""}}, std::nullopt, SignInOutcome::unfinished,
       "Sign-in didn’t finish in the browser."},
      {"refused", {{"code", "c1"}}, corvane::testing::HttpResponder::Answer{401, R"({"error":"unknown code"})"},
       SignInOutcome::refused, "Corvane Cloud didn’t accept the sign-in. Try again."},
      {"500 without a body", {{"code", "c1"}}, corvane::testing::HttpResponder::Answer{500, ""},
       SignInOutcome::failed, "Sign-in didn’t finish: Corvane Cloud answered 500."},
      {"500 with a message", {{"code", "c1"}}, corvane::testing::HttpResponder::Answer{500, R"({"error":"busy"})"},
       SignInOutcome::failed, "Sign-in didn’t finish: Corvane Cloud answered 500 (busy)."},
      {"not a session", {{"code", "c1"}}, corvane::testing::HttpResponder::Answer{200, "{}"}, SignInOutcome::failed,
       std::nullopt},
      {"dropped", {{"code", "c1"}}, corvane::testing::HttpResponder::Answer{0, "", true}, SignInOutcome::unreachable,
       "Corvane Cloud can’t be reached. Check your connection and try again."},
  };
  auto module = ready();
  answer_token();
  // Signs in first, so the rows have a session they could damage.
  ASSERT_EQ(callback(module, {{"state", state_of(start(module))}, {"code", "c0"}}), SignInOutcome::completed);
  const auto kept = keyring->value(std::string(kSession));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = exchanges();
    if (c.token) cloud.script["/v1/auth/token"].push_back(*c.token);
    // Copied because the rows are constant, and each needs the state of the sign-in started for
    // it.
    auto query = c.query;
    query["state"] = state_of(start(module));
    EXPECT_EQ(callback(module, query), c.outcome);
    const auto state = module->state();
    if (c.problem) {
      EXPECT_EQ(state.problem, c.problem);
    } else {
      EXPECT_TRUE(state.problem && state.problem->starts_with("Sign-in didn’t finish: ")) << *state.problem;
    }
    EXPECT_FALSE(state.signing_in);
    EXPECT_EQ(state.phase, AccountPhase::signed_in);  // the first session stays
    EXPECT_EQ(exchanges(), before + (c.token ? 1 : 0));
    // Compares the whole stored text, so a rewrite with another token or time would show.
    EXPECT_EQ(keyring->value(std::string(kSession)), kept);
    EXPECT_FALSE(module->sign_in_waiting());
  }
  // The kept session still works.
  EXPECT_EQ(run(module->status(true)).phase, AccountPhase::signed_in);
}

// Two reasons for a refusal with the same code but different messages: no accounts in this build,
// and no port known yet. Neither changes the state or publishes anything.
TEST_F(SignInTest, WithoutACloudOrAPort) {
  auto off = make(false);
  off->set_local_port(kPort);
  auto no = off->sign_in();
  ASSERT_FALSE(no);
  EXPECT_EQ(no.error().code, host::ToolErrorCode::unavailable);
  EXPECT_TRUE(no.error().retryable);
  EXPECT_EQ(no.error().message, "This build of Corvane has no accounts.");
  auto out = run(off->sign_out());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "This build of Corvane has no accounts.");
  // Without a cloud the callback gives no outcome at all, which differs from `expired`, where a
  // page is still shown.
  EXPECT_EQ(callback(off, {{"state", "x"}, {"code", "y"}}), std::nullopt);
  EXPECT_TRUE(events().empty());

  // Made without `set_local_port`, so there is no address for the browser to come back to. Reading
  // the stores first shows that the port alone is the cause.
  auto starting = make();
  run(starting->keep_session());
  (void)events();
  auto early = starting->sign_in();
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().code, host::ToolErrorCode::unavailable);
  EXPECT_TRUE(early.error().retryable);
  EXPECT_EQ(early.error().message, "Corvane is still starting.");
  EXPECT_FALSE(starting->state().signing_in);
  EXPECT_FALSE(starting->sign_in_waiting());
  EXPECT_TRUE(events().empty());
}

// Signing out always ends in `signed_out` on this machine. The cloud is told, but its answer does
// not decide the result. Only a store that fails to delete turns the result into an error.
TEST_F(SignInTest, SignOutForgetsTheSessionWhateverTheCloudSays) {
  auto module = ready();
  answer_token("a7", "r7");
  ASSERT_EQ(callback(module, {{"state", state_of(start(module))}, {"code", "c1"}}), SignInOutcome::completed);
  // Left waiting on purpose: the sign-out has to drop it too, or its callback could sign the user
  // in again afterwards.
  const auto waiting = state_of(start(module));
  (void)events();
  cloud.script["/v1/auth/sign-out"].push_back({204, ""});
  auto out = run(module->sign_out());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->phase, AccountPhase::signed_out);
  EXPECT_EQ(out->user, std::nullopt);
  EXPECT_EQ(out->problem, std::nullopt);
  EXPECT_FALSE(out->signing_in);
  const auto sent = cloud.requests_to("/v1/auth/sign-out");
  ASSERT_EQ(sent.size(), 1u);
  // The request uses the access token in hand, with no renewal before it.
  EXPECT_EQ(sent[0].header("authorization"), "Bearer a7");
  EXPECT_TRUE(cloud.requests_to("/v1/auth/refresh").empty());
  EXPECT_EQ(keyring->value(std::string(kSession)), std::nullopt);
  EXPECT_EQ(events().size(), 2u);  // signed out, then signingIn cleared
  EXPECT_EQ(callback(module, {{"state", waiting}, {"code", "c2"}}), SignInOutcome::expired);
  // The flag must be down again, because `session_changed` keeps nothing while it is raised and
  // the next sign-in could not be stored.
  EXPECT_FALSE(module->shared()->signing_out.load());

  // Signed out already: nothing sent, nothing published.
  const auto asked = cloud.http.requests().size();
  auto again = run(module->sign_out());
  ASSERT_TRUE(again);
  EXPECT_EQ(cloud.http.requests().size(), asked);
  EXPECT_TRUE(events().empty());

  // A store that does not delete: unavailable, yet signed out.
  answer_token("a8", "r8");
  ASSERT_EQ(callback(module, {{"state", state_of(start(module))}, {"code", "c3"}}), SignInOutcome::completed);
  // Both sides fail this time. The error names the store's failure and not the cloud's 500, since
  // it is the record left behind that matters to the user.
  keyring->fail_removes("the keyring is locked");
  cloud.script["/v1/auth/sign-out"].push_back({500, ""});
  auto refused = run(module->sign_out());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, host::ToolErrorCode::unavailable);
  EXPECT_TRUE(refused.error().retryable);
  EXPECT_EQ(refused.error().message, "Signed out, but the session could not be deleted: the keyring is locked");
  EXPECT_EQ(module->state().phase, AccountPhase::signed_out);
  EXPECT_EQ(events().back().phase, AccountPhase::signed_out);
}

// Checks with a real renewal and a real sign-out on one loop what the account module's tests check
// by raising the flag by hand: a token that arrives during a sign-out is not kept.
TEST_F(SignInTest, ARenewalThatEndsDuringTheSignOutKeepsNothing) {
  keyring->put(std::string(kSession), kept_json("r1"));
  // Used up by the first confirmation. The renewal before it still succeeds, which gives the one
  // write counted below.
  cloud.script["/v1/me"].push_back({503, ""});
  auto module = make();
  run(module->keep_session());  // renewed into a2/r2 and kept
  ASSERT_EQ(keyring->writes(), 1);
  // Drop the access token: the next request renews first.
  run(module->client()->restore("r2"));
  // The request is queued before the sign-out, so a renewal can be under way when the session
  // ends.
  auto renewing = async::spawn(io.get_executor(), module->client()->me(), "me");
  auto signing_out = async::spawn(io.get_executor(), module->sign_out(), "sign-out");
  // Waits for both, as the renewal may end after the sign-out and could write only then.
  ASSERT_TRUE(
      corvane::testing::run_until(io, [&] { return signing_out.is_finished() && renewing.is_finished(); }));
  EXPECT_EQ(keyring->writes(), 1);  // the renewal under way kept nothing
  EXPECT_EQ(keyring->value(std::string(kSession)), std::nullopt);
  EXPECT_EQ(module->state().phase, AccountPhase::signed_out);
  // The client has to forget its tokens too, or its next request could renew the ended session.
  EXPECT_FALSE(run(module->client()->has_session()));
}

// Both tools change something, so unlike `account.status` they are neither idempotent nor quiet.
// They take no arguments: an empty object or array passes, any key is refused.
TEST_F(SignInTest, TheToolsAreHiddenUserOnlyAndNotIdempotent) {
  auto module = make();
  host::ToolRegistry registry;
  ASSERT_TRUE(module->register_tools(registry));
  struct Case {
    const char* name;
    const char* title;
    const char* description;
  };
  const Case cases[] = {
      {"account.sign_in", "Sign in",
       "Starts a sign-in to Corvane: the page to open in the system browser. The browser comes back to Corvane, which "
       "keeps the session in the keychain. Works once, for ten minutes."},
      {"account.sign_out", "Sign out",
       "Signs out of Corvane on this machine: ends the session at Corvane Cloud and deletes it from the keychain."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tool = registry.get(c.name);
    ASSERT_TRUE(tool);
    const auto& spec = tool->spec();
    EXPECT_EQ(spec.title, c.title);
    EXPECT_EQ(spec.description, c.description);
    EXPECT_EQ(spec.risk, host::ToolRisk::modify);
    EXPECT_TRUE(spec.hidden && spec.user_only);
    EXPECT_FALSE(spec.idempotent || spec.quiet);
    EXPECT_EQ(spec.timeout_ms, 30000u);
    for (const char* ok : {"{}", "[]"}) EXPECT_TRUE(tool->parse_input(*json::parse(ok))) << ok;
    EXPECT_FALSE(tool->parse_input(*json::parse(R"({"now":true})")));
  }
}

// The policy admits the page's style by its hash, so the style text, the hash and the page have to
// agree byte for byte.
TEST(SignInPage, EachOutcomeHasItsPageAndThePolicyAdmitsItsStyle) {
  const auto& style = sign_in_page_style();
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  // Hashes the text without its tags, since that is what a browser hashes. A mismatch would leave
  // the page without its style.
  SHA256(reinterpret_cast<const unsigned char*>(style.style.data()), style.style.size(), digest.data());
  EXPECT_EQ(style.policy, "default-src 'none'; style-src 'sha256-" + core::b64_encode(std::span<const std::uint8_t>(digest)) +
                              "'; font-src data:; img-src data:; base-uri 'none'; form-action 'none'; frame-ancestors "
                              "'none'");
  // The same object is returned each time, so the reference taken above stays good.
  EXPECT_EQ(&sign_in_page_style(), &style);
  EXPECT_TRUE(style.style.starts_with("@font-face{font-family:'Instrument Sans';src:url(data:font/woff2;base64,"));
  struct Case {
    SignInOutcome outcome;
    std::uint16_t status;
    std::string_view title;
  };
  // Success alone gives 200. The two outcomes that lie with the cloud, `unreachable` and `failed`,
  // give 502, and the rest give 400.
  const Case cases[] = {
      {SignInOutcome::completed, 200, "You’re signed in"},
      {SignInOutcome::expired, 400, "This sign-in link has expired"},
      {SignInOutcome::cancelled, 400, "Sign-in was cancelled"},
      {SignInOutcome::unfinished, 400, "Sign-in didn’t finish"},
      {SignInOutcome::unreachable, 502, "Corvane Cloud can’t be reached"},
      {SignInOutcome::refused, 400, "This sign-in wasn’t accepted"},
      {SignInOutcome::failed, 502, "Corvane Cloud had a problem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(sign_in_page_text(c.outcome).status, c.status);
    const auto page = sign_in_page(c.outcome);
    EXPECT_TRUE(page.starts_with("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"));
    EXPECT_NE(page.find("<title>" + std::string(c.title) + " · Corvane</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>" + std::string(c.title) + "</h1><p>" + std::string(sign_in_page_text(c.outcome).message) +
                        "</p></div></main></body></html>"),
              std::string::npos);
    // The style stands between its tags with nothing added. Even a line break there would change
    // the hash.
    EXPECT_NE(page.find("<style>" + style.style + "</style>"), std::string::npos);
    EXPECT_EQ(page.find('\n'), std::string::npos);
    // The policy's `default-src 'none'` would block a script anyway, so the page must work without
    // one.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // The icon is carried inside the page as a data address, which is what `img-src data:` in the
    // policy admits.
    EXPECT_NE(page.find("href=\"data:image/svg+xml," + escape_svg_for_data_url(kSignInIcon) + "\""), std::string::npos);
  }
  // Shows what is escaped: angle brackets, quotes, spaces, "#", "%", "&", tab and line ends. "/",
  // "=" and "é" stay. Each character is replaced once, so "%" becomes "%25" and the signs added
  // for others are not escaped again.
  EXPECT_EQ(escape_svg_for_data_url("<a b=\"#%&\">\t\n\r</a>é"), "%3Ca%20b=%22%23%25%26%22%3E%09%0A%0D%3C/a%3Eé");
  EXPECT_NE(kSignInMark.find("viewBox=\"0 0 500 735\""), std::string::npos);
  EXPECT_NE(kSignInWordMark.find("viewBox=\"0 0 322.481 101.224\""), std::string::npos);
}

}  // namespace
}  // namespace corvane::runtime::account
