#include "runtime/mcp/claude_desktop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "core/private_files.hpp"
#include "runtime/utf8.hpp"

namespace corvane::runtime::mcp {

namespace fs = std::filesystem;

std::optional<fs::path> claude_desktop_config_path(const EnvLookup& env) {
  fs::path base;
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
    base = *xdg;
  } else if (auto home = env("HOME"); home && !home->empty()) {
    base = fs::path(*home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / "Claude" / "claude_desktop_config.json";
}

std::string ClaudeDesktopError::message() const {
  switch (kind) {
    case Kind::not_set_up:
      return fmt::format(
          "Claude Desktop isn\u2019t set up on this computer ({} is missing). Open Claude Desktop once, then try "
          "again.",
          path);
    case Kind::invalid_json:
      return fmt::format("{} isn\u2019t valid JSON, so Corvane left it alone. Fix it, or add the setup by hand: {}",
                         path, detail);
    case Kind::unexpected_layout:
      return fmt::format("{} isn\u2019t laid out as Claude Desktop expects, so Corvane left it alone: {}", path,
                         detail);
    case Kind::file_error: return fmt::format("{}: {}", path, detail);
  }
  return detail;
}

namespace {

using Kind = ClaudeDesktopError::Kind;

std::unexpected<ClaudeDesktopError> fail(Kind kind, std::string path, std::string detail = {}) {
  return std::unexpected(ClaudeDesktopError{kind, std::move(path), std::move(detail)});
}

bool only_space(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Writes, flushes to the disk and closes; the file is private from its creation.
std::expected<void, std::error_code> write_private(const fs::path& path, std::string_view bytes) {
  auto fd = core::open_private_file(path, O_WRONLY | O_TRUNC);
  if (!fd) return std::unexpected(fd.error());
  std::error_code error;
  for (std::size_t done = 0; done < bytes.size() && !error;) {
    const auto n = ::write(*fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) error = std::error_code(errno, std::generic_category());
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (!error && ::fsync(*fd) != 0) error = std::error_code(errno, std::generic_category());
  if (::close(*fd) != 0 && !error) error = std::error_code(errno, std::generic_category());
  if (error) return std::unexpected(error);
  return {};
}

}  // namespace

std::expected<ClaudeDesktopEdit, ClaudeDesktopError> add_to_claude_desktop_config(const fs::path& config,
                                                                                   const StdioLaunch& launch,
                                                                                   std::string_view token,
                                                                                   std::string_view stamp) {
  const std::string config_text = config.string();
  const fs::path folder = config.parent_path();
  std::error_code ec;
  if (folder.empty()) return fail(Kind::not_set_up, config_text);
  if (!fs::is_directory(folder, ec)) return fail(Kind::not_set_up, folder.string());

  // The document to change: an empty object when there is no file yet, or only space.
  OrderedJson root = OrderedJson::object();
  bool existed = false;
  {
    std::ifstream in(config, std::ios::binary);
    if (in) {
      existed = true;
      std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (in.bad()) return fail(Kind::file_error, config_text, "could not read the file");
      if (!is_valid_utf8(text)) return fail(Kind::file_error, config_text, "the file is not UTF-8 text");
      if (!only_space(text)) {
        auto parsed = OrderedJson::parse(text);
        if (!parsed) return fail(Kind::invalid_json, config_text, parsed.error());
        if (!parsed->is_object()) return fail(Kind::unexpected_layout, config_text, "it is not a JSON object");
        root = std::move(*parsed);
      }
    } else if (fs::exists(config, ec) || (ec && ec != std::errc::no_such_file_or_directory)) {
      return fail(Kind::file_error, config_text, "could not open the file");
    }
  }

  OrderedJson& servers = root.entry_or_insert("mcpServers", OrderedJson::object());
  if (servers.is_null()) servers = OrderedJson::object();
  if (!servers.is_object()) return fail(Kind::unexpected_layout, config_text, "its mcpServers is not an object");
  servers.entry_or_insert("corvane", OrderedJson()) = mcp_server_entry(launch, token);

  std::optional<fs::path> backup;
  if (existed) {
    for (int n = 0; n < 100 && !backup; ++n) {
      auto name = n == 0 ? fmt::format("claude_desktop_config.backup-{}.json", stamp)
                         : fmt::format("claude_desktop_config.backup-{}-{}.json", stamp, n);
      auto candidate = folder / name;
      std::error_code exists_error;
      if (fs::exists(fs::symlink_status(candidate, exists_error))) continue;
      std::error_code copy_error;
      if (!fs::copy_file(config, candidate, fs::copy_options::none, copy_error))
        return fail(Kind::file_error, candidate.string(), copy_error.message());
      backup = candidate;
    }
    if (!backup) return fail(Kind::file_error, config_text, "too many backups this second");
  }

  const fs::path temp = folder / ".claude_desktop_config.json.corvane-tmp";
  auto written = write_private(temp, root.to_pretty_text() + "\n");
  std::error_code rename_error;
  if (written) fs::rename(temp, config, rename_error);
  if (!written || rename_error) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail(Kind::file_error, config_text, (!written ? written.error() : rename_error).message());
  }
  return ClaudeDesktopEdit{config, backup};
}

}  // namespace corvane::runtime::mcp
