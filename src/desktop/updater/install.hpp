#pragma once
// Installs a verified update package on Linux: a tar archive of the installation folder.
// Every entry is checked before anything is written (regular files and folders only; no
// absolute path, no "..", no link), the archive is unpacked into a private staging
// folder beside the installation, and that is swapped in by renames; the old folder
// stays as "{name}.previous" until the new shell has started.
// Threading: one install at a time (the updater's slot lock holds it).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace corvane::desktop {

// The entries the package would write, checked; an error names the first bad one.
std::expected<void, std::string> check_package_entries(std::span<const std::uint8_t> package);

// On failure the installation is as it was and no staging folder is left.
std::expected<void, std::string> install_package(const std::filesystem::path& install_dir,
                                                 std::span<const std::uint8_t> package);

std::filesystem::path previous_install_dir(const std::filesystem::path& install_dir);

// Removes the folder an earlier install kept, once the shell it installed has started;
// nothing to do when there is none. A link in its place is removed, never followed.
std::expected<void, std::string> remove_previous_install(const std::filesystem::path& install_dir);

}  // namespace corvane::desktop
