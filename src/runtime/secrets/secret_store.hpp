#pragma once
// The process's secret store: up to two backends (the OS keyring and the
// development secrets file) behind one handle that every service shares.
// New secrets go to the keyring; the file takes them only when there is no
// keyring or when falling back is allowed. Every backend call runs on a
// blocking pool and a caller waits for it at most `limit`; a keyring write
// that answers too late is taken back so a failed save leaves nothing behind.
//
// Copies share everything. The calls block the calling thread for up to the
// limit: call them from blocking work, never from an I/O worker.
#include <chrono>
#include <memory>

#include "core/accounts.hpp"
#include "runtime/env.hpp"
#include "runtime/secrets/secret_backend.hpp"

namespace corvane::runtime::secrets {

using core::CredentialRef;
using core::CredentialStore;

class SecretStore {
 public:
  static constexpr std::chrono::nanoseconds kDefaultLimit = std::chrono::seconds(8);

  SecretStore(std::shared_ptr<SecretBackend> keyring, std::shared_ptr<SecretBackend> file, bool file_fallback,
              std::chrono::nanoseconds limit = kDefaultLimit);

  // CORVANE_SECRET_STORE exactly "file": no keyring; otherwise the Secret
  // Service under CORVANE_KEYRING_SERVICE (trimmed; "corvane" when unset or
  // blank). The file backend sits in $XDG_CONFIG_HOME (when absolute), else
  // $HOME/.config, joined with corvane/secrets; none without either.
  static SecretStore from_environment(const EnvLookup& env = process_env());
  // Two memory backends standing for the keyring and the file; falls back.
  static SecretStore in_memory();

  // The same store with its keyring replaced by CarriedOver{keyring, previous};
  // unchanged without a keyring.
  SecretStore carried_over(std::shared_ptr<SecretBackend> previous) const;

  // Keeps a new or replaced secret; answers where it went, or a message.
  std::expected<CredentialRef, std::string> save(std::string_view key, std::string_view value) const;
  std::expected<std::optional<std::string>, SecretError> read_credential(const CredentialRef& ref) const;
  // Deletes the named secret, and any copy in the other backend in the
  // background.
  std::expected<void, SecretError> remove(const CredentialRef& ref) const;
  // Deletes from the named backend only.
  std::expected<void, SecretError> remove_from(const CredentialRef& ref) const;

  // One backend call under the limit.
  std::expected<std::optional<std::string>, SecretError> read_limited(const std::shared_ptr<SecretBackend>& backend,
                                                                      std::string_view key) const;
  std::expected<void, SecretError> write_limited(const std::shared_ptr<SecretBackend>& backend, std::string_view key,
                                                 std::string_view value) const;

  // Where new secrets go: the keyring when there is one, else the file.
  std::shared_ptr<SecretBackend> new_secrets_backend() const { return keyring_ ? keyring_ : file_; }
  const std::shared_ptr<SecretBackend>& keyring() const { return keyring_; }
  const std::shared_ptr<SecretBackend>& file() const { return file_; }
  bool file_fallback() const { return file_fallback_; }
  std::chrono::nanoseconds limit() const { return limit_; }

 private:
  const std::shared_ptr<SecretBackend>& backend_of(CredentialStore s) const {
    return s == CredentialStore::keyring ? keyring_ : file_;
  }

  std::shared_ptr<SecretBackend> keyring_;
  std::shared_ptr<SecretBackend> file_;
  bool file_fallback_;
  std::chrono::nanoseconds limit_;
};

// Where the secret `ref` names is kept, in words: its backend's own location when the
// store has that backend, else "OS keyring, service corvane, key {key}" or
// "development secrets file, key {key}".
std::string credential_location(const SecretStore& secrets, const CredentialRef& ref);

struct SavedSecretError {
  enum class Kind { missing, unreadable };
  Kind kind;
  std::string message;  // a whole sentence for the user
};

// Turns a read of `ref` into the secret, or into a sentence that says what is
// wrong: "The saved {what} cannot be read: {error}." or "The saved {what} is
// missing from the {store}. {advice}".
std::expected<std::string, SavedSecretError> require_saved_secret(
    std::expected<std::optional<std::string>, SecretError> read, const CredentialRef& ref, std::string_view what,
    std::string_view advice);

}  // namespace corvane::runtime::secrets
