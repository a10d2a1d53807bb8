/*
 * Keeps each secret as a file in one folder and turns failed system calls into secret errors.
 * Reading, writing and deleting check the key first, since it becomes part of a file name. Writes
 * and deletes share one mutex; reads take none and rely on the rename that puts a finished file in
 * place. A write must fill, flush and close its temporary file before that rename.
 */
#include "runtime/secrets/file_store.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/io_kind.hpp"
#include "runtime/private_files.hpp"
#include "runtime/utf8.hpp"

namespace corvane::runtime::secrets {
namespace fs = std::filesystem;
namespace {

// Call it before any further system call, because a later one may replace errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string FileStore::describe() const { return "FileStore { dir: " + dir_.string() + " }"; }

fs::path FileStore::file_of(std::string_view key) const { return dir_ / (std::string(key) + ".secret"); }

std::string FileStore::location(std::string_view key) const {
  if (!is_valid_secret_key(key)) return (dir_ / std::string(key)).string();
  return file_of(key).string();
}

std::expected<std::optional<std::string>, SecretError> FileStore::read(std::string_view key) {
  if (!is_valid_secret_key(key)) return std::unexpected(SecretError::failed(invalid_key_message(key)));
  auto fail = [&](std::error_code ec) {
    return std::unexpected(SecretError::failed("cannot read a secret in " + dir_.string() + ": " + io_kind_text(ec)));
  };
  // O_NOFOLLOW makes the open fail when the file itself is a symbolic link; that is reported as an
  // error, not as an absent secret.
  int fd = ::open(file_of(key).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return fail(last_error());
  }
  std::string text;
  char buf[4096];
  for (;;) {
    auto n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before the close, which may set errno itself.
      auto ec = last_error();
      ::close(fd);
      return fail(ec);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the whole text, since a character may be split between two reads.
  if (!is_valid_utf8(text)) return fail(std::make_error_code(std::errc::illegal_byte_sequence));
  return std::optional<std::string>{std::move(text)};
}

std::expected<void, SecretError> FileStore::write(std::string_view key, std::string_view value) {
  if (!is_valid_secret_key(key)) return std::unexpected(SecretError::failed(invalid_key_message(key)));
  std::lock_guard lock(write_mutex_);
  if (auto made = make_private_dir(dir_); !made)
    return std::unexpected(SecretError::failed("cannot create the secrets directory in " + dir_.string() + ": " +
                                               io_kind_text(made.error())));
  auto fail = [&](std::error_code ec) {
    return std::unexpected(SecretError::failed("cannot write a secret in " + dir_.string() + ": " + io_kind_text(ec)));
  };
  // mkostemps creates the file 0600 with O_EXCL: a unique name, never a
  // file or link someone else placed there.
  std::string tmp = (dir_ / (std::string(key) + ".XXXXXX.tmp")).string();
  // The 4 is the length of ".tmp", the ending that mkostemps leaves alone while it replaces the
  // six X characters inside `tmp` with the name it chose.
  int fd = ::mkostemps(tmp.data(), 4, O_CLOEXEC);
  if (fd < 0) return fail(last_error());
  // For failures while the descriptor is still open. The caller's error is taken before the
  // clean-up calls can change errno. After a failed close the descriptor must not be closed again,
  // so that case only unlinks.
  auto abandon = [&](std::error_code ec) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(ec);
  };
  if (!write_all(fd, value)) return abandon(errno ? last_error() : std::make_error_code(std::errc::io_error));
  // Flushed before the rename, so that after a crash the key's name does not lead to contents that
  // never reached the disk.
  if (::fsync(fd) != 0) return abandon(last_error());
  if (::close(fd) != 0) {
    auto ec = last_error();
    ::unlink(tmp.c_str());
    return fail(ec);
  }
  if (::rename(tmp.c_str(), file_of(key).c_str()) != 0) {
    auto ec = last_error();
    ::unlink(tmp.c_str());
    return fail(ec);
  }
  // The rename itself reaches the disk with the folder.
  if (int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::expected<void, SecretError> FileStore::remove(std::string_view key) {
  if (!is_valid_secret_key(key)) return std::unexpected(SecretError::failed(invalid_key_message(key)));
  std::lock_guard lock(write_mutex_);
  if (::unlink(file_of(key).c_str()) != 0 && errno != ENOENT)
    return std::unexpected(
        SecretError::failed("cannot delete a secret in " + dir_.string() + ": " + io_kind_text(last_error())));
  return {};
}

}  // namespace corvane::runtime::secrets
