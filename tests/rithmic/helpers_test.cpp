#include <gtest/gtest.h>

#include "rithmic/directory.hpp"
#include "rithmic/gateway_url.hpp"
#include "rithmic/price.hpp"
#include "rithmic/proto/session.pb.h"
#include "rithmic/redaction.hpp"
#include "rithmic/wire.hpp"
#include "wire_samples.hpp"

namespace corvane::rithmic {
namespace {

TEST(GatewayUrl, RuleTable) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"wss://", true},
      {"wss://rithmic.example.com:443/path", true},
      {"ws://localhost:8080", true},
      {"ws://127.0.0.1", true},
      {"ws://[::1]:9000/x", true},
      {"ws://10.0.0.5:443", false},
      {"ws://localhost.evil.com", false},
      {"ws://localhostx:80", false},
      {"WSS://rithmic.example.com", false},
      {"WS://localhost", false},
      {"https://rithmic.example.com", false},
      {"wss:/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_allowed_gateway_url(c.url), c.allowed) << c.url;
}

TEST(GatewayUrl, Host) {
  EXPECT_EQ(url_host("ws://[::1]:9000/x"), "::1");
  EXPECT_EQ(url_host("wss://host.example:443?q#f"), "host.example");
  EXPECT_EQ(url_host("wss://host.example#frag"), "host.example");
  EXPECT_EQ(url_host("host.example:443"), std::nullopt);
  EXPECT_EQ(url_host("wss:///path"), std::nullopt);
}

TEST(Redaction, PasswordThenAddressThenHost) {
  const RithmicCredentials login{"trader", "s3cret-pw", "Rithmic Test", "wss://gw.example.com:443"};
  EXPECT_EQ(redact_session_secrets(login, "login s3cret-pw failed at wss://gw.example.com:443 (gw.example.com)"),
            "login [redacted] failed at [gateway] ([gateway])");
  // An empty password must not turn every position into "[redacted]".
  EXPECT_EQ(redact_session_secrets({"u", "", "s", ""}, "nothing here"), "nothing here");
  EXPECT_EQ(redact_gateway("ws://[::1]:9000", "refused by ::1 port 9000"), "refused by [gateway] port 9000");
}

TEST(RithmicPrice, Table) {
  using core::ExactDecimal;
  const auto tick = [](std::int64_t m, unsigned s) { return std::optional(ExactDecimal::from_scaled(m, s)); };
  struct Case {
    std::optional<double> price;
    std::optional<ExactDecimal> tick;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt},
      {std::numeric_limits<double>::infinity(), tick(25, 2), std::nullopt},
      {4500.25, std::nullopt, "4500.25"},
      {0.1 + 0.2, std::nullopt, "0.3"},
      {1.0000000004, std::nullopt, "1"},
      {4500.37, tick(25, 2), "4500.25"},
      {4500.38, tick(25, 2), "4500.5"},
      {20600.1, tick(25, 2), "20600"},
      {20600.125, tick(25, 2), "20600.25"},  // a midpoint goes away from zero
      {-1.125, tick(25, 2), "-1.25"},
      {2.0000000004, std::nullopt, "2"},
      {2.5000000005, std::nullopt, "2.5"},  // the ninth digit's midpoint goes to even
      {71.234, tick(1, 2), "71.23"},
      {4500.25, tick(0, 0), std::nullopt},
      {4500.25, tick(-25, 2), std::nullopt},
      {1e300, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = rithmic_price(c.price, c.tick);
    if (!c.want) {
      EXPECT_FALSE(got) << (c.price ? *c.price : -1);
    } else {
      ASSERT_TRUE(got) << *c.want;
      EXPECT_EQ(got->to_string(), *c.want);
    }
  }
}

TEST(RithmicPrice, NormalizePositive) {
  using core::ExactDecimal;
  const auto n0 = decimal_normalize_positive(ExactDecimal::from_scaled(0, 3));
  EXPECT_FALSE(n0.above_zero);
  EXPECT_EQ(n0.value.to_string(), "0");
  const auto n1 = decimal_normalize_positive(ExactDecimal::from_scaled(123400, 4));
  EXPECT_TRUE(n1.above_zero);
  EXPECT_EQ(n1.value.to_string(), "12.34");
  const auto n2 = decimal_normalize_positive(ExactDecimal::from_scaled(-50, 1));
  EXPECT_FALSE(n2.above_zero);
  EXPECT_EQ(n2.value.to_string(), "-5");
}

TEST(Wire, FramesShorterThanTheirPrefixAreSkipped) {
  std::string frame = frame_bytes(std::string(120, 'x'));
  frame[0] = frame[1] = frame[2] = 0;
  frame[3] = 100;
  ASSERT_TRUE(unframe(frame));
  EXPECT_EQ(unframe(frame)->size(), 100u);  // 120 behind the prefix: the first 100
  frame.resize(4 + 80);
  EXPECT_FALSE(unframe(frame));  // 80 behind a prefix of 100
  EXPECT_FALSE(unframe("abc"));
}

TEST(Wire, ReplyCodes) {
  EXPECT_FALSE(reply_refusal({}));
  EXPECT_FALSE(reply_refusal({"0"}));
  EXPECT_FALSE(reply_refusal({"0", "ok"}));
  EXPECT_EQ(reply_refusal_text(*reply_refusal({"3", "bad", "system"})), "bad system (code 3)");
  EXPECT_EQ(reply_refusal_text(*reply_refusal({"5"})), "code 5");
  EXPECT_EQ(reply_refusal_text(*reply_refusal({"5", " "})), "code 5");
}

TEST(Wire, DecodeErrorsNameTheField) {
  rprotocol::ResponseRithmicSystemInfo ok;
  ok.set_template_id(17);
  ok.add_system_name("Rithmic Test");
  rprotocol::ResponseRithmicSystemInfo out;
  const auto r = decode_message(samples::system_name_as_number(), out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("failed to decode Protobuf message: ResponseRithmicSystemInfo.system_name: invalid wire type", 0),
            0u)
      << r.error();

  std::string cut = ok.SerializeAsString();
  cut.resize(cut.size() - 1);
  const auto c = decode_message(cut, out);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "failed to decode Protobuf message: ResponseRithmicSystemInfo.template_id: buffer underflow");

  rprotocol::ResponseRithmicSystemInfo missing;
  missing.add_system_name("x");
  const auto m = decode_message(missing.SerializePartialAsString(), out);
  ASSERT_FALSE(m);
  EXPECT_NE(m.error().find("ResponseRithmicSystemInfo.template_id"), std::string::npos) << m.error();
}

TEST(Wire, TemplatesOfMessageTypes) {
  EXPECT_EQ(template_of("RequestLogin"), 10);
  EXPECT_EQ(template_of("ResponseTickBarReplay"), 207);
  EXPECT_EQ(template_of("AccountPnLPositionUpdate"), 451);
  EXPECT_EQ(template_of("Envelope"), std::nullopt);
  auto m = new_message(77);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetDescriptor()->name(), "ForcedLogout");
  EXPECT_EQ(template_id(*m), 77);
  EXPECT_FALSE(new_message(99999));
}

TEST(DirectoryError, Texts) {
  using K = RithmicDirectoryError::Kind;
  EXPECT_EQ((RithmicDirectoryError{K::refused_address, {}}.text()), "the address is not a wss:// URL");
  EXPECT_EQ((RithmicDirectoryError{K::unreachable, "no answer in time"}.text()), "cannot reach Rithmic: no answer in time");
  EXPECT_EQ((RithmicDirectoryError{K::refused, "bad system (code 3)"}.text()),
            "Rithmic refused the request: bad system (code 3)");
  EXPECT_EQ((RithmicDirectoryError{K::unreadable, "x"}.text()), "Rithmic's answer cannot be read: x");
}

}  // namespace
}  // namespace corvane::rithmic
