#include "core/base64.hpp"

#include <algorithm>

#include <boost/beast/core/detail/base64.hpp>
#include <openssl/evp.h>

namespace corvane::core {

namespace b64 = boost::beast::detail::base64;

std::string b64_encode(std::span<const std::uint8_t> bytes) {
  std::string out(b64_encoded_size(bytes.size()), '\0');
  out.resize(b64_encode_to(out.data(), bytes));
  return out;
}

std::size_t b64_encode_to(char* out, std::span<const std::uint8_t> bytes) {
  // OpenSSL's block encoder is the faster one on long inputs (packed series columns), but it
  // ends its text with a NUL: it takes all but the last group, whose chars then overwrite it.
  constexpr std::size_t kChunk = std::size_t{3} << 28;  // whole groups, within an int
  std::size_t written = 0;
  std::size_t at = 0;
  const std::size_t head = bytes.size() > 3 ? (bytes.size() - 1) / 3 * 3 : 0;
  while (at < head) {
    const std::size_t k = std::min(kChunk, head - at);
    written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out + written),
                                                        bytes.data() + at, static_cast<int>(k)));
    at += k;
  }
  return written + b64::encode(out + written, bytes.data() + at, bytes.size() - at);
}

std::string b64url_encode(std::span<const std::uint8_t> bytes) {
  std::string out = b64_encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return out;
}

std::string b64_encode(std::string_view bytes) {
  return b64_encode(std::span{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::optional<std::vector<std::uint8_t>> b64_decode(std::string_view text) {
  constexpr std::string_view kDataPrefix = "data:";
  constexpr std::string_view kMarker = ";base64,";
  if (text.starts_with(kDataPrefix)) {
    if (const auto at = text.find(kMarker); at != std::string_view::npos) {
      text.remove_prefix(at + kMarker.size());
    }
  }

  // Bring the payload to the standard alphabet without layout or padding; the library decoder
  // then handles an unpadded tail (leftover bits short of a byte are dropped).
  std::string payload;
  payload.reserve(text.size());
  for (const char c : text) {
    if (c == '=') break;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
        c == '/') {
      payload.push_back(c);
    } else if (c == '-') {
      payload.push_back('+');
    } else if (c == '_') {
      payload.push_back('/');
    } else {
      return std::nullopt;
    }
  }

  std::vector<std::uint8_t> out(b64::decoded_size(payload.size()) + 3);
  const auto [written, read] = b64::decode(out.data(), payload.data(), payload.size());
  if (read != payload.size()) return std::nullopt;  // cannot happen after the filter above
  out.resize(written);
  return out;
}

int b64_symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::vector<std::uint8_t>> b64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t fill = 0;
  if (!text.empty() && text.back() == '=') fill = text[text.size() - 2] == '=' ? 2 : 1;
  const std::string_view body = text.substr(0, text.size() - fill);
  for (const char c : body)
    if (b64_symbol_value(c) < 0) return std::nullopt;
  // The last character of a padded group carries bits past the last byte: 4 of them
  // after "==", 2 after "=". Canonical text leaves them clear.
  if (fill > 0) {
    const int last = b64_symbol_value(body.back());
    if ((last & (fill == 2 ? 0x0F : 0x03)) != 0) return std::nullopt;
  }
  std::vector<std::uint8_t> out(b64::decoded_size(body.size()) + 3);
  const auto [written, read] = b64::decode(out.data(), body.data(), body.size());
  if (read != body.size()) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace corvane::core
