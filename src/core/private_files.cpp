/*
 * Creates, checks and narrows files and directories so that they are private to the effective
 * user. Directories are made by create_private_directories, after which make_private_dir narrows
 * the last one; files go through open_private_file, which ensure_private_file and
 * write_file_durably build on. Failures come back as errno values or named errc codes, except from
 * is_private_to_owner, which answers false.
 */
#include "core/private_files.hpp"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::core {
namespace {

constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

// Must run before any further system call, since a close can overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<void, std::error_code> restrict_to_owner(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  const mode_t mode = S_ISDIR(st.st_mode) ? kDirMode : kFileMode;
  // The mask includes setuid, setgid and sticky, so 02700 on a directory differs from 0700 and is
  // reset.
  if ((st.st_mode & 07777) == mode) return {};
  if (::chmod(path.c_str(), mode) != 0) return std::unexpected(last_error());
  return {};
}

bool is_private_to_owner(const std::filesystem::path& path) noexcept {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (st.st_uid != ::geteuid()) return false;
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
  // Only group and other bits count: 0400 and 0700 pass, 0640 fails.
  return (st.st_mode & 077) == 0;
}

std::expected<void, std::error_code> create_private_directories(
    const std::filesystem::path& path) {
  // Walk up to the first existing ancestor, then create downwards.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path cur = path.lexically_normal();
  // A trailing slash leaves an empty last name: "a/b/" becomes "a/b", so the directory is not
  // listed twice.
  if (cur.has_filename() == false && cur.has_parent_path()) cur = cur.parent_path();
  while (!cur.empty()) {
    struct stat st {};
    if (::stat(cur.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
      break;
    }
    // Only a missing entry is to be created; another error, such as a denied search, ends the walk
    // before anything is made.
    if (errno != ENOENT) return std::unexpected(last_error());
    missing.push_back(cur);
    if (!cur.has_parent_path() || cur.parent_path() == cur) break;
    cur = cur.parent_path();
  }
  // With only /a present, /a/b/c collects /a/b/c and then /a/b; the reverse order makes each
  // parent before its child.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), kDirMode) != 0) {
      if (errno == EEXIST) {
        struct stat st {};
        if (::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;  // lost a race
        return std::unexpected(std::make_error_code(std::errc::not_a_directory));
      }
      return std::unexpected(last_error());
    }
    // The umask can only take bits away; make sure the owner keeps all three.
    if (::chmod(it->c_str(), kDirMode) != 0) return std::unexpected(last_error());
  }
  return {};
}

std::expected<void, std::error_code> make_private_dir(const std::filesystem::path& path) {
  // An empty path would pass through create_private_directories as a success with nothing made.
  if (path.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  if (auto made = create_private_directories(path); !made) return made;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  if ((st.st_mode & 07777) != kDirMode && ::chmod(path.c_str(), kDirMode) != 0)
    return std::unexpected(last_error());
  return {};
}

std::expected<int, std::error_code> open_private_file(const std::filesystem::path& path,
                                                      int flags) {
  const int fd = ::open(path.c_str(), O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, kFileMode);
  if (fd < 0) return std::unexpected(last_error());
  std::error_code ec;
  struct stat st {};
  // Checked through the descriptor, so type and mode belong to the opened file even if the path is
  // replaced meanwhile. The mode given to open counts only for a new file, so an old one is
  // narrowed here.
  if (::fstat(fd, &st) != 0) {
    ec = last_error();
  } else if (!S_ISREG(st.st_mode)) {
    ec = std::make_error_code(std::errc::invalid_argument);
  } else if ((st.st_mode & 07777) != kFileMode && ::fchmod(fd, kFileMode) != 0) {
    ec = last_error();
  }
  if (ec) {
    ::close(fd);
    return std::unexpected(ec);
  }
  return fd;
}

std::expected<void, std::error_code> ensure_private_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps open from waiting on a special file, which the regular-file check then
  // refuses.
  auto fd = open_private_file(path, O_RDWR | O_NONBLOCK);
  if (!fd) return std::unexpected(fd.error());
  ::close(*fd);
  return {};
}

std::expected<void, std::error_code> write_file_durably(const std::filesystem::path& path, std::string_view bytes,
                                                        bool append) {
  auto fd = open_private_file(path, O_WRONLY | (append ? O_APPEND : O_TRUNC));
  if (!fd) return std::unexpected(fd.error());
  auto fail = [&] {
    const auto ec = last_error();
    ::close(*fd);
    return std::unexpected(ec);
  };
  // A write may take fewer bytes than asked: with 10 bytes and 6 taken, the next call sends the
  // last 4. An interrupted call is repeated from the same offset.
  for (std::size_t done = 0; done < bytes.size();) {
    const auto n = ::write(*fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(*fd) != 0) return fail();
  if (::close(*fd) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace corvane::core
