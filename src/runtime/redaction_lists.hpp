#pragma once
// One list of texts that the scrubbers of redaction.hpp replace (the known secrets, the
// private names), with the filters that let a pass over a text tell which of them it holds
// without a search per listed text. The lists themselves are redaction.cpp's; this header
// is for the scrubbers and the tests of their filters.
//
// Threading: none of its own; the owner guards a list (redaction.cpp: a reader-writer lock).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::runtime {

// Every listed text is at least this long in bytes (a secret 8, a name 3 characters), so
// its first bytes can index it.
inline constexpr std::size_t kHeadBytes = 3;
// The most offsets of each entry whose byte pairs the sampling filter holds.
inline constexpr std::size_t kMaxStride = 6;

// The entries longest first (equal lengths in the order they came), with two filters:
//  - the head filter: a bit per hash of each entry's first three bytes;
//  - the sampling filter: with s the list's stride (its shortest entry's length less one,
//    at most kMaxStride), a bit for each byte pair at the first s offsets of every entry.
//    An entry held at position p then covers the pair that starts at the one multiple of
//    s in p .. p + s - 1, so a text need only be sampled every s bytes.
class Needles {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  bool contains(std::string_view item) const { return std::ranges::find(items_, item) != items_.end(); }
  // `item` is kHeadBytes long or longer.
  void add(std::string item);

  const std::string& operator[](std::size_t i) const { return items_[i]; }
  std::size_t size() const { return items_.size(); }
  // Whether some entry's first three bytes may be the three at `p`.
  bool may_start_at(const char* p) const;
  // 1 when some entry holds the two bytes at `p` at one of its first `stride()` offsets.
  std::uint64_t holds_pair_at(const char* p) const;
  // How far apart the sampling filter may look at a text; kMaxStride while the list is empty.
  std::size_t stride() const { return stride_; }

  // The first listed text at index `from` or later that `text` holds; npos when none.
  std::size_t first_held(std::string_view text, std::size_t from) const;

 private:
  std::vector<std::string> items_;
  std::array<std::uint64_t, 1024> bits_{};   // the head filter: 65,536 bits
  std::array<std::uint64_t, 1024> pairs_{};  // the sampling filter: one bit per byte pair
  std::size_t stride_ = kMaxStride;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> heads_;  // (head, index), sorted
};

// Whether an entry of either list may begin somewhere in the text: false for certain when
// not. The text is sampled every s bytes, s the smaller of the two strides; only where a
// sample's pair is in a sampling filter are the s positions whose entries could cover it
// put to the head filters.
bool may_hold_either(std::string_view text, const Needles& a, const Needles& b);

}  // namespace corvane::runtime
