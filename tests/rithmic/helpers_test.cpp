/*
 * Checks the small helpers under the Rithmic session: which gateway URLs are allowed, how secrets
 * are taken out of texts, how a float becomes an exact price, how frames and messages are read,
 * and how errors are worded. Most tests are tables of input and expected answer. Two compare a
 * fast path with a slower reference instead: prices against their decimal text, and the peeked
 * template id against a full parse of the envelope. Those references define the right answer, so a
 * change in behaviour has to be made on both sides. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "rithmic/directory.hpp"
#include "rithmic/gateway_url.hpp"
#include "rithmic/price.hpp"
#include "rithmic/proto/session.pb.h"
#include "rithmic/proto/ticker.pb.h"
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
  // An IPv6 host comes back without its brackets, the form in which error texts usually name it.
  EXPECT_EQ(url_host("ws://[::1]:9000/x"), "::1");
  EXPECT_EQ(url_host("wss://host.example:443?q#f"), "host.example");
  EXPECT_EQ(url_host("wss://host.example#frag"), "host.example");
  // Without a scheme, or with nothing between the slashes and the path, there is no host to
  // return.
  EXPECT_EQ(url_host("host.example:443"), std::nullopt);
  EXPECT_EQ(url_host("wss:///path"), std::nullopt);
}

TEST(Redaction, PasswordThenAddressThenHost) {
  const RithmicCredentials login{"trader", "s3cret-pw", "Rithmic Test", "wss://gw.example.com:443"};
  EXPECT_EQ(redact_session_secrets(login, "login s3cret-pw failed at wss://gw.example.com:443 (gw.example.com)"),
            "login [redacted] failed at [gateway] ([gateway])");
  // An empty password must not turn every position into "[redacted]".
  EXPECT_EQ(redact_session_secrets({"u", "", "s", ""}, "nothing here"), "nothing here");
  // The text names the host without brackets or scheme, so the host alone must be found too. The
  // port standing apart from it stays.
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
  // With a tick, the price is divided by it, rounded to a whole number of ticks and multiplied
  // back: 4500.37 / 0.25 = 18001.48 gives 18001 ticks, or 4500.25, and 4500.38 gives 18001.52, so
  // 18002 ticks, or 4500.5. Without a tick, nine decimal places are kept.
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

// The decimal a price is defined to be: the float's shortest text, 9 places (halves to
// even), then the nearest tick (a midpoint away from zero). The integer path must agree
// with it for every float, including those it hands back to the text.
std::optional<core::ExactDecimal> price_through_text(double price, std::optional<core::ExactDecimal> tick) {
  // to_chars would write NaN and infinity as words, so they are turned away before the text is
  // made.
  if (!std::isfinite(price)) return std::nullopt;
  // The buffer's size is part of the definition. The fixed text of 1e300 has 301 digits and that
  // of 1e-70 takes 72 characters, so neither fits and both give no price.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, price, std::chars_format::fixed);
  if (res.ec != std::errc{}) return std::nullopt;
  auto parsed = core::parse_decimal_text(std::string_view(buf, res.ptr - buf));
  if (!parsed) return std::nullopt;
  // The ninth place is rounded before the tick is applied. Going from the raw float straight to
  // the tick could settle a near-midpoint the other way.
  const auto value = parsed->round_dp(9, core::RoundingMode::kHalfEven).normalized();
  if (!tick) return value;
  // This also keeps a tick of zero out of the division below.
  if (*tick <= core::ExactDecimal(0)) return std::nullopt;
  const auto ticks = value.checked_div(*tick);
  if (!ticks) return std::nullopt;
  const auto snapped = ticks->round_dp(0, core::RoundingMode::kHalfAwayFromZero).checked_mul(*tick);
  if (!snapped) return std::nullopt;
  // The product is first brought to the tick's scale and then stripped of trailing zeros, so ticks
  // written as 0.25 and 0.250 give the same decimal.
  const auto at_tick = snapped->rescale(tick->scale());
  if (!at_tick) return std::nullopt;
  return at_tick->normalized();
}

TEST(RithmicPrice, IntegerPathAgreesWithTheText) {
  using core::ExactDecimal;
  const std::optional<ExactDecimal> ticks[] = {
      std::nullopt,
      ExactDecimal::from_scaled(25, 2),       // NQ, ES
      ExactDecimal::from_scaled(250, 3),      // the same tick with a trailing zero
      ExactDecimal::from_scaled(1, 1),
      ExactDecimal::from_scaled(1, 2),
      ExactDecimal::from_scaled(5, 7),        // 6J
      ExactDecimal::from_scaled(15625, 6),    // ZN's 1/64
      ExactDecimal::from_scaled(5, 0),
      ExactDecimal::from_scaled(1, 9),
      ExactDecimal::from_scaled(3, 28),       // past the integer path's range
      ExactDecimal::from_scaled(12345678901, 4),
  };
  // Picked for the edges: both zeros, midpoints of the ninth digit (5e-10 goes to 0 and 1.5e-9 to
  // 2e-9), values around 2^52, where doubles stop having fractions, and numbers near or beyond
  // what a decimal holds.
  std::vector<double> prices = {0.0, -0.0, 0.5, 1.0, 4500.25, 0.1 + 0.2, 2.5000000005, 20600.125, -1.125,
                                1e-7, 5e-10, 1.5e-9, 1e-30, 1e-70, 9e15, 0x1p52, 0x1p52 - 1, 0x1p53 + 2,
                                4194304.000000001, 8388607.999999999, 1e27, 7.9e28, 1e300, 123456789.123456789};
  // The fixed seed gives the same engine output on each run, so a disagreement can be reproduced.
  std::mt19937_64 rng(53);
  std::uniform_int_distribution<std::int64_t> steps(-4'000'000, 4'000'000);
  std::uniform_real_distribution<double> noise(-1e-6, 1e-6);
  for (int i = 0; i < 4000; ++i) {
    // Steps to build prices from, not the ticks under test; a third has no exact decimal at all.
    const double grid[] = {0.25, 0.01, 0.0000005, 0.015625, 0.001, 1.0 / 3};
    const double g = grid[i % std::size(grid)];
    const double on = static_cast<double>(steps(rng)) * g;
    prices.push_back(on);
    prices.push_back(on + g / 2);  // between two ticks
    prices.push_back(on + noise(rng));
    // Random bits read as a double reach what the grids do not: NaN, infinities, subnormals and
    // extreme exponents. memcpy is the well-defined way to reinterpret them.
    std::uint64_t bits = rng();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    prices.push_back(any);
  }
  for (const auto& tick : ticks)
    for (const double p : prices) {
      const auto want = price_through_text(p, tick);
      const auto got = rithmic_price(p, tick);
      // Whether there is a price is compared first, and as an assertion, because the next line
      // dereferences both results.
      ASSERT_EQ(got.has_value(), want.has_value()) << p << " tick " << (tick ? tick->to_string() : "none");
      if (want) { ASSERT_TRUE(got->identical(*want)) << p << ": " << got->to_string() << " vs " << want->to_string(); }
      // Checked only without a tick, since with one a missing price may be the tick's doing rather
      // than the float's.
      if (!tick) { EXPECT_EQ(rithmic_f64_fits(p), want.has_value()) << p; }
    }
}

TEST(RithmicPrice, NormalizePositive) {
  using core::ExactDecimal;
  // The value is stripped of trailing zeros whatever its sign; above_zero says separately whether
  // it is positive. Zero does not count as positive.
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
  // The prefix is four bytes with the most significant first. Rewriting it to 0, 0, 0, 100 makes
  // it announce fewer bytes than the 120 that follow.
  std::string frame = frame_bytes(std::string(120, 'x'));
  frame[0] = frame[1] = frame[2] = 0;
  frame[3] = 100;
  ASSERT_TRUE(unframe(frame));
  EXPECT_EQ(unframe(frame)->size(), 100u);  // 120 behind the prefix: the first 100
  frame.resize(4 + 80);
  EXPECT_FALSE(unframe(frame));  // 80 behind a prefix of 100
  // Three bytes cannot even hold the prefix.
  EXPECT_FALSE(unframe("abc"));
}

TEST(Wire, ReplyCodes) {
  // No codes, or a first code of "0", means success whatever text follows. With another first code
  // the remaining texts are joined, and blank ones are left out so that the bare code is shown.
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
  // rfind from position 0 tests for a prefix, so whatever detail follows the wire type may vary.
  EXPECT_EQ(r.error().rfind("failed to decode Protobuf message: ResponseRithmicSystemInfo.system_name: invalid wire type", 0),
            0u)
      << r.error();

  std::string cut = ok.SerializeAsString();
  // The missing byte belongs to template_id, which is written after the system name, so the error
  // must name that field and not the name before it.
  cut.resize(cut.size() - 1);
  const auto c = decode_message(cut, out);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "failed to decode Protobuf message: ResponseRithmicSystemInfo.template_id: buffer underflow");

  rprotocol::ResponseRithmicSystemInfo missing;
  missing.add_system_name("x");
  // The partial form writes the message although its required template id is unset; decoding must
  // then notice the gap.
  const auto m = decode_message(missing.SerializePartialAsString(), out);
  ASSERT_FALSE(m);
  EXPECT_NE(m.error().find("ResponseRithmicSystemInfo.template_id"), std::string::npos) << m.error();
}

// The template id is read off the wire without decoding the message; whatever the
// bytes, it must answer what decoding them as the envelope answers.
TEST(Wire, PeekedTemplateIsTheEnvelopes) {
  rprotocol::BestBidOffer bbo;
  bbo.set_template_id(151);
  bbo.set_symbol("NQH7");
  bbo.set_exchange("CME");
  bbo.set_bid_price(21000.25);
  bbo.set_bid_size(3);
  const std::string whole = bbo.SerializeAsString();
  rprotocol::Envelope second;
  second.set_template_id(19);
  rprotocol::Envelope negative;
  negative.set_template_id(-5);
  rprotocol::BestBidOffer untagged;
  untagged.set_symbol("ESH7");
  // Broken bytes stand beside valid ones because a peek that stops at the first template id would
  // answer where a full parse fails. For example, a message cut inside the bid price still begins
  // with a readable id, yet the answer must be none.
  const std::string cases[] = {
      whole,
      whole + second.SerializeAsString(),  // a second template id: the last one counts
      negative.SerializeAsString(),
      untagged.SerializePartialAsString(),  // none
      std::string(),
      whole.substr(0, whole.size() - 3),   // cut inside the bid price
      whole.substr(0, 2),                  // cut inside the template id's tag
      std::string("\x00\x01", 2),          // field number 0
      std::string("\x0c", 1),              // a group's end with no group open
      std::string("\x0a\x05" "ab", 4),     // a string longer than what follows
  };
  for (const auto& bytes : cases) {
    rprotocol::Envelope env;
    const bool read = env.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
    // A parse that fails and a parse that finds no id both count as no template.
    const std::optional<int> expected =
        read && env.has_template_id() ? std::optional<int>(env.template_id()) : std::nullopt;
    EXPECT_EQ(peek_template(bytes), expected) << "bytes of " << bytes.size();
  }
  // A fixed value besides the comparison, so that the table cannot pass merely because both sides
  // found nothing.
  EXPECT_EQ(peek_template(whole), 151);
}

TEST(Wire, TemplatesOfMessageTypes) {
  EXPECT_EQ(template_of("RequestLogin"), 10);
  EXPECT_EQ(template_of("ResponseTickBarReplay"), 207);
  EXPECT_EQ(template_of("AccountPnLPositionUpdate"), 451);
  EXPECT_EQ(template_of("Envelope"), std::nullopt);
  // A message made from its number already carries that number as its template id, so the caller
  // need not set it.
  auto m = new_message(77);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetDescriptor()->name(), "ForcedLogout");
  EXPECT_EQ(template_id(*m), 77);
  EXPECT_FALSE(new_message(99999));
}

TEST(DirectoryError, Texts) {
  using K = RithmicDirectoryError::Kind;
  // This kind has a fixed text and needs no detail; the others put theirs after the colon.
  EXPECT_EQ((RithmicDirectoryError{K::refused_address, {}}.text()), "the address is not a wss:// URL");
  EXPECT_EQ((RithmicDirectoryError{K::unreachable, "no answer in time"}.text()), "cannot reach Rithmic: no answer in time");
  EXPECT_EQ((RithmicDirectoryError{K::refused, "bad system (code 3)"}.text()),
            "Rithmic refused the request: bad system (code 3)");
  EXPECT_EQ((RithmicDirectoryError{K::unreadable, "x"}.text()), "Rithmic's answer cannot be read: x");
}

}  // namespace
}  // namespace corvane::rithmic
