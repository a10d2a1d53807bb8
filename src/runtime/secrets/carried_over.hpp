#pragma once
// A keyring that takes over the secrets of another one as they are first
// read: a read that finds nothing in `own` looks in `previous`, moves what it
// finds into `own` and deletes it from `previous`. Everything else goes to
// `own`. Safe from any thread.
#include <memory>

#include "runtime/secrets/secret_backend.hpp"

namespace corvane::runtime::secrets {

class CarriedOver final : public SecretBackend {
 public:
  CarriedOver(std::shared_ptr<SecretBackend> own, std::shared_ptr<SecretBackend> previous)
      : own_(std::move(own)), previous_(std::move(previous)) {}

  std::string describe() const override;
  bool is_file() const override { return own_->is_file(); }
  std::expected<std::optional<std::string>, SecretError> read(std::string_view key) override;
  std::expected<void, SecretError> write(std::string_view key, std::string_view value) override {
    return own_->write(key, value);
  }
  std::expected<void, SecretError> remove(std::string_view key) override { return own_->remove(key); }
  std::string location(std::string_view key) const override { return own_->location(key); }
  std::optional<std::string> keyring_service() const override { return own_->keyring_service(); }
  bool hand_over() const override { return own_->hand_over(); }

 private:
  std::shared_ptr<SecretBackend> own_;
  std::shared_ptr<SecretBackend> previous_;
};

}  // namespace corvane::runtime::secrets
