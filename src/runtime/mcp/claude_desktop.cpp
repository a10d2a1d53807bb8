/*
 * Adds one MCP server entry to a JSON config and swaps the edited text in by rename. An edit
 * resolves symbolic links, reads and checks the text, changes the parsed tree in memory, copies
 * the old file to a stamped backup, and then writes and renames a temporary file. A failure before
 * the rename leaves the config as it was, and travels back as a kind, a path and a detail that
 * message() turns into a sentence. Nothing is held between calls.
 */
#include "runtime/mcp/claude_desktop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/private_files.hpp"
#include "runtime/utf8.hpp"

namespace corvane::runtime::mcp {

namespace fs = std::filesystem;

std::optional<fs::path> claude_desktop_config_path(const EnvLookup& env) {
  fs::path base;
  // A relative XDG_CONFIG_HOME is passed over, as the XDG rules ask: it would point somewhere else
  // with each working directory. Unset and empty values fall through to HOME in the same way.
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
  // The switch has no default, so a compiler can warn when a new Kind has no sentence; the return
  // after it covers a value outside the enum.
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

// The detail stays empty for not_set_up, whose sentence uses just the path.
std::unexpected<ClaudeDesktopError> fail(Kind kind, std::string path, std::string detail = {}) {
  return std::unexpected(ClaudeDesktopError{kind, std::move(path), std::move(detail)});
}

// True for empty text as well, so a zero-byte config counts as blank and not as broken JSON.
bool only_space(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Writes, flushes to the disk and closes; the file is private from its creation.
std::expected<void, std::error_code> write_private(const fs::path& path, std::string_view bytes) {
  // O_TRUNC drops what an interrupted earlier edit may have left in the file; without it a shorter
  // text would keep the old tail.
  auto fd = core::open_private_file(path, O_WRONLY | O_TRUNC);
  if (!fd) return std::unexpected(fd.error());
  std::error_code error;
  // write may take fewer bytes than asked, so the loop resumes at `done`: of 100 bytes with 60
  // taken, the next call offers the last 40. EINTR changes neither `done` nor `error`, and the
  // write is tried again.
  for (std::size_t done = 0; done < bytes.size() && !error;) {
    const auto n = ::write(*fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) error = std::error_code(errno, std::generic_category());
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the caller renames the file into place, or a crash could
  // leave the final name on incomplete text.
  if (!error && ::fsync(*fd) != 0) error = std::error_code(errno, std::generic_category());
  // Closed whatever happened before, so the descriptor does not leak; its error counts only when
  // no earlier one is held.
  if (::close(*fd) != 0 && !error) error = std::error_code(errno, std::generic_category());
  if (error) return std::unexpected(error);
  return {};
}

// The file a path stands for: symbolic links are followed to their final target (people
// keep such files in a dotfiles folder and link them in), so the edit replaces the target
// and the link stays. A missing file is its own answer.
std::expected<fs::path, std::error_code> follow_links(fs::path path) {
  // The bound ends a chain of links that loops back on itself.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    auto target = fs::read_symlink(path, ec);
    if (ec) return std::unexpected(ec);
    // A relative target is read from the link's own folder: /a/conf linking to ../b/conf becomes
    // /a/../b/conf.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

constexpr std::string_view kBackupPrefix = "claude_desktop_config.backup-";
constexpr std::size_t kBackupsKept = 5;

// (stamp, number) of a backup's file name, or none for any other name.
std::optional<std::pair<std::string, int>> backup_order(std::string_view name) {
  if (!name.starts_with(kBackupPrefix) || !name.ends_with(".json")) return std::nullopt;
  name.remove_prefix(kBackupPrefix.size());
  name.remove_suffix(5);
  auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // The stamp is "%Y%m%d-%H%M%S": 8 digits, "-", 6 digits.
  if (name.size() < 15 || !digits(name.substr(0, 8)) || name[8] != '-' || !digits(name.substr(9, 6)))
    return std::nullopt;
  std::string stamp(name.substr(0, 15));
  name.remove_prefix(15);
  if (name.empty()) return std::pair{stamp, 0};
  // What is left is a collision number from 1 to 99: "-12" gives 12, while "-0", "-07" and "-100"
  // are not names the edit below produces, so such files are never pruned.
  if (name[0] != '-' || name.size() > 3 || !digits(name.substr(1)) || name[1] == '0') return std::nullopt;
  return std::pair{stamp, std::stoi(std::string(name.substr(1)))};
}

// Keeps the newest backups of the folder and removes the rest; a file that cannot be
// removed is left, and pruning never fails the edit.
void prune_backups(const fs::path& folder) {
  std::vector<std::pair<std::pair<std::string, int>, fs::path>> backups;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto order = backup_order(it->path().filename().string())) backups.emplace_back(*order, it->path());
  }
  if (backups.size() <= kBackupsKept) return;
  // Pairs compare by stamp, then by number, so the oldest come first; the number is an int so that
  // 10 sorts after 9.
  std::sort(backups.begin(), backups.end());
  // With 7 backups, i = 0 and i = 1 satisfy i + 5 < 7, so the two oldest go.
  for (std::size_t i = 0; i + kBackupsKept < backups.size(); ++i) {
    std::error_code ignored;
    fs::remove(backups[i].second, ignored);
  }
}

}  // namespace

std::expected<ClaudeDesktopEdit, ClaudeDesktopError> add_to_claude_desktop_config(const fs::path& config,
                                                                                   const StdioLaunch& launch,
                                                                                   std::string_view token,
                                                                                   std::string_view stamp) {
  const std::string config_text = config.string();
  const fs::path folder = config.parent_path();
  std::error_code ec;
  // A bare file name has no parent folder. A missing folder is reported and not created.
  if (folder.empty()) return fail(Kind::not_set_up, config_text);
  if (!fs::is_directory(folder, ec)) return fail(Kind::not_set_up, folder.string());

  const auto target = follow_links(config);
  if (!target) return fail(Kind::file_error, config_text, target.error().message());

  // The document to change: an empty object when there is no file yet, or only space.
  OrderedJson root = OrderedJson::object();
  bool existed = false;
  {
    std::ifstream in(*target, std::ios::binary);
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
    } else if (fs::exists(*target, ec) || (ec && ec != std::errc::no_such_file_or_directory)) {
      // The file is there, or its presence cannot be told: going on with the empty object would
      // replace settings that were not read.
      return fail(Kind::file_error, config_text, "could not open the file");
    }
  }

  OrderedJson& servers = root.entry_or_insert("mcpServers", OrderedJson::object());
  // A null mcpServers is treated like a missing one; another value that is not an object is
  // reported and left alone.
  if (servers.is_null()) servers = OrderedJson::object();
  if (!servers.is_object()) return fail(Kind::unexpected_layout, config_text, "its mcpServers is not an object");
  // An entry already called corvane is overwritten, so repeating the edit does not pile up
  // entries.
  servers.entry_or_insert("corvane", OrderedJson()) = mcp_server_entry(launch, token);

  std::optional<fs::path> backup;
  if (existed) {
    for (int n = 0; n < 100 && !backup; ++n) {
      auto name = n == 0 ? fmt::format("claude_desktop_config.backup-{}.json", stamp)
                         : fmt::format("claude_desktop_config.backup-{}-{}.json", stamp, n);
      auto candidate = folder / name;
      std::error_code exists_error;
      // symlink_status does not follow links, so a dangling link also counts as a taken name. A
      // second edit with the same stamp gets the suffix "-1".
      if (fs::exists(fs::symlink_status(candidate, exists_error))) continue;
      std::error_code copy_error;
      // Copies the resolved target, but into the folder of the config path, which is the one
      // prune_backups looks through.
      if (!fs::copy_file(*target, candidate, fs::copy_options::none, copy_error))
        return fail(Kind::file_error, candidate.string(), copy_error.message());
      backup = candidate;
    }
    if (!backup) return fail(Kind::file_error, config_text, "too many backups this second");
    prune_backups(folder);
  }

  // The temporary file sits beside the file it replaces, so the rename stays on one file system.
  const fs::path temp = target->parent_path() / ".claude_desktop_config.json.corvane-tmp";
  auto written = write_private(temp, root.to_pretty_text() + "\n");
  std::error_code rename_error;
  if (written) fs::rename(temp, *target, rename_error);
  // Either failure removes the temporary file, and the write's error is reported ahead of the
  // rename's.
  if (!written || rename_error) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail(Kind::file_error, config_text, (!written ? written.error() : rename_error).message());
  }
  return ClaudeDesktopEdit{config, backup};
}

}  // namespace corvane::runtime::mcp
