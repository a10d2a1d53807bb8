#pragma once
// Files and directories private to the current user.
//
// On Linux a private directory has mode 0700 and a private file mode 0600,
// both owned by the effective user. The create helpers give new entries that
// mode at creation, so there is never a moment when a fresh file or directory
// is readable by others, whatever the process umask is.
//
// All functions block on file-system calls and are safe from any thread.
#include <expected>
#include <filesystem>
#include <system_error>

namespace corvane::core {

// Makes an existing file or directory private to its owner: 0700 for a
// directory, 0600 for anything else (links are followed). A directory's
// contents become unreachable to others through it.
std::expected<void, std::error_code> restrict_to_owner(const std::filesystem::path& path);

// Whether an existing file or directory is private: owned by the effective
// user and granting nothing to group or others. Answers false whenever that
// cannot be established (missing path, failed stat, a foreign owner).
bool is_private_to_owner(const std::filesystem::path& path) noexcept;

// Creates a directory and its missing ancestors; every directory it creates
// gets mode 0700 from the start. Existing directories are left as they are.
std::expected<void, std::error_code> create_private_directories(
    const std::filesystem::path& path);

// Makes sure a regular file exists at `path` and is private. A missing file is
// created with mode 0600 (never through a symbolic link); an existing file of
// ours is narrowed to 0600. The file's contents are not touched.
std::expected<void, std::error_code> ensure_private_file(const std::filesystem::path& path);

}  // namespace corvane::core
