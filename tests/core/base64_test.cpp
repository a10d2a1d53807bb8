/*
 * Checks the Base64 encoders and decoders against fixed texts and by round trips. The lenient
 * decoder serves as the inverse for the standard encoders, so a fault in either side shows up as
 * changed bytes. The strict decoder is held to the same kind of table, where several inputs that
 * the lenient one takes must fail. The URL-safe encoder is checked on its own, by exact text and
 * length.
 */
#include "core/base64.hpp"

#include <gtest/gtest.h>

namespace corvane::core {
namespace {

// Turns the bytes into a string so that they compare with literals. A failed decode stays nullopt,
// distinct from the empty string that "" decodes to.
std::optional<std::string> decode_text(std::string_view text) {
  auto bytes = b64_decode(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, Encode) {
  EXPECT_EQ(b64_encode(std::string_view{"abc"}), "YWJj");
  EXPECT_EQ(b64_encode(std::string_view{"a"}), "YQ==");
  EXPECT_EQ(b64_encode(std::string_view{"ab"}), "YWI=");
  EXPECT_EQ(b64_encode(std::string_view{""}), "");
  // In groups of six bits these bytes are 62, 63, 62, 63, the two values whose characters differ
  // between the standard and URL-safe alphabets.
  const std::vector<std::uint8_t> high = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(b64_encode(high), "+/+/");
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::string bytes;
  // Lengths run from 0 to 299, the empty string first because a byte is added only after the
  // checks. As 37 is odd, i * 37 % 256 takes each byte value once in the first 256 steps.
  for (int i = 0; i < 300; ++i) {
    const std::string encoded = b64_encode(bytes);
    EXPECT_EQ(encoded.size(), (bytes.size() + 2) / 3 * 4);
    ASSERT_EQ(decode_text(encoded), bytes) << i;
    ASSERT_EQ(decode_text("data:application/octet-stream;base64," + encoded), bytes) << i;
    bytes.push_back(static_cast<char>(i * 37 % 256));
  }
}

TEST(Base64, EncodesInPlaceWithinTheEncodedSize) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 40; ++i) {
    // The extra "#" is no Base64 character, so a write one past the end would change it.
    std::string out(b64_encoded_size(bytes.size()) + 1, '#');
    ASSERT_EQ(b64_encode_to(out.data(), bytes), out.size() - 1) << i;
    EXPECT_EQ(out.back(), '#') << "wrote past the text at length " << i;
    out.pop_back();
    EXPECT_EQ(decode_text(out), std::string(bytes.begin(), bytes.end())) << i;
    bytes.push_back(static_cast<std::uint8_t>(255 - i * 7));
  }
}

TEST(Base64, LenientDecoding) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"YWJj", "abc"},
      {"data:image/png;base64,YWJj", "abc"},
      {"YW\r\n Jj\t", "abc"},                 // layout is skipped
      {"YQ", "a"},                              // missing padding
      {"YWI", "ab"},
      {"Y", ""},                                // six bits are not a byte
      {"YQ==YWJj", "a"},                        // the first "=" ends it
      {"YQ=*", "a"},                            // nothing after "=" is looked at
      {"-_-_", "\xfb\xff\xbf"},                 // URL-safe
      {"+_-/", "\xfb\xff\xbf"},                 // mixed alphabets
      {"YW*j", std::nullopt},
      {"data:text/plain,YWJj", std::nullopt},  // no ";base64,": fails at the ":"
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(decode_text(text), expected) << text;
}

TEST(Base64, StrictDecodingTakesOneCanonicalEncodingOnly) {
  const auto strict = [](std::string_view text) -> std::optional<std::string> {
    auto bytes = b64_decode_strict(text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  };
  // "YR==" fails because one byte uses 8 of the 12 bits: "R" is 17, binary 010001, and its low
  // four bits must be zero.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"YWJj", "abc"},
      {"YWI=", "ab"},
      {"YQ==", "a"},
      {"", ""},
      {"YQ", std::nullopt},             // no padding
      {"YQ=", std::nullopt},
      {"YR==", std::nullopt},           // bits set past the last byte
      {"YWJ=", std::nullopt},
      {"YW\nJj", std::nullopt},        // layout
      {"YW Jj", std::nullopt},
      {"-_-_", std::nullopt},           // URL-safe
      {"YQ==YWJj", std::nullopt},       // "=" inside
      {"====", std::nullopt},
      {"Y===", std::nullopt},
      {"data:image/png;base64,YWJj", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(strict(text), expected) << text;
}

TEST(Base64, UrlSafeWithoutPadding) {
  auto url = [](std::string_view text) {
    return b64url_encode(std::span{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };
  EXPECT_EQ(url(""), "");
  EXPECT_EQ(url("a"), "YQ");        // a last single byte: two characters
  EXPECT_EQ(url("ab"), "YWI");      // a last pair: three
  EXPECT_EQ(url("abc"), "YWJj");
  EXPECT_EQ(url("\xfb\xff\xbf"), "-_-_");
  // 32 bytes are ten groups of three, 40 characters, and two bytes over, three more.
  EXPECT_EQ(url(std::string(32, '\xff')).size(), 43u);
}

}  // namespace
}  // namespace corvane::core
