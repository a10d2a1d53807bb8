#pragma once
// The process-wide lists of what must never leave the process in the clear, and the
// scrubbers over them.
//
// Two lists only grow while the runtime runs: the known secrets (passwords, keys,
// session tokens, webhook addresses; 8 bytes or longer) and the private names (user
// names, account ids; trimmed, 3 characters or longer, longest first). They live in
// memory only. Whoever reads or receives a secret hands it to remember_secret at once;
// whoever learns a user name or an account id hands it to remember_private_name.
//
// The scrubbers, each built on the one before:
//   scrub_redacted     the runtime's generated tokens (tss_/tsk_/tst_ and 64 lower-case
//                      hex digits, found anywhere) and every known secret become
//                      "[redacted]": for the log file and standard error;
//   scrub_private      then every private name becomes "[private]": for analytics and
//                      forwarded log lines;
//   scrub_account_ids  then each account id the caller names becomes "[account]".
// The first two run on every log write, so a text that holds nothing to replace comes
// back as the input itself: no copy, no allocation. Known secrets are replaced longest
// first, so a secret that holds a shorter one is never left half shown.
//
// Threading: safe from any thread. Each list has its own reader-writer lock; a scrubber
// holds one read lock for its whole pass over that list and never both at once, but for
// a PrivateScrubber, which holds both (the secrets' first) and takes nothing more.
#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace corvane::runtime {

inline constexpr std::string_view kRedactedMark = "[redacted]";
inline constexpr std::string_view kPrivateMark = "[private]";
inline constexpr std::string_view kAccountMark = "[account]";

// A scrubbed text: the input itself when nothing was replaced (the caller keeps the
// input alive while it reads this), else the scrubbed copy it owns.
class ScrubbedText {
 public:
  static ScrubbedText unchanged(std::string_view input) { return ScrubbedText(input); }
  static ScrubbedText replaced(std::string text) { return ScrubbedText(std::move(text)); }

  std::string_view view() const noexcept { return changed_ ? std::string_view(owned_) : input_; }
  operator std::string_view() const noexcept { return view(); }
  bool changed() const noexcept { return changed_; }
  std::string str() const& { return std::string(view()); }
  std::string str() && { return changed_ ? std::move(owned_) : std::string(input_); }
  friend bool operator==(const ScrubbedText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  explicit ScrubbedText(std::string_view input) : input_(input) {}
  explicit ScrubbedText(std::string text) : owned_(std::move(text)), changed_(true) {}

  std::string_view input_;
  std::string owned_;
  bool changed_ = false;
};

// Adds `secret` to the known secrets; shorter than 8 bytes, or already known: ignored.
void remember_secret(std::string_view secret);
// Adds `name`, trimmed of Unicode white space, to the private names; shorter than 3
// characters once trimmed, or already known: ignored.
void remember_private_name(std::string_view name);

// How many entries each list holds.
std::size_t known_secret_count();
std::size_t private_name_count();

// Tokens and known secrets replaced by "[redacted]".
ScrubbedText scrub_redacted(std::string_view text);
// The same for an owned text, handed back moved (not copied) when nothing matched.
template <std::same_as<std::string> S>
std::string scrub_redacted(S&& text);

// scrub_redacted, then every private name replaced by "[private]".
ScrubbedText scrub_private(std::string_view text);
template <std::same_as<std::string> S>
std::string scrub_private(S&& text);

// scrub_private over many texts (an analytics event's every property) with both lists'
// read locks taken once, for the scrubber's life, and one pass over a text for both
// lists when it holds nothing listed. Keep it short-lived and remember nothing while
// it lives: an addition waits for it.
class PrivateScrubber {
 public:
  PrivateScrubber();
  ~PrivateScrubber();
  PrivateScrubber(const PrivateScrubber&) = delete;
  PrivateScrubber& operator=(const PrivateScrubber&) = delete;
  ScrubbedText operator()(std::string_view text) const;

 private:
  struct Locks;
  std::unique_ptr<Locks> locks_;
};

// scrub_private, then each of `account_ids` (in the order given; empty ones skipped)
// replaced by "[account]". Always a new text.
std::string scrub_account_ids(std::span<const std::string> account_ids, std::string_view text);

// scrub_redacted for use where no lock may be waited for (a crash report): false, with
// `out` left alone, when the secrets are being added to right now.
bool try_scrub_redacted(std::string_view text, std::string& out);

// Every occurrence of `value` (exact bytes, left to right, without overlap) replaced by
// `mark`; none when `text` does not hold it (or `value` is empty).
std::optional<std::string> replace_all(std::string_view text, std::string_view value, std::string_view mark);

template <std::same_as<std::string> S>
std::string scrub_redacted(S&& text) {
  auto scrubbed = scrub_redacted(std::string_view(text));
  if (!scrubbed.changed()) return std::move(text);
  return std::move(scrubbed).str();
}

template <std::same_as<std::string> S>
std::string scrub_private(S&& text) {
  auto scrubbed = scrub_private(std::string_view(text));
  if (!scrubbed.changed()) return std::move(text);
  return std::move(scrubbed).str();
}

}  // namespace corvane::runtime

template <>
struct fmt::formatter<corvane::runtime::ScrubbedText> : fmt::formatter<std::string_view> {
  auto format(const corvane::runtime::ScrubbedText& text, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(text.view(), ctx);
  }
};
