/*
 * Keeps two process-wide lists, secrets and private names, and replaces their entries in texts.
 * Additions rebuild a list's search filters under its exclusive lock, and the scrubbers search
 * under shared locks. A scrub replaces generated tokens first, then secrets, then names, then the
 * caller's account ids, as far as the chosen function goes. The result stays a view of the input
 * until something is replaced; from then on an optional string holds the text.
 */
#include "runtime/redaction.hpp"

#include "runtime/redaction_lists.hpp"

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

// Both minimums also serve the search: head_of reads three bytes of every entry, and three
// characters are at least three bytes in UTF-8.
constexpr std::size_t kMinSecretBytes = 8;
constexpr std::size_t kMinNameChars = 3;
// The first three bytes as one number, lowest byte first: "abc" gives 0x636261. The casts to
// unsigned char keep bytes from 0x80 up from being sign-extended.
std::uint32_t head_of(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16;
}

// The first two bytes of a text as one number below 65,536.
std::uint32_t pair_of(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8;
}

// A bit of the filter for a head: the top 16 bits of a multiplicative hash.
std::uint32_t bit_of(std::uint32_t head) { return (head * 2654435761u) >> 16; }

// `needles` is read under a shared lock and changed under an exclusive one.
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
  // The view dies when `out` is assigned again, so it is fetched anew for each use.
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
    // Moving on past entry i guarantees an end: with "redacted" as a known secret, searching for
    // it again would find it inside each new "[redacted]" forever.
    from = i + 1;
  }
}

void replace_tokens(std::string_view text, std::optional<std::string>& out) {
  // Looks for a token first, so a text without one is not copied.
  if (core::find_next_token(text)) out = core::redact_tokens(std::string(text), kRedactedMark);
}

ScrubbedText result_of(std::string_view text, std::optional<std::string>& out) {
  return out ? ScrubbedText::replaced(std::move(*out)) : ScrubbedText::unchanged(text);
}

}  // namespace

// Inserts before the first shorter entry, which keeps the list longest first and equal lengths in
// order of arrival. The insertion shifts later indexes, so the filters and `heads_` are rebuilt
// from nothing. Entries need at least three bytes.
void Needles::add(std::string item) {
  auto at = std::ranges::find_if(items_, [&](const std::string& s) { return s.size() < item.size(); });
  items_.insert(at, std::move(item));
  bits_.fill(0);
  pairs_.fill(0);
  heads_.clear();
  // An entry of n bytes holds n - 1 pairs of neighbouring bytes. With a shortest entry of 8 the
  // stride is at most 7, and one of any 7 neighbouring positions is a sample, so each occurrence
  // has a sampled pair among its first 7. Only those leading pairs need to be in the filter.
  stride_ = std::min(items_.back().size() - 1, kMaxStride);  // the shortest is last
  for (std::size_t i = 0; i < items_.size(); ++i) {
    for (std::size_t at = 0; at < stride_; ++at) {
      const auto pair = pair_of(items_[i].data() + at);
      pairs_[pair / 64] |= std::uint64_t{1} << (pair % 64);
    }
    const auto head = head_of(items_[i].data());
    const auto bit = bit_of(head);
    bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    heads_.emplace_back(head, static_cast<std::uint32_t>(i));
  }
  std::ranges::sort(heads_);
}

// Different heads can share a bit, so true means perhaps and false means certainly not. Reads
// three bytes at `p`.
bool Needles::may_start_at(const char* p) const {
  const auto bit = bit_of(head_of(p));
  return (bits_[bit / 64] >> (bit % 64) & 1) != 0;
}

std::uint64_t Needles::holds_pair_at(const char* p) const {
  const auto pair = pair_of(p);
  return pairs_[pair / 64] >> (pair % 64) & 1;
}

// Finds the lowest index from `from` on whose entry occurs anywhere in the text, not the leftmost
// occurrence. As the list is sorted, this is the longest entry present.
std::size_t Needles::first_held(std::string_view text, std::size_t from) const {
  std::size_t best = npos;
  // The length test also keeps the subtraction below from wrapping around.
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
      // The length is compared first so that memcmp does not read past the end of the text.
      if (item.size() <= text.size() - pos && std::memcmp(data + pos, item.data(), item.size()) == 0) best = i;
    }
    // No lower index is allowed, so the rest of the text cannot improve on this.
    if (best == from) return best;
  }
  return best;
}

// A quick test that may answer true wrongly but not false wrongly. It looks at one byte pair every
// `s` positions and examines the surroundings only where a pair is in either filter.
bool may_hold_either(std::string_view text, const Needles& a, const Needles& b) {
  const std::size_t size = text.size();
  if (size < kHeadBytes || (a.size() == 0 && b.size() == 0)) return false;
  const char* data = text.data();
  // The smaller stride suits both lists, as each has at least that many leading pairs registered.
  const std::size_t s = std::min(a.stride(), b.stride());
  const auto sampled = [&](std::size_t q) { return a.holds_pair_at(data + q) | b.holds_pair_at(data + q); };
  // The pair at q may be any of the first `s` pairs of an entry, so the entry may start from q + 1
  // - s up to q. For s = 7 and q = 14 that is 8 to 14, clamped to the text at both ends.
  const auto covered = [&](std::size_t q) {
    const std::size_t last = std::min(q, size - kHeadBytes);
    for (std::size_t p = q + 1 > s ? q + 1 - s : 0; p <= last; ++p)
      if (a.may_start_at(data + p) || b.may_start_at(data + p)) return true;
    return false;
  };
  // Samples q with q + 1 < size: each reads the bytes q and q + 1.
  constexpr std::size_t kUnroll = 4;
  std::size_t q = 0;
  // Takes four samples per round with a single branch; the loop after it handles those left at the
  // end.
  for (; q + (kUnroll - 1) * s + 1 < size; q += kUnroll * s) {
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < kUnroll; ++k) any |= sampled(q + k * s);
    if (any == 0) continue;
    for (std::size_t k = 0; k < kUnroll; ++k)
      if (sampled(q + k * s) && covered(q + k * s)) return true;
  }
  for (; q + 1 < size; q += s)
    if (sampled(q) && covered(q)) return true;
  return false;
}

std::optional<std::string> replace_all(std::string_view text, std::string_view value, std::string_view mark) {
  // An empty value is found at every position without moving on, so the loop below would not end.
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
  // Test and insertion share one exclusive lock, so two threads cannot both add the same secret.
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
  // Tokens go first: a known secret inside one would otherwise break its form and leave the rest
  // readable.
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

// An id that is also a private name has already become "[private]" and is not found here.
std::string scrub_account_ids(std::span<const std::string> account_ids, std::string_view text) {
  std::string out = scrub_private(text).str();
  for (const auto& id : account_ids)
    if (auto replaced = replace_all(out, id, kAccountMark)) out = std::move(*replaced);
  return out;
}

// Members are initialised in this order, which fixes the lock order; keep it.
struct PrivateScrubber::Locks {
  std::shared_lock<std::shared_mutex> secrets{lists().secrets.mutex};
  std::shared_lock<std::shared_mutex> names{lists().names.mutex};
};

PrivateScrubber::PrivateScrubber() : locks_(std::make_unique<Locks>()) {}
// Defined here because unique_ptr needs the complete Locks type to delete it.
PrivateScrubber::~PrivateScrubber() = default;

// Reads the lists directly under the locks held since construction. Calling scrub_private here
// would lock the same mutexes again on one thread, which is undefined for shared_mutex.
ScrubbedText PrivateScrubber::operator()(std::string_view text) const {
  const auto& secrets = lists().secrets.needles;
  const auto& names = lists().names.needles;
  std::optional<std::string> out;
  replace_tokens(text, out);
  // Once a token was replaced, `text` is no longer the current text, so the quick test is skipped.
  if (!out) {
    // One pass for both lists: most texts start none of their entries anywhere.
    if (!may_hold_either(text, secrets, names)) return ScrubbedText::unchanged(text);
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
  // `out` is written only after the lock is held, so a failed attempt leaves it untouched.
  if (!lock.owns_lock()) return false;
  replace_listed(l.needles, text, scrubbed, kRedactedMark);
  out = scrubbed ? std::move(*scrubbed) : std::string(text);
  return true;
}

}  // namespace corvane::runtime
