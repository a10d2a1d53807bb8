#pragma once
// The updater behind the update commands: the manifest at the endpoint, the package it
// names streamed into memory (no more than 512 MiB) and its minisign signature checked
// against the build's public key, then installed over the installation folder. A
// package that fails its check is dropped whole: nothing of it is stored or written.
// Threading: check and download are coroutines on the executor given; install runs on
// the caller's thread. The service holds no state between calls besides its settings.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "desktop/shell/app_context.hpp"
#include "desktop/updater/pending_update.hpp"

namespace corvane::desktop {

inline constexpr std::uint64_t kPackageLimit = std::uint64_t{512} << 20;

struct UpdaterSettings {
  std::string endpoint;    // "https://updates.example"; the manifest is at its kManifestPath
  std::string public_key;  // base64 of the minisign public-key file
  SemVer version;          // the shell's own
  std::filesystem::path install_dir;
  std::uint64_t package_limit = kPackageLimit;  // smaller only in tests
};

// Fails when the public key cannot be read.
std::expected<std::shared_ptr<UpdateService>, std::string> make_update_service(boost::asio::any_io_executor ex,
                                                                               UpdaterSettings settings);

}  // namespace corvane::desktop
