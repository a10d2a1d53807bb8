#pragma once
// One place that keeps secrets, text by key. Every operation is blocking and
// may take long (a keyring behind D-Bus); SecretStore runs them on its
// blocking pool under a time limit. Implementations are safe from any thread.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::runtime::secrets {

struct SecretError {
  enum class Kind { unavailable, failed };
  Kind kind = Kind::failed;
  std::string message;  // shown alone; never holds a secret

  static SecretError unavailable(std::string m) { return {Kind::unavailable, std::move(m)}; }
  static SecretError failed(std::string m) { return {Kind::failed, std::move(m)}; }
};

class SecretBackend {
 public:
  virtual ~SecretBackend() = default;

  // One line for logs: the type and its settings.
  virtual std::string describe() const = 0;
  // True when this stands for the development secrets file; chooses the
  // label of every message ("development secrets file" or "OS keyring").
  virtual bool is_file() const = 0;
  virtual std::expected<std::optional<std::string>, SecretError> read(std::string_view key) = 0;
  // Replaces any earlier secret of the key.
  virtual std::expected<void, SecretError> write(std::string_view key, std::string_view value) = 0;
  // A key that holds nothing is a success.
  virtual std::expected<void, SecretError> remove(std::string_view key) = 0;
  // Where a person finds the key's secret.
  virtual std::string location(std::string_view key) const = 0;
  virtual std::optional<std::filesystem::path> secrets_dir() const { return std::nullopt; }
  virtual std::optional<std::string> keyring_service() const { return std::nullopt; }
  // Whether saved logins must be handed to an updated build. No store of this
  // platform ties secrets to the program that wrote them.
  virtual bool hand_over() const { return false; }
};

inline std::string backend_label(bool is_file) {
  return is_file ? "development secrets file" : "OS keyring";
}

// The rule for secret keys: one or more of ASCII letters, digits, "-", "."
// and "_", not starting with ".".
bool is_valid_secret_key(std::string_view key);
// "\"{key}\" is not a valid secret key", the key quoted with escapes.
std::string invalid_key_message(std::string_view key);

}  // namespace corvane::runtime::secrets
