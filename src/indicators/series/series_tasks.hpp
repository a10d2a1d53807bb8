#pragma once
// The registry of live series: exactly one live task per frame key for as long as at
// least one subscriber follows the key. `acquire` counts a follower in and starts the
// key's task when there is none, or when the one it holds has ended (only a failure ends
// one; the count carries on). The answered `LiveFollow` gives the follower back when
// dropped; the last one removes the key and aborts its task, whose state goes at its next
// suspension point. A follow never keeps the registry alive: once the registry is gone,
// dropping one does nothing.
// Threading: safe from any thread. The mutex is held only for the map work, the spawn and
// the abort request, never across a wait.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "async/task.hpp"
#include "indicators/cache/cache_store.hpp"
#include "indicators/cache/frame_key.hpp"

namespace corvane::indicators {

class SeriesTasks;

class LiveFollow {
 public:
  LiveFollow(FrameKey key, std::weak_ptr<SeriesTasks> registry) : key_(std::move(key)), registry_(std::move(registry)) {}
  LiveFollow(const LiveFollow&) = delete;
  LiveFollow& operator=(const LiveFollow&) = delete;
  ~LiveFollow();
  const FrameKey& key() const { return key_; }

 private:
  FrameKey key_;
  std::weak_ptr<SeriesTasks> registry_;
};

class SeriesTasks : public std::enable_shared_from_this<SeriesTasks> {
 public:
  // Starts the live task of a key over its entry; runs under the registry's mutex, so it
  // must only spawn.
  using Spawn = std::function<async::TaskHandle<void>(const FrameKey&, EntryPtr)>;

  static std::shared_ptr<SeriesTasks> create(Spawn spawn) { return std::make_shared<SeriesTasks>(std::move(spawn)); }
  explicit SeriesTasks(Spawn spawn);
  ~SeriesTasks();

  std::unique_ptr<LiveFollow> acquire(const FrameKey& key, EntryPtr entry);
  // Aborts every task and forgets every key (the runtime's shutdown); later follows of
  // the forgotten keys release nothing.
  void stop_all();

  // For tests and logs: the key's follower count (0 when absent) and whether its task runs.
  std::uint64_t followers(const FrameKey& key) const;
  bool running(const FrameKey& key) const;
  std::size_t size() const;

 private:
  friend class LiveFollow;
  void release(const FrameKey& key);

  struct Entry {
    std::uint64_t followers = 0;
    async::TaskHandle<void> task;
  };
  Spawn spawn_;
  mutable std::mutex mutex_;
  std::unordered_map<FrameKey, Entry, FrameKeyHash> entries_;
};

}  // namespace corvane::indicators
