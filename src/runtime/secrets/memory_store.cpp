/*
 * Holds secrets in a map behind a mutex. The kind given at construction changes only the wording
 * and `is_file`, so one class can stand for either the file or the keyring.
 */
#include "runtime/secrets/memory_store.hpp"

namespace corvane::runtime::secrets {

std::string MemoryStore::describe() const {
  return is_file() ? "MemoryStore { kind: 1 }" : "MemoryStore { kind: 0 }";
}

std::expected<std::optional<std::string>, SecretError> MemoryStore::read(std::string_view key) {
  std::lock_guard lock(mutex_);
  // The map's comparator is transparent, so the view is looked up without building a string.
  auto it = values_.find(key);
  if (it == values_.end()) return std::optional<std::string>{};
  // Returned as a copy, since another thread may change the entry once the lock is released.
  return std::optional<std::string>{it->second};
}

std::expected<void, SecretError> MemoryStore::write(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::string(value));
  return {};
}

std::expected<void, SecretError> MemoryStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
  return {};
}

std::string MemoryStore::location(std::string_view key) const {
  if (is_file()) return "development secrets file, key " + std::string(key);
  return "OS keyring, service corvane, key " + std::string(key);
}

}  // namespace corvane::runtime::secrets
