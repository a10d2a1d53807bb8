#pragma once
// Every message text of the JSON layer, in one place. These texts reach users, agents and
// peers verbatim (tool errors, WebSocket replies, logs of stored documents), so they are
// part of the interface.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane::core::json {
struct Scalar;
}

namespace corvane::core::json::msg {

// Syntax errors of JSON text.
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// Expectation texts of the built-in readers.
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectBoolean = "a boolean";
inline constexpr std::string_view kExpectF64 = "f64";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kExpectMap = "a map";
inline constexpr std::string_view kExpectStringOrMap = "string or map";
inline constexpr std::string_view kExpectSingleKeyMap = "map with a single key";
inline constexpr std::string_view kExpectUnit = "unit";
// A three-state field's enum, read from a parsed input, names the unit variant.
inline constexpr std::string_view kExpectUnitVariant = "unit variant";
inline constexpr std::string_view kExpectVariantIdentifier = "variant identifier";
inline constexpr std::string_view kExpectFieldIdentifier = "field identifier";
inline constexpr std::string_view kExpectFewerInArray = "fewer elements in array";
inline constexpr std::string_view kExpectFewerInMap = "fewer elements in map";
inline constexpr std::string_view kFoundMap = "map";

// "missing field `key`"
std::string missing_field(std::string_view key);
// "duplicate field `key`"
std::string duplicate_field(std::string_view key);
// "unknown field `key`, expected ..." / "..., there are no fields"
std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);
// "unknown variant `word`, expected ..." / "..., there are no variants"
std::string unknown_variant(std::string_view word, std::span<const std::string_view> words);
// "invalid type: {found}, expected {expected}"
std::string invalid_type(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(std::string_view found, std::string_view expected);
// A text of `n` bytes where at most `max` are accepted.
std::string text_too_long(std::size_t n, std::size_t max);
// "invalid length {n}, expected {expected}"
std::string invalid_length(std::size_t n, std::string_view expected);
// "data did not match any variant of untagged enum {name}"
std::string untagged_mismatch(std::string_view name);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string name_list(std::span<const std::string_view> names);
// "struct X with N elements" ("with 1 element")
std::string with_elements(std::string_view expected, std::size_t n);
// "{k} elements in sequence" ("1 element in sequence")
std::string elements_in_sequence(std::size_t k);
// "variant index 0 <= i < {n}"
std::string variant_index(std::size_t n);
// "internally tagged enum X"
std::string tagged_enum(std::string_view name);
// "struct X"
std::string struct_expected(std::string_view name);
// "struct variant Union::Variant"
std::string struct_variant_expected(std::string_view union_name, std::string_view variant_name);
// "a tuple of size N"
std::string tuple_expected(std::size_t n);

// What was found: "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"abc\"", "sequence", "map".
std::string describe(const Scalar& s);
// A message quotes at most this many characters (code points) of a refused text, and
// then "…".
inline constexpr std::size_t kQuotedChars = 200;
// The text as a message quotes it: its first kQuotedChars characters, "…" after them
// when it goes on.
std::string clipped(std::string_view text);
// A text in double quotes with \" \\ \t \r \n \0 escaped and other control or unprintable
// characters as \u{hex}, clipped as `clipped` does: how messages quote a refused text.
std::string quoted(std::string_view text);
// A double in the writer's form (1.0, 1e16, 1.5e-7); non-finite: "NaN", "inf", "-inf".
std::string double_text(double d);
// A double in plain decimal notation without exponent (1.5, 100000000000000000000,
// 0.0000001, 1); non-finite: "NaN", "inf", "-inf".
std::string plain_double_text(double d);

}  // namespace corvane::core::json::msg
