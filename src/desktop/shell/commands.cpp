/*
 * Runs the shell's commands that quit, show a notice, open a link, and move files between the disk
 * and the interface. `run_plain_command` picks the function by name; that function reads its
 * arguments through `Args` and returns the first fault before it calls the platform. File contents
 * travel as base64 text inside JSON, so picking reads then encodes, and saving decodes then
 * writes. Failures come back as error text, and a command with nothing to report answers JSON
 * null.
 */
#include "desktop/shell/commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/base64.hpp"
#include "desktop/shell/command_args.hpp"
#include "desktop/shell/strict_base64.hpp"

namespace corvane::desktop {
namespace {

namespace json = core::json;

// Changes only A to Z, whatever the locale; the bytes of multi-byte characters pass through
// untouched.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string system_error_text(int err) { return std::generic_category().message(err); }

// Reads one chosen file whole, within the limit.
std::expected<json::Value, std::string> read_picked(const std::filesystem::path& path) {
  // This text is for messages and the JSON answer only. Opening uses `path` itself, because the
  // conversion can replace bytes and then no longer names the same file.
  const std::string shown = path_text(path);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(ec.message());
  // Exactly 67,108,864 bytes still pass; one more is refused before the file is opened.
  if (size > kMaxPickedFileBytes) return std::unexpected(fmt::format("{} is larger than 64 MB", shown));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("could not read {}: {}", shown, system_error_text(errno)));
  std::string bytes;
  std::string error;
  // Growing `bytes` can throw. Catching it here turns the failure into error text and still
  // reaches the `close` below, since nothing else owns the descriptor.
  try {
    bytes.reserve(static_cast<std::size_t>(size));
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      // A signal interrupted the call before any byte arrived, so it is repeated rather than
      // reported.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = system_error_text(errno);
        break;
      }
      if (n == 0) break;
      // The file may grow after its size was read; the limit still holds.
      if (bytes.size() + static_cast<std::size_t>(n) > kMaxPickedFileBytes) {
        ::close(fd);
        return std::unexpected(fmt::format("{} is larger than 64 MB", shown));
      }
      bytes.append(buf, static_cast<std::size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    error = "memory allocation failed";
  }
  ::close(fd);
  if (!error.empty()) return std::unexpected(fmt::format("could not read {}: {}", shown, error));
  json::Object file;
  file["name"] = json::Value(path.has_filename() ? path_text(path.filename()) : std::string());
  file["path"] = json::Value(shown);
  file["dataBase64"] = json::Value(core::b64_encode(std::string_view(bytes)));
  return json::Value(std::move(file));
}

// Empties an existing file at open; a new one gets mode 0666 less the process umask. Empty data
// skips the loop and leaves an empty file.
std::expected<void, std::string> write_whole(const std::filesystem::path& path, const std::vector<std::uint8_t>& data) {
  const std::string shown = path_text(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(fmt::format("could not write {}: {}", shown, system_error_text(errno)));
  std::size_t at = 0;
  std::string error;
  while (at < data.size()) {
    // One call may take only part of the data. If 65,536 of 100,000 bytes are taken, the next call
    // starts at offset 65,536 with 34,464 left.
    const ssize_t n = ::write(fd, data.data() + at, data.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = system_error_text(errno);
      break;
    }
    // No progress and no error would otherwise repeat this loop forever.
    if (n == 0) {
      error = "failed to write whole buffer";
      break;
    }
    at += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too. An earlier
  // error is kept because it is nearer the cause.
  if (::close(fd) != 0 && error.empty()) error = system_error_text(errno);
  if (!error.empty()) return std::unexpected(fmt::format("could not write {}: {}", shown, error));
  return {};
}

}  // namespace

// Copies each valid sequence unchanged and replaces a bad one byte by byte: a lone E2 82 at the
// end gives two U+FFFD, one for the cut-off lead and one for the stray continuation byte.
std::string path_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto c = static_cast<unsigned char>(raw[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start a
    // character.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= raw.size();
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC. The
    // length check above keeps `i + k` inside the string.
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(raw[i + k]);
      ok = (cc >> 6) == 0x2;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF have no UTF-8 form either.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
               (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
      ok = false;
    if (ok) {
      out.append(raw, i, len);
      i += len;
    } else {
      // Skipping one byte, not `len`, keeps a good character that follows a broken lead: C3 41
      // gives U+FFFD and then "A".
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// Normally the exit is only requested and the caller still gets its null answer; the immediate
// exit is the fallback when the request cannot be handed over.
CommandResult run_quit(CommandPlatform& platform) {
  if (!platform.request_exit(0)) {
    platform.log("failed to request the application's exit; exiting now");
    platform.exit_now(0);
  }
  return json::Value(nullptr);
}

CommandResult run_notify(CommandPlatform& platform, const json::Value& args) {
  const Args a(args, "notify");
  auto title = a.string("title");
  if (!title) return std::unexpected(title.error());
  auto body = a.optional_string("body");
  if (!body) return std::unexpected(body.error());
  platform.show_notification(*title, *body);
  return json::Value(nullptr);
}

CommandResult run_open_external(CommandPlatform& platform, const json::Value& args) {
  const Args a(args, "open_external");
  auto url = a.string("url");
  if (!url) return std::unexpected(url.error());
  const std::string lower = lower_ascii(*url);
  if (!lower.starts_with("https://") && !lower.starts_with("http://") && !lower.starts_with("mailto:"))
    return std::unexpected(
        fmt::format("refusing to open {}: only http, https and mailto URLs are allowed", *url));
  if (auto opened = platform.open_url(*url); !opened) return std::unexpected(opened.error());
  return json::Value(nullptr);
}

CommandResult run_pick_files(CommandPlatform& platform, const json::Value& args) {
  const Args a(args, "pick_files");
  auto multiple = a.boolean("multiple");
  if (!multiple) return std::unexpected(multiple.error());
  auto filters = a.filters("filters");
  if (!filters) return std::unexpected(filters.error());
  auto chosen = platform.pick_files(*multiple, *filters);
  json::Value::Array out;
  // A cancelled dialog is an empty array, not an error.
  if (!chosen) return json::Value(std::move(out));
  for (const auto& entry : *chosen) {
    // One bad entry fails the whole command, and files already read are dropped with `out`.
    if (!entry) return std::unexpected(entry.error());
    auto file = read_picked(*entry);
    if (!file) return std::unexpected(file.error());
    out.push_back(std::move(*file));
    // A single choice answers at most one file, even if the platform returned several.
    if (!*multiple) break;
  }
  return json::Value(std::move(out));
}

CommandResult run_save_file(CommandPlatform& platform, const json::Value& args) {
  const Args a(args, "save_file");
  auto name = a.string("suggestedName");
  if (!name) return std::unexpected(name.error());
  auto data = a.string("dataBase64");
  if (!data) return std::unexpected(data.error());
  auto filters = a.filters("filters");
  if (!filters) return std::unexpected(filters.error());
  // Decoding comes before the dialog, so a malformed payload fails without asking the user for a
  // place to save it.
  auto bytes = strict_b64_decode(*data);
  if (!bytes) return std::unexpected("invalid payload: " + bytes.error());
  auto chosen = platform.save_file(*name, *filters);
  // Three outcomes stay apart: false for a cancelled dialog, true for a written file, and error
  // text when the dialog or the write failed.
  if (!chosen) return json::Value(false);
  if (!*chosen) return std::unexpected(chosen->error());
  if (auto written = write_whole(**chosen, *bytes); !written) return std::unexpected(written.error());
  return json::Value(true);
}

// An empty optional means the name is not handled here; a known command that failed is a filled
// optional holding an error.
std::optional<CommandResult> run_plain_command(CommandPlatform& platform, std::string_view name,
                                               const json::Value& args) {
  if (name == "quit") return run_quit(platform);
  if (name == "notify") return run_notify(platform, args);
  if (name == "open_external") return run_open_external(platform, args);
  if (name == "pick_files") return run_pick_files(platform, args);
  if (name == "save_file") return run_save_file(platform, args);
  return std::nullopt;
}

bool runs_as_task(std::string_view name) {
  constexpr std::string_view kTasks[] = {"pick_files", "save_file", "update_check", "update_download",
                                         "runtime_connection"};
  return std::find(std::begin(kTasks), std::end(kTasks), name) != std::end(kTasks);
}

}  // namespace corvane::desktop
