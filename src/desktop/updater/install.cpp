/*
 * Unpacks a tar archive held in memory into a staging folder beside the installation, then swaps
 * the two by renames. The archive is walked twice with the same checks: first without writing, so
 * that a bad entry anywhere stops the install before the disk is touched, then to write each
 * entry. Staging, installation and previous folder share one parent so that plain renames can move
 * them. The swap comes last, once every file has been written and synced, and errors after the
 * staging folder is made remove it again.
 */
#include "desktop/updater/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>

#include <fmt/format.h>

namespace corvane::desktop {
namespace fs = std::filesystem;
namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// The reader works directly on the span, so the package bytes must outlive it. Only uncompressed
// tar is enabled; a compressed package is not unpacked. The unique_ptr frees the handle on the
// error paths too.
std::expected<Reader, std::string> open_package(std::span<const std::uint8_t> package) {
  Reader r(archive_read_new(), archive_read_free);
  if (!r) return std::unexpected(std::string("the update package could not be read"));
  archive_read_support_format_tar(r.get());
  archive_read_support_format_gnutar(r.get());
  archive_read_support_filter_none(r.get());
  if (archive_read_open_memory(r.get(), package.data(), package.size()) != ARCHIVE_OK)
    return std::unexpected(fmt::format("the update package is not a tar archive: {}", archive_error_string(r.get())));
  return r;
}

// The entry's path relative to the installation ("." parts dropped), or an error.
std::expected<fs::path, std::string> safe_relative(archive_entry* e) {
  const char* raw = archive_entry_pathname(e);
  const std::string name = raw ? raw : "";
  auto unsafe = [&] { return std::unexpected(fmt::format("the update package holds an unsafe entry {}", name)); };
  if (name.empty() || name.front() == '/') return unsafe();
  fs::path out;
  std::size_t at = 0;
  // Running on while at equals the size is harmless: a trailing slash just yields one empty part.
  // "./bin//app/" splits into ".", "bin", "", "app", "" and gives bin/app.
  while (at <= name.size()) {
    std::size_t end = name.find('/', at);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(at, end - at);
    // Whole parts are compared, so a/../b is refused while a file named "..x" is not.
    if (part == "..") return unsafe();
    if (!part.empty() && part != ".") out /= part;
    at = end + 1;
  }
  // A tar hard link can report itself as a regular file, so the link fields are tested besides the
  // type.
  if (archive_entry_hardlink(e) || archive_entry_symlink(e) || archive_entry_filetype(e) == AE_IFLNK)
    return std::unexpected(fmt::format("the update package holds a link {}", name));
  const auto type = archive_entry_filetype(e);
  if (type != AE_IFREG && type != AE_IFDIR) return unsafe();
  // An entry for the archive's root, "./", gives an empty path, which the writer has to skip.
  return out;
}

// Walks every entry; `each` writes it (or does nothing while checking).
std::expected<void, std::string> walk(std::span<const std::uint8_t> package,
                                      const std::function<std::expected<void, std::string>(
                                          archive*, archive_entry*, const fs::path&)>& each) {
  auto r = open_package(package);
  if (!r) return std::unexpected(r.error());
  archive_entry* e = nullptr;
  for (;;) {
    // Moving on skips whatever data the callback left unread, and the entry is valid only until
    // the next turn.
    const int rc = archive_read_next_header(r->get(), &e);
    if (rc == ARCHIVE_EOF) return {};
    // A warning still leaves a usable entry, so only other results end the walk.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      return std::unexpected(fmt::format("the update package is damaged: {}", archive_error_string(r->get())));
    auto rel = safe_relative(e);
    if (!rel) return std::unexpected(rel.error());
    if (auto done = each(r->get(), e, *rel); !done) return done;
  }
}

// Must be called before anything else that can change errno, cleanup included.
std::string errno_text() { return std::generic_category().message(errno); }

std::expected<void, std::string> write_entry(archive* a, archive_entry* e, const fs::path& root,
                                             const fs::path& rel) {
  const fs::path target = root / rel;
  std::error_code ec;
  if (archive_entry_filetype(e) == AE_IFDIR) {
    fs::create_directories(target, ec);
    if (ec) return std::unexpected(fmt::format("could not write {}: {}", target.string(), ec.message()));
    return {};
  }
  if (target.has_parent_path()) {
    // An archive may hold a file without listing its folder first.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("could not write {}: {}", target.string(), ec.message()));
  }
  // Owner-writable, the archive's execute bits kept; never through a link.
  const mode_t mode = (archive_entry_perm(e) & 0755) | 0600;
  // With the mode above, 0444 becomes 0644 and 0777 becomes 0755, before the umask. O_EXCL makes a
  // second entry with the same path fail instead of overwriting the first.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(fmt::format("could not write {}: {}", target.string(), errno_text()));
  std::string error;
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int rc = archive_read_data_block(a, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) {
      error = archive_error_string(a) ? archive_error_string(a) : "damaged entry";
      break;
    }
    const auto* p = static_cast<const char*>(block);
    std::size_t left = size;
    // Blocks carry their own offset because a sparse entry can skip ranges; seeking past one
    // leaves a hole that reads as zeros.
    if (::lseek(fd, offset, SEEK_SET) < 0) {
      error = errno_text();
      break;
    }
    while (left > 0 && error.empty()) {
      // A write may take only part of the block: 4096 of 10240 bytes leaves 6144 for the next
      // turn. Interrupted calls are repeated, and a result of zero counts as an error so the loop
      // cannot spin.
      const ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) error = n < 0 ? errno_text() : "failed to write whole buffer";
      else {
        p += n;
        left -= static_cast<std::size_t>(n);
      }
    }
    if (!error.empty()) break;
  }
  // Sync and close can report write errors that came late, so both are checked. They run after an
  // earlier error as well, to release the descriptor, but the first error is the one kept.
  if (::fsync(fd) != 0 && error.empty()) error = errno_text();
  if (::close(fd) != 0 && error.empty()) error = errno_text();
  if (!error.empty()) return std::unexpected(fmt::format("could not write {}: {}", target.string(), error));
  return {};
}

}  // namespace

// /opt/app becomes /opt/app.previous. The path must not end in a slash, since its last component
// would then be empty.
fs::path previous_install_dir(const fs::path& install_dir) {
  return install_dir.parent_path() / (install_dir.filename().string() + ".previous");
}

std::expected<void, std::string> remove_previous_install(const fs::path& install_dir) {
  const fs::path previous = previous_install_dir(install_dir);
  std::error_code ec;
  fs::remove_all(previous, ec);
  if (ec) return std::unexpected(fmt::format("could not remove {}: {}", previous.string(), ec.message()));
  return {};
}

std::expected<void, std::string> check_package_entries(std::span<const std::uint8_t> package) {
  return walk(package, [](archive*, archive_entry*, const fs::path&) -> std::expected<void, std::string> { return {}; });
}

std::expected<void, std::string> install_package(const fs::path& install_dir, std::span<const std::uint8_t> package) {
  if (auto checked = check_package_entries(package); !checked) return checked;
  const fs::path parent = install_dir.parent_path();
  const fs::path staging = parent / fmt::format(".{}.staging-{}", install_dir.filename().string(), ::getpid());
  std::error_code ec;
  // Clears what an earlier process with the same id may have left. The result is not tested
  // because mkdir fails if something still stands there.
  fs::remove_all(staging, ec);
  // Mode 0700 keeps other users out while the files are being written.
  if (::mkdir(staging.c_str(), 0700) != 0)
    return std::unexpected(fmt::format("could not write {}: {}", staging.string(), errno_text()));
  auto drop_staging = [&] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  if (auto written = walk(package, [&](archive* a, archive_entry* e, const fs::path& rel) {
        // The empty path is the archive's root, which the staging folder already stands for.
        return rel.empty() ? std::expected<void, std::string>{} : write_entry(a, e, staging, rel);
      });
      !written) {
    drop_staging();
    return written;
  }
  // The staging folder takes the installation's permissions.
  struct stat st {};
  // Done after unpacking so the folder stays private until it is complete.
  if (::stat(install_dir.c_str(), &st) == 0) ::chmod(staging.c_str(), st.st_mode & 07777);

  const fs::path previous = previous_install_dir(install_dir);
  // A rename cannot replace a folder that has contents, so the one kept by an earlier install goes
  // first.
  fs::remove_all(previous, ec);
  if (ec) {
    drop_staging();
    return std::unexpected(fmt::format("could not remove {}: {}", previous.string(), ec.message()));
  }
  // Up to here the installation is untouched. Between this rename and the next nothing stands
  // under its name, so no other work belongs in between.
  if (::rename(install_dir.c_str(), previous.c_str()) != 0) {
    const std::string why = errno_text();
    drop_staging();
    return std::unexpected(fmt::format("could not move {}: {}", install_dir.string(), why));
  }
  if (::rename(staging.c_str(), install_dir.c_str()) != 0) {
    // The reason is saved before the old folder is renamed back and staging removed, as both can
    // overwrite errno.
    const std::string why = errno_text();
    ::rename(previous.c_str(), install_dir.c_str());
    drop_staging();
    return std::unexpected(fmt::format("could not move {}: {}", staging.string(), why));
  }
  return {};
}

}  // namespace corvane::desktop
