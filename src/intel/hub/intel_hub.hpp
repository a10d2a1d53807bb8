#pragma once
// The registry of the market-intelligence providers connected while the runtime runs, in
// the order they were added, with a change signal. Everything in the intel area that needs
// a provider asks the hub: the intel service and its tools, the level watches of
// `intel.levels`, and the level-history backfill.
//
// A hub may be given, once at construction, a step that every added provider passes
// through (the live recorder's wrapper); everything listed is then the wrapped provider,
// whose `id` is the inner one's.
//
// Threading: safe from any thread. The list is behind a read-write lock held only for the
// scan and the copy, never across a provider's call; the change signal moves on after the
// lock is released. A receiver of `changes` that was busy sees one change however many
// happened meanwhile, and sees the signal close when the hub goes.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "async/watch.hpp"
#include "intel/hub/intel_provider.hpp"

namespace corvane::intel {

class IntelHub {
 public:
  using Wrap = std::function<std::shared_ptr<IntelProvider>(std::shared_ptr<IntelProvider>)>;

  explicit IntelHub(Wrap wrap = {}) : wrap_(std::move(wrap)) {}
  IntelHub(const IntelHub&) = delete;
  IntelHub& operator=(const IntelHub&) = delete;

  // Appends the provider (wrapped, when the hub wraps) and signals a change; refused with
  // the provider's id, changing nothing, when a provider of that id (byte for byte) is
  // listed already.
  std::expected<void, std::string> add(std::shared_ptr<IntelProvider> provider);
  // Takes the provider of that id out of the list, keeping the others' order, and signals
  // a change; none (and no signal) when no provider has that id.
  std::shared_ptr<IntelProvider> remove(std::string_view id);
  std::shared_ptr<IntelProvider> provider(std::string_view id) const;
  // A copy of the list, in the order of adding: iterate and await without a lock.
  std::vector<std::shared_ptr<IntelProvider>> providers() const;
  // A receiver positioned at the current version: only later changes wake it.
  async::WatchReceiver<std::uint64_t> changes() const { return changes_.subscribe(); }

 private:
  struct Listed {
    std::string id;
    std::shared_ptr<IntelProvider> provider;
  };
  void signal() {
    changes_.modify([](std::uint64_t& v) { ++v; });
  }

  Wrap wrap_;
  async::WatchSender<std::uint64_t> changes_{0};
  mutable std::shared_mutex mutex_;
  std::vector<Listed> listed_;
};

}  // namespace corvane::intel
