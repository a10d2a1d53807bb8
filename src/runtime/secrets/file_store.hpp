#pragma once
// The development secrets file: one file per key, "<key>.secret", in a
// private folder (0700; files 0600, set at creation). A write goes to a
// temporary file of a unique name beside it, is flushed to disk and renamed
// over the key's file, so a reader sees the old secret or the new one, never
// a part. Writes within one process are serialised. Safe from any thread.
#include <filesystem>
#include <mutex>

#include "runtime/secrets/secret_backend.hpp"

namespace corvane::runtime::secrets {

class FileStore final : public SecretBackend {
 public:
  explicit FileStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

  std::string describe() const override;
  bool is_file() const override { return true; }
  std::expected<std::optional<std::string>, SecretError> read(std::string_view key) override;
  std::expected<void, SecretError> write(std::string_view key, std::string_view value) override;
  std::expected<void, SecretError> remove(std::string_view key) override;
  std::string location(std::string_view key) const override;
  std::optional<std::filesystem::path> secrets_dir() const override { return dir_; }

  std::filesystem::path file_of(std::string_view key) const;

 private:
  std::filesystem::path dir_;
  std::mutex write_mutex_;
};

}  // namespace corvane::runtime::secrets
