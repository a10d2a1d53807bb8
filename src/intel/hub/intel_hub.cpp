/*
 * Keeps connected providers in a vector behind a read-write lock. Lookups scan it by the id stored
 * when a provider was added, so no provider is called under the lock.
 */
#include "intel/hub/intel_hub.hpp"

#include <algorithm>
#include <mutex>

namespace corvane::intel {

std::expected<void, std::string> IntelHub::add(std::shared_ptr<IntelProvider> provider) {
  // Wrapping and asking for the id run before the lock is taken, so a refused provider has been
  // wrapped too.
  if (wrap_) provider = wrap_(std::move(provider));
  std::string id = provider->id();
  {
    std::unique_lock lock(mutex_);
    const bool taken = std::any_of(listed_.begin(), listed_.end(), [&](const Listed& l) { return l.id == id; });
    if (taken) return std::unexpected(std::move(id));
    listed_.push_back(Listed{std::move(id), std::move(provider)});
  }
  signal();
  return {};
}

std::shared_ptr<IntelProvider> IntelHub::remove(std::string_view id) {
  std::shared_ptr<IntelProvider> removed;
  {
    std::unique_lock lock(mutex_);
    auto it = std::find_if(listed_.begin(), listed_.end(), [&](const Listed& l) { return l.id == id; });
    if (it == listed_.end()) return nullptr;
    // Moved out before the erase, so a last reference is released by the caller and not under the
    // lock.
    removed = std::move(it->provider);
    listed_.erase(it);
  }
  signal();
  return removed;
}

std::shared_ptr<IntelProvider> IntelHub::provider(std::string_view id) const {
  std::shared_lock lock(mutex_);
  auto it = std::find_if(listed_.begin(), listed_.end(), [&](const Listed& l) { return l.id == id; });
  return it == listed_.end() ? nullptr : it->provider;
}

std::vector<std::shared_ptr<IntelProvider>> IntelHub::providers() const {
  std::shared_lock lock(mutex_);
  std::vector<std::shared_ptr<IntelProvider>> out;
  out.reserve(listed_.size());
  for (const auto& l : listed_) out.push_back(l.provider);
  return out;
}

}  // namespace corvane::intel
