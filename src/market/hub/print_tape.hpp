#pragma once
// The in-memory tape of an instrument's most recent prints. Every print pushed gets
// the next number of a running sequence (the first is 1), so a reader can ask for
// what came after the last print it saw. The tape also carries the start of the
// hub's current recording: prints of the recording that fall off the front are
// handed back to the pusher, which keeps them in the recording store.
//
// Entries are fixed-size PackedPrints (prices and sizes as doubles); a window turns
// them back into print rows with exact decimals. The ring grows from 1,024 entries
// by doubling up to its max length and never shrinks.
//
// Threading: no lock of its own; its owner's lock guards every call (the hub: the
// live state's tape lock).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/print.hpp"
#include "market/hub/packed_print.hpp"

namespace corvane::market {

class PrintTape {
 public:
  struct RecordingStart {
    std::uint64_t first_seq = 0;               // the number of the recording's first print
    std::optional<std::int64_t> first_time;    // that print's time, once it arrived
    // The source time the recording's feed starts at, when its source can say: the
    // source's history holds every print before it, the feed every one after.
    std::optional<std::int64_t> feed_start;
    friend bool operator==(const RecordingStart&, const RecordingStart&) = default;
  };

  // `max_len` is at least 1.
  PrintTape(std::string instrument, std::uint64_t max_len);

  // Pushes a batch in arrival order (only time, price, size, order key, side and
  // aggressor source are read); entries of the current recording that leave the
  // front are appended to `evicted`. Answers the number of the last print pushed
  // (the sequence unchanged for an empty batch).
  std::uint64_t push(std::span<const core::Print> prints, std::vector<PackedPrint>& evicted);
  // The entries numbered above `after` with from <= time < to (absent bounds open),
  // the newest `limit` of them, oldest first, as print rows.
  std::vector<core::Print> window(std::uint64_t after, std::optional<std::int64_t> from,
                                  std::optional<std::int64_t> to, std::optional<std::uint64_t> limit) const;
  // A new recording starts with the next print: its first number is sequence + 1,
  // the source text becomes the connection's; answers the new recording number.
  // `feed_start`: where the recording's feed starts (RecordingStart::feed_start).
  std::uint64_t start_recording(std::string source, std::optional<std::int64_t> feed_start = std::nullopt);

  const std::string& instrument() const { return instrument_; }
  const std::optional<std::string>& source() const { return source_; }
  std::uint64_t sequence() const { return sequence_; }
  std::uint64_t recording() const { return recording_; }
  const std::optional<RecordingStart>& recording_start() const { return recording_start_; }
  const std::optional<std::int64_t>& evicted_through() const { return evicted_through_; }
  const std::optional<core::AggressorSource>& last_aggressor_source() const { return last_aggressor_source_; }

  // The entries, oldest first: entry i has the number first_seq() + i.
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint64_t first_seq() const { return sequence_ - size_ + 1; }
  const PackedPrint& at(std::size_t i) const { return buffer_[(head_ + i) % buffer_.size()]; }
  const PackedPrint& back() const { return at(size_ - 1); }
  // The ring's storage, in entries.
  std::size_t capacity() const { return buffer_.size(); }
  std::uint64_t max_len() const { return max_len_; }
  // The entry's print row, as a window gives it.
  core::Print row(const PackedPrint& entry) const;

 private:
  void grow();

  std::string instrument_;
  std::optional<std::string> source_;
  std::vector<PackedPrint> buffer_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  std::uint64_t max_len_;
  std::uint64_t sequence_ = 0;
  std::optional<RecordingStart> recording_start_;
  std::optional<std::int64_t> evicted_through_;
  std::uint64_t recording_ = 0;
  std::optional<core::AggressorSource> last_aggressor_source_;
};

}  // namespace corvane::market
