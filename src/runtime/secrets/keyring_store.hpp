#pragma once
// The OS keyring: the freedesktop Secret Service reached through libsecret,
// one item per (service, key) with the attributes "service" and "key". When
// there is no D-Bus session bus (a server, a bare container) every call
// reports the keyring unavailable; nothing falls back to a file silently.
// Blocking; safe from any thread.
#include "runtime/env.hpp"
#include "runtime/secrets/secret_backend.hpp"

namespace corvane::runtime::secrets {

class KeyringStore final : public SecretBackend {
 public:
  explicit KeyringStore(std::string service, EnvLookup env = process_env())
      : service_(std::move(service)), env_(std::move(env)) {}

  std::string describe() const override;
  bool is_file() const override { return false; }
  std::expected<std::optional<std::string>, SecretError> read(std::string_view key) override;
  std::expected<void, SecretError> write(std::string_view key, std::string_view value) override;
  std::expected<void, SecretError> remove(std::string_view key) override;
  std::string location(std::string_view key) const override;
  std::optional<std::string> keyring_service() const override { return service_; }

 private:
  std::optional<SecretError> check_bus() const;

  std::string service_;
  EnvLookup env_;
};

}  // namespace corvane::runtime::secrets
