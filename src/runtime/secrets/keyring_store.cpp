/*
 * Keeps secrets as libsecret items found by the pair of service and key. Each read, write or
 * removal first looks for signs of a session bus, then makes one synchronous libsecret call and
 * turns a GError into a secret error. Views are copied into strings beforehand, because libsecret
 * takes NUL-terminated text.
 */
#include "runtime/secrets/keyring_store.hpp"

#include <filesystem>

#include <libsecret/secret.h>

namespace corvane::runtime::secrets {
namespace {

// Lookup, store and clear share this schema, so an item stored here matches later searches. The
// entry with a null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "app.corvane.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Failures to reach the Secret Service (no bus, no service, a locked
// collection) are "unavailable": the user can fix them and try again.
SecretError map_error(GError* error) {
  // This function takes ownership of `error` and frees it below, so the text is copied out first.
  std::string detail = error->message != nullptr ? error->message : "unknown error";
  bool unavailable = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                     error->domain == G_SPAWN_ERROR ||
                     (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED);
  g_error_free(error);
  if (unavailable) return SecretError::unavailable("the OS keyring is not available (" + detail + ")");
  return SecretError::failed("the OS keyring failed: " + detail);
}

}  // namespace

std::string KeyringStore::describe() const { return "KeyringStore { service: " + service_ + " }"; }

std::string KeyringStore::location(std::string_view key) const {
  return "OS keyring, service " + service_ + ", key " + std::string(key);
}

std::optional<SecretError> KeyringStore::check_bus() const {
  // Without a session bus libsecret would try to autolaunch one; say plainly
  // that the keyring is out of reach instead.
  if (auto addr = env_("DBUS_SESSION_BUS_ADDRESS"); addr && !addr->empty()) return std::nullopt;
  if (auto run = env_("XDG_RUNTIME_DIR"); run && !run->empty()) {
    std::error_code ec;
    // With XDG_RUNTIME_DIR set to /run/user/1000 this looks for /run/user/1000/bus. The overload
    // with `ec` does not throw: a path that cannot be examined counts as no bus.
    if (std::filesystem::exists(std::filesystem::path(*run) / "bus", ec)) return std::nullopt;
  }
  return SecretError::unavailable("the OS keyring is not available (no D-Bus session bus)");
}

std::expected<std::optional<std::string>, SecretError> KeyringStore::read(std::string_view key) {
  if (auto e = check_bus()) return std::unexpected(*e);
  std::string k(key);
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_.c_str(), "key",
                                             k.c_str(), nullptr);
  // A null value can mean a failure or no such item, so the error is looked at first.
  if (error != nullptr) return std::unexpected(map_error(error));
  if (value == nullptr) return std::optional<std::string>{};
  std::string out(value);
  secret_password_free(value);
  return std::optional<std::string>{std::move(out)};
}

std::expected<void, SecretError> KeyringStore::write(std::string_view key, std::string_view value) {
  if (auto e = check_bus()) return std::unexpected(*e);
  // libsecret takes the value as a C string and would keep only the part before the NUL.
  if (value.find('\0') != std::string_view::npos)
    return std::unexpected(SecretError::failed("the OS keyring failed: a secret cannot hold a NUL character"));
  std::string k(key), v(value), label = k + "." + service_;
  GError* error = nullptr;
  // The label is only for display; searches go by the attributes, and storing under the same ones
  // replaces the earlier item.
  secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(), nullptr, &error,
                             "service", service_.c_str(), "key", k.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(map_error(error));
  return {};
}

std::expected<void, SecretError> KeyringStore::remove(std::string_view key) {
  if (auto e = check_bus()) return std::unexpected(*e);
  std::string k(key);
  GError* error = nullptr;
  // The call also returns false when no item matched, so only `error` tells a failure.
  secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "key", k.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(map_error(error));
  return {};  // nothing to clear is a success too
}

}  // namespace corvane::runtime::secrets
