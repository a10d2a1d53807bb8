#pragma once
// A secret backend for tests: secrets in memory, and each kind of call made to fail with
// a given text on demand (a locked keyring, an unreadable secrets file). It counts the
// calls of each kind.
// Threading: safe from any thread (the secret store calls it on its blocking pool).
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/secrets/secret_backend.hpp"

namespace corvane::testing {

class ScriptedSecrets final : public runtime::secrets::SecretBackend {
 public:
  using SecretError = runtime::secrets::SecretError;
  explicit ScriptedSecrets(bool is_file) : is_file_(is_file) {}

  // None: the calls of that kind work.
  void fail_reads(std::optional<std::string> why) { set(read_failure_, std::move(why)); }
  void fail_writes(std::optional<std::string> why) { set(write_failure_, std::move(why)); }
  void fail_removes(std::optional<std::string> why) { set(remove_failure_, std::move(why)); }
  std::optional<std::string> value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void put(const std::string& key, std::string value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
  }
  int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

  std::string describe() const override { return is_file_ ? "ScriptedFile" : "ScriptedKeyring"; }
  bool is_file() const override { return is_file_; }
  std::expected<std::optional<std::string>, SecretError> read(std::string_view key) override {
    std::lock_guard lock(mutex_);
    if (read_failure_) return std::unexpected(SecretError::failed(*read_failure_));
    auto it = values_.find(std::string(key));
    if (it == values_.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }
  std::expected<void, SecretError> write(std::string_view key, std::string_view value) override {
    std::lock_guard lock(mutex_);
    ++writes_;
    if (write_failure_) return std::unexpected(SecretError::failed(*write_failure_));
    values_[std::string(key)] = std::string(value);
    return {};
  }
  std::expected<void, SecretError> remove(std::string_view key) override {
    std::lock_guard lock(mutex_);
    if (remove_failure_) return std::unexpected(SecretError::failed(*remove_failure_));
    values_.erase(std::string(key));
    return {};
  }
  std::string location(std::string_view key) const override { return describe() + ":" + std::string(key); }

 private:
  void set(std::optional<std::string>& slot, std::optional<std::string> why) {
    std::lock_guard lock(mutex_);
    slot = std::move(why);
  }

  bool is_file_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
  std::optional<std::string> read_failure_;
  std::optional<std::string> write_failure_;
  std::optional<std::string> remove_failure_;
  int writes_ = 0;
};

}  // namespace corvane::testing
