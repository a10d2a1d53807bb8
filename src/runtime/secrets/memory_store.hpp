#pragma once
// Secrets kept in memory only, for tests and for a runtime assembled without
// a secret store. Never fails. Safe from any thread.
#include <map>
#include <mutex>

#include "runtime/secrets/secret_backend.hpp"

namespace corvane::runtime::secrets {

class MemoryStore final : public SecretBackend {
 public:
  enum class Kind { keyring, file };
  explicit MemoryStore(Kind kind) : kind_(kind) {}

  std::string describe() const override;
  bool is_file() const override { return kind_ == Kind::file; }
  std::expected<std::optional<std::string>, SecretError> read(std::string_view key) override;
  std::expected<void, SecretError> write(std::string_view key, std::string_view value) override;
  std::expected<void, SecretError> remove(std::string_view key) override;
  std::string location(std::string_view key) const override;

 private:
  Kind kind_;
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace corvane::runtime::secrets
