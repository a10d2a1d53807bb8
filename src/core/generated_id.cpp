/*
 * Builds ids, tokens and slugs as strings. Time-ordered ids go from the shared generator through
 * the UUID byte layout to a prefix and hex text, and the mutex inside the generator guards the
 * last millisecond and counter that order them. Tokens take their bytes straight from the
 * operating system and report failure, whereas the generator's default random source falls back to
 * a counter. The token search relies on the same shape that token creation gives, a four-byte
 * prefix and 64 lower-case hex digits, and redaction repeats that search over the text.
 */
#include "core/generated_id.hpp"

#include <sys/random.h>

#include <atomic>

#include <cerrno>
#include <chrono>

#include "core/decimal.hpp"  // uint128
#include "core/ids.hpp"
#include "core/text.hpp"

namespace corvane::core {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Appends two digits per byte, high half first, so 0xA7 becomes "a7" and the text sorts in the
// same order as the bytes.
void append_hex(std::string& out, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kHex[data[i] >> 4]);
    out.push_back(kHex[data[i] & 0x0F]);
  }
}

// A clock set before 1970 gives 0, since a negative count cast to unsigned would become a huge
// time.
std::uint64_t system_millis() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void system_random(void* data, std::size_t size) {
  if (!os_random_bytes(data, size)) {
    // getrandom only fails on kernels older than 3.17; ids then still stay unique
    // and ordered through the counter, just less unpredictable.
    auto* p = static_cast<std::uint8_t*>(data);
    // Shared by all callers and atomic, so concurrent calls draw from different steps of the
    // sequence; each output byte is the top eight bits of one step.
    static std::atomic<std::uint64_t> fallback{0x9E3779B97F4A7C15ull};
    for (std::size_t i = 0; i < size; ++i) {
      p[i] = static_cast<std::uint8_t>(fallback.fetch_add(0x9E3779B97F4A7C15ull) >> 56);
    }
  }
}

// One instance for the whole process, built on first use; ids from separate generators would have
// no common order.
UuidV7Generator& process_generator() {
  static UuidV7Generator generator;
  return generator;
}

bool is_token_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop advances
// past what arrived and retries on EINTR. On false the buffer may be partly filled.
bool os_random_bytes(void* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

UuidV7Generator::UuidV7Generator() : UuidV7Generator(system_millis, system_random) {}

UuidV7Generator::UuidV7Generator(MillisFn millis, RandomFn random)
    : millis_(std::move(millis)), random_(std::move(random)) {}

// The time and counter are chosen under the lock and copied to locals, so the byte packing below
// can run without it.
std::array<std::uint8_t, 16> UuidV7Generator::next() {
  constexpr uint128 kCounterMax = (uint128{1} << 74) - 1;
  std::uint64_t ms;
  uint128 counter;
  {
    std::lock_guard lock(mutex_);
    // Only 48 bits fit the UUID's time field, so higher bits are dropped before the comparison
    // with the last id.
    ms = millis_() & ((std::uint64_t{1} << 48) - 1);
    auto reseed = [&] {
      std::uint8_t r[10];
      random_(r, sizeof r);
      uint128 v = 0;
      // Ten bytes give 80 bits, of which the counter uses the low 73: 11 for rand_a_ and 62 for
      // rand_b_.
      for (const std::uint8_t b : r) v = (v << 8) | b;
      // Leave the top bit clear so a millisecond has room for 2^73 more ids.
      rand_a_ = static_cast<std::uint16_t>((v >> 62) & 0x7FF);
      rand_b_ = static_cast<std::uint64_t>(v) & ((std::uint64_t{1} << 62) - 1);
    };
    if (ms > last_ms_) {
      last_ms_ = ms;
      reseed();
    } else {
      // Same millisecond, or the clock stepped back: keep counting after the last id.
      uint128 c = (uint128(rand_a_) << 62) | rand_b_;
      // A full counter borrows the next millisecond instead of wrapping to zero, which would sort
      // below the ids already given out.
      if (c == kCounterMax) {
        ++last_ms_;
        reseed();
      } else {
        // Counting on the joined value carries between the fields: rand_a_ 5 with rand_b_ at 2^62
        // - 1 becomes rand_a_ 6 with rand_b_ 0.
        ++c;
        rand_a_ = static_cast<std::uint16_t>(c >> 62);
        rand_b_ = static_cast<std::uint64_t>(c) & ((std::uint64_t{1} << 62) - 1);
      }
    }
    // The id carries the stored time, which can be ahead of the clock after a step back or a
    // borrowed millisecond.
    ms = last_ms_;
    counter = (uint128(rand_a_) << 62) | rand_b_;
  }
  std::array<std::uint8_t, 16> u{};
  for (int i = 0; i < 6; ++i) u[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  const auto a = static_cast<std::uint16_t>(counter >> 62);
  const auto b = static_cast<std::uint64_t>(counter) & ((std::uint64_t{1} << 62) - 1);
  // The high half of this byte is the version, 7; a = 0x5AB gives the bytes 0x75 and 0xAB.
  u[6] = static_cast<std::uint8_t>(0x70 | (a >> 8));
  u[7] = static_cast<std::uint8_t>(a);
  // The top two bits are the variant, binary 10, leaving six for the counter, so this byte lies
  // between 0x80 and 0xBF.
  u[8] = static_cast<std::uint8_t>(0x80 | (b >> 56));
  for (int i = 0; i < 7; ++i) u[static_cast<std::size_t>(9 + i)] = static_cast<std::uint8_t>(b >> (48 - 8 * i));
  return u;
}

std::optional<std::array<std::uint8_t, 16>> random_uuid_v4() {
  std::array<std::uint8_t, 16> uuid{};
  if (!os_random_bytes(uuid.data(), uuid.size())) return std::nullopt;
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
  return uuid;
}

std::string format_prefixed_id(std::string_view prefix, const std::array<std::uint8_t, 16>& uuid) {
  std::string out;
  out.reserve(prefix.size() + 32);
  out.append(prefix);
  append_hex(out, uuid.data(), uuid.size());
  return out;
}

std::string new_prefixed_id(std::string_view prefix) {
  return format_prefixed_id(prefix, process_generator().next());
}

std::string new_session_id() { return new_prefixed_id("ses_"); }
std::string new_call_id() { return new_prefixed_id("call_"); }
DraftId new_draft_id() { return DraftId(new_prefixed_id("d_")); }

// The prefix is not checked here; find_next_token recognises the result only if it is one of
// kTokenPrefixes.
std::expected<std::string, std::string> random_token(std::string_view prefix) {
  std::uint8_t bytes[32];
  if (!os_random_bytes(bytes, sizeof bytes)) return std::unexpected(std::string("unexpected situation"));
  std::string out;
  out.reserve(prefix.size() + 64);
  out.append(prefix);
  append_hex(out, bytes, sizeof bytes);
  return out;
}

// Looks for the underscore that ends a prefix and works back three bytes. In "key: tss_..." it is
// at 8, so the candidate runs from 5 to 73.
std::optional<TokenMatch> find_next_token(std::string_view text, std::size_t from) {
  std::size_t pos = from;
  while (pos < text.size()) {
    const std::size_t underscore = text.find('_', pos);
    if (underscore == std::string_view::npos) return std::nullopt;
    pos = underscore + 1;
    if (underscore < 3) continue;
    const std::size_t begin = underscore - 3;
    const std::size_t end = begin + kTokenLength;
    // A candidate may not reach back before `from`, so text already consumed by an earlier match
    // is never reused.
    if (begin < from || end > text.size()) continue;
    if (!is_char_boundary(text, begin) || !is_char_boundary(text, end)) continue;
    const std::string_view prefix = text.substr(begin, 4);
    bool known = false;
    for (const auto p : kTokenPrefixes) known = known || p == prefix;
    if (!known) continue;
    bool digits = true;
    for (std::size_t i = begin + 4; i < end && digits; ++i) digits = is_token_digit(text[i]);
    if (digits) return TokenMatch{begin, end};
  }
  return std::nullopt;
}

std::string redact_tokens(std::string text, std::string_view replacement) {
  auto match = find_next_token(text);
  if (!match) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (match) {
    out.append(text, copied, match->begin - copied);
    out.append(replacement);
    // Continuing from the end of the match keeps the copied ranges in order and without overlap.
    copied = match->end;
    match = find_next_token(text, copied);
  }
  out.append(text, copied, std::string::npos);
  return out;
}

// "  Café No. 7! " becomes "caf-no-7": é is a separator, and a run of separators adds one hyphen.
std::string slugify(std::string_view text) {
  const std::string_view s = trim_unicode_whitespace(text);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 0;
    const char32_t c = decode_utf8(s, i, len);
    // The loop ends only if decode_utf8 reports a length of at least one for each character.
    i += len;
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
    } else if (!out.empty() && out.back() != '-') {
      out.push_back('-');
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

}  // namespace corvane::core
