#pragma once
// The one base64 encoder and decoder of the system, for pictures and files that travel as text
// (often as data URLs from the web interface). Pure functions, safe from any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::core {

// Standard base64 (RFC 4648 section 4) with "=" padding.
std::string b64_encode(std::span<const std::uint8_t> bytes);
std::string b64_encode(std::string_view bytes);
// The length of the encoding of `n` bytes, and the encoding written to `out` (which holds at
// least that many chars); answers the chars written.
constexpr std::size_t b64_encoded_size(std::size_t n) { return 4 * ((n + 2) / 3); }
std::size_t b64_encode_to(char* out, std::span<const std::uint8_t> bytes);

// The URL-safe alphabet (RFC 4648 section 5: "-" and "_" for "+" and "/") without "="
// padding: 43 characters for 32 bytes.
std::string b64url_encode(std::span<const std::uint8_t> bytes);

// Lenient decoding: a "data:...;base64," prefix is dropped; blanks, tabs and line ends are
// skipped; the standard and URL-safe alphabets are both accepted, also mixed; the first "="
// ends the input; missing padding is accepted. None when any other character appears.
std::optional<std::vector<std::uint8_t>> b64_decode(std::string_view text);

// Strict decoding, for a text that must be exactly one encoding: the standard alphabet only,
// a length that is a multiple of 4 with "=" only as its last one or two characters, and no
// bits set past the last byte. None for anything else (white space included).
std::optional<std::vector<std::uint8_t>> b64_decode_strict(std::string_view text);

// The value of a standard base64 symbol (A-Z, a-z, 0-9, "+", "/"), or -1.
int b64_symbol_value(char c);

}  // namespace corvane::core
