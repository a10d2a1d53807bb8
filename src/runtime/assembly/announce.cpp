/*
 * Announces the runtime through single JSON lines on stdout and a small JSON file in the data
 * directory. The line builders only make text; write_stdout_line sends it under a mutex shared by
 * the whole process. The file is put in place by a rename, and before a removal it is read back,
 * so that a runtime deletes only a file carrying its own pid.
 */
#include "runtime/assembly/announce.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/private_files.hpp"

namespace corvane::runtime {
namespace fs = std::filesystem;
using core::json::Value;

namespace {
std::mutex& stdout_mutex() {
  static std::mutex m;
  return m;
}
}  // namespace

std::string ready_line(std::uint16_t port, std::string_view token, std::string_view version) {
  // The members' order is also their byte order, which the value keeps.
  Value v = Value::object();
  v["event"] = "ready";
  v["port"] = static_cast<unsigned>(port);
  v["token"] = Value(token);
  v["version"] = Value(version);
  return core::json::to_text(v);
}

std::string launch_line(std::string_view ticket) {
  Value v = Value::object();
  v["event"] = "launch";
  v["ticket"] = Value(ticket);
  return core::json::to_text(v);
}

std::expected<void, std::error_code> write_stdout_line(std::string_view line) {
  std::lock_guard lock(stdout_mutex());
  // Line and line end go out in one buffer and are flushed at once; otherwise a reader on a pipe
  // could wait for text still held in stdout's buffer.
  std::string text(line);
  text += '\n';
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return std::unexpected(std::error_code(errno ? errno : EIO, std::generic_category()));
  return {};
}

void write_launch_line(std::string_view ticket) { (void)write_stdout_line(launch_line(ticket)); }

std::expected<void, std::error_code> write_discovery_file(const fs::path& dir, std::uint16_t port, std::uint32_t pid,
                                                          std::string_view version) {
  // Members in the file's own order (not byte order), so written directly.
  std::string text = fmt::format("{{\"port\":{},\"pid\":{},\"version\":{}}}\n", port, pid,
                                 core::json::to_text(Value(version)));
  auto tmp = dir / fmt::format(".{}.tmp", kDiscoveryFileName);
  std::error_code ec;
  // Clears a temporary file an earlier run left; a missing one is no error, as `ec` is not looked
  // at here.
  fs::remove(tmp, ec);
  auto fd = core::open_private_file(tmp, O_WRONLY | O_TRUNC);
  if (!fd) return std::unexpected(fd.error());
  std::size_t done = 0;
  // write may take fewer bytes than asked: with 60 to send and 40 taken, `done` becomes 40 and the
  // next round sends the last 20. A call interrupted by a signal is repeated.
  while (done < text.size()) {
    auto n = ::write(*fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::error_code e(errno, std::generic_category());
      ::close(*fd);
      fs::remove(tmp, ec);
      return std::unexpected(e);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(*fd) != 0 || ::close(*fd) != 0) {
    std::error_code e(errno, std::generic_category());
    fs::remove(tmp, ec);
    return std::unexpected(e);
  }
  // A rename within one directory replaces the file in one step, so a reader finds the old text or
  // the new, not half of one.
  fs::rename(tmp, dir / kDiscoveryFileName, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return std::unexpected(ec);
  }
  return {};
}

void remove_discovery_file(const fs::path& dir, std::uint32_t pid) {
  auto file = dir / kDiscoveryFileName;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return;
  std::string text;
  char buf[512];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 65536) text.append(buf, n);
  std::fclose(f);
  auto value = core::json::parse(text);
  if (!value || !value->is_object()) return;
  auto* p = value->find("pid");
  // Another runtime may have replaced the file since; its pid differs, and deleting it would hide
  // a process that still runs.
  if (p == nullptr || p->kind() != core::json::Kind::unsigned_int || p->as_uint() != pid) return;
  std::error_code ec;
  fs::remove(file, ec);
}

void remove_launch_link(const fs::path& dir) {
  std::error_code ec;
  fs::remove(dir / kLaunchLinkFileName, ec);
}

}  // namespace corvane::runtime
