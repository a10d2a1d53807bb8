// The cloud's address, the texts of its addresses and sign-ins, and the records of its
// API: how strictly answers read and how bodies go out.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "runtime/cloud/base_url.hpp"
#include "runtime/cloud/cloud_error.hpp"
#include "runtime/cloud/cloud_records.hpp"
#include "runtime/cloud/url_parts.hpp"
#include "support/runtime_log.hpp"

namespace corvane::runtime::cloud {
namespace {

// Answers for a single variable name, so a lookup of another name reads as unset. The value is
// captured by copy, because the lookup outlives the parameter.
EnvLookup env_with(std::optional<std::string> url) {
  return [url](std::string_view name) -> std::optional<std::string> {
    return name == "CORVANE_CLOUD_URL" ? url : std::nullopt;
  };
}

// An address that is empty after trimming counts as unset and gives no warning; one that has text
// but is refused does warn. Plain http passes only for this machine and with a port, and the
// scheme is compared with its case, so HTTPS in capitals is refused.
TEST(CloudBaseUrl, TrimsAndTakesOnlySafeAddresses) {
  // The log may be null. The addresses are still checked then, and only the warnings go unchecked.
  auto* log = corvane::testing::RuntimeLog::open();
  struct Case {
    std::optional<std::string> set;
    std::optional<std::string> url;
    bool warns;
  };
  const Case cases[] = {
      {" https://cloud.example.com// ", "https://cloud.example.com", false},
      {"\u00a0https://cloud.example.com/v\u2003", "https://cloud.example.com/v", false},  // Unicode spaces
      {"", std::nullopt, false},
      {" /// ", std::nullopt, false},
      {std::nullopt, std::nullopt, false},  // the plain build names no address
      {"HTTPS://cloud.example.com", std::nullopt, true},
      {"http://127.0.0.1/", std::nullopt, true},  // loopback without a port
      {"http://localhost", std::nullopt, true},
      {"ftp://cloud.example.com", std::nullopt, true},
      {"http://cloud.example.com:8080", std::nullopt, true},
      {"http://127.0.0.1:4100", "http://127.0.0.1:4100", false},
      {"http://localhost:4100/", "http://localhost:4100", false},
      {"http://[::1]:4100", "http://[::1]:4100", false},
      {"\xff\xfe", std::nullopt, false},  // not text: as if unset
  };
  // The cases that expect no address rely on this: a build with an address of its own could return
  // that one when the variable is unset.
  ASSERT_EQ(built_in_cloud_url(), "");
  for (const auto& c : cases) {
    // Moves the mark for each case, so that a warning from an earlier one is not counted again.
    if (log) log->mark();
    EXPECT_EQ(cloud_base_url(env_with(c.set)), c.url) << c.set.value_or("(unset)");
    if (log) {
      const bool warned = log->since_mark().find("CORVANE_CLOUD_URL is not an https:// address (or http:// to this "
                                                 "machine): accounts are off") != std::string::npos;
      EXPECT_EQ(warned, c.warns) << c.set.value_or("(unset)");
    }
  }
}

TEST(CloudUrlParts, PercentEncodingKeepsOnlyUnreservedBytes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a b", "a%20b"},
      {"a/b", "a%2Fb"},
      {"\u00fc", "%C3%BC"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"?&=+%", "%3F%26%3D%2B%25"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(percent_encode(text), encoded) << text;
}

TEST(CloudUrlParts, SignInValues) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto token = random_url_token();
    ASSERT_TRUE(token);
    // 43 characters is what 32 bytes take in base64url without padding: 256 bits at 6 per
    // character is 42.7, rounded up.
    ASSERT_EQ(token->size(), 43u);
    // The cast is needed because `isalnum` is undefined for negative values, which a plain char
    // can hold.
    for (char c : *token) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << *token;
    seen.insert(*token);
  }
  // The set merges equal tokens, so a single repeat would leave fewer than 50.
  EXPECT_EQ(seen.size(), 50u);
  // RFC 7636's example verifier and its S256 challenge.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // Each value is encoded as a whole. The colons and slashes of the redirect address are escaped
  // so that it stays one query value, and the space in the state becomes %20, not a plus sign.
  EXPECT_EQ(sign_in_url("https://cloud.example.com", "http://127.0.0.1:4100/auth/callback", "s t", "c/h"),
            "https://cloud.example.com/auth/desktop/start?redirect_uri=http%3A%2F%2F127.0.0.1%3A4100%2Fauth%2Fcallback"
            "&state=s%20t&code_challenge=c%2Fh");
}

TEST(CloudErrors, Texts) {
  EXPECT_EQ(CloudError{CloudError::NotSignedIn{}}.text(), "not signed in");
  EXPECT_EQ(CloudError{CloudError::Unreachable{"connect: Connection refused"}}.text(),
            "Corvane Cloud can\u2019t be reached (connect: Connection refused)");
  // The extra parentheses are needed: braces do not shield a comma from the preprocessor, so
  // without them `EXPECT_EQ` would see three arguments.
  EXPECT_EQ((CloudError{CloudError::Answered{404, "gone"}}.text()), "Corvane Cloud answered 404 (gone)");
  EXPECT_EQ((CloudError{CloudError::Answered{500, std::nullopt}}.text()), "Corvane Cloud answered 500");
  EXPECT_EQ(CloudError{CloudError::BadAnswer{"EOF while parsing a value at line 1 column 0"}}.text(),
            "Corvane Cloud\u2019s answer could not be read: EOF while parsing a value at line 1 column 0");
  // Only an `Answered` error carries a status; a session end has none, even though a 401 led to
  // it.
  EXPECT_EQ(CloudError{CloudError::SessionEnded{}}.status(), std::nullopt);
}

// Whether `body` reads as T; the reader's message when it does not.
template <class T>
std::optional<std::string> refusal(std::string_view body) {
  auto read = read_answer<T>(body);
  // The second arm names the optional type because `nullopt` and a string have no common type for
  // the conditional.
  return read ? std::nullopt : std::optional<std::string>(read.error());
}

// Missing required keys, repeated keys, wrong types and text after the value are refused, while
// unknown keys such as `picture` and `plan` are passed over. The user's name may be null or left
// out, also at the end of the array form, and a setup's `display` and `setup` take JSON of
// differing kinds.
TEST(CloudAnswers, ReadStrictly) {
  constexpr std::string_view user = R"({"id":"u1","email":"pat@example.com"})";
  struct Case {
    std::string what;    // "ok", or the reader's message
    std::string expect;  // "ok", or the beginning of the message
  };
  // Completes a body that is still open: it begins with the comma after the last token and ends
  // with two braces, one for `account` and one for the whole answer.
  const std::string session_tail = std::string(R"(,"account":{"user":)") + std::string(user) + "}}";
  const Case cases[] = {
      {refusal<SessionAnswer>(R"({"access_token":"a","refresh_token":"r")" + session_tail).value_or("ok"), "ok"},
      {refusal<SessionAnswer>(R"({"access_token":"a")" + session_tail).value_or("ok"),
       "missing field `refresh_token`"},
      {refusal<SessionAnswer>(R"({"access_token":"a","refresh_token":"r","account":{}})").value_or("ok"),
       "missing field `user`"},
      {refusal<CloudAccount>(R"({"user":{"id":"u1","email":"e@x.io","name":null}})").value_or("ok"), "ok"},
      {refusal<CloudAccount>(R"({"user":["u1","e@x.io"]})").value_or("ok"), "ok"},
      {refusal<CloudAccount>(R"({"user":{"id":"u1","name":"Pat"}})").value_or("ok"),
       "missing field `email`"},
      {refusal<CloudAccount>(R"({"user":{"id":"u1","email":"e@x.io","picture":{"url":"p"}},"plan":"pro"})").value_or("ok"),
       "ok"},
      {refusal<CloudAccount>(R"({"user":{"id":"u1","email":"e@x.io","id":"u2"}})").value_or("ok"),
       "duplicate field `id`"},
      {refusal<SharesAnswer>(R"({"shares":[]})").value_or("ok"), "ok"},
      {refusal<SharesAnswer>(R"({"shares":[{"id":"s","url":"u","kind":"chart","title":"t"}]})").value_or("ok"),
       "missing field `created_at`"},
      {refusal<SharedSetup>(R"({"id":"s","kind":"layout","title":"t","display":"words","setup":{"a":[1]}})")
           .value_or("ok"),
       "ok"},
      {refusal<SharedSetup>(R"({"id":"s","kind":"layout","title":"t","display":[]})").value_or("ok"),
       "missing field `setup`"},
      {refusal<FeedbackAnswer>(R"({"issue":{"number":3,"url":"u"}})").value_or("ok"), "ok"},
      {refusal<FeedbackAnswer>(R"({"issue":{"number":-1,"url":"u"}})").value_or("ok"), "invalid value:"},
      {refusal<FeedbackAnswer>(R"({"issue":{"number":"3","url":"u"}})").value_or("ok"), "invalid type:"},
      {refusal<FeedbackAnswer>(R"({"issue":{"number":3.5,"url":"u"}})").value_or("ok"), "invalid type:"},
      {refusal<ErrorBody>("{\"error\":\"x\"} \t\r\n").value_or("ok"), "ok"},
      {refusal<ErrorBody>(R"({"error":"x"}x)").value_or("ok"), "trailing characters"},
  };
  // A case keeps the outcome but not the body it came from, so a failure is found by its index.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Only the beginning is compared, as the message goes on with details such as the position,
    // which is checked separately below.
    EXPECT_TRUE(cases[i].what.starts_with(cases[i].expect)) << "case " << i << ": " << cases[i].what;
    if (cases[i].expect != "ok") {
      EXPECT_NE(cases[i].what.find(" at line 1 column "), std::string::npos) << i;
    }
  }
  auto named = read_answer<CloudAccount>(R"({"user":{"id":"u1","email":"e@x.io","name":"Pat"}})");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->user.name, "Pat");
  auto unnamed = read_answer<CloudAccount>(R"({"user":{"id":"u1","email":"e@x.io"}})");
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->user, (CloudUser{"u1", "e@x.io", std::nullopt}));
}

// Keys come out in alphabetical order, whatever the order of the members. Fields the report leaves
// unset still appear: the optional ones as null, the steps as an empty array and `written_up` as
// false.
TEST(CloudBodies, GoOutCompactInKeyOrderWithNulls) {
  FeedbackReport report;
  report.id = "fb-0123456789ab";
  report.kind = "bug";
  report.title = "T";
  report.text = "words";
  // The members stand for key, label, value and detail; in the output `detail` moves to the front
  // and is null.
  report.context = {{"app", "App", "Corvane 0.1.0", std::nullopt}};
  report.app_version = "0.1.0";
  report.created_at = "2026-12-16T15:00:00Z";
  EXPECT_EQ(core::json::to_text(request_body(report)),
            R"({"actual":null,"app_version":"0.1.0","context":[{"detail":null,"key":"app","label":"App",)"
            R"("value":"Corvane 0.1.0"}],"created_at":"2026-12-16T15:00:00Z","expected":null,"id":"fb-0123456789ab",)"
            R"("kind":"bug","screenshot":null,"steps":[],"text":"words","title":"T","written_up":false})");
  EXPECT_EQ(core::json::to_text(request_body(CheckIn{"0.2.0", "linux", "x86_64", "release"})),
            R"({"app_version":"0.2.0","arch":"x86_64","channel":"release","platform":"linux"})");
  // The fields of the share lie beside the title, not in an object of their own. A chart's kind
  // follows from its type, while a `SetupShare` carries its kind as its first member.
  EXPECT_EQ(core::json::to_text(request_body(ShareUpload{"NQ", ChartShare{{"image/png", "iVBO"}, 800, 600}})),
            R"({"height":600,"image":{"data":"iVBO","type":"image/png"},"kind":"chart","title":"NQ","width":800})");
  EXPECT_EQ(core::json::to_text(request_body(
                ShareUpload{"Desk", SetupShare{"layout", core::json::Value("shown"), core::json::Value::object()}})),
            R"({"display":"shown","kind":"layout","setup":{},"title":"Desk"})");
}

}  // namespace
}  // namespace corvane::runtime::cloud
