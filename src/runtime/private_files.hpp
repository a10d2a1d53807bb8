#pragma once
// Creation of files and folders that only the current user may read: folders
// 0700, files 0600, both set at creation so there is never a moment where
// another user could open them. Symbolic links at the final component are
// refused. Blocking; safe from any thread.
#include <expected>
#include <filesystem>
#include <system_error>

namespace corvane::runtime {

// Creates `dir` and its missing parents (new folders 0700) and makes `dir`
// itself 0700, also when it already existed.
std::expected<void, std::error_code> make_private_dir(const std::filesystem::path& dir);

// Opens `file`, creating it 0600 when missing. `flags` hold the access mode
// (O_WRONLY or O_RDWR) and any of O_TRUNC, O_APPEND, O_EXCL; O_CREAT,
// O_NOFOLLOW and O_CLOEXEC are always added.
// The file is also narrowed to 0600 when it existed with a wider mode.
// Answers the open descriptor, which the caller closes.
std::expected<int, std::error_code> open_private_file(const std::filesystem::path& file, int flags);

}  // namespace corvane::runtime
