#pragma once
// The stdio bridge: newline-delimited JSON-RPC on an input descriptor is
// forwarded, one POST /mcp per message, to the corvane-runtime that runs on
// this machine (found through discovery.json in the data directory), and each
// answer is written to the output descriptor as one compact line with object
// keys in ascending byte order.
//
// The token goes only to a runtime whose health was confirmed and whose pid
// from discovery.json is alive right now, so a stale discovery file pointing
// at a port another program took over never receives it.
//
// Everything runs on the single-threaded io_context that run() drives; the
// input is read by one plain thread that hands lines over.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane::runtime::mcp_stdio {

struct Discovery {
  std::uint16_t port = 0;
  std::uint32_t pid = 0;
  std::string version;
};

// discovery.json of `dir`, or none when missing, unreadable or not a
// discovery record. Never creates, locks or removes it.
std::optional<Discovery> read_discovery_file(const std::filesystem::path& dir);

// Blocks until the input ends and every reply is written. A line that is not
// JSON (invalid UTF-8 included) is answered with a parse error and the bridge
// goes on. Answers an error when the input cannot be read or a reply could not
// be written.
std::expected<void, std::string> run(const std::filesystem::path& data_dir, std::optional<std::string> token,
                                     int in_fd = 0, int out_fd = 1);

}  // namespace corvane::runtime::mcp_stdio
