#include "runtime/private_files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::runtime {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<void, std::error_code> make_private_dir(const std::filesystem::path& dir) {
  if (dir.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // Walk down from the first missing ancestor so that every folder made here
  // is private from the start.
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
  }
  // A link to a folder is fine here: users may keep their data elsewhere.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(last_error());
  return {};
}

std::expected<int, std::error_code> open_private_file(const std::filesystem::path& file, int flags) {
  int fd = ::open(file.c_str(), O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, 0600);
  if (fd < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    auto ec = last_error();
    ::close(fd);
    return std::unexpected(ec);
  }
  if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
    auto ec = last_error();
    ::close(fd);
    return std::unexpected(ec);
  }
  return fd;
}

}  // namespace corvane::runtime
