/*
 * Keeps an instrument's newest prints in a ring that grows on demand up to max_len_ and then drops
 * its oldest print for each new one. push numbers the prints consecutively, and window reads them
 * back by number and time. start_recording marks the next number, which decides which dropped
 * prints push reports as evicted.
 */
#include "market/hub/print_tape.hpp"

#include <algorithm>
#include <limits>

namespace corvane::market {

namespace {
constexpr std::size_t kFirstCapacity = 1024;
}  // namespace

// The limit is at least 1, because with 0 push would index an empty buffer.
PrintTape::PrintTape(std::string instrument, std::uint64_t max_len)
    : instrument_(std::move(instrument)), max_len_(std::max<std::uint64_t>(max_len, 1)) {}

void PrintTape::grow() {
  // Doubles from 1024 up to the limit: with max_len_ 5000 the sizes are 1024, 2048, 4096 and 5000.
  const std::size_t next = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::max<std::uint64_t>(2 * size_, kFirstCapacity), max_len_));
  std::vector<PackedPrint> bigger;
  bigger.reserve(next);
  for (std::size_t i = 0; i < size_; ++i) bigger.push_back(at(i));
  bigger.resize(next);
  buffer_ = std::move(bigger);
  head_ = 0;
}

std::uint64_t PrintTape::push(std::span<const core::Print> prints, std::vector<PackedPrint>& evicted) {
  for (const auto& p : prints) {
    if (size_ == max_len_) {
      const PackedPrint& front = buffer_[head_];
      evicted_through_ = front.time;
      if (recording_start_ && first_seq() >= recording_start_->first_seq) evicted.push_back(front);
      head_ = (head_ + 1) % buffer_.size();
      --size_;
    } else if (size_ == buffer_.size()) {
      grow();
    }
    // After an eviction this is the slot just freed: with 4 slots, head_ moves from 1 to 2, size_
    // falls to 3, and (2 + 3) % 4 is 1.
    buffer_[(head_ + size_) % buffer_.size()] = pack_print(p);
    ++size_;
    ++sequence_;
    if (recording_start_ && recording_start_->first_seq == sequence_) recording_start_->first_time = p.time;
    if (p.aggressor != core::Aggressor::unknown) last_aggressor_source_ = p.aggressor_source;
  }
  return sequence_;
}

core::Print PrintTape::row(const PackedPrint& entry) const {
  std::optional<std::string_view> source;
  if (source_) source = *source_;
  return print_row_from_tape(entry, instrument_, last_aggressor_source_, source);
}

std::vector<core::Print> PrintTape::window(std::uint64_t after, std::optional<std::int64_t> from,
                                           std::optional<std::int64_t> to, std::optional<std::uint64_t> limit) const {
  const std::uint64_t first = first_seq();
  const std::size_t skipped =
      after + 1 > first ? static_cast<std::size_t>(std::min<std::uint64_t>(after + 1 - first, size_)) : 0;
  const std::int64_t lo = from.value_or(std::numeric_limits<std::int64_t>::min());
  const std::int64_t hi = to.value_or(std::numeric_limits<std::int64_t>::max());
  const std::uint64_t cap = limit.value_or(std::numeric_limits<std::uint64_t>::max());
  std::vector<core::Print> out;
  // Walks back from the newest print so that a limit keeps the newest matches; the result is then
  // reversed.
  for (std::size_t i = size_; i > skipped && out.size() < cap; --i) {
    const PackedPrint& e = at(i - 1);
    if (e.time < lo || e.time >= hi) continue;  // times need not be in order
    out.push_back(row(e));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// The recording begins with the next print: at sequence_ 40 its first number is 41, and push fills
// in first_time when that print arrives. Earlier prints stay in the ring.
std::uint64_t PrintTape::start_recording(std::string source, std::optional<std::int64_t> feed_start) {
  recording_start_ = RecordingStart{sequence_ + 1, std::nullopt, feed_start};
  source_ = std::move(source);
  return ++recording_;
}

}  // namespace corvane::market
