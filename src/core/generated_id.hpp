#pragma once
// Generated ids (a prefix and a time-ordered version-7 UUID), bearer tokens of
// fresh OS randomness, their redaction, and slugs. All functions are safe from
// any thread.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::core {

// Fills the buffer with operating-system randomness (getrandom); false on failure.
bool os_random_bytes(void* data, std::size_t size);

// Version-7 UUIDs (RFC 9562) that increase strictly within the generator: the
// 48-bit Unix milliseconds, then 74 bits that start random for each new
// millisecond and count up within one (or while the clock stands or steps back).
// Thread-safe; the clock and random source are injectable for tests.
class UuidV7Generator {
 public:
  using MillisFn = std::function<std::uint64_t()>;
  using RandomFn = std::function<void(void*, std::size_t)>;

  UuidV7Generator();  // system clock, OS randomness
  UuidV7Generator(MillisFn millis, RandomFn random);

  std::array<std::uint8_t, 16> next();

 private:
  MillisFn millis_;
  RandomFn random_;
  std::mutex mutex_;
  std::uint64_t last_ms_ = 0;
  std::uint16_t rand_a_ = 0;  // 12 bits
  std::uint64_t rand_b_ = 0;  // 62 bits
};

// A random (version 4) UUID from the system's randomness; none when it gives none.
std::optional<std::array<std::uint8_t, 16>> random_uuid_v4();

// prefix + 32 lower-case hex digits of `uuid`, first byte first.
std::string format_prefixed_id(std::string_view prefix, const std::array<std::uint8_t, 16>& uuid);

// A new id from the process-wide generator: prefix + 32 lower-case hex digits.
std::string new_prefixed_id(std::string_view prefix);
// "ses_" ids of agent sessions and "call_" ids of tool calls.
std::string new_session_id();
std::string new_call_id();

// The prefixes of the bearer tokens the runtime hands out.
inline constexpr std::array<std::string_view, 3> kTokenPrefixes{"tss_", "tsk_", "tst_"};
inline constexpr std::size_t kTokenLength = 68;  // 4-byte prefix + 64 hex digits

// prefix + 64 lower-case hex digits of 32 fresh random bytes. Fails with
// "unexpected situation" when the OS random source fails.
std::expected<std::string, std::string> random_token(std::string_view prefix);

struct TokenMatch {
  std::size_t begin = 0;
  std::size_t end = 0;  // exclusive
};
// The first token of the three prefixes at or after byte `from`.
std::optional<TokenMatch> find_next_token(std::string_view text, std::size_t from = 0);
// Every token replaced by `replacement`; the text comes back untouched (moved,
// not copied) when it holds none.
std::string redact_tokens(std::string text, std::string_view replacement);

// A slug of a human text: ASCII lower-case letters and digits; every other
// character separates, giving one hyphen between words; no hyphen at either end.
std::string slugify(std::string_view text);

}  // namespace corvane::core
