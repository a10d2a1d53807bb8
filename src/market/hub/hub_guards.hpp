#pragma once
// Guards the hub's stream tasks hold so that the shared state a task set up is put back
// however the task ends: it finishes, it fails (an exception unwinds it), or it is
// aborted when its last subscriber leaves (its frame is destroyed without running on).
// Where a newer task of the same stream or instrument may have taken the state over
// meanwhile, the guard compares the id its task was given with the one the state
// records, and a late guard leaves the newer holder's state alone.
//
// Threading: a guard is dropped on whichever thread drops its task; it takes only the
// lock of the state it puts back, for the look-up and change alone.
#include <cstdint>
#include <memory>

#include "market/hub/market_hub.hpp"

namespace corvane::market {

// Held by an instrument's Book stream task: empties the instrument's book watch (and its
// byte count) when the task goes, so no receiver keeps reading the book of a feed that no
// longer runs. Every receiver is woken, even when the watch was already empty.
class FeedWatchReset {
 public:
  explicit FeedWatchReset(std::shared_ptr<InstrumentLive> live) : live_(std::move(live)) {}
  FeedWatchReset(const FeedWatchReset&) = delete;
  FeedWatchReset& operator=(const FeedWatchReset&) = delete;
  ~FeedWatchReset();

 private:
  std::shared_ptr<InstrumentLive> live_;
};

// Held by a Trades stream task: ends the task's recording epoch (the task moves it on
// at each reconnect). When a newer recording has replaced that epoch,
// InstrumentLive::end_recording changes nothing.
class RecordingSlotToken {
 public:
  RecordingSlotToken(std::shared_ptr<InstrumentLive> live, std::uint64_t epoch)
      : live_(std::move(live)), epoch_(epoch) {}
  RecordingSlotToken(const RecordingSlotToken&) = delete;
  RecordingSlotToken& operator=(const RecordingSlotToken&) = delete;
  ~RecordingSlotToken();

  std::uint64_t epoch() const { return epoch_; }
  void set_epoch(std::uint64_t epoch) { epoch_ = epoch; }

 private:
  std::shared_ptr<InstrumentLive> live_;
  std::uint64_t epoch_ = 0;
};

// Held by a Depth stream task: removes its key's snapshot slot when the task goes, unless
// the slot carries another stream's number (a newer task of the same key wrote it).
class StreamRegistration {
 public:
  StreamRegistration(StreamKey key, std::shared_ptr<DepthSnapshots> snapshots, std::uint64_t number)
      : key_(std::move(key)), snapshots_(std::move(snapshots)), number_(number) {}
  StreamRegistration(const StreamRegistration&) = delete;
  StreamRegistration& operator=(const StreamRegistration&) = delete;
  ~StreamRegistration();

  const StreamKey& key() const { return key_; }
  std::uint64_t number() const { return number_; }

 private:
  StreamKey key_;
  std::shared_ptr<DepthSnapshots> snapshots_;
  std::uint64_t number_ = 0;
};

}  // namespace corvane::market
