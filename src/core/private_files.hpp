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
#include <string_view>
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

// Creates `path` and its missing ancestors (new directories 0700) and makes `path`
// itself 0700, also when it already existed. A link to a directory is accepted.
std::expected<void, std::error_code> make_private_dir(const std::filesystem::path& path);

// Opens `path`, creating it 0600 when missing. `flags` hold the access mode
// (O_WRONLY or O_RDWR) and any of O_TRUNC, O_APPEND, O_EXCL; O_CREAT, O_NOFOLLOW
// and O_CLOEXEC are always added. An existing file with a wider mode is narrowed
// to 0600. Answers the open descriptor, which the caller closes.
std::expected<int, std::error_code> open_private_file(const std::filesystem::path& path,
                                                      int flags);

// Makes sure a regular file exists at `path` and is private. A missing file is
// created with mode 0600 (never through a symbolic link); an existing file of
// ours is narrowed to 0600. The file's contents are not touched.
std::expected<void, std::error_code> ensure_private_file(const std::filesystem::path& path);

// Writes `bytes` to a private file (created 0600 when missing, through
// open_private_file), emptied first unless `append`, and flushes them to the disk
// before closing it.
std::expected<void, std::error_code> write_file_durably(const std::filesystem::path& path, std::string_view bytes,
                                                        bool append);

}  // namespace corvane::core
