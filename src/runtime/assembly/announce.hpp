#pragma once
// What a running runtime tells the outside: the ready line and launch-ticket
// lines on stdout (read by the desktop shell and development launchers), and
// discovery.json in the data directory (read by `mcp-stdio`).
// Threading: the stdout writers take one process-wide lock, so lines never
// interleave; the file functions block.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace corvane::runtime {

// {"event":"ready","port":P,"token":T,"version":V}, compact, no line end.
std::string ready_line(std::uint16_t port, std::string_view token, std::string_view version);
// {"event":"launch","ticket":T}, compact, no line end.
std::string launch_line(std::string_view ticket);

// Writes `line` and "\n" to stdout and flushes, under the stdout lock.
std::expected<void, std::error_code> write_stdout_line(std::string_view line);
// The launch-ticket writer: its line, errors dropped.
void write_launch_line(std::string_view ticket);

inline constexpr const char* kDiscoveryFileName = "discovery.json";
inline constexpr const char* kLaunchLinkFileName = "launch-link";

// {"port":P,"pid":N,"version":V} and a line end, written private to a
// temporary file beside it and renamed over discovery.json.
std::expected<void, std::error_code> write_discovery_file(const std::filesystem::path& dir, std::uint16_t port,
                                                          std::uint32_t pid, std::string_view version);
// Deletes discovery.json when it names `pid`; errors ignored.
void remove_discovery_file(const std::filesystem::path& dir, std::uint32_t pid);
// Deletes the launch-link file; errors (a missing file included) ignored.
void remove_launch_link(const std::filesystem::path& dir);

}  // namespace corvane::runtime
