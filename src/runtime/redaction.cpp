#include "runtime/redaction.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "core/generated_id.hpp"
#include "core/unicode_space.hpp"

namespace corvane::runtime {
namespace {

constexpr std::size_t kMinSecretBytes = 8;
constexpr std::size_t kMinNameChars = 3;
// Every listed text is at least this long in bytes (a secret 8, a name 3 characters),
// so its first bytes can index it.
constexpr std::size_t kHeadBytes = 3;

std::uint32_t head_of(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16;
}

// A bit of the filter for a head: the top 16 bits of a multiplicative hash.
std::uint32_t bit_of(std::uint32_t head) { return (head * 2654435761u) >> 16; }

// One list, longest first (equal lengths in the order they came), with a filter over the
// first three bytes of its texts: one pass over a text tells which of them it holds,
// without a search per listed text.
class Needles {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  bool contains(std::string_view item) const { return std::ranges::find(items_, item) != items_.end(); }

  void add(std::string item) {
    auto at = std::ranges::find_if(items_, [&](const std::string& s) { return s.size() < item.size(); });
    items_.insert(at, std::move(item));
    bits_.fill(0);
    heads_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
      starts_[static_cast<unsigned char>(items_[i][0])] = true;
      const auto head = head_of(items_[i].data());
      const auto bit = bit_of(head);
      bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
      heads_.emplace_back(head, static_cast<std::uint32_t>(i));
    }
    std::ranges::sort(heads_);
  }

  const std::string& operator[](std::size_t i) const { return items_[i]; }
  bool may_start(std::uint32_t bit) const { return (bits_[bit / 64] >> (bit % 64) & 1) != 0; }
  // Whether some entry begins with the byte `c`.
  bool starts_with_byte(unsigned char c) const { return starts_[c]; }
  std::size_t size() const { return items_.size(); }

  // The first listed text at index `from` or later that `text` holds; npos when none.
  std::size_t first_held(std::string_view text, std::size_t from) const {
    std::size_t best = npos;
    if (items_.size() <= from || text.size() < kHeadBytes) return best;
    const char* data = text.data();
    const std::size_t last = text.size() - kHeadBytes;
    for (std::size_t pos = 0; pos <= last; ++pos) {
      const auto head = head_of(data + pos);
      const auto bit = bit_of(head);
      if ((bits_[bit / 64] >> (bit % 64) & 1) == 0) continue;
      auto [lo, hi] = std::equal_range(heads_.begin(), heads_.end(), std::pair<std::uint32_t, std::uint32_t>{head, 0},
                                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto it = lo; it != hi; ++it) {
        const std::size_t i = it->second;
        if (i < from || i >= best) continue;
        const auto& item = items_[i];
        if (item.size() <= text.size() - pos && std::memcmp(data + pos, item.data(), item.size()) == 0) best = i;
      }
      if (best == from) return best;
    }
    return best;
  }

 private:
  std::vector<std::string> items_;
  std::array<std::uint64_t, 1024> bits_{};  // 65,536 bits
  std::array<bool, 256> starts_{};          // the first bytes of the entries
  std::vector<std::pair<std::uint32_t, std::uint32_t>> heads_;  // (head, index), sorted
};

struct GuardedList {
  std::shared_mutex mutex;
  Needles needles;
};

struct ScrubLists {
  GuardedList secrets;
  GuardedList names;
};

ScrubLists& lists() {
  static ScrubLists* l = new ScrubLists;  // never destroyed: crash reports use it at exit
  return *l;
}

// `out` holds the text once something was replaced; until then the text is `text`.
std::string_view current(std::string_view text, const std::optional<std::string>& out) {
  return out ? std::string_view(*out) : text;
}

// Each listed text, in list order, replaced by `mark` wherever it occurs in the text as
// it stands by then. The caller holds the list's lock.
void replace_listed(const Needles& list, std::string_view text, std::optional<std::string>& out,
                    std::string_view mark) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t i = list.first_held(current(text, out), from);
    if (i == Needles::npos) return;
    out = replace_all(current(text, out), list[i], mark);
    from = i + 1;
  }
}

void replace_tokens(std::string_view text, std::optional<std::string>& out) {
  if (core::find_next_token(text)) out = core::redact_tokens(std::string(text), kRedactedMark);
}

ScrubbedText result_of(std::string_view text, std::optional<std::string>& out) {
  return out ? ScrubbedText::replaced(std::move(*out)) : ScrubbedText::unchanged(text);
}

}  // namespace

std::optional<std::string> replace_all(std::string_view text, std::string_view value, std::string_view mark) {
  if (value.empty()) return std::nullopt;
  std::size_t pos = text.find(value);
  if (pos == std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (pos != std::string_view::npos) {
    out.append(text, copied, pos - copied);
    out.append(mark);
    copied = pos + value.size();
    pos = text.find(value, copied);
  }
  out.append(text, copied);
  return out;
}

void remember_secret(std::string_view secret) {
  if (secret.size() < kMinSecretBytes) return;
  auto& l = lists().secrets;
  std::unique_lock lock(l.mutex);
  if (!l.needles.contains(secret)) l.needles.add(std::string(secret));
}

void remember_private_name(std::string_view name) {
  const auto trimmed = core::trim_unicode_space(name);
  if (core::utf8_char_count(trimmed) < kMinNameChars) return;
  auto& l = lists().names;
  std::unique_lock lock(l.mutex);
  if (!l.needles.contains(trimmed)) l.needles.add(std::string(trimmed));
}

std::size_t known_secret_count() {
  auto& l = lists().secrets;
  std::shared_lock lock(l.mutex);
  return l.needles.size();
}

std::size_t private_name_count() {
  auto& l = lists().names;
  std::shared_lock lock(l.mutex);
  return l.needles.size();
}

ScrubbedText scrub_redacted(std::string_view text) {
  std::optional<std::string> out;
  replace_tokens(text, out);
  {
    auto& l = lists().secrets;
    std::shared_lock lock(l.mutex);
    replace_listed(l.needles, text, out, kRedactedMark);
  }
  return result_of(text, out);
}

ScrubbedText scrub_private(std::string_view text) {
  auto redacted = scrub_redacted(text);
  std::optional<std::string> out;
  if (redacted.changed()) out = std::move(redacted).str();
  {
    auto& l = lists().names;
    std::shared_lock lock(l.mutex);
    replace_listed(l.needles, text, out, kPrivateMark);
  }
  return result_of(text, out);
}

std::string scrub_account_ids(std::span<const std::string> account_ids, std::string_view text) {
  std::string out = scrub_private(text).str();
  for (const auto& id : account_ids)
    if (auto replaced = replace_all(out, id, kAccountMark)) out = std::move(*replaced);
  return out;
}

struct PrivateScrubber::Locks {
  std::shared_lock<std::shared_mutex> secrets{lists().secrets.mutex};
  std::shared_lock<std::shared_mutex> names{lists().names.mutex};
};

PrivateScrubber::PrivateScrubber() : locks_(std::make_unique<Locks>()) {}
PrivateScrubber::~PrivateScrubber() = default;

ScrubbedText PrivateScrubber::operator()(std::string_view text) const {
  const auto& secrets = lists().secrets.needles;
  const auto& names = lists().names.needles;
  std::optional<std::string> out;
  replace_tokens(text, out);
  if (!out) {
    // One pass for both lists: most texts start none of their entries anywhere.
    bool maybe = false;
    if (text.size() >= kHeadBytes && (secrets.size() > 0 || names.size() > 0)) {
      const char* data = text.data();
      const std::size_t last = text.size() - kHeadBytes;
      for (std::size_t pos = 0; pos <= last && !maybe; ++pos) {
        const auto c = static_cast<unsigned char>(data[pos]);
        if (!secrets.starts_with_byte(c) && !names.starts_with_byte(c)) continue;
        const auto bit = bit_of(head_of(data + pos));
        maybe = secrets.may_start(bit) || names.may_start(bit);
      }
    }
    if (!maybe) return ScrubbedText::unchanged(text);
  }
  replace_listed(secrets, text, out, kRedactedMark);
  replace_listed(names, text, out, kPrivateMark);
  return result_of(text, out);
}

bool try_scrub_redacted(std::string_view text, std::string& out) {
  std::optional<std::string> scrubbed;
  replace_tokens(text, scrubbed);
  auto& l = lists().secrets;
  std::shared_lock lock(l.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  replace_listed(l.needles, text, scrubbed, kRedactedMark);
  out = scrubbed ? std::move(*scrubbed) : std::string(text);
  return true;
}

}  // namespace corvane::runtime
